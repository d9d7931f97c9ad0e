#include "scan/ScanController.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/AtomicFile.h"
#include "core/PrivateFiles.h"
#include "core/Cpus.h"
#include "core/Geo.h"
#include "core/Log.h"
#include "formats/FieldExport.h"
#include "formats/FieldImport.h"
#include "formats/IeeeRegistry.h"
#include "formats/Plist.h"
#include "formats/WiScanLog.h"
#include "formats/XmlLog.h"
#include "platform/Resources.h"
#include "platform/UserFolders.h"
#include "platform/files/MoveAside.h"
#include "platform/qt/QueuedCalls.h"
#include "scan/FileJobs.h"
#include "scan/LogCommands.h"

namespace tw {
namespace {

const char kNoCardTitle[] = "Error opening airport";
const char kNoCardMessage[] =
    "No airport card detected. Please make sure you have an airport card connected to your computer.";
const char kNotRestoredTitle[] = "Saved log not restored";
const char kPartlyRestoredTitle[] = "Saved log restored in part";
const char kOpenFailedTitle[] = "Error opening log";
const char kOpenPartlyTitle[] = "Log opened in part";

// A write that failed, in the alert's words: the file and the system's reason.
const char* writeFailedTitle(LogFormat format) {
  return format == LogFormat::Plist ? "Error saving log" : "Error exporting log";
}
std::string writeFailedText(const std::string& path, const std::string& why) {
  return "The log could not be written to " + path + " (" + why + ").";
}
// The writes of the quit and the command line: no window is left to alert
// in, so the line goes to stderr (where a headless run's alerts go too).
void tellWriteFailed(LogFormat format, const std::string& path, const std::string& why) {
  logLine(std::string(writeFailedTitle(format)) + ": " + writeFailedText(path, why));
}

bool exists(const std::string& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// 812345 as "812,345".
std::string grouped(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

using Records = std::optional<std::vector<RecordPtr>>;

// A log file as shared records (made by the reader's threads, not the GUI
// thread); why a failed read failed, and a partial read's summary.
// A saved log may be empty; a file the user opens holds networks or is refused.
Records readLogFile(const std::string& path, bool restore, std::string* why, std::string* report) {
  Records out;
  if (auto read = readAnyLog(path, why, restore)) {
    // A restore tells only of broken entries: those the saved log would lose.
    if (!restore || !read->problems.empty()) *report = importReport(path, *read);
    out.emplace(std::move(read->records));
  }
  return out;
}

}  // namespace

struct ScanController::LogReadAhead {
  std::string path;
  std::shared_ptr<std::string> why = std::make_shared<std::string>();
  std::shared_ptr<std::string> report = std::make_shared<std::string>();
  std::future<Records> reading;  // waited for when dropped unopened
};

std::shared_ptr<ScanController::LogReadAhead> ScanController::readLogAhead(const std::string& path) {
  auto ahead = std::make_shared<LogReadAhead>();
  ahead->path = path;
  ahead->reading = std::async(std::launch::async, [path, why = ahead->why, report = ahead->report] {
    return readLogFile(path, false, why.get(), report.get());
  });
  return ahead;
}

void ScanController::keepReadAhead(std::shared_ptr<LogReadAhead> ahead) {
  if (ahead) readsAhead_.push_back(std::move(ahead));
}

// A file being opened: read on the worker, then merged here in file order.
//
// A network the scans hear while the file is still being read or merged is
// put in `heard`. When the merge reaches that network's record, the record
// takes the scans' last `date` and is raised to their highest `maxsig`, as
// the scans would have changed it had the file been merged first; the rest
// comes from the file, as in every merge of a file. It then replaces the
// entry (the scan's own, or an older one) where that stands. The scan, not
// knowing yet, announced it as new.
struct ScanController::Load {
  std::string path;
  bool restore = false;
  std::future<Records> reading;
  std::shared_ptr<std::string> why = std::make_shared<std::string>();  // written by the worker before `reading`
  std::shared_ptr<std::string> report = std::make_shared<std::string>();  // the same: a partial read's summary
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  bool read = false;
  Records records;
  size_t next = 0;  // the first record not merged yet
  struct Heard {
    double date = 0;
    std::optional<Value> maxsig;
    std::optional<Value> bestLatitude, bestLongitude;  // where maxsig rose with a fix
    double bestDate = 0;
    std::vector<std::pair<KeyId, Value>> wireless;  // the latest known of each
  };
  // By mac; looked up by a view, without a string made per record merged.
  struct MacHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Heard, MacHash, std::equal_to<>> heard;
};

ScanController::ScanController(QObject* parent)
    : QObject(parent), files_(std::make_unique<FileJobs>(FileJobs::Priority::Background)), calls_(new QueuedCalls(this)) {
  connect(&checkpointTimer_, &QTimer::timeout, this, &ScanController::checkpoint);
  sliceTimer_.setSingleShot(true);
  sliceTimer_.setInterval(0);
  connect(&sliceTimer_, &QTimer::timeout, this, &ScanController::mergeSlice);
}

ScanController::~ScanController() {
  for (auto& l : loads_) *l->cancelled = true;
  files_.reset();  // finishes the saves asked for; nothing posts to calls_ after this
}

std::string ScanController::applicationSupportPath() {
  static const std::string path = [] {
    // With any missing parent: a fresh account may have no ~/.local/share yet.
    std::string p = userDataFolder();
    makePrivateFolder(p);
    return p;
  }();
  return path;
}

bool ScanController::startUp() {
  if (!source || !source->isAvailable()) {
    vendors_.dropAhead();  // waits for its thread: an exit must not find it running
    readsAhead_.clear();
    if (view) {
      std::string why = source ? source->unavailableReason() : std::string();
      if (why.empty()) why = "No wireless interface could be found.";
      view->showDetailedAlert(kNoCardTitle, kNoCardMessage,
                      why + " To go on, start Tarnwick with --source sim for a simulated neighbourhood, with "
                            "--source pcap:FILE to replay a capture, or with --source nl80211:IFACE to use another "
                            "interface.");
    }
    if (onNoCard) {
      onNoCard();
      return false;
    }
    std::exit(1);
  }
  // The built-in vendor table is read while the rest starts up.
  vendors_.begin();
  if (prefs) prefs->setup();
  if (toolControlSetup) toolControlSetup();
  records_.clear();
  cancelLoads();
  logrecords_.clear();
  untold_ = 0;
  lastLogPath_ = applicationSupportPath() + "/lastlog.plist";
  if (int n = removeStaleTemporaries(lastLogPath_)) logf("Removed %d unfinished copies of %s", n, lastLogPath_.c_str());
  makeOwnerOnly(lastLogPath_);  // made 0644 by versions before
  if (exists(lastLogPath_) && prefs && prefs->saveLogChecked()) startLoad(lastLogPath_, true);

  AttachResult attachResult = source->attach();
  if (!attachResult.ok)
    logLine(attachResult.message.empty() ? "cannot attach to " + source->describe() : attachResult.message);

  const bool haveVendors = vendors_.finish();
  if (!haveVendors || !source->attached() || !attachResult.ok) {
    if (view) view->setStatusText("Error");
    vendors_.clear();
    error_ = true;
    return true;
  }

  vendors_.readSystemRegistry();
  paused_ = true;
  pauseScan();
  if (checkpointSeconds > 0) checkpointTimer_.start(checkpointSeconds * 1000);
  return true;
}

void ScanController::pauseScan() {
  if (paused_) {
    paused_ = false;
    replayShown_ = false;
    scanTimer_ = std::make_unique<QTimer>();
    connect(scanTimer_.get(), &QTimer::timeout, this, &ScanController::doScan);
    scanTimer_->start(static_cast<int>(scanInterval * 1000.0));
    if (view) {
      view->setPauseMenuTitle("Pause Scan");
      if (!error_) {
        view->setProgressAnimating(true);
        view->setStatusText("Scanning...");
      }
    }
  } else {
    paused_ = true;
    if (view) view->setPauseMenuTitle("Resume Scan");
    scanTimer_.reset();
    if (view && !error_) {
      view->setProgressAnimating(false);
      view->setStatusText("Paused");
    }
  }
}

void ScanController::doScan() {
  // Without an attached card there is nothing to ask.
  if (!source || !source->attached()) return;
  if (source->givesRecords()) {
    mergeBlocks(source->takeBlocks());
  } else if (records_.clear(); std::optional<ScanLists> lists = source->scan()) {
    for (const BssEntry& e : lists->managed) vendorCheckAndAdd(e);
    for (const BssEntry& e : lists->adhoc) vendorCheckAndAdd(e);
  }
  if (view) view->scanListReplaced();
  if (source->finished() && !std::exchange(replayShown_, true) && view && !error_) {
    view->setProgressAnimating(false);
    view->setStatusText("Replay finished");
  }
  ++cycles_;
  if (onLogBatch) onLogBatch();
  if (onCycle) onCycle(cycles_);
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
  blockSliceQueued_ = false;
  const auto until = std::chrono::steady_clock::now() + sliceBudget;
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
      if ((++merged & 63) == 0 && std::chrono::steady_clock::now() >= until) {
        outOfTime = true;
        break;
      }
    }
    if (p.next == p.block.records.size()) pendingBlocks_.pop_front();
  }
  std::swap(records_, nextRecords_);
  if (pendingBlocks_.empty()) {
    records_.swap(nextRecords_);
    retireScanList(std::move(nextRecords_));
    nextRecords_.clear();
    if (view) view->scanListReplaced();
    return;
  }
  if (!blockSliceQueued_) {
    blockSliceQueued_ = true;
    QTimer::singleShot(0, this, [this] {
      mergeBlockSlice();
      if (onLogBatch) onLogBatch();
    });
  }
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
  const auto until = std::chrono::steady_clock::now() + sliceBudget / 4;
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
  std::string lat = gpsControl ? gpsControl->getLatitude() : "N 0.000000";
  std::string lon = gpsControl ? gpsControl->getLongitude() : "E 0.000000";
  return makeShared(tw::makeRecord(entry, shared(std::string(vendor), lastVendor_, lastVendorValue_),
                                   shared(lat, lastLat_, lastLatValue_), shared(lon, lastLon_, lastLonValue_),
                                   currentTime()));
}

const Value& ScanController::shared(const std::string& text, std::string& last, Value& value) const {
  if (!value.isString() || text != last) {
    last = text;
    value = Value::string(text);
  }
  return value;
}

void ScanController::addRecord(const RecordPtr& r) {
  tellAppended();
  records_.push_back(r);
  const double now = currentTime();
  if (!loads_.empty()) noteHeard(*r, now);
  const Value* mac = r->get(key::mac);
  const size_t known = mac && mac->isString() ? logrecords_.findFirst(mac->asString()) : NetworkLog::npos;
  const NetworkRecord* before = known != NetworkLog::npos ? logrecords_.at(known).get() : nullptr;
  std::vector<KeyId> changed;
  if (!mergeScanned(logrecords_, r, now, &changed)) {
    // Merged into the first entry with its mac: that entry's date, and maybe its maxsig, changed.
    keepScanListShared(before, known);
    if (view) {
      view->logValueChanged(static_cast<int>(known), key::date);
      view->logValueChanged(static_cast<int>(known), key::maxsig);
      for (KeyId k : changed) view->logValueChanged(static_cast<int>(known), k);
    }
    return;
  }
  ++changes_;
  if (view) view->logRowsInserted(0, 1);
  if (onLogEntry) onLogEntry(*r);
  if (prefs) {
    std::optional<std::string> name = r->text(key::wep) == "Yes" ? prefs->WEPSound() : prefs->noWEPSound();
    if (name && sound) sound->play(*name);
    prefs->speakText(std::string(r->text(key::ssid)));
  }
}

// Heard while a file is being opened: remembered for its merge (see Load).
void ScanController::noteHeard(const NetworkRecord& r, double now) {
  const Value* mac = r.get(key::mac);
  if (!mac || !mac->isString()) return;  // matches nothing
  const Value* maxsig = r.get(key::maxsig);
  for (auto& l : loads_) {
    Load::Heard& h = l->heard[std::string(mac->asString())];
    h.date = now;
    if (maxsig && (!h.maxsig || h.maxsig->asNumber() < maxsig->asNumber())) {
      h.maxsig = *maxsig;
      if (nmeaDegrees(r.text(key::latitude)) && nmeaDegrees(r.text(key::longitude))) {
        h.bestLatitude = *r.get(key::latitude);
        h.bestLongitude = *r.get(key::longitude);
        h.bestDate = now;
      }
    }
    for (size_t i = 0; i < r.size(); ++i) {
      const KeyId k = r.keyAt(i);
      if (k < key::security || k > key::lastWireless) continue;
      auto it = std::find_if(h.wireless.begin(), h.wireless.end(), [&](const auto& kv) { return kv.first == k; });
      if (it == h.wireless.end())
        h.wireless.emplace_back(k, r.valueAt(i));
      else
        it->second = r.valueAt(i);
    }
  }
}

// An entry the log copied before changing it (a snapshot still reads the
// old one) stays the record the scan list holds too.
void ScanController::keepScanListShared(const NetworkRecord* before, size_t row) {
  if (!before || row == NetworkLog::npos) return;
  const RecordPtr& now = logrecords_.at(row);
  if (now.get() == before) return;
  for (RecordPtr& r : records_)
    if (r.get() == before) r = now;
}

void ScanController::setLogValue(size_t row, KeyId k, Value v) {
  const NetworkRecord* before = logrecords_.at(row).get();
  logrecords_.setValue(row, k, std::move(v));
  keepScanListShared(before, row);
}

void ScanController::clearLog() {
  // A save asked for while loading holds what was opened; it is made first.
  if (!afterLoads_.empty()) finishLoads();
  cancelLoads();
  tellAppended();
  const size_t n = logrecords_.size();
  logrecords_.clear();
  changes_ = savedChanges_ = 0;
  if (view && n > 0) view->logRowsRemoved(0, static_cast<int>(n));
  // Nothing is selected now: the drawer shows nothing and takes no comment.
  if (view) {
    for (DetailField f : {DetailField::Name, DetailField::MAC, DetailField::Vendor, DetailField::Type,
                          DetailField::Lat, DetailField::Lon, DetailField::Comments, DetailField::GPSText})
      view->setDetailText(f, "");
    view->setDetailFields({});
    view->setCommentEnabled(false);
  }
}

void ScanController::removeLogRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= logrecords_.size()) return;
  if (!afterLoads_.empty()) finishLoads();
  tellAppended();
  // The log keeps no gaps: it is rebuilt without the entry, in order.
  std::vector<RecordPtr> kept;
  kept.reserve(logrecords_.size() - 1);
  for (size_t i = 0; i < logrecords_.size(); ++i)
    if (i != static_cast<size_t>(row)) kept.push_back(logrecords_.at(i));
  logrecords_.clear();
  for (RecordPtr& r : kept) logrecords_.append(std::move(r));
  ++changes_;
  if (view) view->logRowsRemoved(row, 1);
}

