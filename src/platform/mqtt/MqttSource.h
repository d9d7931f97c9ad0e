#pragma once
// The collector's source: other scanners' cycles off the broker. A thread of
// its own receives and parses each message (outside input: only what parses
// as ours, within the limits, gets through; the rest is dropped, counted and
// logged) and hands the blocks to the scan cycle, which takes them at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/WirelessSource.h"
#include "formats/FleetMessage.h"
#include "platform/mqtt/MqttLink.h"
#include "platform/mqtt/MqttSession.h"

namespace tw {

class MqttSource : public WirelessSource, private MqttSession::Owner {
 public:
  using StatusFn = std::function<void(const std::string&)>;  // called on the source's thread
  MqttSource(MqttLink link, StatusFn onStatus, MqttBackoff backoff = {});
  ~MqttSource() override;

  bool isAvailable() override { return true; }
  // Starts the thread; the link's state then comes through the status function.
  AttachResult attach() override;
  bool attached() const override { return attached_; }
  std::optional<ScanLists> scan() override { return ScanLists{}; }
  std::string describe() const override;
  bool givesRecords() const override { return true; }
  std::vector<RecordBlock> takeBlocks() override;

  size_t received() const { return received_.load(); }
  size_t dropped() const { return dropped_.load(); }
  bool connected() const { return connected_.load(); }
  // The broker's refusal (the user name or password, the right to connect or
  // to subscribe to the topic) while it stands: empty once the broker took
  // the subscription, and when no broker answered. Waits up to `limit` for a
  // first answer.
  std::string refusal(std::chrono::milliseconds limit);

  // One message as the source takes it, with the receive time (tests, bench).
  // Null when dropped, with the reason in *why.
  static std::optional<RecordBlock> toBlock(std::string_view topic, std::string_view payload, double received,
                                            FleetKeyBudget* budget, std::string* why);

 private:
  void status(const std::string& s);
  // The session's hooks.
  bool stopping() override { return stop_.load(); }
  void waitUntil(MqttSession::clock::time_point until) override;
  void report() override;
  void accepted(mosquitto* m) override;
  void subscribed(int count, const int* granted) override;
  void received(const mosquitto_message& msg) override;
  void up() override;
  void down(const std::string& why, bool refused) override;

  MqttLink link_;
  StatusFn onStatus_;
  bool attached_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<size_t> received_{0}, dropped_{0};
  FleetKeyBudget budget_;
  std::mutex mutex_;
  static constexpr size_t kMaxPendingRecords = 2'000'000;
  std::vector<RecordBlock> blocks_;  // guarded by mutex_
  size_t pendingRecords_ = 0;        // guarded by mutex_
  bool answered_ = false;            // an attempt has ended or subscribed; guarded by mutex_
  std::string refusal_;              // guarded by mutex_
  std::condition_variable answer_;   // answered_ became true
  void answered(bool subscribed, bool refused, const std::string& why);
  std::string lastStatus_;           // the source's thread only
  MqttSession session_;              // run on the source's thread
  std::thread thread_;
};

}  // namespace tw
