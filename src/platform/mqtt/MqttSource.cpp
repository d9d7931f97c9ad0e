#include "platform/mqtt/MqttSource.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>

#include "core/Log.h"
#include "core/Records.h"

namespace tw {

MqttSource::MqttSource(MqttLink link, StatusFn onStatus) : link_(std::move(link)), onStatus_(std::move(onStatus)) {
  mqttLibraryInit();
}

MqttSource::~MqttSource() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

AttachResult MqttSource::attach() {
  if (!attached_) {
    attached_ = true;
    thread_ = std::thread([this] { run(); });
  }
  return AttachResult::success();
}

std::string MqttSource::describe() const {
  return std::string(link_.tls ? "mqtts://" : "mqtt://") + link_.where() + "/" + link_.topic;
}

std::vector<RecordBlock> MqttSource::takeBlocks() {
  std::vector<RecordBlock> out;
  std::lock_guard lock(mutex_);
  out.swap(blocks_);
  pendingRecords_ = 0;
  return out;
}

std::string MqttSource::refusal(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  answer_.wait_for(lock, limit, [this] { return answered_ || stop_.load(); });
  return refusal_;
}

// A refusal stands until the broker takes the subscription; other failures
// (no broker, TLS, a lost link) say nothing of it.
void MqttSource::answered(bool subscribed, bool refused, const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    answered_ = true;
    if (subscribed) refusal_.clear();
    else if (refused) refusal_ = why;
  }
  answer_.notify_all();
}

void MqttSource::status(const std::string& s) {
  if (s == lastStatus_) return;
  lastStatus_ = s;
  if (onStatus_) onStatus_(s);
}

std::optional<RecordBlock> MqttSource::toBlock(std::string_view topic, std::string_view payload, double received,
                                               FleetKeyBudget* budget, std::string* why) {
  FleetParse p = parseFleetMessage(payload, budget);
  if (!p.message) {
    if (why) *why = p.error;
    return std::nullopt;
  }
  // A sensor publishes under its own name: a message naming another is not believed.
  const size_t slash = topic.rfind('/');
  if (topic.substr(slash == std::string_view::npos ? 0 : slash + 1) != p.message->sensor) {
    if (why) *why = "sensor \"" + p.message->sensor + "\" under another sensor's topic";
    return std::nullopt;
  }
  RecordBlock b;
  b.sensor = p.message->sensor;
  const Value sensor = Value::string(p.message->sensor);
  const Value when = Value::date(p.message->time);
  const Value lat = Value::string(p.message->latitude), lon = Value::string(p.message->longitude);
  const Value date = Value::date(received);  // sensors' clocks disagree; the log keeps ours
  for (NetworkRecord& r : p.message->networks) {
    r.set(key::date, date);
    r.set("sensor", sensor);
    r.set("sensortime", when);
    if (p.message->fix) {
      r.set("sensorlatitude", lat);
      r.set("sensorlongitude", lon);
    }
  }
  b.records = std::move(p.message->networks);
  return b;
}