bool ScanController::logHasComments() const {
  for (size_t i = 0; i < logrecords_.size(); ++i) {
    std::string_view c = logrecords_.at(i)->text(key::comments);
    if (!c.empty() && c != "(null)") return true;
  }
  return false;
}

bool ScanController::saveLogNow() {
  if (!panels) return false;
  bool written = false;
  auto write = [this, &written](Format format, const std::string& path) {
    std::string why;
    finishLoads();
    files_->drain();
    const uint64_t at = changes_;
    const bool ok = format == Format::WiScan ? tw::saveWiScanLog(logrecords_.snapshot(), path, currentTime(), &why)
                                             : tw::saveXmlLog(logrecords_.snapshot(), path, &why);
    if (ok && format == Format::Plist) savedChanges_ = at;
    if (!ok && view) view->showAlert(writeFailedTitle(format), writeFailedText(path, why));
    written = ok;
  };
  LogCommands(*panels, {[&](const std::string& p) { write(Format::Plist, p); },
                        [&](const std::string& p) { write(Format::WiScan, p); },
                        [this](const std::string& p) { openXmlLog(p); }})
      .saveLogAction();
  return written;
}

bool ScanController::aboutToQuit(const std::function<std::vector<std::string>()>& alsoSaveTo) {
  checkpointTimer_.stop();
  vendors_.cancelRegistry();  // no scan comes to need it
  // Never a lastlog without what is still being opened: the rest is merged
  // now. The entries it adds are told while the files are written.
  std::vector<RecordPtr> added;
  tellLater_ = &added;
  finishLoads();
  tellLater_ = nullptr;
  auto tellAdded = [&] {
    if (onLogEntry)
      for (const RecordPtr& r : added) onLogEntry(*r);
    added = {};
    if (onLogBatch) onLogBatch();
  };
  // And what other scanners sent that is not merged yet, with what came since.
  if (source && source->givesRecords()) {
    tellAdded();  // before the networks these bring
    std::vector<RecordBlock> last = source->takeBlocks();
    for (RecordBlock& b : last) pendingBlocks_.push_back({std::move(b), false, 0});
    const auto budget = sliceBudget;
    sliceBudget = std::chrono::hours(1);
    mergeBlockSlice();
    sliceBudget = budget;
  }
  std::vector<std::string> paths;
  if (mayWriteLastLog()) paths.push_back(lastLogPath_);
  if (alsoSaveTo) {
    std::vector<std::string> more = alsoSaveTo();
    paths.insert(paths.end(), more.begin(), more.end());
  }
  const std::vector<bool> ok = saveXmlLogs(paths, tellAdded);
  return std::find(ok.begin(), ok.end(), false) == ok.end();
}

