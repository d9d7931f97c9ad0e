#pragma once
// Opening a file of what other tools and older runs wrote (formats/
// FieldImport.h): told apart by its first bytes, the property-list log read
// streaming, the others whole.
#include <optional>
#include <string>

#include "formats/FieldImport.h"

namespace tw {

// Reads the file at path as whichever of the three it is. Records without a
// BSSID-form mac are skipped and counted, and a record without a first-seen
// date takes its `date`. Nothing, with the reason, when the file cannot be
// read, is none of the three, is larger than the memory available allows,
// or holds no network at all (unless emptyIsALog: the saved log of a run
// whose log was cleared is empty, and still ours).
std::optional<ImportResult> readAnyLog(const std::string& path, std::string* error = nullptr,
                                       bool emptyIsALog = false);

}  // namespace tw