void MqttSource::run() {
  using clock = std::chrono::steady_clock;
  int retryMs = 500;
  std::string error;
  auto report = [&] {
    status(connected_.load() ? "connected" : error.empty() ? "connecting" : "not connected: " + error);
  };
  while (!stop_) {
    struct State {
      MqttSource* self;
      bool connected = false, lost = false;
      bool subscribed = false, refused = false;  // the SUBACK's answer; a CONNACK or SUBACK said no
      std::string error;
    } st{this, false, false, false, false, {}};
    mosquitto* m = mosquitto_new(link_.clientId.empty() ? nullptr : link_.clientId.c_str(), link_.clientId.empty(), &st);
    std::string why;
    if (!m) {
      why = "cannot make an MQTT client";
    } else if (configureMqttClient(m, link_, &why)) {
      mosquitto_connect_callback_set(m, [](mosquitto* mq, void* obj, int rc) {
        auto* s = static_cast<State*>(obj);
        if (rc != 0) {
          s->lost = true, s->refused = true, s->error = mqttRefusalText(rc);
          return;
        }
        s->connected = true;
        mosquitto_subscribe(mq, nullptr, s->self->link_.topic.c_str(), 1);
      });
      // A topic the broker's ACL denies comes back as 0x80 for its QoS.
      mosquitto_subscribe_callback_set(m, [](mosquitto*, void* obj, int, int count, const int* granted) {
        auto* s = static_cast<State*>(obj);
        if (count >= 1 && granted[0] != 0x80) {
          s->subscribed = true;
          return;
        }
        s->lost = true, s->refused = true;
        s->error = "the broker refused the subscription to " + s->self->link_.topic + " (not authorised)";
      });
      mosquitto_disconnect_callback_set(m, [](mosquitto*, void* obj, int rc) {
        auto* s = static_cast<State*>(obj);
        s->lost = true;
        if (s->error.empty() && rc != 0) s->error = s->connected ? "connection lost" : "cannot connect";
      });
      mosquitto_message_callback_set(m, [](mosquitto*, void* obj, const mosquitto_message* msg) {
        MqttSource* self = static_cast<State*>(obj)->self;
        std::string why;
        std::string_view payload(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
        std::optional<RecordBlock> b =
            msg->payloadlen < 0 ? std::nullopt
                                : toBlock(msg->topic ? msg->topic : "", payload, currentTime(), &self->budget_, &why);
        if (!b) {
          size_t n = ++self->dropped_;
          // Said for the first few and then now and then, so a flood cannot fill the log.
          if (n <= 10 || (n & (n - 1)) == 0)
            logf("MQTT: message dropped (%zu so far): %s", n, why.c_str());
          return;
        }
        ++self->received_;
        std::lock_guard lock(self->mutex_);
        self->pendingRecords_ += b->records.size();
        self->blocks_.push_back(std::move(*b));
        // Nobody taking them (a paused scan): the oldest go, as a sensor's spool does.
        while (self->pendingRecords_ > kMaxPendingRecords && self->blocks_.size() > 1) {
          self->pendingRecords_ -= self->blocks_.front().records.size();
          self->blocks_.erase(self->blocks_.begin());
          size_t n = ++self->dropped_;
          if (n <= 10 || (n & (n - 1)) == 0)
            logf("MQTT: message dropped (%zu so far): not taken in time, over %zu networks waiting", n,
                 kMaxPendingRecords);
        }
      });
      int rc = mosquitto_connect_async(m, link_.host.c_str(), link_.port, 30);
      if (rc != MOSQ_ERR_SUCCESS) why = "cannot connect: " + mqttErrorText(rc);
    }
    if (why.empty()) {
      const auto started = clock::now();
      bool tookUs = false;
      while (!stop_) {
        int rc = mosquitto_loop(m, 50, 1);
        if (!st.connected && clock::now() - started > std::chrono::seconds(10)) {
          why = "no answer from the broker within 10 s";
          break;
        }
        if (st.connected && !connected_.load()) {
          connected_ = true, retryMs = 500, error.clear();
          logLine("MQTT: collecting from " + describe());
        }
        if (st.subscribed && !tookUs) tookUs = true, answered(true, false, {});
        if (st.lost || rc != MOSQ_ERR_SUCCESS) {
          why = !st.error.empty() ? st.error : (st.connected ? "connection lost: " : "cannot connect: ") + mqttErrorText(rc);
          break;
        }
        report();
      }
    }
    if (m) mosquitto_destroy(m);
    if (stop_) break;
    answered(false, st.refused, why);
    connected_ = false;
    if (why != error) logLine("MQTT: " + link_.where() + ": " + why);
    error = why;
    report();
    for (auto until = clock::now() + std::chrono::milliseconds(retryMs); !stop_ && clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    retryMs = std::min(retryMs * 2, 5000);
  }
}

}  // namespace tw