// One snapshot, each file written on a thread of its own: a quit that saves
// the lastlog and a --save file waits for the longer write, not for both.
std::vector<bool> ScanController::saveXmlLogs(const std::vector<std::string>& paths,
                                              const std::function<void()>& meanwhile) {
  finishLoads();
  files_->drain();  // an earlier save of the same file must not land after these
  std::vector<bool> ok(paths.size(), false);
  std::vector<std::string> why(paths.size());
  const uint64_t at = changes_;
  const LogSnapshot snap = logrecords_.snapshot();
  std::vector<std::future<bool>> writes;
  writes.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    auto save = [&snap, &p = paths[i], &w = why[i]] { return tw::saveXmlLog(snap, p, &w); };  // never throws
    try {
      writes.push_back(std::async(std::launch::async, save));
    } catch (const std::system_error&) {
      writes.push_back(std::async(std::launch::deferred, save));  // no thread for it: written below, in turn
    }
  }
  // What runs meanwhile (the entries told) may run out of memory: the files are written all the same.
  if (meanwhile) {
    try {
      meanwhile();
    } catch (const std::bad_alloc&) {
      logLine("out of memory while telling the entries opened last\n");
    }
  }
  // Each file's failure is told, and stops none of the others.
  for (size_t i = 0; i < paths.size(); ++i) {
    ok[i] = writes[i].get();
    if (!ok[i]) tellWriteFailed(Format::Plist, paths[i], why[i]);
  }
  if (std::find(ok.begin(), ok.end(), true) != ok.end()) savedChanges_ = at;
  return ok;
}

