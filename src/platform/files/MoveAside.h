#pragma once
// A file the program cannot read is never written over: it is moved aside
// first, for the user to look at or mend.
#include <optional>
#include <string>

namespace tw {

// Renames path to "<path>.bad", or "<path>.bad.N" (N from 1) when that name
// is taken. The new name; nothing, with the reason in *error, when no free
// name was found or the rename failed (the file then stays where it is).
std::optional<std::string> moveAside(const std::string& path, std::string* error = nullptr);

}  // namespace tw
