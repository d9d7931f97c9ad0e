#pragma once
// The JSON lines of headless runs.
#include <string>

#include "core/NetworkRecord.h"

namespace tw {

// One JSON object with every key of the record: numbers as numbers, dates as
// ISO 8601 UTC, texts escaped so that any SSID keeps the line valid JSON.
std::string toJson(const NetworkRecord& r);
// The same object added to the end of out, with no text of its own made.
void appendJson(std::string& out, const NetworkRecord& r);
void appendJson(std::string& out, const Value& v);

}  // namespace tw
