/*
 * Feeds beacons and probe responses, read through libpcap, to the scanner as scan results. The
 * file source loads and sorts the whole capture when constructed, then each scan() plays the next
 * slice of capture time. The live source has a thread that fills a shared window under a mutex,
 * and scan() empties that window, so a result covers the time since the previous call. Both merge
 * repeated frames through BssWindow, and both need a successful attach before scan() returns
 * lists.
 */
#include "platform/wireless/linux/CaptureSources.h"

#include <net/if.h>
#include <pcap/pcap.h>

#include <algorithm>

#include "core/Log.h"
#include "formats/FrameParse.h"
#include "platform/wireless/linux/LinuxSources.h"

namespace tw {

// The index maps a BSSID to its position in order_, taken before the push, so it matches the slot
// the new entry gets. Signals of -70, -50 and -60 leave the third frame's fields with -50.
void BssWindow::add(const BssEntry& e) {
  auto [it, fresh] = index_.try_emplace(e.bssid, order_.size());
  if (fresh) {
    order_.push_back(e);
    return;
  }
  // The last frame's fields, the strongest signal of the window.
  BssEntry& kept = order_[it->second];
  // Read before the assignment below overwrites it. A last frame without a signal keeps the
  // earlier value.
  std::optional<int> strongest = kept.signalDbm;
  if (e.signalDbm && (!strongest || *e.signalDbm > *strongest)) strongest = e.signalDbm;
  kept = e;
  kept.signalDbm = strongest;
}

// Both containers are emptied together, since a leftover index would point into a vector that no
// longer holds the entry.
std::vector<BssEntry> BssWindow::take() {
  index_.clear();
  return std::exchange(order_, {});
}

// ---- capture file ----

PcapSource::PcapSource(std::string file) : file_(std::move(file)) {
  char err[PCAP_ERRBUF_SIZE] = {};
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
  pcap_pkthdr* h;
  const u_char* bytes;
  int rc;
  // pcap_next_ex() gives 1 per packet, and different negative values for the end of the file and
  // for an error. After a read error the frames already parsed are kept and the source still
  // loads.
  while ((rc = pcap_next_ex(p, &h, &bytes)) == 1) {
    ++frames_;
    // Seconds and microseconds become one number: 10 s and 500000 us give 10500000. The precision
    // asked for at opening makes tv_usec microseconds.
    int64_t t = int64_t(h->ts.tv_sec) * 1'000'000 + h->ts.tv_usec;
    if (auto e = parseFrame(dlt, bytes, h->caplen)) heard_.push_back({t, std::move(*e)});
  }
  if (rc == PCAP_ERROR) logf("pcap: '%s' is cut short after %zu frames: %s", file_.c_str(), frames_, pcap_geterr(p));
  pcap_close(p);
  // A merged or reordered capture is played in time-stamp order, frames of one instant as filed.
  std::stable_sort(heard_.begin(), heard_.end(), [](const Heard& a, const Heard& b) { return a.timeUs < b.timeUs; });
  loaded_ = true;
  logf("pcap: '%s': %zu frames, %zu beacons and probe responses", file_.c_str(), frames_, heard_.size());
}

AttachResult PcapSource::attach() {
  if (!loaded_) return AttachResult::failure("pcap: cannot replay '" + file_ + "': it could not be read");
  attached_ = true;
  return AttachResult::success();
}

// The first window starts at the earliest frame and excludes its end. Frames at 10.0, 13.9 and
// 14.0 s give the first two in one scan and the third in the next. A silent stretch yields empty
// lists, as does a capture that has run out; nullopt is kept for a source not attached.
std::optional<ScanLists> PcapSource::scan() {
  if (!attached_) return std::nullopt;
  if (next_ >= heard_.size()) return ScanLists{};
  if (windowEndUs_ == 0) windowEndUs_ = heard_.front().timeUs + kStepUs;
  BssWindow w;
  while (next_ < heard_.size() && heard_[next_].timeUs < windowEndUs_) w.add(heard_[next_++].entry);
  windowEndUs_ += kStepUs;
  return splitByType(w.take());
}

std::string PcapSource::describe() const { return "pcap:" + file_ + " (capture replay, 4 s of capture per scan)"; }

// ---- live monitor interface ----

MonitorSource::MonitorSource(std::string iface) : iface_(std::move(iface)) {}

// The order matters: the thread uses handle_ until it is joined, so closing comes last. Without a
// successful attach there is neither a handle nor a thread to end.
MonitorSource::~MonitorSource() {
  stop_ = true;
  if (handle_) pcap_breakloop(handle_);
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
  // A repeated attach must not reach attachHandle(), which would replace the handle and assign
  // over a running thread.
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
  // Positive results from pcap_activate() are warnings and the capture goes on. The error text
  // belongs to the handle, so it is copied before the close.
  if (rc < 0) {
    std::string why = "monitor: cannot capture on '" + iface_ + "': " + pcap_geterr(p);
    pcap_close(p);
    return AttachResult::failure(std::move(why));
  }
  return attachHandle(p);
}

AttachResult MonitorSource::attachHandle(pcap* p) {
  int dlt = pcap_datalink(p);
  // Some interfaces offer several link types, so radiotap is requested before giving up, and the
  // type is read again after the switch.
  if (!isWirelessLinkType(dlt) && pcap_set_datalink(p, kDltRadiotap) == 0) dlt = pcap_datalink(p);
  if (!isWirelessLinkType(dlt)) {
    pcap_close(p);
    return AttachResult::failure("monitor: '" + iface_ + "' delivers link type " + std::to_string(dlt) +
                                 ", not 802.11 frames: put it in monitor mode first (e.g. iw dev " + iface_ +
                                 " set type monitor)");
  }
  // The handle and link type are set before the thread starts, because it reads both without a
  // lock.
  handle_ = p;
  dlt_ = dlt;
  thread_ = std::thread([this] { run(); });
  attached_ = true;
  logf("monitor: capturing on '%s' (link type %d)", iface_.c_str(), dlt);
  return AttachResult::success();
}

// Runs on the capture thread, inside pcap_dispatch(). Every packet is counted, parsed or not, and
// parsing stays outside the lock so that scan() waits only for the merge.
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
    // Zero packets means a timeout on a live handle but the end of the data on a file, hence the
    // offline check. A break request also returns here, and the loop condition then sees stop_.
    int n = pcap_dispatch(handle_, -1, &MonitorSource::onPacket, reinterpret_cast<unsigned char*>(this));
    if (n == PCAP_ERROR) {
      logf("monitor: capture on '%s' failed: %s", iface_.c_str(), pcap_geterr(handle_));
      break;
    }
    if (n == 0 && offline) break;
  }
  // Set however the loop ends, whether by a stop, an error or the end of a file.
  done_ = true;
}

std::optional<ScanLists> MonitorSource::scan() {
  if (!attached_) return std::nullopt;
  std::vector<BssEntry> heard;
  {
    // Only the handover is locked; sorting the entries into lists happens while the thread is free
    // to add to the emptied window.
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
