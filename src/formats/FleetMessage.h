#pragma once
// One scan cycle of one scanner as it travels through the broker: a JSON
// object with the sensor's id, the cycle's time, the sensor's position and
// each network as its JSON line carries it, plus the levels in dBm.
//
//   {"tarnwick":1,"sensor":"lab-1","time":1766115600.25,"fix":true,
//    "latitude":"N 52.100000","longitude":"E 4.300000",
//    "networks":[{"signal":50,...,"signaldbm":-60,"noisedbm":-95}]}
//
// What comes off the broker is outside input: the parser takes only what
// parses as ours, within the limits below, and says why it took nothing.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/NetworkRecord.h"

namespace tw {

struct FleetMessage {
  std::string sensor;
  double time = 0;  // the sensor's clock, seconds since the epoch
  bool fix = false;
  std::string latitude, longitude;  // empty without a fix
  std::vector<NetworkRecord> networks;
};

inline constexpr size_t kFleetMaxBytes = size_t{1} << 20;
inline constexpr size_t kFleetMaxNetworks = 10000;
inline constexpr size_t kFleetMaxKeys = 64;     // per network
inline constexpr size_t kFleetMaxKeyName = 64;  // bytes
inline constexpr size_t kFleetMaxSensor = 64;   // bytes of a sensor id

// A sensor id: 1 to 64 printable ASCII characters, none of MQTT's "/", "+", "#".
bool validSensorId(std::string_view id);

// Keys beyond the record's own that messages may bring in. Every key name is
// interned for good, so a stream of made-up names would use up the ids: past
// `limit` distinct names, further new ones are left out. Thread-safe.
class FleetKeyBudget {
 public:
  explicit FleetKeyBudget(size_t limit = 256) : limit_(limit) {}
  bool admit(std::string_view name);

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> names_;
  size_t limit_;
};

std::string formatFleetMessage(const FleetMessage& m);

struct FleetParse {
  std::optional<FleetMessage> message;
  std::string error;        // why there is no message
  size_t keysLeftOut = 0;   // extra keys past the budget, dropped
};

// `budget` null admits no extra keys.
FleetParse parseFleetMessage(std::string_view bytes, FleetKeyBudget* budget);

}  // namespace tw
