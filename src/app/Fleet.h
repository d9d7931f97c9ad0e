#pragma once
// The fleet's wiring: the MQTT link from the command line and the
// preferences, the collecting source, and publishing each cycle.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/Cli.h"
#include "core/WirelessSource.h"
#include "platform/mqtt/MqttLink.h"
#include "prefs/PrefRules.h"

namespace tw {

class PreferencesStore;
class ScanController;
class GpsService;
class MqttPublisher;
class MqttSource;

// The preferences' keys for what the options leave unset.
inline constexpr const char* kPrefPublishUrl = prefkey::fleetPublishURL;
inline constexpr const char* kPrefSensorId = prefkey::fleetSensorID;
inline constexpr const char* kPrefCaFile = "FleetCAFile";
inline constexpr const char* kPrefCertFile = "FleetCertFile";
inline constexpr const char* kPrefKeyFile = "FleetKeyFile";
inline constexpr const char* kPrefCredentialsFile = "FleetCredentialsFile";
inline constexpr const char* kPrefSpoolMegabytes = "FleetSpoolMegabytes";

bool isMqttAddress(const std::string& source);

// --sensor, else the preference, else the host name made a valid id.
std::string fleetSensorId(const Options& o, const PreferencesStore& store);

// The link for URL with the TLS files and credentials of the options and preferences.
std::optional<MqttLink> fleetLink(const std::string& url, const Options& o, const PreferencesStore& store,
                                  std::string* error);

// Status texts come on the link's thread; `post` takes them to the GUI thread.
using StatusPost = std::function<void(std::string)>;

std::unique_ptr<MqttSource> makeCollector(const Options& o, const PreferencesStore& store, StatusPost post,
                                              std::string* error);

// Publishes each cycle of `scan` while it lives.
class FleetPublishing {
 public:
  FleetPublishing(std::unique_ptr<MqttPublisher> publisher, std::string sensor);
  ~FleetPublishing();
  void cycleDone(const ScanController& scan, GpsService* gps);
  // At quit: a few seconds for what is unsent to reach the broker; the rest
  // stays in the spool for the next run.
  void finish();
  // The broker's refusal while it stands (bad credentials, not authorised);
  // empty without one. Waits up to `limit` for the broker's first answer.
  std::string refusal(std::chrono::milliseconds limit);
  std::string where() const;  // HOST:PORT

 private:
  std::unique_ptr<MqttPublisher> publisher_;
  std::string sensor_;
};

// Null without --publish nor the preference; null with *error set when it is wrong.
std::unique_ptr<FleetPublishing> makePublishing(const Options& o, const PreferencesStore& store, StatusPost post,
                                                std::string* error);

}  // namespace tw
