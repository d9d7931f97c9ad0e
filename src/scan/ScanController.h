#pragma once
// The scan cycle: start-up, the timer and the source, each cycle's records
// named by the vendor table and merged into the log (other scanners' cycles
// in slices), the scan list, and the edits of the log's rows. The log's
// files are LogFiles', the vendors VendorTable's; the window shows the rest.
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
#include "scan/LogFiles.h"
#include "scan/ScanView.h"
#include "scan/VendorTable.h"

namespace tw {

class LogPanels;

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
  // Time a merge slice of a file may take on the GUI thread before it lets
  // events in, telling the tables of its new rows included; less when what
  // followed the last such slice (a repaint) took much. Zero: slices of a
  // few dozen records each, however fast the machine (tests count on it).
  std::chrono::microseconds sliceBudget{6000};
  // Called for every record that enters the log (a new network, or a loaded one).
  std::function<void(const NetworkRecord&)> onLogEntry;
  // Called after each scan cycle and each slice of a file merge: the entries
  // told through onLogEntry since the last call are a batch.
  std::function<void()> onLogBatch;
  // Called after each scan cycle with the number of cycles so far.
  std::function<void(int)> onCycle;

  // The vendor table the cycle names each network's maker from; its
  // settings are made before startUp, which reads it (the program starts
  // that read ahead, building its window meanwhile).
  VendorTable& vendors() { return vendors_; }
  const VendorTable& vendors() const { return vendors_; }
  // The log's files: restore, open, save, export, checkpoint and the quit's writes.
  LogFiles& files() { return files_; }
  const LogFiles& files() const { return files_; }

  // Start-up; false when there is no card (alerted): the program is to end.
  bool startUp();
  void doScan();
  void pauseScan();
  void clearLog();
  // Takes the entry at that row out of the log.
  void removeLogRow(int row);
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
  void setLogValue(size_t row, KeyId k, Value v);
  void keepScanListShared(const NetworkRecord* before, size_t row);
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
};

}  // namespace tw
