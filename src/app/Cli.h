#pragma once
// The command line, and the JSON lines of headless runs.
#include <optional>
#include <string>

#include "core/NetworkRecord.h"

namespace tw {

struct Options {
  std::string source = "nl80211";
  bool headless = false;
  int cycles = -1;  // quit after this many scan cycles; -1 runs on
  double interval = 4.0;
  std::string open, save, exportPath;
  bool help = false, version = false;
};

std::optional<Options> parseArgs(int argc, char** argv, std::string* error);
std::string usage();

// One JSON object with every key of the record: numbers as numbers, dates as
// ISO 8601 UTC, texts escaped so that any SSID keeps the line valid JSON.
std::string toJson(const NetworkRecord& r);
void appendJson(std::string& out, const Value& v);

}  // namespace tw
