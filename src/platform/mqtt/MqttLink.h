#pragma once
// What both ends of a fleet need to reach the broker: the address from an
// mqtt[s]:// URL, TLS files, and the credentials, which never come from the
// command line (ps shows it to everyone on the machine).
#include <string>

struct mosquitto;

namespace tw {

struct MqttLink {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string topic;     // as written after the host: "site/scan" or "site/scan/#"
  std::string caFile;    // empty: the system's CAs
  std::string certFile;  // client certificate and key for mutual TLS; both or neither
  std::string keyFile;
  std::string username;  // empty: none
  std::string password;
  std::string clientId;

  // "HOST:PORT", for messages.
  std::string where() const { return host + ":" + std::to_string(port); }
};

// mqtt://[USER@]HOST[:PORT]/TOPIC or mqtts://...; 8883 is the default port of
// mqtts. A password in the URL is refused. False with the reason in *error.
bool parseMqttUrl(const std::string& url, MqttLink* link, std::string* error);

// The password from $TARNWICK_MQTT_PASSWORD, or else from FILE when FILE is
// given: its first line "USER:PASSWORD" (or just the password when the URL
// named the user). False with the reason when FILE cannot be read.
bool loadMqttCredentials(const std::string& file, MqttLink* link, std::string* error);

// Applies TLS and credentials to a new client. False with the reason.
bool configureMqttClient(struct mosquitto* m, const MqttLink& link, std::string* error);

// The library's words for a return code, with a hint where the usual cause is known.
std::string mqttErrorText(int rc);
std::string mqttRefusalText(int connackCode);

// mosquitto_lib_init once per process.
void mqttLibraryInit();

}  // namespace tw
