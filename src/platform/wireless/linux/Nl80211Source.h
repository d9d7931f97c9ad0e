#pragma once
// The default source: the kernel's scan results over nl80211. The netlink
// work runs on a worker thread; scan() only hands over what the worker last
// published, so the GUI thread never waits on the kernel.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/WirelessSource.h"
#include "formats/Nl80211Parse.h"

namespace tw {

// The kernel side, replaceable in tests. Each call may block for a while.
class Nl80211Backend {
 public:
  virtual ~Nl80211Backend() = default;
  virtual bool open() = 0;  // false when there is no nl80211 family
  virtual std::vector<InterfaceEntry> interfaces() = 0;
  virtual std::optional<std::vector<BssEntry>> dumpScan(uint32_t ifindex) = 0;  // nullopt on failure
  virtual std::vector<SurveyEntry> dumpSurvey(uint32_t ifindex) = 0;
  virtual int triggerScan(uint32_t ifindex) = 0;  // 0 or a negative errno
};

std::unique_ptr<Nl80211Backend> makeNetlinkBackend();

// Asks NetworkManager for a scan of one interface.
enum class ScanRequest { Done, Refused, Unavailable };  // Refused: try again later
using ScanRequester = std::function<ScanRequest(const std::string& iface, std::string* why)>;
ScanRequest requestNetworkManagerScan(const std::string& iface, std::string* why);

class Nl80211Source : public WirelessSource {
 public:
  struct Options {
    int64_t nmMinGapMs = 10000;       // NetworkManager refuses requests closer than this
    int64_t settleMs = 3500;          // time a requested scan takes before its results are read
  };
  Nl80211Source(std::string iface, std::unique_ptr<Nl80211Backend> backend, ScanRequester nm, Options opt);
  Nl80211Source(std::string iface, std::unique_ptr<Nl80211Backend> backend, ScanRequester nm)
      : Nl80211Source(std::move(iface), std::move(backend), std::move(nm), Options{}) {}
  ~Nl80211Source() override;

  bool isAvailable() override;
  AttachResult attach() override;
  bool attached() const override { return attached_.load(); }
  std::optional<ScanLists> scan() override;
  std::string describe() const override;
  std::string unavailableReason() const override { return reason_; }

  // Which way fresh scans are asked for; known after the first cycle.
  enum class Path { Unknown, Trigger, NetworkManager, CachedOnly };
  Path path() const { return path_.load(); }
  // Completed worker cycles (for tests and diagnostics).
  uint64_t cycles() const { return cycles_.load(); }

 private:
  std::string reason_;
  void run();
  void cycle(int64_t nowMs);
  void requestFresh(int64_t nowMs);
  void publish(std::optional<std::vector<BssEntry>> entries);
  void setPath(Path p, const char* text);

  std::string wanted_;
  std::unique_ptr<Nl80211Backend> backend_;
  ScanRequester nm_;
  Options opt_;
  bool opened_ = false;
  InterfaceEntry iface_;
  std::atomic<bool> attached_{false};
  std::atomic<Path> path_{Path::Unknown};
  std::atomic<uint64_t> cycles_{0};

  // Worker-only state.
  bool triggerAllowed_ = true;
  bool nmAllowed_ = true;
  int64_t lastNmRequestMs_ = -1;
  int64_t windowStartMs_ = -1;
  bool freshPending_ = false;

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool poked_ = false;
  bool havePublished_ = false;
  std::optional<ScanLists> latest_;
  std::thread worker_;
};

}  // namespace tw
