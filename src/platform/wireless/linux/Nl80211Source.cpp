/*
 * Serves scan results from a worker thread, so scan() returns the last published lists without
 * waiting for the kernel. attach() picks the interface and starts the worker; a scan() wakes it
 * for one round of dump, publish and scan request, and a request that was accepted gets a second
 * dump after a settling time. The mutex guards the stop and poke flags and the published lists;
 * the path, the attached flag and the cycle counter are atomics. The way of asking for scans only
 * steps down: kernel trigger, then NetworkManager, then cached results.
 */
#include "platform/wireless/linux/Nl80211Source.h"

#include <linux/nl80211.h>

#include <cerrno>
#include <chrono>
#include <map>

#include "core/Log.h"
#include "platform/wireless/linux/LinuxSources.h"

namespace tw {
namespace {
// Taken from the monotonic clock, so setting the system time cannot disturb the window and gap
// arithmetic.
int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

Nl80211Source::Nl80211Source(std::string iface, std::unique_ptr<Nl80211Backend> backend, ScanRequester nm,
                             Options opt)
    : wanted_(std::move(iface)), backend_(std::move(backend)), nm_(std::move(nm)), opt_(opt) {}

Nl80211Source::~Nl80211Source() {
  {
    // Set under the lock, so the worker cannot miss it between testing its wait condition and
    // going to sleep. The join lets a running cycle finish before the members it uses are
    // destroyed.
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
}

bool Nl80211Source::isAvailable() {
  if (attached_) return true;
  if (!opened_) opened_ = backend_->open();
  if (!opened_) {
    logLine("nl80211: the kernel offers no nl80211 family (no wireless driver loaded?)");
    reason_ = "The kernel offers no nl80211 interface: no wireless driver is loaded.";
    return false;
  }
  auto list = backend_->interfaces();
  if (list.empty()) {
    logLine("nl80211: no wireless interface");
    reason_ = "This computer has no wireless interface.";
    return false;
  }
  return true;
}

AttachResult Nl80211Source::attach() {
  if (attached_) return AttachResult::success();
  if (!opened_) opened_ = backend_->open();
  if (!opened_) return AttachResult::failure("nl80211: cannot attach: no nl80211 family");
  std::optional<InterfaceEntry> pick;
  for (const auto& i : backend_->interfaces()) {
    // Without a wanted name the first station-mode interface is taken; with one, only the name
    // counts, whatever the mode.
    if (wanted_.empty() ? i.type == NL80211_IFTYPE_STATION : i.name == wanted_) {
      pick = i;
      break;
    }
  }
  if (!pick) {
    return AttachResult::failure(wanted_.empty() ? "nl80211: cannot attach: no wireless interface in station mode"
                                                 : "nl80211: cannot attach: no wireless interface named '" +
                                                       wanted_ + "'");
  }
  // Must be filled before the thread starts, because the worker reads it without a lock.
  iface_ = *pick;
  logf("nl80211: attached to %s (ifindex %u)", iface_.name.c_str(), iface_.ifindex);
  {
    std::lock_guard lk(mu_);
    poked_ = true;  // a first dump and scan request right away
  }
  worker_ = std::thread([this] { run(); });
  attached_ = true;
  return AttachResult::success();
}

std::optional<ScanLists> Nl80211Source::scan() {
  if (!attached_) return std::nullopt;
  std::optional<ScanLists> out;
  {
    std::lock_guard lk(mu_);
    poked_ = true;
    // Before the first publication the answer is empty lists, not nullopt; nullopt after that
    // means the last dump failed.
    out = havePublished_ ? latest_ : std::optional<ScanLists>(ScanLists{});
  }
  cv_.notify_all();
  return out;
}

std::string Nl80211Source::describe() const {
  std::string name = attached_ ? iface_.name : wanted_;
  return "nl80211:" + name + " (the kernel's scan results)";
}

void Nl80211Source::run() {
  std::unique_lock lk(mu_);
  while (!stop_) {
    cv_.wait(lk, [&] { return stop_ || poked_; });
    if (stop_) break;
    poked_ = false;
    // The lock is dropped for the blocking kernel calls, and because publish() takes the same
    // mutex.
    lk.unlock();
    int64_t now = steadyMs();
    cycle(now);
    requestFresh(now);
    // The next dumps keep only what was heard since this moment. When a request was merely skipped
    // or refused, the older window stays in force.
    if (freshPending_ || path_ == Path::CachedOnly) windowStartMs_ = now;
    lk.lock();
    // Read the requested scan's results once it has had time to finish, so
    // the next cycle shows them rather than the ones from before.
    if (freshPending_ &&
        !cv_.wait_for(lk, std::chrono::milliseconds(opt_.settleMs), [&] { return stop_ || poked_; })) {
      lk.unlock();
      cycle(steadyMs());
      lk.lock();
    }
  }
}

void Nl80211Source::cycle(int64_t nowMs) {
  auto entries = backend_->dumpScan(iface_.ifindex);
  if (entries) {
    std::map<uint32_t, int> noise;
    for (const auto& s : backend_->dumpSurvey(iface_.ifindex))
      if (s.noiseDbm) noise[s.frequency] = *s.noiseDbm;
    std::vector<BssEntry> kept;
    kept.reserve(entries->size());
    for (auto& e : *entries) {
      // The first cycle has no window (-1) and keeps everything; an entry without an age is kept
      // too.
      if (windowStartMs_ >= 0 && e.seenMsAgo && !heardSince(*e.seenMsAgo, nowMs, windowStartMs_)) continue;
      if (auto it = noise.find(e.frequency); it != noise.end()) e.noiseDbm = it->second;
      kept.push_back(std::move(e));
    }
    entries = std::move(kept);
  }
  publish(std::move(entries));
  cycles_.fetch_add(1);
}

void Nl80211Source::publish(std::optional<std::vector<BssEntry>> entries) {
  std::optional<ScanLists> lists;
  // Split before locking, so scan() waits only for the move.
  if (entries) lists = splitByType(std::move(*entries));
  std::lock_guard lk(mu_);
  latest_ = std::move(lists);
  havePublished_ = true;
}

void Nl80211Source::setPath(Path p, const char* text) {
  if (path_.exchange(p) != p) logf("nl80211: %s: %s", iface_.name.c_str(), text);
}

void Nl80211Source::requestFresh(int64_t nowMs) {
  freshPending_ = false;
  if (triggerAllowed_) {
    int rc = backend_->triggerScan(iface_.ifindex);
    if (rc == 0 || rc == -EBUSY) {  // busy: a scan is already running, which serves as well
      setPath(Path::Trigger, "asking the kernel for a fresh scan every cycle (NL80211_CMD_TRIGGER_SCAN)");
      freshPending_ = true;
      return;
    }
    // Lack of permission or support rules out triggering for the rest of this object's life; other
    // errors leave it enabled.
    if (rc != -EPERM && rc != -EACCES && rc != -EOPNOTSUPP) return;  // e.g. interface down: try again next cycle
    triggerAllowed_ = false;
  }
  if (nmAllowed_ && nm_) {
    if (lastNmRequestMs_ >= 0 && nowMs - lastNmRequestMs_ < opt_.nmMinGapMs) return;
    std::string why;
    ScanRequest r = nm_(iface_.name, &why);
    // Noted for a refusal as well, so that also waits out the gap: after a request at 20000 ms,
    // one at 25000 is skipped and one at 30000 goes through.
    lastNmRequestMs_ = nowMs;
    if (r == ScanRequest::Done) {
      setPath(Path::NetworkManager,
              "no permission to trigger scans; asking NetworkManager for one at most every 10 s");
      freshPending_ = true;
      return;
    }
    if (r == ScanRequest::Refused) return;
    nmAllowed_ = false;
    logf("nl80211: NetworkManager cannot scan for us: %s", why.c_str());
  }
  setPath(Path::CachedOnly,
          "no way to ask for fresh scans (needs CAP_NET_ADMIN or NetworkManager); showing what the kernel "
          "already knows");
}

std::unique_ptr<WirelessSource> makeNl80211Source(const std::string& iface) {
  return std::make_unique<Nl80211Source>(iface, makeNetlinkBackend(), requestNetworkManagerScan);
}

}  // namespace tw
