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
// The same, for a record that may hold large data values: whenever out has
// grown by a piece, flush takes the text (and empties out), so that a large
// value's hex is never held whole.
using JsonFlush = void (*)(void* context, std::string& out);
void appendJson(std::string& out, const NetworkRecord& r, JsonFlush flush, void* context);

}  // namespace tw
