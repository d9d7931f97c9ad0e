#pragma once
// The user's edits of the log, undoable (Edit > Undo and Redo): a value
// typed in the log table, the drawer's comment, a row removed, the log
// cleared. Each command finds its entry again by its MAC, since networks
// arriving meanwhile move the rows.
#include <QObject>
#include <QUndoStack>
#include <cstddef>
#include <string>

#include "core/NetworkRecord.h"
#include "core/Value.h"

namespace tw {

class ScanController;

class EditHistory : public QObject {
  Q_OBJECT
 public:
  EditHistory(ScanController* scan, QObject* parent = nullptr);
  QUndoStack& stack() { return stack_; }

  // The value of the log entry at that row, as typed.
  void edit(size_t row, KeyId key, Value value);
  void removeRow(size_t row);
  void clearLog();

 private:
  ScanController* scan_;
  QUndoStack stack_;
};

}  // namespace tw
