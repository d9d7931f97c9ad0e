/*
 * Joins the command line and the preferences into MQTT links, for collecting other scanners'
 * cycles or publishing this one's. Both directions go through fleetLink for the address,
 * certificates and credentials, and through fleetSensorId for the name that goes into their client
 * ids. Once publishing is set up, cycleDone sends one message per finished scan cycle; at quit,
 * finish comes first and refusal then tells whether the broker turned the link away.
 */
#include "app/Fleet.h"

#include <unistd.h>

#include "core/Log.h"
#include "core/PrivateFiles.h"
#include "core/Records.h"
#include "formats/FleetMessage.h"
#include "platform/UserFolders.h"
#include "platform/mqtt/MqttPublisher.h"
#include "platform/mqtt/MqttSource.h"
#include "platform/prefstore/PreferencesStore.h"
#include "scan/ScanController.h"

namespace tw {
namespace {

// The command line wins; an empty result means that neither place names a value.
std::string optionOrPref(const std::string& option, const PreferencesStore& store, const char* key) {
  if (!option.empty()) return option;
  return store.stringForKey(key).value_or("");
}

}  // namespace

bool isMqttAddress(const std::string& source) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test, and
  // a case-sensitive one.
  return source.rfind("mqtt://", 0) == 0 || source.rfind("mqtts://", 0) == 0;
}

// An id from the option or the preferences is returned as written and may be invalid; only the
// host name is made to fit, by replacing characters and cutting its length.
std::string fleetSensorId(const Options& o, const PreferencesStore& store) {
  std::string id = optionOrPref(o.sensor, store, kPrefSensorId);
  if (!id.empty()) return id;
  char host[256] = {};
  // gethostname may leave a truncated name unterminated; the zeroed last byte, kept out of its
  // reach, ends the string.
  if (gethostname(host, sizeof host - 1) != 0 || !*host) return "tarnwick";
  id = host;
  for (char& c : id)
    if (!validSensorId(std::string(1, c))) c = '-';
  return id.substr(0, kFleetMaxSensor);
}

std::optional<MqttLink> fleetLink(const std::string& url, const Options& o, const PreferencesStore& store,
                                  std::string* error) {
  MqttLink link;
  if (!parseMqttUrl(url, &link, error)) return std::nullopt;
  link.caFile = optionOrPref(o.mqttCa, store, kPrefCaFile);
  link.certFile = optionOrPref(o.mqttCert, store, kPrefCertFile);
  link.keyFile = optionOrPref(o.mqttKey, store, kPrefKeyFile);
  // The key is optional, but one that is named and fails its check refuses the whole link.
  if (!link.keyFile.empty() && !checkSecretFile(link.keyFile, error)) return std::nullopt;
  if (!loadMqttCredentials(optionOrPref(o.mqttCredentials, store, kPrefCredentialsFile), &link, error))
    return std::nullopt;
  // True when exactly one of the two is set. They may come from different places, such as a
  // certificate from the preferences and a key from the command line.
  if (link.certFile.empty() != link.keyFile.empty()) {
    if (error) *error = "mutual TLS needs both --mqtt-cert and --mqtt-key";
    return std::nullopt;
  }
  return link;
}

std::unique_ptr<MqttSource> makeCollector(const Options& o, const PreferencesStore& store, StatusPost post,
                                              std::string* error) {
  std::optional<MqttLink> link = fleetLink(o.source, o, store, error);
  if (!link) return nullptr;
  // A session the broker keeps: what sensors publish while the collector restarts waits for it.
  link->clientId = "tarnwick-collector-" + fleetSensorId(o, store);
  const std::string where = link->where();
  // post and where are captured by value because the source outlives this function's locals.
  return std::make_unique<MqttSource>(*link, [post, where](const std::string& s) {
    post("Collecting from " + where + ": " + s);
  });
}

