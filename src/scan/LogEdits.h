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

  // Empties the log; what it held, for an undo.
  std::vector<RecordPtr> clearLog();
  // Takes the entry at that row out of the log; it, for an undo (none for no such row).
  RecordPtr removeLogRow(int row);
  // Undoing those: an entry back at its row (or the end), entries back after those the log holds now.
  void restoreEntry(size_t row, RecordPtr entry);
  void restoreEntries(std::vector<RecordPtr> entries);
  // An edit of the log's table: the value at that row, as typed.
  void editLogValue(size_t row, KeyId k, Value v);
  // The drawer's comment field changed: the selected log row takes it.
  void commentChanged();

 private:
  void setLogValue(size_t row, KeyId k, Value v);
  void rebuild(std::vector<RecordPtr> entries);
  Links l_;
};

}  // namespace tw
