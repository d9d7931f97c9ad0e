#pragma once
// The main controller: start-up, the scan cycle, the scan list and the log,
// what the tables show and the comment the drawer edits.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/Records.h"
#include "scan/LogCommands.h"
#include "core/Services.h"
#include "core/WirelessSource.h"
#include "scan/ScanView.h"
#include "scan/VendorTable.h"

namespace tw {

class FileJobs;
class LogPanels;
class QueuedCalls;

class ScanController : public QObject {
  Q_OBJECT
 public:
  explicit ScanController(QObject* parent = nullptr);
  ~ScanController() override;

  // Connections, made before startUp (any may stay null but source).
  ScanView* view = nullptr;
  PrefsService* prefs = nullptr;
  GpsService* gpsControl = nullptr;
  std::function<void()> toolControlSetup;  // the toolbar's setup step
  SoundPlayer* sound = nullptr;
  LogPanels* panels = nullptr;             // the Save and Open panels
  WirelessSource* source = nullptr;
  double scanInterval = 4.0;     // seconds
  int checkpointSeconds = 60;    // while saveLog is on; 0 turns it off
  // Time a merge slice of a file may take on the GUI thread before it lets
  // events in, telling the tables of its new rows included; less when what
  // followed the last such slice (a repaint) took much.
  std::chrono::microseconds sliceBudget{6000};
  // False: what a file brings waits for the merge at once of the quit or a
  // save (a run without a window or scans, that only opens and saves).
  bool mergeInSlices = true;
  // Called for every record that enters the log (a new network, or a loaded one).
  std::function<void(const NetworkRecord&)> onLogEntry;
  // Called after each scan cycle and each slice of a file merge: the entries
  // told through onLogEntry since the last call are a batch.
  std::function<void()> onLogBatch;
  // Called after each scan cycle with the number of cycles so far.
  std::function<void(int)> onCycle;
  // A file being opened (or restored) could not be read: its path and why.
  std::function<void(const std::string&, const std::string&)> onLoadFailed;
  // Called instead of exit(1) when no card is present (tests).
  std::function<void()> onNoCard;

  static std::string applicationSupportPath();

  // The vendor table the cycle names each network's maker from; its
  // settings are made before startUp, which reads it (the program starts
  // that read ahead, building its window meanwhile).
  VendorTable& vendors() { return vendors_; }
  const VendorTable& vendors() const { return vendors_; }
  // A file to be opened, read on a thread from now on: the program starts it
  // before Qt and its window, which are built meanwhile. Kept by the
  // controller until openXmlLog of the same path takes what it read.
  struct LogReadAhead;
  static std::shared_ptr<LogReadAhead> readLogAhead(const std::string& path);
  void keepReadAhead(std::shared_ptr<LogReadAhead> ahead);
  // Start-up; false when the program is to end (no card).
  bool startUp();
  void doScan();
  void pauseScan();
  void clearLog();
  // Takes the entry at that row out of the log.
  void removeLogRow(int row);
  // Networks entered or comments changed since the log was last written to a
  // property-list file (or cleared); a restored or opened file counts as written.
  bool hasUnsavedChanges() const { return changes_ != savedChanges_; }
  bool logHasComments() const;
  // Save asked for when the program is about to quit: the panel, then the
  // file written now. True once it is written; a failure has been alerted.
  bool saveLogNow();
  // Merges what is still being opened, then writes lastlog.plist (when
  // saveLog is on) and the files alsoSaveTo gives once that merge is done,
  // side by side. False when any of them could not be written (each told on
  // stderr with its file and the system's reason).
  bool aboutToQuit(const std::function<std::vector<std::string>()>& alsoSaveTo = {});
  // The program's last step, once every file is written: the log's entries
  // are left to the end of the process rather than freed one by one (a
  // million of them take half a second). The log is then empty.
  void abandonLogAtExit();

  void vendorCheckAndAdd(const BssEntry& entry);
  void mergeBlocks(std::vector<RecordBlock> blocks);
  // Records of blocks taken and not merged yet: a collector that keeps up has few.
  size_t pendingBlocks() const { return pendingBlocks_.size(); }
  RecordPtr makeRecord(const BssEntry& entry, std::string_view vendor) const;
  void addRecord(const RecordPtr& r);

  // Log files. Opening reads the file on a worker and merges it here in
  // slices between events; the scan cycle goes on meanwhile. A network a
  // scan hears before the merge reaches it ends as one entry: the file's,
  // standing where the scan's was, with the scan's `date` and the higher
  // `maxsig` (see Load).
  void openXmlLog(const std::string& path);
  bool loading() const { return !loads_.empty(); }
  // Completes every open now: waits for the reading, merges the rest.
  void finishLoads();
  // These write at once, after what is being opened and any earlier save;
  // for the quit and the command line. A file that cannot be written is told
  // on stderr with the system's reason (no window is left to alert in).
  bool saveXmlLog(const std::string& path);
  // The log written to each path at once, one thread per file, while this
  // thread runs meanwhile; each one's result.
  std::vector<bool> saveXmlLogs(const std::vector<std::string>& paths, const std::function<void()>& meanwhile = {});
  bool saveWiScanLog(const std::string& path);
  // The Save command's writes: a snapshot now, written on the worker. A
  // failure is alerted. Asked while a file is still being opened, they wait
  // for it, so the file holds what was opened.
  using Format = LogFormat;
  bool exportLog(Format format, const std::string& path);  // at once, like the two above
  void saveInBackground(Format format, const std::string& path);
  int writesInFlight() const { return writesInFlight_; }
  // What the checkpoint timer runs while saveLog is on: lastlog.plist from a
  // snapshot, unless the last one is still writing or a file is half merged.
  void checkpoint();
  void saveLogAction();
  void openLogAction();

