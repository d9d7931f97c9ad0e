#pragma once
// The command line.
#include <optional>
#include <string>

namespace tw {

struct Options {
  std::string source = "nl80211";
  bool headless = false;
  int cycles = -1;  // quit after this many scan cycles; -1 runs on
  double interval = 4.0;
  std::string open, save, exportPath;
  // The fleet: publishing each cycle, and the MQTT link's files. Unset ones
  // come from the preferences.
  std::string publish, sensor, mqttCa, mqttCert, mqttKey, mqttCredentials;
  bool help = false, version = false;
};

std::optional<Options> parseArgs(int argc, char** argv, std::string* error);
std::string usage();

}  // namespace tw
