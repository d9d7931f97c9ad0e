#pragma once
// The main controller: start-up, the scan cycle, the scan list and the log,
// the table data source and the details drawer.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/NetworkLog.h"
#include "core/Records.h"
#include "core/Services.h"
#include "core/WirelessSource.h"
#include "scan/ScanView.h"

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
  std::string vendorPath;        // Vendor.plist; empty: <resourceDir()>/Vendor.plist
  double scanInterval = 4.0;     // seconds
  int checkpointSeconds = 60;    // while saveLog is on; 0 turns it off
  // Called for every record that enters the log (a new network, or a loaded one).
  std::function<void(const NetworkRecord&)> onLogEntry;
  // Called after each scan cycle with the number of cycles so far.
  std::function<void(int)> onCycle;
  // Called instead of exit(1) when no card is present (tests).
  std::function<void()> onNoCard;

  static std::string applicationSupportPath();

  // Start-up; false when the program is to end (no card).
  bool startUp();
  void doScan();
  void pauseScan();
  void clearLog();
  void aboutToQuit();

  void vendorCheckAndAdd(const BssEntry& entry);
  std::string vendorCheck(const uint8_t* mac) const;
  RecordPtr makeRecord(const BssEntry& entry, std::string_view vendor) const;
  void addRecord(const RecordPtr& r);

  // Log files.
  void saveXmlLog(const std::string& path);
  // False, with the reason in *error, when the file could not be read (the log is left as it was).
  bool openXmlLog(const std::string& path, std::string* error = nullptr);
  bool saveWiScanLog(const std::string& path);
  void saveLogAction();
  void openLogAction();

  // Table data source and drawer.
  int rowCount(TableId t) const;
  Value data(TableId t, std::string_view identifier, int row);
  void setData(TableId t, const Value& v, std::string_view identifier, int row);
  void rowClicked(TableId t, int clickedRow);
  void updateDetails(const NetworkRecord& r);
  void commentChanged();
  // Text colour of the shared cell of the signal and maxsig columns.
  Rgba colorCell() const { return colorCell_; }

  const std::vector<RecordPtr>& records() const { return records_; }
  const NetworkLog& logrecords() const { return logrecords_; }
  NetworkLog& logrecords() { return logrecords_; }
  bool paused() const { return paused_; }
  bool scanning() const { return scanTimer_ != nullptr; }
  const std::string& lastLogPath() const { return lastLogPath_; }
  int cycles() const { return cycles_; }

  // "%I:%M%p %m/%d/%y" in local time.
  static std::string logDateText(double seconds);

 private:
  void logMerged(size_t sizeBefore);  // tells the view what a file merge changed
  void restoreLastLog();
  bool mayWriteLastLog() const;
  void checkpoint();
  void joinCheckpoint();

  std::vector<RecordPtr> records_;
  NetworkLog logrecords_;
  std::string lastLogPath_;
  std::unique_ptr<QTimer> scanTimer_;
  QTimer checkpointTimer_;
  VendorTable vendorDict_;
  // The last vendor and position texts as values: consecutive records share them.
  mutable std::string lastVendor_, lastLat_, lastLon_;
  mutable Value lastVendorValue_, lastLatValue_, lastLonValue_;
  const Value& shared(const std::string& text, std::string& last, Value& value) const;
  bool haveVendors_ = false;
  bool paused_ = false;
  bool error_ = false;  // attach failed or no vendor table
  bool keepLastLog_ = false;  // lastlog.plist could not be read nor moved aside: never written over
  Rgba colorCell_{};
  bool colorCellInstalled_ = false;
  int cycles_ = 0;
  std::thread checkpointThread_;
  std::atomic<bool> checkpointBusy_{false};
};

}  // namespace tw