void ScanController::abandonLogAtExit() {
  // Never destroyed, and reachable from here, so no leak checker reports it.
  static auto* abandoned = new std::vector<std::unique_ptr<NetworkLog>>();
  abandoned->push_back(std::make_unique<NetworkLog>(std::move(logrecords_)));
  logrecords_.clear();
  records_.clear();
}

// A lastlog.plist that cannot be read (too large, damaged, not a log) is
// moved aside before anything could save over it, and the user is told where.
void ScanController::lastLogUnreadable(const std::string& why) {
  if (!exists(lastLogPath_)) return;
  std::string failed;
  std::string message = "The log saved at " + lastLogPath_ + " could not be read: " + why + ".";
  if (auto aside = moveAside(lastLogPath_, &failed)) {
    logf("%s moved aside to %s", lastLogPath_.c_str(), aside->c_str());
    message += " It was kept as " + *aside + ", and this run starts a new log.";
  } else {
    keepLastLog_ = true;
    logf("%s could not be moved aside (%s): it is not written this run", lastLogPath_.c_str(), failed.c_str());
    message += " It could not be moved aside either (" + failed + "), so it is left as it is and this run's log "
               "is not saved there.";
  }
  if (view) view->showAlert(kNotRestoredTitle, message);
}

// A lastlog.plist with broken entries (an older version's values no network
// can have) is kept whole aside before the next save leaves them out.
void ScanController::lastLogPartlyRead(const std::string& report) {
  if (!exists(lastLogPath_)) return;
  std::string failed;
  std::string message = "Not everything in the log saved at " + lastLogPath_ + " was taken. " + report;
  if (auto aside = moveAside(lastLogPath_, &failed)) {
    logf("%s moved aside to %s", lastLogPath_.c_str(), aside->c_str());
    message += "\nThe whole file was kept as " + *aside + ".";
  } else {
    keepLastLog_ = true;
    logf("%s could not be moved aside (%s): it is not written this run", lastLogPath_.c_str(), failed.c_str());
    message += "\nIt could not be moved aside (" + failed + "), so it is left as it is and this run's log is not "
               "saved there.";
  }
  if (view) view->showAlert(kPartlyRestoredTitle, message);
}

