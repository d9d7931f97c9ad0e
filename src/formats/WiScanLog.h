#pragma once
// The "wi-scan summary with extensions" export: four header lines, then one
// tab-separated line per log entry, in log order. Write-only.
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"

namespace tw {

// One entry line, newline included. Levels below 0 are written as 0, and
// control characters in texts as blanks, so every entry stays one line.
std::string wiScanLine(const NetworkRecord& r);

// Writes the export atomically; now dates the header. On failure logs one
// line, leaves any earlier file as it was and returns false.
bool saveWiScanLog(const std::vector<NetworkRecord>& entries, const std::string& path, double now);
bool saveWiScanLog(const NetworkLog& log, const std::string& path);
// Any thread; why, when given, gets the system's reason of a failure instead
// of the log line, and the caller tells it.
bool saveWiScanLog(const LogSnapshot& entries, const std::string& path, double now, std::string* why = nullptr);

}  // namespace tw
