#pragma once
// The log's files: the restore of lastlog.plist at start-up (and its
// moved-aside rules), the files opened and merged in slices, the saves and
// exports, the checkpoint, the count of unsaved changes and the quit's writes.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/Observations.h"
#include "core/Services.h"
#include "scan/LogCommands.h"
#include "scan/ScanView.h"

namespace tw {

class FileJobs;
class QueuedCalls;

class LogFiles : public QObject {
 public:
  // What it shares with the scan cycle, read at each use: the log both
  // merge into, the stream both tell, the view and panels (set once the
  // window is made), the preferences and the GUI thread's slice budget.
  struct Links {
    NetworkLog& log;
    ObservationStream& stream;
    ScanView* const& view;
    PrefsService* const& prefs;
    LogPanels* const& panels;
    const std::chrono::microseconds& sliceBudget;
  };
  explicit LogFiles(Links links);
  ~LogFiles() override;

  int checkpointSeconds = 60;  // while saveLog is on; 0 turns it off
  // False: what a file brings waits for the merge at once of the quit or a
  // save (a run without a window or scans, that only opens and saves).
  bool mergeInSlices = true;
  // A file being opened (or restored) could not be read: its path and why.
  std::function<void(const std::string&, const std::string&)> onLoadFailed;

  static std::string applicationSupportPath();

  // A file to be opened, read on a thread from now on: the program starts it
  // before Qt and its window, which are built meanwhile. Kept until
  // openXmlLog of the same path takes what it read.
  struct LogReadAhead;
  static std::shared_ptr<LogReadAhead> readLogAhead(const std::string& path);
  void keepReadAhead(std::shared_ptr<LogReadAhead> ahead);
  void dropReadsAhead() { readsAhead_.clear(); }

  // Start-up: the log emptied, lastlog.plist's unfinished copies removed and
  // the file restored when saveLog is on.
  void restore();
  void startCheckpoints();

  // Opening reads the file on a worker and merges it here in slices between
  // events; the scan cycle goes on meanwhile. A network a scan hears before
  // the merge reaches it ends as one entry: the file's, standing where the
  // scan's was, with the scan's `date` and the higher `maxsig` (see Load).
  void openXmlLog(const std::string& path);
  bool loading() const { return !loads_.empty(); }
  // Completes every open now: waits for the reading, merges the rest.
  void finishLoads();
  // A network the scan heard, remembered for the files being merged.
  void noteHeard(const NetworkRecord& r, double now);

  // How a write is made. Now: after what is being opened and any earlier
  // save, a failure told on stderr (the quit and the command line: no window
  // is left to alert in). NowAlerted: the same, a failure alerted. Background:
  // a snapshot now, written on the worker, a failure alerted; asked while a
  // file is still being opened, it waits for it, so the file holds what was opened.
  enum class When { Now, NowAlerted, Background };
  // The one way the log is written: in a format, to a path. True when
  // written (Background: when asked).
  bool write(LogFormat format, const std::string& path, When when);
  int writesInFlight() const { return writesInFlight_; }
  // What the checkpoint timer runs while saveLog is on: lastlog.plist from a
  // snapshot, unless the log did not change since (as noteBatch heard), the
  // last one is still writing or a file is half merged.
  void checkpoint();
  void saveLogAction();
  void openLogAction();
  // Save asked for when the program is about to quit: the panel, then the
  // file written now. True once it is written; a failure has been alerted.
  bool saveLogNow();

  // Merges what is still being opened, then (after lastMerge, when given)
  // writes lastlog.plist (when saveLog is on) and the files alsoSaveTo gives,
  // side by side. False when any of them could not be written (each told on
  // stderr with its file and the system's reason).
  bool aboutToQuit(const std::function<std::vector<std::string>()>& alsoSaveTo,
                   const std::function<void()>& lastMerge);

  // Networks entered or comments changed since the log was last written to a
  // property-list file (or cleared); a restored or opened file counts as written.
  bool hasUnsavedChanges() const { return changes_ != savedChanges_; }
  bool logHasComments() const;
  // What a batch did to the log, counted: networks a scan entered and the
  // user's edits are unsaved; a file's entries are not.
  void noteBatch(const ObservationBatch& b);
  // Before the log is edited: saves that wait for a file are made first and
  // the rows a merge appended are told.
  void settle();
  // The log is about to be cleared: what is being opened is dropped, and
  // nothing is unsaved afterwards.
  void clearing();
  // The rows a merge appended and the stream was not told of yet, told
  // with the batch under way; Now: in a batch of their own, before an edit.
  void tellAppended();
  void tellAppendedNow();

 private:
  struct Load;
  void startLoad(const std::string& path, bool restore);
  bool takeRead(Load& load, bool wait);
  void loadsAdvance();
  void scheduleSlice();
  void mergeSlice();
  bool mergeSome(Load& load, std::chrono::steady_clock::time_point until);
  bool takeWhole(Load& load);
  void loadDone();
  void cancelLoads();
  void showLoadProgress();
  std::vector<bool> saveXmlLogs(const std::vector<std::string>& paths, const std::function<void()>& meanwhile);
  enum class Write { Command, Checkpoint };
  void writeSnapshot(LogFormat format, const std::string& path, Write kind);
  void writeDone(LogFormat format, const std::string& path, Write kind, bool ok, const std::string& why);
  // A lastlog.plist that cannot be read is moved aside before anything
  // could save over it, and the user is told where.
  void lastLogUnreadable(const std::string& why);
  void lastLogPartlyRead(const std::string& report);
  struct AsideWords {
    const char* keptAs;    // ...the place it was kept...
    const char* keptEnd;
    const char* notMoved;  // ...why it could not be moved...
  };
  void moveLastLogAside(const char* title, std::string message, const AsideWords& words);
  bool mayWriteLastLog() const;
  // What Save and Open do with the files chosen; `written` learns whether a save was made.
  LogFileActions actions(When when, bool* written);
  ScanView* view() const { return links_.view; }

  Links links_;
  NetworkLog& logrecords_;
  std::string lastLogPath_;
  QTimer checkpointTimer_;
  QTimer sliceTimer_;  // the next merge slice
  std::vector<std::shared_ptr<LogReadAhead>> readsAhead_;
  bool keepLastLog_ = false;  // lastlog.plist could not be read nor moved aside: never written over
  uint64_t changes_ = 0, savedChanges_ = 0;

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
  std::chrono::steady_clock::time_point toldAt_;
  bool progressShown_ = false;
  std::vector<std::function<void()>> afterLoads_;  // saves asked for while loading
  int writesInFlight_ = 0;
  bool checkpointInFlight_ = false;
  bool checkpointFailed_ = false;  // alerted once until one succeeds again
  bool changedSinceCheckpoint_ = true;  // the first checkpoint is written whatever happened
  std::unique_ptr<FileJobs> files_;
  QueuedCalls* calls_;  // results of the worker, run on this thread
};

}  // namespace tw