bool ScanController::mayWriteLastLog() const {
  return prefs && prefs->saveLogChecked() && !keepLastLog_ && !lastLogPath_.empty();
}

bool ScanController::saveXmlLog(const std::string& path) {
  finishLoads();
  files_->drain();  // an earlier save of the same file must not land after this one
  std::string why;
  const bool ok = tw::saveXmlLog(logrecords_.snapshot(), path, &why);
  if (ok) savedChanges_ = changes_;
  else tellWriteFailed(Format::Plist, path, why);
  return ok;
}

bool ScanController::saveWiScanLog(const std::string& path) { return exportLog(Format::WiScan, path); }

namespace {
bool writeAs(LogFormat format, const LogSnapshot& snap, const std::string& path, double now, std::string* why) {
  switch (format) {
    case LogFormat::WiScan: return tw::saveWiScanLog(snap, path, now, why);
    case LogFormat::Plist: return tw::saveXmlLog(snap, path, why);
    case LogFormat::Wigle: return tw::saveWigleCsv(snap, path, why);
    case LogFormat::Kml: return tw::saveKml(snap, path, why);
    case LogFormat::Gpx: return tw::saveGpx(snap, path, why);
  }
  return false;
}
}  // namespace

bool ScanController::exportLog(Format format, const std::string& path) {
  finishLoads();
  files_->drain();
  std::string why;
  const bool ok = writeAs(format, logrecords_.snapshot(), path, currentTime(), &why);
  if (!ok) tellWriteFailed(format, path, why);
  return ok;
}

