#include "scan/ScanController.h"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/Log.h"

namespace tw {
namespace {

const char kNoCardTitle[] = "Error opening airport";
const char kNoCardMessage[] =
    "No airport card detected. Please make sure you have an airport card connected to your computer.";

}  // namespace

ScanController::ScanController(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(parts),
      ownStream_(parts.stream ? nullptr : std::make_unique<ObservationStream>()),
      stream_(parts.stream ? *parts.stream : *ownStream_),
      files_({logrecords_, stream_, window_.view, parts_.prefs, window_.panels, parts_.sliceBudget}),
      edits_({logrecords_, records_, files_, stream_, window_.view}) {}

void ScanController::attachWindow(Window w) { window_ = std::move(w); }

ScanController::~ScanController() = default;

bool ScanController::startUp() {
  if (!parts_.source || !parts_.source->isAvailable()) {
    vendors_.dropAhead();  // waits for its thread: an exit must not find it running
    files_.dropReadsAhead();
    if (window_.view) {
      std::string why = parts_.source ? parts_.source->unavailableReason() : std::string();
      if (why.empty()) why = "No wireless interface could be found.";
      window_.view->showDetailedAlert(kNoCardTitle, kNoCardMessage,
                      why + " To go on, start Tarnwick with --source sim for a simulated neighbourhood, with "
                            "--source pcap:FILE to replay a capture, or with --source nl80211:IFACE to use another "
                            "interface.");
    }
    return false;
  }
  // The built-in vendor table is read while the rest starts up.
  vendors_.begin();
  if (parts_.prefs) parts_.prefs->setup();
  if (window_.toolbarSetup) window_.toolbarSetup();
  records_.clear();
  files_.restore();

  AttachResult attachResult = parts_.source->attach();
  if (!attachResult.ok)
    logLine(attachResult.message.empty() ? "cannot attach to " + parts_.source->describe() : attachResult.message);

  const bool haveVendors = vendors_.finish();
  if (!haveVendors || !parts_.source->attached() || !attachResult.ok) {
    if (window_.view) window_.view->setStatusText("Error");
    vendors_.clear();
    error_ = true;
    return true;
  }

  vendors_.readSystemRegistry();
  paused_ = true;
  pauseScan();
  files_.startCheckpoints();
  return true;
}

void ScanController::pauseScan() {
  if (paused_) {
    paused_ = false;
    replayShown_ = false;
    const int interval = static_cast<int>(parts_.scanInterval * 1000.0);
    scanTimer_ = std::make_unique<QTimer>();
    // A window that stays empty for a whole interval looks broken: the first
    // cycle comes at once, from the event loop (a pause before it cancels it).
    connect(scanTimer_.get(), &QTimer::timeout, this, [this, interval] {
      if (scanTimer_->interval() != interval) scanTimer_->setInterval(interval);
      doScan();
    });
    scanTimer_->start(parts_.firstCycleAtOnce ? 0 : interval);
    if (window_.view) {
      window_.view->setPauseMenuTitle("Pause Scan");
      if (!error_) {
        window_.view->setProgressAnimating(true);
        window_.view->setStatusText("Scanning...");
      }
    }
  } else {
    paused_ = true;
    if (window_.view) window_.view->setPauseMenuTitle("Resume Scan");
    scanTimer_.reset();
    if (window_.view && !error_) {
      window_.view->setProgressAnimating(false);
      window_.view->setStatusText("Paused");
    }
  }
}

void ScanController::doScan() {
  // Without an attached card there is nothing to ask.
  if (!parts_.source || !parts_.source->attached()) return;
  if (parts_.source->givesRecords()) {
    mergeBlocks(parts_.source->takeBlocks());
  } else if (records_.clear(); std::optional<ScanLists> lists = parts_.source->scan()) {
    for (const BssEntry& e : lists->managed) vendorCheckAndAdd(e);
    for (const BssEntry& e : lists->adhoc) vendorCheckAndAdd(e);
  }
  stream_.scanListReplaced();
  if (parts_.source->finished() && !std::exchange(replayShown_, true) && window_.view && !error_) {
    window_.view->setProgressAnimating(false);
    window_.view->setStatusText("Replay finished");
  }
  stream_.cycleEnded(++cycles_);
  stream_.deliver(parts_.source->givesRecords() ? ObservationBatch::Origin::Fleet : ObservationBatch::Origin::Scan);
}

// Other scanners' cycles, each merged whole in the order received, in
// slices between events: a collector of a thousand sensors gets far more
// than one slice can merge. The scan list holds each sensor's latest cycle
// of those taken in this scan.
void ScanController::mergeBlocks(std::vector<RecordBlock> blocks) {
  if (blocks.empty() && !pendingBlocks_.empty()) return;  // the slices under way go on
  std::unordered_map<std::string, size_t> latest;  // sensor -> index of its last block
  for (size_t i = 0; i < blocks.size(); ++i) latest[blocks[i].sensor] = i;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const bool shown = latest[blocks[i].sensor] == i;
    pendingBlocks_.push_back({std::move(blocks[i]), shown, 0});
  }
  mergeBlockSlice();
}

void ScanController::mergeBlockSlice() {
  using Clock = std::chrono::steady_clock;
  blockSliceQueued_ = false;
  const auto until = Clock::now() + parts_.sliceBudget;
  size_t merged = 0;
  bool outOfTime = false;
  // The scan list being built takes what addRecord adds; the one shown
  // stays until the blocks taken are all merged, then the new one replaces
  // it in one go: the table sees one change per cycle, not a shrink to
  // nothing and a regrowth by slices.
  std::swap(records_, nextRecords_);
  while (!pendingBlocks_.empty() && !outOfTime) {
    PendingBlock& p = pendingBlocks_.front();
    while (p.next < p.block.records.size()) {
      const size_t before = records_.size();
      addRecord(makeShared(std::move(p.block.records[p.next++])));
      if (!p.shown) records_.resize(before);
      if ((++merged & 63) == 0) {
        // The tables' share is counted in: what these did to the log is
        // told before the clock is read (a new row costs them the most).
        std::swap(records_, nextRecords_);
        stream_.deliver(ObservationBatch::Origin::Fleet);
        std::swap(records_, nextRecords_);
        if (Clock::now() >= until) {
          outOfTime = true;
          break;
        }
      }
    }
    if (p.next == p.block.records.size()) pendingBlocks_.pop_front();
  }
  std::swap(records_, nextRecords_);
  if (pendingBlocks_.empty()) {
    records_.swap(nextRecords_);
    retireScanList(std::move(nextRecords_));
    nextRecords_.clear();
    stream_.scanListReplaced();
  } else if (!blockSliceQueued_) {
    blockSliceQueued_ = true;
    QTimer::singleShot(0, this, &ScanController::mergeBlockSlice);
  }
  stream_.deliver(ObservationBatch::Origin::Fleet);
}

// The scan list just replaced holds the records no log entry took, a
// collector's whole cycle: freeing 200k of them at once would stall the
// GUI thread for tens of milliseconds, so they go in slices too.
void ScanController::retireScanList(std::vector<RecordPtr> old) {
  if (old.empty()) return;
  retired_.push_back(std::move(old));
  if (retireQueued_) return;
  retireQueued_ = true;
  QTimer::singleShot(0, this, &ScanController::retireSlice);
}

void ScanController::retireSlice() {
  retireQueued_ = false;
  // A quarter of a slice: queued events run back to back, so this one and a
  // merge slice may come in one turn of the event loop.
  const auto until = std::chrono::steady_clock::now() + parts_.sliceBudget / 4;
  size_t n = 0;
  while (!retired_.empty()) {
    std::vector<RecordPtr>& v = retired_.front();
    while (!v.empty()) {
      v.pop_back();
      if ((++n & 255) == 0 && std::chrono::steady_clock::now() >= until) {
        retireQueued_ = true;
        QTimer::singleShot(0, this, &ScanController::retireSlice);
        return;
      }
    }
    retired_.pop_front();
  }
}

void ScanController::vendorCheckAndAdd(const BssEntry& entry) {
  std::string vendor = vendors_.name(entry.bssid.data());
  addRecord(makeRecord(entry, vendor));
}

RecordPtr ScanController::makeRecord(const BssEntry& entry, std::string_view vendor) const {
  std::string lat = parts_.gps ? parts_.gps->getLatitude() : "N 0.000000";
  std::string lon = parts_.gps ? parts_.gps->getLongitude() : "E 0.000000";
  return makeShared(tw::makeRecord(entry, shared(key::vendor, std::string(vendor), lastVendor_, lastVendorValue_),
                                   shared(key::latitude, lat, lastLat_, lastLatValue_),
                                   shared(key::longitude, lon, lastLon_, lastLonValue_), currentTime()));
}

// A position's text becomes its number here, once for the records heard at it.
const Value& ScanController::shared(KeyId k, const std::string& text, std::string& last, Value& value) const {
  if (value.isNone() || text != last) {
    last = text;
    value = NetworkRecord::kept(k, Value::string(text));
  }
  return value;
}

void ScanController::addRecord(const RecordPtr& r) {
  files_.tellAppended();
  records_.push_back(r);
  const double now = currentTime();
  stream_.heard(r, now);
  if (files_.loading()) files_.noteHeard(*r, now);
  const Value* mac = r->get(key::mac);
  const size_t known = mac && mac->isString() ? logrecords_.findFirst(mac->asString()) : NetworkLog::npos;
  const NetworkRecord* before = known != NetworkLog::npos ? logrecords_.at(known).get() : nullptr;
  std::vector<KeyId> changed;
  if (!mergeScanned(logrecords_, r, now, &changed)) {
    // Merged into the first entry with its mac: that entry's date, and maybe its maxsig, changed.
    if (before) keepScanListShared(records_, before, logrecords_.at(known));
    stream_.changed(known, key::date);
    stream_.changed(known, key::maxsig);
    for (KeyId k : changed) stream_.changed(known, k);
    return;
  }
  stream_.entered(r);
}

bool ScanController::aboutToQuit(const std::function<std::vector<std::string>()>& alsoSaveTo) {
  vendors_.cancelRegistry();  // no scan comes to need it
  // And what other scanners sent that is not merged yet, with what came since.
  std::function<void()> lastMerge;
  if (parts_.source && parts_.source->givesRecords())
    lastMerge = [this] {
      std::vector<RecordBlock> last = parts_.source->takeBlocks();
      for (RecordBlock& b : last) pendingBlocks_.push_back({std::move(b), false, 0});
      const auto budget = parts_.sliceBudget;
      parts_.sliceBudget = std::chrono::hours(1);
      mergeBlockSlice();
      parts_.sliceBudget = budget;
      stream_.deliver(ObservationBatch::Origin::Fleet);
    };
  return files_.aboutToQuit(alsoSaveTo, lastMerge);
}

void ScanController::abandonLogAtExit() {
  // Never destroyed, and reachable from here, so no leak checker reports it.
  static auto* abandoned = new std::vector<std::unique_ptr<NetworkLog>>();
  abandoned->push_back(std::make_unique<NetworkLog>(std::move(logrecords_)));
  logrecords_.clear();
  records_.clear();
}

}  // namespace tw
