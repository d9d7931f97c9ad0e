#include "scan/ScanController.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/AtomicFile.h"
#include "core/Dates.h"
#include "core/Log.h"
#include "formats/Plist.h"
#include "formats/WiScanLog.h"
#include "formats/XmlLog.h"
#include "platform/Resources.h"
#include "platform/UserFolders.h"
#include "platform/files/MoveAside.h"
#include "scan/LogCommands.h"

namespace tw {
namespace {

const char kNoCardTitle[] = "Error opening airport";
const char kNoCardMessage[] =
    "No airport card detected. Please make sure you have an airport card connected to your computer.";
const char kNotRestoredTitle[] = "Saved log not restored";

bool exists(const std::string& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

}  // namespace

ScanController::ScanController(QObject* parent) : QObject(parent) {
  connect(&checkpointTimer_, &QTimer::timeout, this, &ScanController::checkpoint);
}

ScanController::~ScanController() { joinCheckpoint(); }

std::string ScanController::applicationSupportPath() {
  static const std::string path = [] {
    // With any missing parent: a fresh account may have no ~/.local/share yet.
    std::string p = userDataFolder();
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return p;
  }();
  return path;
}

bool ScanController::startUp() {
  if (!source || !source->isAvailable()) {
    if (view) view->showAlert(kNoCardTitle, kNoCardMessage);
    if (onNoCard) {
      onNoCard();
      return false;
    }
    std::exit(1);
  }
  if (prefs) prefs->setup();
  if (toolControlSetup) toolControlSetup();
  records_.clear();
  logrecords_.clear();
  lastLogPath_ = applicationSupportPath() + "/lastlog.plist";
  if (int n = removeStaleTemporaries(lastLogPath_)) logf("Removed %d unfinished copies of %s", n, lastLogPath_.c_str());
  if (exists(lastLogPath_) && prefs && prefs->saveLogChecked()) restoreLastLog();

  AttachResult attachResult = source->attach();
  if (!attachResult.ok)
    logLine(attachResult.message.empty() ? "cannot attach to " + source->describe() : attachResult.message);

  std::string vendors = vendorPath.empty() ? resourceDir() + "/Vendor.plist" : vendorPath;
  std::string why;
  auto table = plist::readFile(vendors, &why);
  haveVendors_ = false;
  vendorDict_.clear();
  if (!table || !table->isDict()) {
    logf("Vendor table %s unreadable: %s", vendors.c_str(), table ? "not a dictionary" : why.c_str());
  } else {
    vendorDict_.reserve(table->asDict().size());
    for (const auto& [k, v] : table->asDict())
      if (v.isString()) vendorDict_.emplace(k, std::string(v.asString()));
    haveVendors_ = true;
  }

  if (!haveVendors_ || !source->attached() || !attachResult.ok) {
    if (view) view->setStatusText("Error");
    vendorDict_.clear();
    haveVendors_ = false;
    error_ = true;
    return true;
  }

  colorCell_ = Rgba{1, 1, 1, 1};
  paused_ = true;
  pauseScan();
  if (checkpointSeconds > 0) checkpointTimer_.start(checkpointSeconds * 1000);
  return true;
}

void ScanController::pauseScan() {
  if (paused_) {
    paused_ = false;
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
  records_.clear();
  std::optional<ScanLists> lists = source->scan();
  if (lists) {
    for (const BssEntry& e : lists->managed) vendorCheckAndAdd(e);
    for (const BssEntry& e : lists->adhoc) vendorCheckAndAdd(e);
  }
  if (view) view->scanListReplaced();
  ++cycles_;
  if (onCycle) onCycle(cycles_);
}

void ScanController::vendorCheckAndAdd(const BssEntry& entry) {
  std::string vendor = vendorCheck(entry.bssid.data());
  addRecord(makeRecord(entry, vendor));
}

std::string ScanController::vendorCheck(const uint8_t* mac) const {
  return tw::vendorCheck(haveVendors_ ? &vendorDict_ : nullptr, mac);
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
  records_.push_back(r);
  if (!mergeScanned(logrecords_, r, currentTime())) {
    // Merged into the first entry with its mac: that entry's date, and maybe its maxsig, changed.
    if (view) {
      size_t row = logrecords_.findFirst(r->text(key::mac));
      if (row != NetworkLog::npos) {
        view->logValueChanged(static_cast<int>(row), key::date);
        view->logValueChanged(static_cast<int>(row), key::maxsig);
      }
    }
    return;
  }
  if (view) view->logRowsInserted(0, 1);
  if (onLogEntry) onLogEntry(*r);
  if (prefs) {
    std::optional<std::string> name = r->text(key::wep) == "Yes" ? prefs->WEPSound() : prefs->noWEPSound();
    if (name && sound) sound->play(*name);
    prefs->speakText(std::string(r->text(key::ssid)));
  }
}

void ScanController::clearLog() {
  const size_t n = logrecords_.size();
  logrecords_.clear();
  if (view && n > 0) view->logRowsRemoved(0, static_cast<int>(n));
}

void ScanController::aboutToQuit() {
  checkpointTimer_.stop();
  joinCheckpoint();
  if (mayWriteLastLog()) saveXmlLog(lastLogPath_);
}

// A lastlog.plist that cannot be read (too large, damaged, not a log) is
// moved aside before anything could save over it, and the user is told where.
void ScanController::restoreLastLog() {
  std::string why;
  if (openXmlLog(lastLogPath_, &why) || !exists(lastLogPath_)) return;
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

bool ScanController::mayWriteLastLog() const {
  return prefs && prefs->saveLogChecked() && !keepLastLog_ && !lastLogPath_.empty();
}

void ScanController::saveXmlLog(const std::string& path) { tw::saveXmlLog(logrecords_, path); }

bool ScanController::openXmlLog(const std::string& path, std::string* error) {
  size_t before = logrecords_.size();
  bool read = tw::openXmlLog(logrecords_, path, error);
  logMerged(before);
  if (onLogEntry) {
    // Loaded entries land at the bottom; replaced ones keep their rows.
    for (size_t i = before; i < logrecords_.size(); ++i) onLogEntry(*logrecords_.at(i));
  }
  return read;
}

bool ScanController::saveWiScanLog(const std::string& path) { return tw::saveWiScanLog(logrecords_, path); }

void ScanController::saveLogAction() {
  if (!panels) return;
  LogCommands(logrecords_, *panels, {}).saveLogAction();
}

void ScanController::openLogAction() {
  if (!panels) return;
  size_t before = logrecords_.size();
  LogCommands(logrecords_, *panels, [this, before] { logMerged(before); }).openLogAction();
  if (onLogEntry)
    for (size_t i = before; i < logrecords_.size(); ++i) onLogEntry(*logrecords_.at(i));
}

void ScanController::logMerged(size_t before) {
  if (!view) return;
  // A merged file replaces entries where they stand and appends the rest.
  if (before > 0) view->logRowsChanged(0, static_cast<int>(before));
  if (logrecords_.size() > before)
    view->logRowsInserted(static_cast<int>(before), static_cast<int>(logrecords_.size() - before));
}

void ScanController::checkpoint() {
  if (!mayWriteLastLog()) return;
  if (checkpointBusy_.load()) return;  // the last one is still writing
  joinCheckpoint();
  // The copy is taken here, between cycles; the slow part runs off the GUI thread.
  auto snap = std::make_shared<std::vector<NetworkRecord>>(logrecords_.snapshot());
  checkpointBusy_ = true;
  checkpointThread_ = std::thread([this, snap, path = lastLogPath_] {
    tw::saveXmlLog(*snap, path);
    checkpointBusy_ = false;
  });
}

void ScanController::joinCheckpoint() {
  if (checkpointThread_.joinable()) checkpointThread_.join();
}

int ScanController::rowCount(TableId t) const {
  return static_cast<int>(t == TableId::Scan ? records_.size() : logrecords_.size());
}

std::string ScanController::logDateText(double seconds) {
  auto t = civilLocal(seconds);
  return t ? twelveHourText(*t) : std::string();
}

Value ScanController::data(TableId t, std::string_view identifier, int row) {
  const bool scan = t == TableId::Scan;
  size_t n = scan ? records_.size() : logrecords_.size();
  if (row < 0 || static_cast<size_t>(row) >= n) return {};
  const NetworkRecord& r = scan ? *records_[static_cast<size_t>(row)] : *logrecords_.at(static_cast<size_t>(row));
  const Value* found = r.get(identifier);
  Value v = found ? *found : Value();
  if (scan) {
    if (identifier == "signal" && prefs) colorCell_ = prefs->colorForValue(v);
    return v;
  }
  if (identifier == "date") return v.isDate() ? Value::string(logDateText(v.asDate())) : v;
  if (identifier == "maxsig") {
    if (prefs) colorCell_ = prefs->colorForValue(v);
    return v;
  }
  if (identifier == "comments" && v.isString() && v.asString() == "(null)") return Value::string("");
  return v;
}

void ScanController::setData(TableId t, const Value& v, std::string_view identifier, int row) {
  // Only the log accepts edits.
  if (t != TableId::Log || row < 0 || static_cast<size_t>(row) >= logrecords_.size()) return;
  logrecords_.setValue(static_cast<size_t>(row), keyId(identifier), v);
}

void ScanController::rowClicked(TableId t, int row) {
  if (row < 0) return;
  if (t == TableId::Scan) {
    if (static_cast<size_t>(row) >= records_.size()) return;
    updateDetails(*records_[static_cast<size_t>(row)]);
    if (view) view->setCommentEnabled(false);
  } else if (t == TableId::Log) {
    if (static_cast<size_t>(row) >= logrecords_.size()) return;
    updateDetails(*logrecords_.at(static_cast<size_t>(row)));
    if (view) view->setCommentEnabled(true);
  }
}

void ScanController::updateDetails(const NetworkRecord& r) {
  if (!view) return;
  // A record read from a file may lack a key or hold a number: show it as text.
  auto text = [&](KeyId k) -> std::string {
    const Value* v = r.get(k);
    if (!v) return "";
    if (v->isString()) return std::string(v->asString());
    if (v->isInteger()) return std::to_string(v->asInteger());
    return "";
  };
  if (!prefs || !prefs->GPSIsEnabled()) {
    view->setDetailText(DetailField::GPSText, "GPS Disabled");
  } else {
    view->setDetailText(DetailField::GPSText, "GPS Enabled");
    view->setDetailText(DetailField::Lat, text(key::latitude));
    view->setDetailText(DetailField::Lon, text(key::longitude));
  }
  view->setDetailText(DetailField::Name, text(key::ssid));
  view->setDetailText(DetailField::MAC, text(key::mac));
  view->setDetailText(DetailField::Vendor, text(key::vendor));
  view->setDetailText(DetailField::Type, text(key::network));
  view->setDetailText(DetailField::Comments, text(key::comments));
}

void ScanController::commentChanged() {
  if (!view) return;
  int row = view->selectedLogRow();
  if (row < 0 || static_cast<size_t>(row) >= logrecords_.size()) return;
  logrecords_.setValue(static_cast<size_t>(row), key::comments, Value::string(view->commentText()));
  view->logValueChanged(row, key::comments);
}

}  // namespace tw
