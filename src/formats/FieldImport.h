#pragma once
// Opening what other tools and older runs wrote: the property-list log,
// WiGLE CSV (1.4 and 1.6) and wi-scan summaries (ours and NetStumbler's),
// told apart by their content, never by the file name (the file is read by
// platform/files/ImportFile.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/NetworkRecord.h"

namespace tw {

struct ImportResult {
  std::string format;                 // "property-list log", "WiGLE CSV", "wi-scan summary"
  std::vector<RecordPtr> records;     // networks only, one per BSSID, in file order
  size_t skipped = 0;                 // entries that are not Wi-Fi networks (GSM/LTE/BT rows, dicts without a BSSID)
  std::vector<std::string> problems;  // "FILE line N: what", one per broken line; those lines are left out
};

// "00:0A:95:9D:68:16": six pairs of hex digits and colons, either case.
bool isBssid(std::string_view mac);

// Pure readers: the bytes of a whole file, its name for the messages. Nothing,
// with the reason in *error, when the bytes are not such a file at all.
std::optional<ImportResult> parseWigleCsv(std::string_view bytes, const std::string& name, std::string* error = nullptr);
std::optional<ImportResult> parseWiScan(std::string_view bytes, const std::string& name, std::string* error = nullptr);

// What the user is told about an Open that was not clean (broken lines or
// skipped entries); empty for a clean one.
std::string importReport(const std::string& path, const ImportResult& r);

}  // namespace tw
