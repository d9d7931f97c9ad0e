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
constexpr std::chrono::seconds kConnectTimeout{10};

}  // namespace

// One connection attempt's client: a new one each time, so that nothing the
// library queued for a dead connection is sent again behind our back.
struct MqttPublisher::Client {
  mosquitto* m = nullptr;
  bool connected = false;
  bool lost = false;
  bool refused = false;  // the broker's CONNACK said no
  std::string error;
  std::vector<int> inflight;  // mids, in the order sent: spool positions 0..n-1
  std::vector<int> acked;
  std::chrono::steady_clock::time_point started;
  ~Client() {
    if (m) mosquitto_destroy(m);
  }
};

MqttPublisher::MqttPublisher(Config config, StatusFn onStatus)
    : config_(std::move(config)), onStatus_(std::move(onStatus)) {
  spool_ = std::make_unique<Spool>(config_.spoolPath, config_.spoolLimit, Spool::Options{0, config_.spoolOldFile});
  spoolRefused_ = spool_->refused();
  if (!spoolRefused_.empty()) return;
  mqttLibraryInit();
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
  if (connected_.load() && backlog_.load() <= kWindow)
    s = "connected";
  else if (!connected_.load() && error.empty() && backlog_.load() == 0)
    s = "connecting";
  else
    s = "spooling (" + std::to_string(backlog_.load()) + (backlog_.load() == 1 ? " message)" : " messages)");
  if (!connected_.load() && !error.empty()) s += ": " + error;
  if (s == lastStatus_) return;
  lastStatus_ = s;
  if (onStatus_) onStatus_(s);
}

void MqttPublisher::run() {
  using clock = std::chrono::steady_clock;
  Spool& spool = *spool_;
  if (!spool.empty()) logf("MQTT: %zu messages left from an earlier run are sent first", spool.size());
  std::unique_ptr<Client> c;
  int retryMs = config_.retryMinMs;
  clock::time_point nextAttempt = clock::now();
  std::string error;
  backlog_ = spool.size();
  setStatus(error);

  auto takeIncoming = [&](std::unique_lock<std::mutex>& lock) {
    std::deque<std::string> in;
    in.swap(incoming_);
    backlog_ = spool.size() + in.size();  // a flush waiting under the lock must not see them nowhere
    lock.unlock();
    for (std::string& m : in) {
      if (size_t d = spool.push(std::move(m))) {
        dropped_ += d;
        logf("MQTT: spool over %zu bytes, %zu oldest messages dropped (%zu so far)", config_.spoolLimit, d,
             dropped_.load());
      }
    }
    spool.commit();  // one sync per cycle's messages, not per message
    if (!spool.fileError().empty() && error.empty()) logLine("MQTT: " + spool.fileError());
    backlog_ = spool.size();
    lock.lock();
    progress_.notify_all();
  };
  auto drop = [&](std::string why) {
    // A refusal stands until the broker takes us; other failures (no
    // broker, TLS, a lost link) say nothing of it.
    if (c && c->refused) refusal_ = why;
    answered_ = true;
    c.reset();
    connected_ = false;
    if (why != error) logLine("MQTT: " + config_.link.where() + ": " + why);
    error = std::move(why);
    nextAttempt = clock::now() + std::chrono::milliseconds(retryMs);
    retryMs = std::min(retryMs * 2, config_.retryMaxMs);
    setStatus(error);
    progress_.notify_all();
  };

  std::unique_lock lock(mutex_);
  while (!stop_) {
    takeIncoming(lock);
    if (!c) {
      if (clock::now() < nextAttempt) {
        setStatus(error);  // the count grows while waiting
        wake_.wait_until(lock, nextAttempt);
        continue;
      }
      lock.unlock();
      c = std::make_unique<Client>();
      c->m = mosquitto_new(config_.link.clientId.empty() ? nullptr : config_.link.clientId.c_str(), true, c.get());
      std::string why;
      if (!c->m) {
        why = "cannot make an MQTT client";
      } else if (!configureMqttClient(c->m, config_.link, &why)) {
      } else {
        mosquitto_connect_callback_set(c->m, [](mosquitto*, void* obj, int rc) {
          auto* cl = static_cast<Client*>(obj);
          if (rc == 0) cl->connected = true;
          else cl->lost = true, cl->refused = true, cl->error = mqttRefusalText(rc);
        });
        mosquitto_disconnect_callback_set(c->m, [](mosquitto*, void* obj, int rc) {
          auto* cl = static_cast<Client*>(obj);
          cl->lost = true;
          if (cl->error.empty() && rc != 0) cl->error = cl->connected ? "connection lost" : "cannot connect";
        });
        mosquitto_publish_callback_set(c->m, [](mosquitto*, void* obj, int mid) {
          static_cast<Client*>(obj)->acked.push_back(mid);
        });
        // Not blocking: a broker that never answers must not hold up the quit.
        int rc = mosquitto_connect_async(c->m, config_.link.host.c_str(), config_.link.port, 30);
        c->started = clock::now();
        if (rc != MOSQ_ERR_SUCCESS) why = "cannot connect: " + mqttErrorText(rc);
      }
      lock.lock();
      if (!why.empty()) drop(why);
      continue;
    }
    lock.unlock();
    // Hand the oldest unsent messages to the library, up to the window.
    if (c->connected) {
      while (c->inflight.size() < kWindow && c->inflight.size() < spool.size()) {
        const std::string& m = spool.at(c->inflight.size());
        int mid = 0;
        int rc = mosquitto_publish(c->m, &mid, config_.link.topic.c_str(), static_cast<int>(m.size()), m.data(), 1,
                                   false);
        if (rc != MOSQ_ERR_SUCCESS) {
          c->lost = true, c->error = "publish failed: " + mqttErrorText(rc);
          break;
        }
        c->inflight.push_back(mid);
      }
    }
    int rc = mosquitto_loop(c->m, 50, 1);
    // Acknowledged messages leave the spool in order; one acknowledged
    // ahead of an older one waits for it.
    while (!c->inflight.empty()) {
      auto it = std::find(c->acked.begin(), c->acked.end(), c->inflight.front());
      if (it == c->acked.end()) break;
      c->acked.erase(it);
      c->inflight.erase(c->inflight.begin());
      spool.popFront();
      ++sent_;
    }
    backlog_ = spool.size();
    lock.lock();
    progress_.notify_all();
    if (c->connected && !connected_.load()) {
      connected_ = true;
      answered_ = true;
      refusal_.clear();
      progress_.notify_all();
      retryMs = config_.retryMinMs;
      error.clear();
      logLine("MQTT: connected to " + config_.link.where());
    }
    if (c->lost || rc != MOSQ_ERR_SUCCESS) {
      std::string why = !c->error.empty() ? c->error : "cannot connect: " + mqttErrorText(rc);
      if (c->connected && c->error.empty()) why = "connection lost: " + mqttErrorText(rc);
      drop(why);
      continue;
    }
    if (!c->connected && clock::now() - c->started > kConnectTimeout) {
      drop("no answer from the broker within 10 s");
      continue;
    }
    setStatus(error);
  }
  lock.unlock();
  if (c && c->connected) mosquitto_disconnect(c->m);
  spool.sync();
}

}  // namespace tw