  // An edit of the log's table: the value at that row, as typed.
  void editLogValue(size_t row, KeyId k, Value v);
  // The drawer's comment field changed: the selected log row takes it.
  void commentChanged();

  const std::vector<RecordPtr>& records() const { return records_; }
  const NetworkLog& logrecords() const { return logrecords_; }
  NetworkLog& logrecords() { return logrecords_; }
  bool paused() const { return paused_; }
  bool scanning() const { return scanTimer_ != nullptr; }
  int cycles() const { return cycles_; }

 private:
  struct Load;
  void startLoad(const std::string& path, bool restore);
  bool takeRead(Load& load, bool wait);
  void loadsAdvance();
  void scheduleSlice();
  void mergeSlice();
  bool mergeSome(Load& load, std::chrono::steady_clock::time_point until);
  bool takeWhole(Load& load);
  void tellEntered(const RecordPtr& r);
  void loadDone();
  void tellAppended();
  void cancelLoads();
  void showLoadProgress();
  void noteHeard(const NetworkRecord& r, double now);
  enum class Write { Command, Checkpoint };
  void writeSnapshot(Format format, const std::string& path, Write kind);
  void writeDone(Format format, const std::string& path, Write kind, bool ok, const std::string& why);
  void setLogValue(size_t row, KeyId k, Value v);
  void keepScanListShared(const NetworkRecord* before, size_t row);
  // A lastlog.plist that cannot be read is moved aside before anything
  // could save over it, and the user is told where.
  void lastLogUnreadable(const std::string& why);
  void lastLogPartlyRead(const std::string& report);
  bool mayWriteLastLog() const;

  std::vector<RecordPtr> records_;
  NetworkLog logrecords_;
  std::string lastLogPath_;
  std::unique_ptr<QTimer> scanTimer_;
  QTimer checkpointTimer_;
  QTimer sliceTimer_;  // the next merge slice
  VendorTable vendors_;
  std::vector<std::shared_ptr<LogReadAhead>> readsAhead_;
  // The last vendor and position texts as values: consecutive records share them.
  mutable std::string lastVendor_, lastLat_, lastLon_;
  mutable Value lastVendorValue_, lastLatValue_, lastLonValue_;
  const Value& shared(const std::string& text, std::string& last, Value& value) const;
  bool paused_ = false;
  bool error_ = false;  // attach failed or no vendor table
  bool keepLastLog_ = false;  // lastlog.plist could not be read nor moved aside: never written over
  int cycles_ = 0;
  uint64_t changes_ = 0, savedChanges_ = 0;
  bool replayShown_ = false;

  struct PendingBlock {
    RecordBlock block;
    bool shown;   // the latest of its sensor's: its records stay in the scan list
    size_t next;  // records merged so far
  };
  std::deque<PendingBlock> pendingBlocks_;
  std::vector<RecordPtr> nextRecords_;  // the scan list the blocks being merged make
  std::deque<std::vector<RecordPtr>> retired_;  // scan lists being freed
  bool retireQueued_ = false;
  void retireScanList(std::vector<RecordPtr> old);
  void retireSlice();
  bool blockSliceQueued_ = false;
  void mergeBlockSlice();

  std::deque<std::unique_ptr<Load>> loads_;  // in the order asked; the front one merges
  bool sliceQueued_ = false;
  // When the previous slice of a run ended (zero when none is under way),
  // whether it told the tables of new rows, and what ran after the last
  // slice that did and the last that did not, until the next slice.
  std::chrono::steady_clock::time_point sliceEnded_;
  bool sliceTold_ = false;
  std::chrono::microseconds afterTell_{0}, afterMerge_{0};
  // What may run after a slice before the next slice gives way, and the
  // least a slice then merges (so that a load still ends).
  static constexpr std::chrono::microseconds kOthersBudget{3000};
  static constexpr std::chrono::microseconds kShortestSlice{1000};
  // Entries a merge appended that the view has not been told of yet (the
  // last ones of the log); told before anything else, and by the first
  // slice after this long: at a million rows a second, some 30k rows, 1 ms.
  static constexpr std::chrono::milliseconds kTellEvery{30};
  size_t untold_ = 0;
  std::vector<RecordPtr>* tellLater_ = nullptr;  // set: the merge's new entries go here, not to onLogEntry
  std::chrono::steady_clock::time_point toldAt_;
  bool progressShown_ = false;
  std::vector<std::function<void()>> afterLoads_;  // saves asked for while loading
  int writesInFlight_ = 0;
  bool checkpointInFlight_ = false;
  bool checkpointFailed_ = false;  // alerted once until one succeeds again
  std::unique_ptr<FileJobs> files_;
  QueuedCalls* calls_;  // results of the worker, run on this thread
};

}  // namespace tw
