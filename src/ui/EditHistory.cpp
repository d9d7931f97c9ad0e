/*
 * Wraps each change to the log in a command on an undo stack. Pushing a command runs its redo at
 * once, so the first redo is the edit itself and the constructors only note what is needed later.
 * The commands hold the controller by reference, so it has to outlive their use.
 */
#include "ui/EditHistory.h"

#include <QUndoCommand>
#include <utility>
#include <vector>

#include "scan/ScanController.h"

namespace tw {
namespace {

// The row of the entry with that MAC now, or the row it had.
size_t rowOf(const NetworkLog& log, const std::string& mac, size_t had) {
  const size_t at = mac.empty() ? NetworkLog::npos : log.findFirst(mac);
  return at != NetworkLog::npos ? at : had;
}

class EditValue : public QUndoCommand {
 public:
  EditValue(ScanController& scan, size_t row, KeyId key, Value value)
      : scan_(scan), row_(row), key_(key), after_(std::move(value)) {
    const NetworkRecord& r = *scan.logrecords().at(row);
    mac_ = std::string(r.text(key::mac));
    if (const Value* v = r.get(key)) before_ = *v;
    setText(QObject::tr("Edit %1").arg(QString::fromUtf8(keyName(key).data(), static_cast<int>(keyName(key).size()))));
  }
  void redo() override { set(after_); }
  // A key the entry lacked comes back as an empty string; it is not removed again.
  void undo() override { set(before_.isNone() ? Value::string("") : before_); }

 private:
  void set(const Value& v) {
    // Saved back as the next fallback: typed at row 3, with two rows arriving above since, the
    // entry is found at 5.
    row_ = rowOf(scan_.logrecords(), mac_, row_);
    scan_.edits().editLogValue(row_, key_, v);
  }
  ScanController& scan_;
  size_t row_;
  KeyId key_;
  Value before_, after_;
  std::string mac_;
};

class RemoveRow : public QUndoCommand {
 public:
  RemoveRow(ScanController& scan, size_t row) : scan_(scan), row_(row) {
    mac_ = std::string(scan.logrecords().at(row)->text(key::mac));
    setText(QObject::tr("Remove from Log"));
  }
  // Back below the entry that stood above it, wherever that is now.
  void redo() override {
    const NetworkLog& log = scan_.logrecords();
    row_ = rowOf(log, mac_, row_);
    // Taken anew on each redo, before the removal, as the neighbour may have changed; empty for
    // the top row.
    above_ = row_ > 0 && row_ <= log.size() ? std::string(log.at(row_ - 1)->text(key::mac)) : std::string();
    gone_ = scan_.edits().removeLogRow(static_cast<int>(row_));
  }
  void undo() override {
    const size_t above = above_.empty() ? NetworkLog::npos : scan_.logrecords().findFirst(above_);
    // With the neighbour now at row 6 the entry goes in at 7; with it gone, at the row it was
    // removed from.
    const size_t row = above_.empty() ? 0 : above != NetworkLog::npos ? above + 1 : row_;
    scan_.edits().restoreEntry(row, std::exchange(gone_, nullptr));
  }

 private:
  ScanController& scan_;
  size_t row_;
  std::string mac_, above_;
  RecordPtr gone_;
};

class ClearLog : public QUndoCommand {
 public:
  explicit ClearLog(ScanController& scan) : scan_(scan) { setText(QObject::tr("Clear Log")); }
  void redo() override { gone_ = scan_.edits().clearLog(); }
  void undo() override { scan_.edits().restoreEntries(std::exchange(gone_, {})); }

 private:
  ScanController& scan_;
  std::vector<RecordPtr> gone_;
};

}  // namespace

EditHistory::EditHistory(ScanController* scan, QObject* parent) : QObject(parent), scan_(scan) {}

void EditHistory::edit(size_t row, KeyId key, Value value) {
  if (!scan_ || row >= scan_->logrecords().size()) return;
  const Value* now = scan_->logrecords().at(row)->get(key);
  // An unchanged value pushes nothing: a push would discard the steps waiting to be redone.
  if (now && *now == value) return;
  stack_.push(new EditValue(*scan_, row, key, std::move(value)));
}

void EditHistory::removeRow(size_t row) {
  // The command's constructor reads this row, so it has to exist.
  if (!scan_ || row >= scan_->logrecords().size()) return;
  stack_.push(new RemoveRow(*scan_, row));
}

void EditHistory::clearLog() {
  if (!scan_) return;
  stack_.push(new ClearLog(*scan_));
}

}  // namespace tw
