#pragma once
// The scan cycle: start-up, the timer and the source, each cycle's records
// named by the vendor table and merged into the log (other scanners' cycles
// in slices), the scan list, and the quit. The log's files are LogFiles',
// its edits LogEdits', the vendors VendorTable's; what the cycle hears goes
// into the stream, for the window and the rest.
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
#include "core/Observations.h"
#include "core/Records.h"
#include "scan/LogCommands.h"
#include "core/Services.h"
#include "core/WirelessSource.h"
#include "scan/LogEdits.h"
#include "scan/LogFiles.h"
#include "scan/ScanView.h"
#include "scan/VendorTable.h"

namespace tw {

class LogPanels;

class ScanController : public QObject {
  Q_OBJECT
 public:
  // What the scan cycle works with, made before it.
  struct Parts {
    ObservationStream* stream = nullptr;  // its events go here; its own when none (a test's)
    WirelessSource* source = nullptr;     // the card or what stands for it; none: no card
    PrefsService* prefs = nullptr;
    GpsService* gps = nullptr;            // none: every record at the zero position
    double scanInterval = 4.0;            // seconds
    // The first cycle as soon as the event loop runs, at start-up and on each
    // resume, then one each interval; false: the first one interval later too
    // (a run of no cycles, which must never scan).
    bool firstCycleAtOnce = true;
    // Time a merge slice of a file may take on the GUI thread before it lets
    // events in, telling the tables of its new rows included; less when what
    // followed the last such slice (a repaint) took much. Zero: slices of a
    // few dozen records each, however fast the machine (tests count on it).
    std::chrono::microseconds sliceBudget{6000};
  };
  explicit ScanController(Parts parts, QObject* parent = nullptr);
  ScanController() : ScanController(Parts{}) {}
  ~ScanController() override;

  // The window, made after the controller it shows: where status texts and
  // alerts go, the Save and Open panels and the toolbar's set-up step (run
  // at start-up). Detached (all null) before the window goes.
  struct Window {
    ScanView* view = nullptr;
    LogPanels* panels = nullptr;
    std::function<void()> toolbarSetup;
  };
  void attachWindow(Window w);
  const Window& window() const { return window_; }
  ScanView* view() const { return window_.view; }
  PrefsService* prefs() const { return parts_.prefs; }
  double scanInterval() const { return parts_.scanInterval; }
  // Taken at the next start of the timer (start-up or a resume).
  void setScanInterval(double seconds) { parts_.scanInterval = seconds; }
  void setSliceBudget(std::chrono::microseconds budget) { parts_.sliceBudget = budget; }

  // What is heard and what it does to the log: a batch per cycle, per
  // merge slice and per edit.
  ObservationStream& stream() { return stream_; }

  // The vendor table the cycle names each network's maker from; its
  // settings are made before startUp, which reads it (the program starts
  // that read ahead, building its window meanwhile).
  VendorTable& vendors() { return vendors_; }
  const VendorTable& vendors() const { return vendors_; }
  // The log's files: restore, open, save, export, checkpoint and the quit's writes.
  LogFiles& files() { return files_; }
  const LogFiles& files() const { return files_; }
  // The user's edits of the log.
  LogEdits& edits() { return edits_; }

  // Start-up; false when there is no card (alerted): the program is to end.
  bool startUp();
  void doScan();
  void pauseScan();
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

  const std::vector<RecordPtr>& records() const { return records_; }
  const NetworkLog& logrecords() const { return logrecords_; }
  NetworkLog& logrecords() { return logrecords_; }
  bool paused() const { return paused_; }
  bool scanning() const { return scanTimer_ != nullptr; }
  int cycles() const { return cycles_; }

 private:
  Parts parts_;
  Window window_;
  std::unique_ptr<ObservationStream> ownStream_;
  ObservationStream& stream_;
  std::vector<RecordPtr> records_;
  NetworkLog logrecords_;
  std::unique_ptr<QTimer> scanTimer_;
  VendorTable vendors_;
  // The last vendor and position texts as values: consecutive records share them.
  mutable std::string lastVendor_, lastLat_, lastLon_;
  mutable Value lastVendorValue_, lastLatValue_, lastLonValue_;
  const Value& shared(KeyId k, const std::string& text, std::string& last, Value& value) const;
  bool paused_ = false;
  bool error_ = false;  // attach failed or no vendor table
  int cycles_ = 0;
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

  LogFiles files_;  // after the log and the links it reads, and gone before them
  LogEdits edits_;
};

}  // namespace tw