void ScanController::saveInBackground(Format format, const std::string& path) {
  writeSnapshot(format, path, Write::Command);
}

void ScanController::writeSnapshot(Format format, const std::string& path, Write kind) {
  if (!loads_.empty()) {
    afterLoads_.push_back([this, format, path, kind] { writeSnapshot(format, path, kind); });
    return;
  }
  ++writesInFlight_;
  if (kind == Write::Checkpoint) checkpointInFlight_ = true;
  files_->post([this, snap = logrecords_.snapshot(), format, path, kind, now = currentTime(), calls = calls_,
                 at = changes_] {
    std::string why;
    const bool ok = writeAs(format, snap, path, now, &why);
    calls->post([this, format, path, kind, ok, why, at] {
      if (ok && format == Format::Plist && kind == Write::Command) savedChanges_ = at;
      writeDone(format, path, kind, ok, why);
    });
  });
}

void ScanController::writeDone(Format format, const std::string& path, Write kind, bool ok, const std::string& why) {
  --writesInFlight_;
  if (kind == Write::Checkpoint) checkpointInFlight_ = false;
  // The writer has logged the failure; the user hears of it too. A checkpoint
  // that keeps failing (a full disk) is alerted once, not every minute.
  if (ok) {
    if (kind == Write::Checkpoint) checkpointFailed_ = false;
    return;
  }
  if (kind == Write::Checkpoint && std::exchange(checkpointFailed_, true)) return;
  if (view)
    view->showAlert(writeFailedTitle(format), writeFailedText(path, why) +
                                                  (kind == Write::Checkpoint ? " It is saved again in a minute and at quit." : ""));
}

void ScanController::saveLogAction() {
  if (!panels) return;
  LogCommands(*panels, {[this](const std::string& p) { saveInBackground(Format::Plist, p); },
                        [this](const std::string& p) { saveInBackground(Format::WiScan, p); },
                        [this](const std::string& p) { openXmlLog(p); }})
      .exportingWith([this](Format f, const std::string& p) { saveInBackground(f, p); })
      .saveLogAction();
}

void ScanController::openLogAction() {
  if (!panels) return;
  LogCommands(*panels, {[this](const std::string& p) { saveInBackground(Format::Plist, p); },
                        [this](const std::string& p) { saveInBackground(Format::WiScan, p); },
                        [this](const std::string& p) { openXmlLog(p); }})
      .exportingWith([this](Format f, const std::string& p) { saveInBackground(f, p); })
      .openLogAction();
}

void ScanController::openXmlLog(const std::string& path) { startLoad(path, false); }

void ScanController::startLoad(const std::string& path, bool restore) {
  auto load = std::make_unique<Load>();
  load->path = path;
  load->restore = restore;
  auto done = std::make_shared<std::promise<Records>>();
  load->reading = done->get_future();
  std::shared_ptr<LogReadAhead> ahead;
  auto it = std::find_if(readsAhead_.begin(), readsAhead_.end(), [&](const auto& a) { return a->path == path; });
  if (!restore && it != readsAhead_.end()) {
    ahead = std::move(*it);
    readsAhead_.erase(it);
    load->why = ahead->why;
    load->report = ahead->report;
  }
  // What was read ahead is waited for on the file thread all the same: a save
  // asked for after this open still comes after it.
  files_->post([path, restore, done, ahead, why = load->why, report = load->report, cancelled = load->cancelled,
                 calls = calls_, this] {
    Records out;
    if (ahead) out = ahead->reading.get();
    else if (!cancelled->load()) out = readLogFile(path, restore, why.get(), report.get());
    done->set_value(std::move(out));
    calls->post([this] { loadsAdvance(); });
  });
  loads_.push_back(std::move(load));
  showLoadProgress();
}

