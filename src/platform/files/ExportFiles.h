#pragma once
// The exports as files: WiGLE CSV, KML, GPX and the wi-scan summary, each
// written streaming and atomically, like the log itself.
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"
#include "formats/FieldExport.h"
#include "formats/WiScanLog.h"

namespace tw {

// Each writes atomically and returns false on failure, with the system's
// reason in why (which the caller tells) or else logged with the file; an
// earlier file is then left as it was. Any thread.
bool saveWigleCsv(const LogSnapshot& entries, const std::string& path, std::string* why = nullptr);
bool saveKml(const LogSnapshot& entries, const std::string& path, std::string* why = nullptr);
bool saveGpx(const LogSnapshot& entries, const std::string& path, std::string* why = nullptr);

// The wi-scan export; now dates the header. On failure logs one line, leaves
// any earlier file as it was and returns false.
bool saveWiScanLog(const std::vector<NetworkRecord>& entries, const std::string& path, double now);
bool saveWiScanLog(const NetworkLog& log, const std::string& path);
// Any thread; why, when given, gets the system's reason of a failure instead
// of the log line, and the caller tells it.
bool saveWiScanLog(const LogSnapshot& entries, const std::string& path, double now, std::string* why = nullptr);

}  // namespace tw
