#include "platform/mqtt/MqttSession.h"

#include <mosquitto.h>

#include <algorithm>

#include "core/Log.h"

namespace tw {
namespace {

constexpr std::chrono::seconds kConnectTimeout{10};

}  // namespace

struct MqttSession::Attempt {
  MqttSession* session = nullptr;
  mosquitto* m = nullptr;
  bool connected = false;  // the CONNACK said yes
  bool up = false;         // and the owner heard it
  bool lost = false;
  bool refused = false;  // the broker said no
  std::string error;
  clock::time_point started;
  ~Attempt() {
    if (m) mosquitto_destroy(m);
  }
};

MqttSession::MqttSession(const MqttLink& link, MqttBackoff backoff, bool keepSession, Owner& owner)
    : link_(link), backoff_(backoff), keepSession_(keepSession), owner_(owner), retry_(backoff.initial),
      nextAttempt_(clock::now()) {
  mqttLibraryInit();
}

MqttSession::~MqttSession() = default;

bool MqttSession::connected() const { return attempt_ && attempt_->connected; }

void MqttSession::fail(std::string why, bool refused) {
  if (!attempt_) return;
  attempt_->lost = true;
  attempt_->refused = attempt_->refused || refused;
  attempt_->error = std::move(why);
}

void MqttSession::connect() {
  attempt_ = std::make_unique<Attempt>();
  Attempt& a = *attempt_;
  a.session = this;
  const bool clean = !keepSession_ || link_.clientId.empty();
  a.m = mosquitto_new(link_.clientId.empty() ? nullptr : link_.clientId.c_str(), clean, &a);
  std::string why;
  if (!a.m) {
    why = "cannot make an MQTT client";
  } else if (configureMqttClient(a.m, link_, &why)) {
    mosquitto_connect_callback_set(a.m, [](mosquitto* m, void* obj, int rc) {
      auto* a = static_cast<Attempt*>(obj);
      if (rc != 0) {
        a->session->fail(mqttRefusalText(rc), true);
        return;
      }
      a->connected = true;
      a->session->owner_.accepted(m);
    });
    mosquitto_disconnect_callback_set(a.m, [](mosquitto*, void* obj, int rc) {
      auto* a = static_cast<Attempt*>(obj);
      a->lost = true;
      if (a->error.empty() && rc != 0) a->error = a->connected ? "connection lost" : "cannot connect";
    });
    mosquitto_subscribe_callback_set(a.m, [](mosquitto*, void* obj, int, int count, const int* granted) {
      static_cast<Attempt*>(obj)->session->owner_.subscribed(count, granted);
    });
    mosquitto_message_callback_set(a.m, [](mosquitto*, void* obj, const mosquitto_message* msg) {
      if (msg) static_cast<Attempt*>(obj)->session->owner_.received(*msg);
    });
    mosquitto_publish_callback_set(a.m, [](mosquitto*, void* obj, int mid) {
      static_cast<Attempt*>(obj)->session->owner_.published(mid);
    });
    // Not blocking: a broker that never answers must not hold up the quit.
    const int rc = mosquitto_connect_async(a.m, link_.host.c_str(), link_.port, 30);
    a.started = clock::now();
    if (rc != MOSQ_ERR_SUCCESS) why = "cannot connect: " + mqttErrorText(rc);
  }
  if (!why.empty()) drop(std::move(why));
}

void MqttSession::drop(std::string why) {
  const bool refused = attempt_ && attempt_->refused;
  attempt_.reset();
  delay_ = retry_;
  nextAttempt_ = clock::now() + delay_;
  retry_ = std::min(retry_ * 2, backoff_.max);
  owner_.down(why, refused);
  if (why != error_) logLine("MQTT: " + link_.where() + ": " + why);
  error_ = std::move(why);
  owner_.report();
}

void MqttSession::run() {
  owner_.report();
  while (!owner_.stopping()) {
    owner_.eachPass();
    if (!attempt_) {
      if (clock::now() < nextAttempt_) {
        owner_.report();
        owner_.waitUntil(nextAttempt_);
      } else {
        connect();
      }
      continue;
    }
    Attempt& a = *attempt_;
    if (a.connected) owner_.beforeLoop(a.m);
    const int rc = mosquitto_loop(a.m, 50, 1);
    owner_.afterLoop();
    if (a.connected && !a.up) {
      a.up = true;
      retry_ = backoff_.initial;
      error_.clear();
      owner_.up();
    }
    if (a.lost || rc != MOSQ_ERR_SUCCESS) {
      std::string why = !a.error.empty() ? a.error : "cannot connect: " + mqttErrorText(rc);
      if (a.connected && a.error.empty()) why = "connection lost: " + mqttErrorText(rc);
      drop(std::move(why));
      continue;
    }
    if (!a.connected && clock::now() - a.started > kConnectTimeout) {
      drop("no answer from the broker within 10 s");
      continue;
    }
    owner_.report();
  }
  if (attempt_ && attempt_->connected) mosquitto_disconnect(attempt_->m);
  attempt_.reset();
}

}  // namespace tw
