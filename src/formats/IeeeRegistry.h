#pragma once
// The IEEE registries Debian ships in ieee-data (oui.csv for MA-L, mam.csv
// for MA-M, oui36.csv for MA-S): "Registry,Assignment,Organization Name,
// Organization Address" lines, quoted as CSV. A pure function of the text.
#include <cstddef>
#include <string_view>

#include "core/Records.h"

namespace tw {

// Adds each assignment (its 6, 7 or 9 hex digits, upper case) with its
// organisation to table, replacing what the table held under that prefix.
// Lines that are not an assignment are skipped. Returns the number added.
size_t readIeeeCsv(std::string_view text, VendorTable& table);

}  // namespace tw