// True once what the worker read is here, waiting for it when told to.
bool ScanController::takeRead(Load& l, bool wait) {
  if (l.read) return true;
  if (!wait && l.reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  l.records = l.reading.get();
  l.read = true;
  if (!l.records) {
    // readAnyLog has logged why; the log stays as it was.
    if (l.restore) lastLogUnreadable(*l.why);
    else if (view) view->showAlert(kOpenFailedTitle, "Nothing was taken from " + l.path + ": " + *l.why + ".");
    if (onLoadFailed) onLoadFailed(l.path, *l.why);
  } else if (l.restore && !l.report->empty()) {
    lastLogPartlyRead(*l.report);
  } else if (!l.restore && !l.report->empty() && view) {
    view->showAlert(kOpenPartlyTitle, "Not everything in the file was taken. " + *l.report);
  }
  return true;
}

// Takes what the worker has read and starts merging it.
void ScanController::loadsAdvance() {
  while (!loads_.empty()) {
    Load& l = *loads_.front();
    if (!takeRead(l, false)) break;
    if (!l.records) {
      loadDone();
      continue;
    }
    if (mergeInSlices) scheduleSlice();
    break;
  }
  showLoadProgress();
}

// The next slice as a zero timer started as this one ends: the event loop
// runs the timers due (a timer that fell due during the slice is due
// earlier, so it comes first) after the events posted meanwhile (a repaint
// the slice asked for). A posted event would not do: an iteration of the
// loop checks its timers before it sends the posted events, so a timer
// waited through two slices. (A repeating zero timer would come back ahead
// of a timer that fell due during its slice.)
void ScanController::scheduleSlice() {
  if (std::exchange(sliceQueued_, true)) return;
  sliceTimer_.start();
}

void ScanController::mergeSlice() {
  sliceQueued_ = false;
  if (loads_.empty() || !loads_.front()->read) {
    sliceEnded_ = {};
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  // A slice and what runs after it before the event loop turns (the repaint
  // it caused, other timers) make one gap: together they keep to the budget
  // and what it leaves for the others. What followed the previous slice of
  // the same kind (one that told the tables of new rows, or not) is taken
  // as what will follow this one, the slice giving way down to a short one.
  if (sliceEnded_ != std::chrono::steady_clock::time_point{})
    (sliceTold_ ? afterTell_ : afterMerge_) = std::chrono::duration_cast<std::chrono::microseconds>(start - sliceEnded_);
  // The rows merged since the last tell go to the tables first, inside the
  // budget: what the view does with them costs some 30 ns a row.
  sliceTold_ = untold_ > 0 && start - toldAt_ >= kTellEvery;
  const auto after = sliceTold_ ? afterTell_ : afterMerge_;
  const auto budget =
      std::clamp(sliceBudget + kOthersBudget - after, std::min(sliceBudget, kShortestSlice), sliceBudget);
  if (sliceTold_) tellAppended();
  const auto until = start + budget;
  if (mergeSome(*loads_.front(), until)) {
    loadDone();
    loadsAdvance();
  } else {
    showLoadProgress();
    scheduleSlice();
  }
  if (onLogBatch) onLogBatch();
  sliceEnded_ = sliceQueued_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
}

// Merges the front load's records until the time is up; true when all are in.
bool ScanController::mergeSome(Load& l, std::chrono::steady_clock::time_point until) {
  std::vector<RecordPtr>& recs = *l.records;
  const size_t sizeBefore = logrecords_.size();
  // Room for the file in the index up front, so that it does not grow by
  // steps midway; only while the log is small: on a large one that would
  // rehash every shard in one slice, where growing moves one shard at a time.
  constexpr size_t kReserveBelow = 16384;
  if (l.next == 0 && sizeBefore < kReserveBelow) logrecords_.reserve(sizeBefore + recs.size());
  size_t firstChanged = NetworkLog::npos, lastChanged = 0;
  for (size_t n = 0; l.next < recs.size(); ++n) {
    if (n % 64 == 63 && std::chrono::steady_clock::now() >= until) break;
    fetchAheadOfMerge(logrecords_, recs, l.next);
    RecordPtr& r = recs[l.next++];
    if (!l.heard.empty()) {
      const Value* mac = r->get(key::mac);
      auto it = mac && mac->isString() ? l.heard.find(mac->asString()) : l.heard.end();
      if (it != l.heard.end()) {
        r->set(key::date, Value::date(it->second.date));
        const Value* old = r->get(key::maxsig);
        if (old && it->second.maxsig && old->asNumber() < it->second.maxsig->asNumber()) {
          r->set(key::maxsig, *it->second.maxsig);
          if (it->second.bestLatitude) {
            r->set(keyId("bestlatitude"), *it->second.bestLatitude);
            r->set(keyId("bestlongitude"), *it->second.bestLongitude);
            r->set(keyId("bestdate"), Value::date(it->second.bestDate));
          }
        }
        for (const auto& [k, v] : it->second.wireless) r->set(k, v);
      }
    }
    const size_t row = mergeLoaded(logrecords_, std::move(r));
    if (row == NetworkLog::npos) {
      tellEntered(logrecords_.at(logrecords_.size() - 1));
    } else {
      firstChanged = std::min(firstChanged, row);
      lastChanged = std::max(lastChanged, row);
    }
  }
  // Replaced entries keep their rows; the others land at the bottom and are
  // told in batches: each time the log table hears of new rows it lays out
  // and repaints, which would cost more than the slice itself.
  untold_ += logrecords_.size() - sizeBefore;
  if (firstChanged != NetworkLog::npos) {
    tellAppended();
    if (view)
      view->logRowsChanged(static_cast<int>(firstChanged), static_cast<int>(lastChanged - firstChanged + 1));
  }
  // The others wait for the next slice, which tells them before it merges.
  const bool done = l.next == recs.size();
  if (done) tellAppended();
  return done;
}

// A file that is all there is, merged at once (by a quit or a save that
// cannot wait for the slices): the log takes its records in one step, the
// index built side by side. Not when the log has entries or the scans heard
// networks meanwhile, or the file names a network twice: those merge one by one.
bool ScanController::takeWhole(Load& l) {
  std::vector<RecordPtr>& recs = *l.records;
  if (l.next != 0 || !l.heard.empty() || !logrecords_.appendAllToEmpty(recs, usableCpus())) return false;
  l.next = recs.size();
  for (size_t i = 0; i < logrecords_.size(); ++i) tellEntered(logrecords_.at(i));
  untold_ += logrecords_.size();
  tellAppended();
  return true;
}

// A file's record that entered the log: told now, or kept for the quit's
// files to be written first.
void ScanController::tellEntered(const RecordPtr& r) {
  if (tellLater_) tellLater_->push_back(r);
  else if (onLogEntry) onLogEntry(*r);
}

void ScanController::tellAppended() {
  toldAt_ = std::chrono::steady_clock::now();
  if (untold_ == 0) return;
  const size_t n = std::exchange(untold_, 0);
  if (view) view->logRowsInserted(static_cast<int>(logrecords_.size() - n), static_cast<int>(n));
}

void ScanController::loadDone() {
  loads_.pop_front();
  if (!loads_.empty()) return;
  // The saves that waited for the file now hold it.
  auto waiting = std::move(afterLoads_);
  afterLoads_.clear();
  for (auto& f : waiting) f();
}

void ScanController::finishLoads() {
  while (!loads_.empty()) {
    Load& l = *loads_.front();
    takeRead(l, true);
    showLoadProgress();
    if (l.records && !takeWhole(l)) mergeSome(l, std::chrono::steady_clock::time_point::max());
    loadDone();
  }
  showLoadProgress();
  if (onLogBatch) onLogBatch();
}

void ScanController::cancelLoads() {
  for (auto& l : loads_) *l->cancelled = true;  // the worker skips what it has not begun
  loads_.clear();
  showLoadProgress();
}

void ScanController::showLoadProgress() {
  if (!view) return;
  if (loads_.empty()) {
    if (std::exchange(progressShown_, false)) view->endFileProgress();
    return;
  }
  progressShown_ = true;
  const Load& l = *loads_.front();
  std::string text = l.restore ? "Restoring " : "Opening ";
  if (l.read && l.records) {
    const size_t n = l.records->size();
    text += grouped(n) + (n == 1 ? " network…" : " networks…");
    view->setFileProgress(text, l.next, n);
  } else {
    view->setFileProgress(text + "networks…", 0, 0);
  }
}

void ScanController::checkpoint() {
  if (!mayWriteLastLog()) return;
  // The last one still writing, or a file half merged: the next minute will do.
  if (checkpointInFlight_ || !loads_.empty()) return;
  writeSnapshot(Format::Plist, lastLogPath_, Write::Checkpoint);
}

void ScanController::editLogValue(size_t row, KeyId k, Value v) {
  if (row >= logrecords_.size()) return;
  setLogValue(row, k, std::move(v));
  ++changes_;
}

void ScanController::commentChanged() {
  if (!view) return;
  int row = view->selectedLogRow();
  if (row < 0 || static_cast<size_t>(row) >= logrecords_.size()) return;
  tellAppended();
  const std::string text = view->commentText();
  if (logrecords_.at(static_cast<size_t>(row))->text(key::comments) == text) return;
  setLogValue(static_cast<size_t>(row), key::comments, Value::string(text));
  ++changes_;
  view->logValueChanged(row, key::comments);
}

}  // namespace tw
