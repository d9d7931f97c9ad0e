#include "scan/LogFiles.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "core/AtomicFile.h"
#include "core/Cpus.h"
#include "core/Log.h"
#include "core/PrivateFiles.h"
#include "core/Records.h"
#include "platform/files/ImportFile.h"
#include "platform/files/LogFile.h"
#include "platform/UserFolders.h"
#include "platform/files/MoveAside.h"
#include "platform/qt/QueuedCalls.h"
#include "scan/FileJobs.h"

namespace tw {
namespace {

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

struct LogFiles::LogReadAhead {
  std::string path;
  std::shared_ptr<std::string> why = std::make_shared<std::string>();
  std::shared_ptr<std::string> report = std::make_shared<std::string>();
  std::future<Records> reading;  // waited for when dropped unopened
};

// A file being opened: read on the worker, then merged here in file order.
//
// A network the scans hear while the file is still being read or merged is
// put in `heard`. When the merge reaches that network's record, the record
// takes the scans' last `date` and is raised to their highest `maxsig`, as
// the scans would have changed it had the file been merged first; the rest
// comes from the file, as in every merge of a file. It then replaces the
// entry (the scan's own, or an older one) where that stands. The scan, not
// knowing yet, announced it as new.
struct LogFiles::Load {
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
    Hearing strongest;  // the highest maxsig, and where it rose with a fix
    std::vector<std::pair<KeyId, Value>> wireless;  // the latest known of each
  };
  // By mac; looked up by a view, without a string made per record merged.
  struct MacHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Heard, MacHash, std::equal_to<>> heard;
};

LogFiles::LogFiles(Links links)
    : links_(links),
      logrecords_(links.log),
      files_(std::make_unique<FileJobs>(FileJobs::Priority::Background)),
      calls_(new QueuedCalls(this)) {
  connect(&checkpointTimer_, &QTimer::timeout, this, &LogFiles::checkpoint);
  sliceTimer_.setSingleShot(true);
  sliceTimer_.setInterval(0);
  connect(&sliceTimer_, &QTimer::timeout, this, &LogFiles::mergeSlice);
}

LogFiles::~LogFiles() {
  for (auto& l : loads_) *l->cancelled = true;
  files_.reset();  // finishes the saves asked for; nothing posts to calls_ after this
}

void LogFiles::restore() {
  cancelLoads();
  logrecords_.clear();
  untold_ = 0;
  lastLogPath_ = applicationSupportPath() + "/lastlog.plist";
  if (int n = removeStaleTemporaries(lastLogPath_)) logf("Removed %d unfinished copies of %s", n, lastLogPath_.c_str());
  makeOwnerOnly(lastLogPath_);  // made 0644 by versions before
  if (exists(lastLogPath_) && links_.prefs && links_.prefs->saveLogChecked()) startLoad(lastLogPath_, true);
}

void LogFiles::startCheckpoints() {
  if (checkpointSeconds > 0) checkpointTimer_.start(checkpointSeconds * 1000);
}

void LogFiles::settle() {
  // A save asked for while loading holds what was opened; it is made first.
  if (!afterLoads_.empty()) finishLoads();
  tellAppendedNow();
}

void LogFiles::clearing() {
  if (!afterLoads_.empty()) finishLoads();
  cancelLoads();
  tellAppendedNow();
  changes_ = savedChanges_ = 0;
}

bool LogFiles::aboutToQuit(const std::function<std::vector<std::string>()>& alsoSaveTo,
                           const std::function<void()>& lastMerge) {
  checkpointTimer_.stop();
  // Never a lastlog without what is still being opened: the rest is merged
  // now. The entries it adds are told while the files are written.
  ObservationStream& stream = links_.stream;
  const bool held = stream.holding();
  stream.hold();
  finishLoads();
  auto tellAdded = [&] {
    if (!held) stream.release();
  };
  if (lastMerge) {
    tellAdded();  // before the networks these bring
    lastMerge();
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

std::shared_ptr<LogFiles::LogReadAhead> LogFiles::readLogAhead(const std::string& path) {
  auto ahead = std::make_shared<LogReadAhead>();
  ahead->path = path;
  ahead->reading = std::async(std::launch::async, [path, why = ahead->why, report = ahead->report] {
    return readLogFile(path, false, why.get(), report.get());
  });
  return ahead;
}

void LogFiles::keepReadAhead(std::shared_ptr<LogReadAhead> ahead) {
  if (ahead) readsAhead_.push_back(std::move(ahead));
}

std::string LogFiles::applicationSupportPath() {
  static const std::string path = [] {
    // With any missing parent: a fresh account may have no ~/.local/share yet.
    std::string p = userDataFolder();
    makePrivateFolder(p);
    return p;
  }();
  return path;
}

// Heard while a file is being opened: remembered for its merge (see Load).
void LogFiles::noteHeard(const NetworkRecord& r, double now) {
  const Value* mac = r.get(key::mac);
  if (!mac || !mac->isString()) return;  // matches nothing
  const Hearing heard = Hearing::of(r, now);
  for (auto& l : loads_) {
    Load::Heard& h = l->heard[std::string(mac->asString())];
    h.date = now;
    h.strongest.add(heard);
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

bool LogFiles::logHasComments() const {
  for (size_t i = 0; i < logrecords_.size(); ++i) {
    std::string_view c = logrecords_.at(i)->text(key::comments);
    if (!c.empty() && c != "(null)") return true;
  }
  return false;
}


// One snapshot, each file written on a thread of its own: a quit that saves
// the lastlog and a --save file waits for the longer write, not for both.
std::vector<bool> LogFiles::saveXmlLogs(const std::vector<std::string>& paths,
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
    auto save = [&snap, &p = paths[i], &w = why[i]] {  // never throws
      return logFormat(LogFormat::Plist).write(snap, p, 0, &w);
    };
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
    if (!ok[i]) tellWriteFailed(LogFormat::Plist, paths[i], why[i]);
  }
  if (std::find(ok.begin(), ok.end(), true) != ok.end()) savedChanges_ = at;
  return ok;
}

// A lastlog.plist that cannot be read (too large, damaged, not a log) is
// moved aside before anything could save over it, and the user is told where.
void LogFiles::lastLogUnreadable(const std::string& why) {
  moveLastLogAside(kNotRestoredTitle, "The log saved at " + lastLogPath_ + " could not be read: " + why + ".",
                   {" It was kept as ", ", and this run starts a new log.", " It could not be moved aside either ("});
}

// A lastlog.plist with broken entries (an older version's values no network
// can have) is kept whole aside before the next save leaves them out.
void LogFiles::lastLogPartlyRead(const std::string& report) {
  moveLastLogAside(kPartlyRestoredTitle, "Not everything in the log saved at " + lastLogPath_ + " was taken. " + report,
                   {"\nThe whole file was kept as ", ".", "\nIt could not be moved aside ("});
}

// When it cannot be moved, it is never written this run.
void LogFiles::moveLastLogAside(const char* title, std::string message, const AsideWords& words) {
  if (!exists(lastLogPath_)) return;
  std::string failed;
  if (auto aside = moveAside(lastLogPath_, &failed)) {
    logf("%s moved aside to %s", lastLogPath_.c_str(), aside->c_str());
    message += words.keptAs + *aside + words.keptEnd;
  } else {
    keepLastLog_ = true;
    logf("%s could not be moved aside (%s): it is not written this run", lastLogPath_.c_str(), failed.c_str());
    message += words.notMoved + failed + "), so it is left as it is and this run's log is not saved there.";
  }
  if (view()) view()->showAlert(title, message);
}

bool LogFiles::mayWriteLastLog() const {
  return links_.prefs && links_.prefs->saveLogChecked() && !keepLastLog_ && !lastLogPath_.empty();
}





void LogFiles::writeSnapshot(LogFormat format, const std::string& path, Write kind) {
  if (!loads_.empty()) {
    afterLoads_.push_back([this, format, path, kind] { writeSnapshot(format, path, kind); });
    return;
  }
  ++writesInFlight_;
  if (kind == Write::Checkpoint) checkpointInFlight_ = true;
  files_->post([this, snap = logrecords_.snapshot(), format, path, kind, now = currentTime(), calls = calls_,
                 at = changes_] {
    std::string why;
    const bool ok = logFormat(format).write(snap, path, now, &why);
    calls->post([this, format, path, kind, ok, why, at] {
      if (ok && format == LogFormat::Plist && kind == Write::Command) savedChanges_ = at;
      writeDone(format, path, kind, ok, why);
    });
  });
}

void LogFiles::writeDone(LogFormat format, const std::string& path, Write kind, bool ok, const std::string& why) {
  --writesInFlight_;
  if (kind == Write::Checkpoint) checkpointInFlight_ = false;
  // The writer has logged the failure; the user hears of it too. A checkpoint
  // that keeps failing (a full disk) is alerted once, not every minute.
  if (ok) {
    if (kind == Write::Checkpoint) checkpointFailed_ = false;
    if (kind == Write::Command && links_.panels) links_.panels->fileUsed(path);
    return;
  }
  if (kind == Write::Checkpoint) changedSinceCheckpoint_ = true;  // tried again in a minute
  if (kind == Write::Checkpoint && std::exchange(checkpointFailed_, true)) return;
  if (view())
    view()->showAlert(writeFailedTitle(format), writeFailedText(path, why) +
                                                  (kind == Write::Checkpoint ? " It is saved again in a minute and at quit." : ""));
}



void LogFiles::openXmlLog(const std::string& path) { startLoad(path, false); }

void LogFiles::startLoad(const std::string& path, bool restore) {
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
bool LogFiles::takeRead(Load& l, bool wait) {
  if (l.read) return true;
  if (!wait && l.reading.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  l.records = l.reading.get();
  l.read = true;
  if (!l.records) {
    // readAnyLog has logged why; the log stays as it was.
    if (l.restore) lastLogUnreadable(*l.why);
    else if (view()) view()->showAlert(kOpenFailedTitle, "Nothing was taken from " + l.path + ": " + *l.why + ".");
    if (onLoadFailed) onLoadFailed(l.path, *l.why);
  } else if (l.restore && !l.report->empty()) {
    lastLogPartlyRead(*l.report);
  } else if (!l.restore && !l.report->empty() && view()) {
    view()->showAlert(kOpenPartlyTitle, "Not everything in the file was taken. " + *l.report);
  }
  if (l.records && !l.restore && links_.panels) links_.panels->fileUsed(l.path);
  return true;
}

// Takes what the worker has read and starts merging it.
void LogFiles::loadsAdvance() {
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
void LogFiles::scheduleSlice() {
  if (std::exchange(sliceQueued_, true)) return;
  sliceTimer_.start();
}

void LogFiles::mergeSlice() {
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
      std::clamp(links_.sliceBudget + kOthersBudget - after, std::min(links_.sliceBudget, kShortestSlice), links_.sliceBudget);
  if (sliceTold_) tellAppended();
  const auto until = start + budget;
  const bool done = mergeSome(*loads_.front(), until);
  if (done) loadDone();
  // The slice's batch, before the next slice is due: what its consumers do
  // belongs to this slice.
  links_.stream.deliver(ObservationBatch::Origin::File, true);
  if (done) {
    loadsAdvance();
  } else {
    showLoadProgress();
    scheduleSlice();
  }
  sliceEnded_ = sliceQueued_ ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
}

// Merges the front load's records until the time is up; true when all are in.
bool LogFiles::mergeSome(Load& l, std::chrono::steady_clock::time_point until) {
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
        raiseLevel(*r, it->second.strongest);
        for (const auto& [k, v] : it->second.wireless) r->set(k, v);
      }
    }
    const size_t row = mergeLoaded(logrecords_, std::move(r));
    if (row != NetworkLog::npos) {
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
    links_.stream.changed(firstChanged, std::nullopt, lastChanged - firstChanged + 1);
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
bool LogFiles::takeWhole(Load& l) {
  std::vector<RecordPtr>& recs = *l.records;
  if (l.next != 0 || !l.heard.empty() || !logrecords_.appendAllToEmpty(recs, usableCpus())) return false;
  l.next = recs.size();
  untold_ += logrecords_.size();
  tellAppended();
  return true;
}

void LogFiles::tellAppended() {
  toldAt_ = std::chrono::steady_clock::now();
  if (untold_ == 0) return;
  const size_t n = std::exchange(untold_, 0);
  links_.stream.change({LogChange::Kind::Entered, logrecords_.size() - n, n, {}, nullptr, {}});
}

void LogFiles::tellAppendedNow() {
  tellAppended();
  links_.stream.deliver(ObservationBatch::Origin::File);
}

void LogFiles::noteBatch(const ObservationBatch& b) {
  if (!b.changes.empty()) changedSinceCheckpoint_ = true;
  const bool scanned = b.origin == ObservationBatch::Origin::Scan || b.origin == ObservationBatch::Origin::Fleet;
  for (const LogChange& c : b.changes) {
    switch (c.kind) {
      case LogChange::Kind::Entered:  // a scan's, or an undone removal
        if (scanned || b.origin == ObservationBatch::Origin::Edit) ++changes_;
        break;
      case LogChange::Kind::Changed:
      case LogChange::Kind::Removed:
        if (b.origin == ObservationBatch::Origin::Edit) ++changes_;
        break;
      case LogChange::Kind::Cleared:
      case LogChange::Kind::Loaded:
        break;
    }
  }
}

void LogFiles::loadDone() {
  const Load& l = *loads_.front();
  if (l.records) links_.stream.change({LogChange::Kind::Loaded, 0, 0, {}, nullptr, l.path});
  loads_.pop_front();
  if (!loads_.empty()) return;
  // The saves that waited for the file now hold it.
  auto waiting = std::move(afterLoads_);
  afterLoads_.clear();
  for (auto& f : waiting) f();
}

void LogFiles::finishLoads() {
  while (!loads_.empty()) {
    Load& l = *loads_.front();
    takeRead(l, true);
    showLoadProgress();
    if (l.records && !takeWhole(l)) mergeSome(l, std::chrono::steady_clock::time_point::max());
    loadDone();
  }
  showLoadProgress();
  links_.stream.deliver(ObservationBatch::Origin::File);
}

void LogFiles::cancelLoads() {
  for (auto& l : loads_) *l->cancelled = true;  // the worker skips what it has not begun
  loads_.clear();
  showLoadProgress();
}

void LogFiles::showLoadProgress() {
  if (!view()) return;
  if (loads_.empty()) {
    if (std::exchange(progressShown_, false)) view()->endFileProgress();
    return;
  }
  progressShown_ = true;
  const Load& l = *loads_.front();
  std::string text = l.restore ? "Restoring " : "Opening ";
  if (l.read && l.records) {
    const size_t n = l.records->size();
    text += grouped(n) + (n == 1 ? " network…" : " networks…");
    view()->setFileProgress(text, l.next, n);
  } else {
    view()->setFileProgress(text + "networks…", 0, 0);
  }
}

void LogFiles::checkpoint() {
  if (!mayWriteLastLog()) return;
  // The last one still writing, or a file half merged: the next minute will do.
  if (checkpointInFlight_ || !loads_.empty()) return;
  if (!std::exchange(changedSinceCheckpoint_, false)) return;  // the file holds this log already
  writeSnapshot(LogFormat::Plist, lastLogPath_, Write::Checkpoint);
}

bool LogFiles::write(LogFormat format, const std::string& path, When when) {
  if (when == When::Background) {
    writeSnapshot(format, path, Write::Command);
    return true;
  }
  finishLoads();
  files_->drain();  // an earlier save of the same file must not land after this one
  std::string why;
  const uint64_t at = changes_;
  const bool ok = logFormat(format).write(logrecords_.snapshot(), path, currentTime(), &why);
  if (ok && format == LogFormat::Plist) savedChanges_ = at;
  if (ok) return true;
  if (when == When::Now) tellWriteFailed(format, path, why);
  else if (view()) view()->showAlert(writeFailedTitle(format), writeFailedText(path, why));
  return false;
}

// The Save and Open commands, over the window's panels.
LogFileActions LogFiles::actions(When when, bool* written) {
  auto save = [this, when, written](LogFormat f, const std::string& p) {
    const bool ok = write(f, p, when);
    if (ok && when != When::Background && links_.panels) links_.panels->fileUsed(p);  // Background: once written
    if (written) *written = ok;
  };
  return {[save](const std::string& p) { save(LogFormat::Plist, p); },
          [save](const std::string& p) { save(LogFormat::WiScan, p); },
          [this](const std::string& p) { openXmlLog(p); }};
}

bool LogFiles::saveLogNow() {
  if (!links_.panels) return false;
  bool written = false;
  LogCommands(*links_.panels, actions(When::NowAlerted, &written)).saveLogAction();
  return written;
}

void LogFiles::saveLogAction() {
  if (!links_.panels) return;
  LogCommands(*links_.panels, actions(When::Background, nullptr))
      .exportingWith([this](LogFormat f, const std::string& p) { write(f, p, When::Background); })
      .saveLogAction();
}

void LogFiles::openLogAction() {
  if (!links_.panels) return;
  LogCommands(*links_.panels, actions(When::Background, nullptr))
      .exportingWith([this](LogFormat f, const std::string& p) { write(f, p, When::Background); })
      .openLogAction();
}

}  // namespace tw
