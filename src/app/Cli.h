#pragma once
// The command line.
#include <optional>
#include <string>
#include <vector>

namespace tw {

// One --export: the file, and the --format word given after it ("" when none:
// the suffix decides, a wi-scan summary when no suffix is known).
struct ExportRequest {
  std::string path, format;
  bool operator==(const ExportRequest&) const = default;
};

struct Options {
  std::string source = "nl80211";
  bool headless = false;
  int cycles = -1;  // quit after this many scan cycles; -1 runs on
  double interval = 4.0;
  bool intervalGiven = false;  // else the preferences' interval is used
  std::string open, save;
  std::vector<ExportRequest> exports;  // in the order given
  // The fleet: publishing each cycle, and the MQTT link's files. Unset ones
  // come from the preferences.
  std::string publish, sensor, mqttCa, mqttCert, mqttKey, mqttCredentials;
  bool help = false, version = false;
};

std::optional<Options> parseArgs(int argc, char** argv, std::string* error);
std::string usage();

}  // namespace tw
