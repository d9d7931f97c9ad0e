#pragma once
// The user's edits of the log: a value typed in its table, the drawer's
// comment, a row removed, the log cleared. Each is a batch of the stream.
#include <cstddef>
#include <vector>

#include "core/NetworkLog.h"
#include "core/Observations.h"
#include "scan/ScanView.h"

namespace tw {

class LogFiles;

// An entry the log copied before changing it (a snapshot still reads the
// old one) stays the record the scan list holds too.
void keepScanListShared(std::vector<RecordPtr>& scanList, const NetworkRecord* before, const RecordPtr& now);

class LogEdits {
 public:
  // What it edits and tells, read at each use: the view is the window's, once attached.
  struct Links {
    NetworkLog& log;
    std::vector<RecordPtr>& scanList;
    LogFiles& files;
    ObservationStream& stream;
    ScanView* const& view;
  };
  explicit LogEdits(Links links) : l_(links) {}

  void clearLog();
  // Takes the entry at that row out of the log.
  void removeLogRow(int row);
  // An edit of the log's table: the value at that row, as typed.
  void editLogValue(size_t row, KeyId k, Value v);
  // The drawer's comment field changed: the selected log row takes it.
  void commentChanged();

 private:
  void setLogValue(size_t row, KeyId k, Value v);
  Links l_;
};

}  // namespace tw
