/*
 * Turns captured 802.11 frames into scan lists, either from a capture file or from a live monitor
 * interface. For a file, CaptureReader puts the frames in time order, and PcapSource's thread
 * gathers them into numbered cycles and queues these for scan(), which takes at most one per call
 * and so makes room for more. For a live interface, a thread merges parsed frames into a BssWindow
 * that scan() empties. Neither source gives lists before attach() has succeeded. What the threads
 * share with scan() is guarded by a mutex, and the destructors join the thread before its pcap
 * handle is closed.
 */
#include "platform/wireless/linux/CaptureSources.h"

#include <net/if.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/Log.h"
#include "formats/FrameParse.h"
#include "platform/wireless/linux/LinuxSources.h"

namespace tw {

// index_ maps a BSSID to its position in order_, so entries stay in order of first hearing. The
// size passed to try_emplace is the position the new entry gets from the push_back that follows.
void BssWindow::add(const BssEntry& e) {
  auto [it, fresh] = index_.try_emplace(e.bssid, order_.size());
  if (fresh) {
    order_.push_back(e);
    return;
  }
  // The last frame's fields, the strongest signal of the window.
  BssEntry& kept = order_[it->second];
  // Saved before the assignment below overwrites it. After frames at -60, -72 and one without a
  // level, the entry has the third frame's fields and -60.
  std::optional<int> strongest = kept.signalDbm;
  if (e.signalDbm && (!strongest || *e.signalDbm > *strongest)) strongest = e.signalDbm;
  kept = e;
  kept.signalDbm = strongest;
}

std::vector<BssEntry> BssWindow::take() {
  // The index goes together with the entries, since its positions would be meaningless in the next
  // window.
  index_.clear();
  return std::exchange(order_, {});
}

// ---- capture file ----

CaptureReader::CaptureReader(std::string file, size_t lookAhead) : file_(std::move(file)), lookAhead_(lookAhead) {
  char err[PCAP_ERRBUF_SIZE] = {};
  // Asks for microseconds whatever the file stores, because fill() adds tv_usec as microseconds.
  pcap_t* p = pcap_open_offline_with_tstamp_precision(file_.c_str(), PCAP_TSTAMP_PRECISION_MICRO, err);
  if (!p) {
    logf("pcap: cannot read capture '%s': %s", file_.c_str(), err);
    reason_ = "The capture " + file_ + " cannot be read: " + err + ".";
    return;
  }
  int dlt = pcap_datalink(p);
  if (!isWirelessLinkType(dlt)) {
    logf("pcap: '%s' holds link type %d, not 802.11 (105), Prism (119) or radiotap (127)", file_.c_str(), dlt);
    reason_ = "The capture " + file_ + " holds no 802.11 frames (link type " + std::to_string(dlt) + ").";
    pcap_close(p);
    return;
  }
  // Set only once both checks have passed, so after a failure next() returns null and the
  // destructor has nothing to close.
  handle_ = p;
  dlt_ = dlt;
}

CaptureReader::~CaptureReader() {
  if (handle_) pcap_close(handle_);
}

// Reads until more than the look-ahead is held, or to the end. A frame in
// order goes at the back; one out of order is put in its place by a search,
// and costs as much as it is out of order.
void CaptureReader::fill() {
  while (!eof_ && held_.size() <= lookAhead_) {
    pcap_pkthdr* h;
    const u_char* bytes;
    const int rc = pcap_next_ex(handle_, &h, &bytes);
    if (rc != 1) {
      // A read error counts as the end too: the frames read before it are still played.
      eof_ = true;
      if (rc == PCAP_ERROR) logf("pcap: '%s' is cut short after %zu frames: %s", file_.c_str(), frames_, pcap_geterr(handle_));
      logf("pcap: '%s': %zu frames, %zu beacons and probe responses", file_.c_str(), frames_, heard_);
      if (late_)
        logf("pcap: '%s': %zu frames were filed more than %zu frames after later ones and played late", file_.c_str(),
             late_, lookAhead_);
      break;
    }
    ++frames_;
    auto head = peekFrame(dlt_, bytes, h->caplen);
    if (!head) continue;
    ++heard_;
    Frame f;
    f.timeUs = int64_t(h->ts.tv_sec) * 1'000'000 + h->ts.tv_usec;
    f.head = *head;
    // Reuses the buffer of a frame already played, so a long capture needs few allocations.
    if (!spare_.empty()) {
      f.bytes = std::move(spare_.back());
      spare_.pop_back();
    }
    f.bytes.assign(bytes, bytes + h->caplen);
    if (held_.empty() || f.timeUs >= held_.back().timeUs) {
      held_.push_back(std::move(f));
      continue;
    }
    // Its place has already been played. It is still queued, and comes out with a time before that
    // of the frame last given.
    if (given_ > 0 && f.timeUs < lastUs_) ++late_;
    auto at = std::upper_bound(held_.begin(), held_.end(), f.timeUs,
                               [](int64_t t, const Frame& held) { return t < held.timeUs; });
    held_.insert(at, std::move(f));
  }
}

// The frame returned lives in out_ and is valid until the next call. The caller may swap its bytes
// for another buffer, which then goes to spare_ for reuse.
CaptureReader::Frame* CaptureReader::next() {
  if (!handle_) return nullptr;
  fill();
  if (held_.empty()) return nullptr;
  if (out_.bytes.capacity()) spare_.push_back(std::move(out_.bytes));
  out_ = std::move(held_.front());
  held_.pop_front();
  lastUs_ = out_.timeUs;
  ++given_;
  return &out_;
}

namespace {

// Packs the six bytes into an integer and multiplies by an odd constant, which spreads the bits
// and keeps different addresses different even where std::hash returns its argument.
struct MacHash {
  size_t operator()(const std::array<uint8_t, 6>& m) const {
    uint64_t v = 0;
    std::memcpy(&v, m.data(), 6);
    return std::hash<uint64_t>()(v * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace

PcapSource::PcapSource(std::string file, size_t lookAhead) : file_(file), reader_(std::move(file), lookAhead) {}

PcapSource::~PcapSource() {
  {
    // Set under the mutex so that handOver() cannot test stop_, miss the change and then sleep
    // through the notification. stopping_ is the copy run() reads without locking.
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  stopping_ = true;
  room_.notify_all();
  if (thread_.joinable()) thread_.join();
}

AttachResult PcapSource::attach() {
  if (!reader_.ok()) return AttachResult::failure("pcap: cannot replay '" + file_ + "': it could not be read");
  if (!attached_) thread_ = std::thread([this] { run(); });
  attached_ = true;
  return AttachResult::success();
}

// The source's thread: plays the frames in time order into cycles of 4 s
// of capture time. Per network it keeps the last frame of the cycle and the
// strongest signal of all its frames in it; a cycle's entries are parsed
// from those last frames when the capture passes its end.
void PcapSource::run() {
  struct Network {
    std::vector<uint8_t> last;
    std::optional<int> strongest;
    // The initial value matches no cycle, so a network's first frame always enters it in order.
    uint64_t cycle = UINT64_MAX;  // the last cycle it was heard in
  };
  std::vector<Network> networks;
  std::unordered_map<std::array<uint8_t, 6>, uint32_t, MacHash> index;
  std::vector<uint32_t> order;  // the networks of this cycle, in order of first hearing
  const int dlt = reader_.linkType();
  uint64_t cycle = 0;
  int64_t endUs = 0;
  auto take = [&] {
    std::vector<BssEntry> heard;
    heard.reserve(order.size());
    for (uint32_t i : order) {
      const Network& n = networks[i];
      auto e = parseFrame(dlt, n.last.data(), n.last.size());
      if (!e) continue;  // not so: peekFrame took the frame
      e->signalDbm = n.strongest;
      heard.push_back(std::move(*e));
    }
    order.clear();
    return splitByType(std::move(heard));
  };
  while (CaptureReader::Frame* f = reader_.next()) {
    if (stopping_.load(std::memory_order_relaxed)) return;
    // The first frame, not the clock, fixes where the cycles start.
    if (reader_.given() == 1) endUs = f->timeUs + kStepUs;
    if (f->timeUs >= endUs) {
      // The capture has passed this cycle's end, and maybe some cycles with nothing heard.
      const auto steps = uint64_t((f->timeUs - endUs) / kStepUs) + 1;
      // Only cycles with something heard are queued. Empty ones show as gaps in the index, which
      // scan() fills. With 4 s cycles, an end at 4 s and a frame at 13 s, steps is 3: cycle 0 is
      // handed over, the frame opens cycle 3, and the end moves to 16 s.
      if (!order.empty() && !handOver(cycle, take())) return;
      cycle += steps;
      endUs += int64_t(steps) * kStepUs;
      {
        std::lock_guard lk(mu_);
        // Tells scan() that every cycle below this one is complete, even if nothing was queued for
        // it.
        building_ = cycle;
      }
      ready_.notify_all();
    }
    auto [it, fresh] = index.try_emplace(f->head.bssid, uint32_t(networks.size()));
    if (fresh) networks.emplace_back();
    Network& n = networks[it->second];
    if (n.cycle != cycle) {
      n.cycle = cycle;
      n.strongest.reset();
      order.push_back(it->second);
    }
    if (f->head.signalDbm && (!n.strongest || *f->head.signalDbm > *n.strongest)) n.strongest = f->head.signalDbm;
    // Keeps the frame without copying it. The network's previous buffer goes back to the reader
    // for reuse.
    n.last.swap(f->bytes);
  }
  // The last cycle and the end come together: finished() says so right
  // after the scan that takes it.
  if (!order.empty()) {
    handOver(cycle, take(), true);
    return;
  }
  {
    std::lock_guard lk(mu_);
    // Reached only when the reader gave no frame at all, since each frame leaves its network in
    // order.
    done_ = true;
  }
  ready_.notify_all();
}

// Waits while the scans are kCyclesAhead behind; false when told to stop.
bool PcapSource::handOver(uint64_t index, ScanLists lists, bool last) {
  {
    std::unique_lock lk(mu_);
    // Woken by scan() after it takes a cycle, or by the destructor.
    room_.wait(lk, [&] { return stop_ || cycles_.size() < kCyclesAhead; });
    if (stop_) return false;
    cycles_.push_back({index, std::move(lists)});
    done_ = last;
  }
  ready_.notify_all();
  return true;
}

// Gives cycle number played_ without waiting; nullopt means it is not complete yet. With cycles 0
// and 3 queued, four calls give cycle 0, two empty lists, then cycle 3.
std::optional<ScanLists> PcapSource::scan() {
  if (!attached_) return std::nullopt;
  std::unique_lock lk(mu_);
  if (!cycles_.empty() && cycles_.front().index == played_) {
    ScanLists lists = std::move(cycles_.front().lists);
    cycles_.pop_front();
    ++played_;
    // Unlocked first, so the woken thread does not run straight into a held mutex.
    lk.unlock();
    room_.notify_one();
    return lists;
  }
  // A stretch of capture time with nothing heard in it.
  if (!cycles_.empty() || played_ < building_) {
    ++played_;
    return ScanLists{};
  }
  if (done_) return ScanLists{};  // past the end
  return std::nullopt;
}

bool PcapSource::finished() const {
  if (!attached_) return false;
  std::lock_guard lk(mu_);
  // done_ is set when the last cycle is queued, not when it is taken, so the queue must be empty
  // as well.
  return done_ && cycles_.empty();
}

// Waits until scan() would return a list, by the same conditions, the end of the capture included.
// False means the time ran out.
bool PcapSource::waitForCycle(std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  return ready_.wait_for(lk, timeout, [&] { return done_ || !cycles_.empty() || played_ < building_; });
}

std::string PcapSource::describe() const { return "pcap:" + file_ + " (capture replay, 4 s of capture per scan)"; }

// ---- live monitor interface ----

MonitorSource::MonitorSource(std::string iface) : iface_(std::move(iface)) {}

MonitorSource::~MonitorSource() {
  stop_ = true;
  if (handle_) pcap_breakloop(handle_);
  // The join must come before the close, as run() uses the handle until it returns.
  if (thread_.joinable()) thread_.join();
  if (handle_) pcap_close(handle_);
}

bool MonitorSource::isAvailable() {
  if (attached_) return true;
  if (if_nametoindex(iface_.c_str()) == 0) {
    logf("monitor: no interface named '%s'", iface_.c_str());
    return false;
  }
  return true;
}

AttachResult MonitorSource::attach() {
  if (attached_) return AttachResult::success();
  char err[PCAP_ERRBUF_SIZE] = {};
  pcap_t* p = pcap_create(iface_.c_str(), err);
  if (!p) return AttachResult::failure("monitor: cannot open '" + iface_ + "': " + err);
  pcap_set_snaplen(p, 4096);
  pcap_set_timeout(p, 200);  // lets the thread notice a stop
  int rc = pcap_activate(p);
  if (rc == PCAP_ERROR_PERM_DENIED || rc == PCAP_ERROR_PROMISC_PERM_DENIED) {
    pcap_close(p);
    return AttachResult::failure("monitor: not allowed to capture on '" + iface_ +
                                 "': needs CAP_NET_RAW (e.g. sudo setcap cap_net_raw,cap_net_admin=eip tarnwick)");
  }
  // Positive results are warnings, and the capture still runs.
  if (rc < 0) {
    // The error text belongs to the handle, so it is copied before the close.
    std::string why = "monitor: cannot capture on '" + iface_ + "': " + pcap_geterr(p);
    pcap_close(p);
    return AttachResult::failure(std::move(why));
  }
  return attachHandle(p);
}

// Takes over p: it is closed here on failure, otherwise by the destructor.
AttachResult MonitorSource::attachHandle(pcap* p) {
  int dlt = pcap_datalink(p);
  if (!isWirelessLinkType(dlt) && pcap_set_datalink(p, kDltRadiotap) == 0) dlt = pcap_datalink(p);
  if (!isWirelessLinkType(dlt)) {
    pcap_close(p);
    return AttachResult::failure("monitor: '" + iface_ + "' delivers link type " + std::to_string(dlt) +
                                 ", not 802.11 frames: put it in monitor mode first (e.g. iw dev " + iface_ +
                                 " set type monitor)");
  }
  // The handle and link type must be in place before the thread starts, because it reads both
  // without a lock.
  handle_ = p;
  dlt_ = dlt;
  thread_ = std::thread([this] { run(); });
  attached_ = true;
  logf("monitor: capturing on '%s' (link type %d)", iface_.c_str(), dlt);
  return AttachResult::success();
}

// Called by libpcap within run()'s dispatch, with self being the source. Parsing happens outside
// the lock, so scan() waits only for a merge.
void MonitorSource::onPacket(unsigned char* self, const ::pcap_pkthdr* h, const unsigned char* bytes) {
  auto* s = reinterpret_cast<MonitorSource*>(self);
  s->frames_.fetch_add(1);
  if (auto e = parseFrame(s->dlt_, bytes, h->caplen)) {
    std::lock_guard lk(s->mu_);
    s->window_.add(*e);
  }
}

void MonitorSource::run() {
  bool offline = pcap_file(handle_) != nullptr;
  while (!stop_) {
    int n = pcap_dispatch(handle_, -1, &MonitorSource::onPacket, reinterpret_cast<unsigned char*>(this));
    if (n == PCAP_ERROR) {
      logf("monitor: capture on '%s' failed: %s", iface_.c_str(), pcap_geterr(handle_));
      break;
    }
    // On a live interface 0 only means the timeout passed without packets; for a file it means the
    // end.
    if (n == 0 && offline) break;
  }
  done_ = true;
}

// Returns what was heard since the previous scan, possibly nothing, and never waits for frames.
std::optional<ScanLists> MonitorSource::scan() {
  if (!attached_) return std::nullopt;
  std::vector<BssEntry> heard;
  {
    std::lock_guard lk(mu_);
    heard = window_.take();
  }
  return splitByType(std::move(heard));
}

std::string MonitorSource::describe() const { return "monitor:" + iface_ + " (live 802.11 capture)"; }

std::unique_ptr<WirelessSource> makePcapSource(const std::string& file) { return std::make_unique<PcapSource>(file); }
std::unique_ptr<WirelessSource> makeMonitorSource(const std::string& iface) {
  return std::make_unique<MonitorSource>(iface);
}

}  // namespace tw
