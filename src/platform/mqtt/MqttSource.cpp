#include "platform/mqtt/MqttSource.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>

#include "core/Log.h"
#include "core/Records.h"

namespace tw {

// With a client id the broker keeps the subscription, and what came while the link was down.
MqttSource::MqttSource(MqttLink link, StatusFn onStatus, MqttBackoff backoff)
    : link_(std::move(link)), onStatus_(std::move(onStatus)), session_(link_, backoff, true, *this) {}

MqttSource::~MqttSource() {
  // run() uses members of this object, so it must have ended before they go; its loops look at
  // stop_ between short waits.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

AttachResult MqttSource::attach() {
  if (!attached_) {
    attached_ = true;
    thread_ = std::thread([this] { session_.run(); });
  }
  return AttachResult::success();
}

std::string MqttSource::describe() const {
  return std::string(link_.tls ? "mqtts://" : "mqtt://") + link_.where() + "/" + link_.topic;
}

std::vector<RecordBlock> MqttSource::takeBlocks() {
  std::vector<RecordBlock> out;
  std::lock_guard lock(mutex_);
  // Queue and count change together under the lock, as pendingRecords_ is the sum of the records
  // in blocks_.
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
  // run() reports on every pass of its loop, so repeats are filtered here.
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
  // For topic "site/roof" the name compared is "roof"; a topic without a slash is compared whole.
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

void MqttSource::waitUntil(MqttSession::clock::time_point until) {
  while (!stop_ && MqttSession::clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void MqttSource::report() {
  const std::string& error = session_.error();
  status(connected_.load() ? "connected" : error.empty() ? "connecting" : "not connected: " + error);
}

void MqttSource::accepted(mosquitto* m) { mosquitto_subscribe(m, nullptr, link_.topic.c_str(), 1); }

// A topic the broker's ACL denies comes back as 0x80 for its QoS.
void MqttSource::subscribed(int count, const int* granted) {
  if (count >= 1 && granted[0] != 0x80) {
    answered(true, false, {});
    return;
  }
  session_.fail("the broker refused the subscription to " + link_.topic + " (not authorised)", true);
}

void MqttSource::received(const mosquitto_message& msg) {
  std::string why;
  std::string_view payload(static_cast<const char*>(msg.payload), static_cast<size_t>(std::max(msg.payloadlen, 0)));
  std::optional<RecordBlock> b =
      msg.payloadlen < 0 ? std::nullopt : toBlock(msg.topic ? msg.topic : "", payload, currentTime(), &budget_, &why);
  if (!b) {
    size_t n = ++dropped_;
    // Said for the first few and then now and then, so a flood cannot fill the log.
    if (n <= 10 || (n & (n - 1)) == 0) logf("MQTT: message dropped (%zu so far): %s", n, why.c_str());
    return;
  }
  ++received_;
  std::lock_guard lock(mutex_);
  pendingRecords_ += b->records.size();
  blocks_.push_back(std::move(*b));
  // Nobody taking them (a paused scan): the oldest go, as a sensor's spool does.
  while (pendingRecords_ > kMaxPendingRecords && blocks_.size() > 1) {
    pendingRecords_ -= blocks_.front().records.size();
    blocks_.erase(blocks_.begin());
    size_t n = ++dropped_;
    if (n <= 10 || (n & (n - 1)) == 0)
      logf("MQTT: message dropped (%zu so far): not taken in time, over %zu networks waiting", n, kMaxPendingRecords);
  }
}

void MqttSource::up() {
  connected_ = true;
  logLine("MQTT: collecting from " + describe());
}

void MqttSource::down(const std::string& why, bool refused) {
  answered(false, refused, why);
  connected_ = false;
}

}  // namespace tw
