#include "platform/mqtt/MqttLink.h"

#include <mosquitto.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/PrivateFiles.h"

namespace tw {

bool parseMqttUrl(const std::string& url, MqttLink* link, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    link->tls = false, link->port = 1883, rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    link->tls = true, link->port = 8883, rest = url.substr(8);
  } else {
    return fail("an MQTT address starts with mqtt:// or mqtts://");
  }
  size_t slash = rest.find('/');
  // Only the first slash splits, so the topic may hold further ones; a URL ending at that slash
  // has no topic and is refused.
  if (slash == std::string::npos || slash + 1 >= rest.size()) return fail("the address needs a topic: " + url);
  std::string authority = rest.substr(0, slash);
  link->topic = rest.substr(slash + 1);
  if (size_t at = authority.rfind('@'); at != std::string::npos) {
    link->username = authority.substr(0, at);
    authority = authority.substr(at + 1);
    if (link->username.find(':') != std::string::npos)
      return fail("no password in the address: use $TARNWICK_MQTT_PASSWORD or a credentials file");
  }
  if (size_t colon = authority.rfind(':'); colon != std::string::npos && authority.find(']') == std::string::npos) {
    const std::string p = authority.substr(colon + 1);
    char* end = nullptr;
    long port = std::strtol(p.c_str(), &end, 10);
    if (p.empty() || *end || port < 1 || port > 65535) return fail("not a port: " + p);
    link->port = static_cast<int>(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return fail("the address needs a host: " + url);
  link->host = authority;
  for (char c : link->topic)
    if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in the topic");
  return true;
}

bool loadMqttCredentials(const std::string& file, MqttLink* link, std::string* error) {
  if (const char* env = std::getenv("TARNWICK_MQTT_PASSWORD"); env && *env) {
    link->password = env;
    return true;
  }
  if (file.empty()) return true;
  if (!checkSecretFile(file, error)) return false;
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) {
    if (error) *error = "cannot read the MQTT credentials file " + file;
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (size_t colon = line.find(':'); colon != std::string::npos && link->username.empty()) {
    link->username = line.substr(0, colon);
    link->password = line.substr(colon + 1);
  } else if (colon != std::string::npos && line.substr(0, colon) == link->username) {
    link->password = line.substr(colon + 1);
  } else {
    link->password = line;
  }
  return true;
}

bool configureMqttClient(struct mosquitto* m, const MqttLink& link, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  // Fixes the protocol version whose refusal codes mqttRefusalText tells apart: there 4 and 5 are
  // about the user name, the password or the permission to connect.
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  if (!link.username.empty() || !link.password.empty()) {
    int rc = mosquitto_username_pw_set(m, link.username.empty() ? nullptr : link.username.c_str(),
                                       link.password.empty() ? nullptr : link.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS) return fail("MQTT credentials: " + mqttErrorText(rc));
  }
  if (!link.tls) return true;
  if (link.certFile.empty() != link.keyFile.empty())
    return fail("mutual TLS needs both a client certificate and its key");
  const char* cert = link.certFile.empty() ? nullptr : link.certFile.c_str();
  const char* key = link.keyFile.empty() ? nullptr : link.keyFile.c_str();
  int rc;
  if (link.caFile.empty()) {
    mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    // mosquitto_tls_set wants a CA file or folder even when only the client certificate matters,
    // hence the folder here. Without a client certificate the option above is enough.
    rc = cert ? mosquitto_tls_set(m, nullptr, "/etc/ssl/certs", cert, key, nullptr) : MOSQ_ERR_SUCCESS;
  } else {
    rc = mosquitto_tls_set(m, link.caFile.c_str(), nullptr, cert, key, nullptr);
  }
  if (rc != MOSQ_ERR_SUCCESS) return fail("TLS files: " + mqttErrorText(rc));
  mosquitto_tls_opts_set(m, 1, nullptr, nullptr);  // verify the broker's certificate
  return true;
}

std::string mqttErrorText(int rc) {
  std::string t = mosquitto_strerror(rc);
  if (rc == MOSQ_ERR_TLS) t += " (is the broker's certificate signed by a trusted CA, for this host name?)";
  return t;
}

std::string mqttRefusalText(int code) {
  if (code == 4 || code == 5) return "the broker refused the user name or password";
  return std::string("the broker refused the connection: ") + mosquitto_connack_string(code);
}

void mqttLibraryInit() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

}  // namespace tw
