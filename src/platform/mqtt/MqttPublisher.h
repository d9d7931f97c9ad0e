#pragma once
// Sends each cycle's message to the broker from a thread of its own: the
// scan cycle hands it over and goes on. Everything goes through the spool
// first and leaves it only when the broker has acknowledged it (QoS 1), so
// a broker away for a while loses nothing and gets the backlog in order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/mqtt/MqttLink.h"
#include "platform/mqtt/MqttSession.h"

namespace tw {

class Spool;

class MqttPublisher : private MqttSession::Owner {
 public:
  struct Config {
    MqttLink link;           // link.topic is the full topic published to (TOPIC/SENSOR)
    std::string spoolPath;   // the spool's folder; empty: memory only
    std::string spoolOldFile;  // an earlier version's spool file, moved into the folder
    size_t spoolLimit = size_t{100} << 20;
    MqttBackoff backoff;
  };
  // Called on the publisher's thread whenever the link's state text changes:
  // "connected", "spooling (N messages)", with the error after a colon.
  using StatusFn = std::function<void(const std::string&)>;

  // Opens the spool before anything else: when spoolRefused() says why it
  // could not, the publisher sends nothing and is to be dropped.
  MqttPublisher(Config config, StatusFn onStatus);
  ~MqttPublisher();  // stops the thread; what is unsent stays in the spool file
  const std::string& spoolRefused() const { return spoolRefused_; }
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Never waits for the network.
  void publish(std::string message);
  // At quit: waits until everything handed over is acknowledged, the link is
  // down, or `limit` has passed. True when nothing is left unsent.
  bool flush(std::chrono::milliseconds limit);
  // The broker's refusal of this client (its user name or password, its
  // right to connect) while it stands: empty once the broker took it, and
  // when no broker answered. Waits up to `limit` for a first answer.
  std::string refusal(std::chrono::milliseconds limit);

  size_t sent() const { return sent_.load(); }
  size_t dropped() const { return dropped_.load(); }
  size_t backlog() const { return backlog_.load(); }
  // The backlog and what the thread has not taken yet.
  size_t unsent();
  bool connected() const { return connected_.load(); }
  const MqttLink& link() const { return config_.link; }

 private:
  void run();
  void setStatus(const std::string& error);
  // The session's hooks.
  bool stopping() override;
  void waitUntil(MqttSession::clock::time_point until) override;
  void report() override { setStatus(session_.error()); }
  void eachPass() override;  // takes what was handed over into the spool
  void published(int mid) override { acked_.push_back(mid); }
  void beforeLoop(mosquitto* m) override;
  void afterLoop() override;
  void up() override;
  void down(const std::string& why, bool refused) override;

  Config config_;
  StatusFn onStatus_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> incoming_;  // guarded by mutex_
  std::condition_variable progress_;  // the backlog changed
  bool stop_ = false;                 // guarded by mutex_
  bool answered_ = false;             // a connect attempt has ended or succeeded; guarded by mutex_
  std::string refusal_;               // guarded by mutex_
  std::atomic<size_t> sent_{0}, dropped_{0}, backlog_{0};
  std::atomic<bool> connected_{false};
  std::string lastStatus_;  // publisher thread only
  std::vector<int> inflight_;  // this attempt's mids, in the order sent: spool positions 0..n-1; publisher thread only
  std::vector<int> acked_;     // publisher thread only
  std::unique_ptr<Spool> spool_;  // made here, then the publisher thread's only
  std::string spoolRefused_;
  MqttSession session_;  // run on the publisher thread
  std::thread thread_;
};

}  // namespace tw
