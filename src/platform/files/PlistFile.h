#pragma once
// Property-list files read through the pull reader of formats/Plist.h: the
// preferences and vendor tables whole, large arrays of dicts (the logs) in
// one pass or in parts that share one descriptor.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"
#include "formats/Plist.h"

namespace tw::plist {

// The root object of a file of at most maxBytes, or nothing with a reason.
std::optional<Value> readFile(const std::string& path, std::string* error = nullptr,
                              size_t maxBytes = kMaxFileBytes);

// plist::readArray of a file of any size.
bool readArrayFile(const std::string& path, ArrayOfDictsReader& reader, std::string* error = nullptr);

// plist::arrayPartStarts and readArrayPart of an open file, which they do
// not close. A part also fails once *stop is set (another part failed).
std::vector<uint64_t> arrayPartStarts(int fd, uint64_t fileBytes, size_t parts);
bool readArrayPart(int fd, uint64_t begin, uint64_t end, bool last, ArrayOfDictsReader& reader,
                   const std::atomic<bool>* stop = nullptr);

}  // namespace tw::plist
