#pragma once
// The default source: the kernel's scan results over nl80211. The netlink
// work runs on a worker thread; scan() only hands over what the worker last
// published, so the GUI thread never waits on the kernel.
#include <atomic>
#include <cerrno>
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
  // Waits up to timeoutMs for the kernel to say the interface's scan ended:
  // 1 fresh results, 0 aborted, -ETIMEDOUT, -EOPNOTSUPP when it cannot tell.
  virtual int waitScanDone(uint32_t /*ifindex*/, int /*timeoutMs*/) { return -EOPNOTSUPP; }
  // 1 when the interface is there, 0 when the kernel says it is not, a
  // negative errno when it could not tell (a busy kernel is no removal).
  virtual int hasInterface(uint32_t ifindex) {
    for (const auto& i : interfaces())
      if (i.ifindex == ifindex) return 1;
    return 0;
  }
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
    int64_t settleMs = 3500;          // longest wait for a requested scan's results (all of it
                                      // when the kernel cannot say when they are there)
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
  void awaitFresh(std::unique_lock<std::mutex>& lk);
  void setLink(const char* state);
  bool stillThere();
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
  std::string link_ = "up";  // "up", "down" or "gone", as last told

  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool poked_ = false;
  bool havePublished_ = false;
  std::optional<ScanLists> latest_;
  std::thread worker_;
};

}  // namespace tw
