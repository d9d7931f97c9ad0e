#include "platform/mqtt/MqttPublisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/Log.h"
#include "platform/mqtt/Spool.h"

namespace tw {
namespace {

// Messages handed to the library and not yet acknowledged. A small window
// keeps the order and leaves the rest in the spool, where a lost link finds them.
constexpr size_t kWindow = 32;

}  // namespace

MqttPublisher::MqttPublisher(Config config, StatusFn onStatus)
    : config_(std::move(config)), onStatus_(std::move(onStatus)),
      session_(config_.link, config_.backoff, false, *this) {
  spool_ = std::make_unique<Spool>(config_.spoolPath, config_.spoolLimit, Spool::Options{0, config_.spoolOldFile});
  spoolRefused_ = spool_->refused();
  if (!spoolRefused_.empty()) return;
  thread_ = std::thread([this] { run(); });
}

MqttPublisher::~MqttPublisher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MqttPublisher::publish(std::string message) {
  {
    std::lock_guard lock(mutex_);
    incoming_.push_back(std::move(message));
  }
  wake_.notify_all();
}

bool MqttPublisher::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // Without a connection the wait ends as soon as the queue has been moved to the spool, since
  // waiting longer could use up the whole limit for nothing. The result is still true only when
  // nothing is left unacknowledged.
  progress_.wait_for(lock, limit, [this] { return incoming_.empty() && (backlog_.load() == 0 || !connected_.load()); });
  return incoming_.empty() && backlog_.load() == 0;
}

size_t MqttPublisher::unsent() {
  std::lock_guard lock(mutex_);
  return incoming_.size() + backlog_.load();
}

std::string MqttPublisher::refusal(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable()) return refusal_;  // never started: nobody will answer
  progress_.wait_for(lock, limit, [this] { return answered_ || stop_; });
  return refusal_;
}

void MqttPublisher::setStatus(const std::string& error) {
  std::string s;
  // A backlog the window can hold is normal traffic: connected with 32 messages still reads
  // "connected", with 33 it reads "spooling (33 messages)".
  if (connected_.load() && backlog_.load() <= kWindow)
    s = "connected";
  else if (!connected_.load() && error.empty() && backlog_.load() == 0)
    s = "connecting";
  else
    s = "spooling (" + std::to_string(backlog_.load()) + (backlog_.load() == 1 ? " message)" : " messages)");
  if (!connected_.load() && !error.empty()) s += ": " + error;
  if (s == lastStatus_) return;
  lastStatus_ = s;
  // Once the loop is running this is called with mutex_ held, so the callback must not call
  // publish or flush: both lock the same mutex.
  if (onStatus_) onStatus_(s);
}

void MqttPublisher::run() {
  if (!spool_->empty()) logf("MQTT: %zu messages left from an earlier run are sent first", spool_->size());
  backlog_ = spool_->size();
  session_.run();
  spool_->sync();
}

bool MqttPublisher::stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
}

void MqttPublisher::waitUntil(MqttSession::clock::time_point until) {
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, until, [this] { return stop_ || !incoming_.empty(); });
}

void MqttPublisher::eachPass() {
  std::unique_lock lock(mutex_);
  std::deque<std::string> in;
  in.swap(incoming_);
  backlog_ = spool_->size() + in.size();  // a flush waiting under the lock must not see them nowhere
  lock.unlock();
  for (std::string& m : in) {
    if (size_t d = spool_->push(std::move(m))) {
      dropped_ += d;
      logf("MQTT: spool over %zu bytes, %zu oldest messages dropped (%zu so far)", config_.spoolLimit, d,
           dropped_.load());
    }
  }
  spool_->commit();  // one sync per cycle's messages, not per message
  if (!spool_->fileError().empty() && session_.error().empty()) logLine("MQTT: " + spool_->fileError());
  backlog_ = spool_->size();
  lock.lock();
  progress_.notify_all();
}

// Hands the oldest unsent messages to the library, up to the window.
void MqttPublisher::beforeLoop(mosquitto* m) {
  while (inflight_.size() < kWindow && inflight_.size() < spool_->size()) {
    const std::string& message = spool_->at(inflight_.size());
    int mid = 0;
    const int rc = mosquitto_publish(m, &mid, config_.link.topic.c_str(), static_cast<int>(message.size()),
                                     message.data(), 1, false);
    if (rc != MOSQ_ERR_SUCCESS) {
      session_.fail("publish failed: " + mqttErrorText(rc));
      return;
    }
    inflight_.push_back(mid);
  }
}

// Acknowledged messages leave the spool in order; one acknowledged ahead of
// an older one waits for it.
void MqttPublisher::afterLoop() {
  while (!inflight_.empty()) {
    auto it = std::find(acked_.begin(), acked_.end(), inflight_.front());
    if (it == acked_.end()) break;
    acked_.erase(it);
    inflight_.erase(inflight_.begin());
    spool_->popFront();
    ++sent_;
  }
  backlog_ = spool_->size();
  std::lock_guard lock(mutex_);
  progress_.notify_all();
}

void MqttPublisher::up() {
  {
    std::lock_guard lock(mutex_);
    connected_ = true;
    answered_ = true;
    refusal_.clear();
    progress_.notify_all();
  }
  logLine("MQTT: connected to " + config_.link.where());
}

void MqttPublisher::down(const std::string& why, bool refused) {
  inflight_.clear();
  acked_.clear();  // the next attempt's client numbers its messages afresh
  std::lock_guard lock(mutex_);
  if (refused) refusal_ = why;
  answered_ = true;
  connected_ = false;
  progress_.notify_all();
}

}  // namespace tw