FleetPublishing::FleetPublishing(std::unique_ptr<MqttPublisher> publisher, std::string sensor)
    : publisher_(std::move(publisher)), sensor_(std::move(sensor)) {}

FleetPublishing::~FleetPublishing() = default;

// Sends the whole current record list, not just what changed. Without a gps the position texts
// stay empty.
void FleetPublishing::cycleDone(const ScanController& scan, GpsService* gps) {
  FleetMessage m;
  m.sensor = sensor_;
  m.time = currentTime();
  if (gps) {
    m.latitude = gps->getLatitude();
    m.longitude = gps->getLongitude();
    // The position texts are all there is: the origin stands for no fix.
    m.fix = !m.latitude.empty() && m.latitude != "N 0.000000" && m.longitude != "E 0.000000";
  }
  m.networks.reserve(scan.records().size());
  // Each record pointer is dereferenced unchecked, so the list must hold no nulls.
  for (const RecordPtr& r : scan.records()) m.networks.push_back(*r);
  publisher_->publish(formatFleetMessage(m));
}

void FleetPublishing::finish() {
  if (!publisher_->flush(std::chrono::seconds(5)))
    logf("MQTT: %zu messages unsent, kept in the spool for the next run", publisher_->unsent());
}

// An empty text means no refusal; the caller fails the run on anything else.
std::string FleetPublishing::refusal(std::chrono::milliseconds limit) { return publisher_->refusal(limit); }

std::string FleetPublishing::where() const { return publisher_->link().where(); }

// Null has two meanings: with error untouched nothing was asked for, with error set the set-up
// failed. The caller tells them apart by error being empty, so it must be empty on entry.
std::unique_ptr<FleetPublishing> makePublishing(const Options& o, const PreferencesStore& store, StatusPost post,
                                                std::string* error) {
  const std::string url = optionOrPref(o.publish, store, kPrefPublishUrl);
  if (url.empty()) return nullptr;
  std::optional<MqttLink> link = fleetLink(url, o, store, error);
  if (!link) return nullptr;
  const std::string sensor = fleetSensorId(o, store);
  // Checked before the id becomes a topic level and part of a file name, where a '/' would add a
  // level to either.
  if (!validSensorId(sensor)) {
    if (error) *error = "not a sensor id (1 to 64 printable characters, no / + #): " + sensor;
    return nullptr;
  }
  if (link->topic.find_first_of("+#") != std::string::npos) {
    if (error) *error = "a topic to publish to has no wildcards: " + link->topic;
    return nullptr;
  }
  // Topic "site/scans" with sensor "roof" publishes to "site/scans/roof". The client id differs
  // from the collector's, since a broker drops the older of two connections sharing one.
  link->topic += "/" + sensor;
  link->clientId = "tarnwick-sensor-" + sensor;
  MqttPublisher::Config c;
  c.link = *link;
  const std::string folder = userStateFolder();
  if (std::string why; !makePrivateFolder(folder, &why)) {
    logLine("MQTT: " + why + ": the spool lives in memory only");
  } else {
    c.spoolPath = folder + "/spool-" + sensor, c.spoolOldFile = c.spoolPath + ".bin";
  }
  // Zero or less keeps the publisher's own limit. Widening before the shift matters: 4096 MB is
  // 2^32 bytes, too large for an int.
  if (int mb = store.integerForKey(kPrefSpoolMegabytes); mb > 0) c.spoolLimit = size_t(mb) << 20;
  const std::string where = link->where();
  auto publisher = std::make_unique<MqttPublisher>(c, [post, where](const std::string& s) {
    post("Publishing to " + where + ": " + s);
  });
  // Something not ours in the spool's place: nothing is published rather
  // than messages lost at the first outage.
  if (!publisher->spoolRefused().empty()) {
    if (error) *error = publisher->spoolRefused();
    return nullptr;
  }
  return std::make_unique<FleetPublishing>(std::move(publisher), sensor);
}

}  // namespace tw
