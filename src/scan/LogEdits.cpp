/*
 * Carries out the user's edits of the log and announces them on the stream. Each edit first lets
 * the file side announce the rows it has merged but not yet told, then changes the log, queues a
 * change and delivers it as an Edit batch. Removing and clearing hand back the records taken out,
 * which the restore methods accept for an undo.
 */
#include "scan/LogEdits.h"

#include <algorithm>
#include <string>
#include <utility>

#include "scan/LogFiles.h"

namespace tw {

void keepScanListShared(std::vector<RecordPtr>& scanList, const NetworkRecord* before, const RecordPtr& now) {
  // An unchanged pointer means the value was set in place, so the scan list sees it already.
  if (!before || now.get() == before) return;
  for (RecordPtr& r : scanList)
    if (r.get() == before) r = now;
}

void LogEdits::setLogValue(size_t row, KeyId k, Value v) {
  // Taken before the set, which may put a copy in this row.
  const NetworkRecord* before = l_.log.at(row).get();
  l_.log.setValue(row, k, std::move(v));
  keepScanListShared(l_.scanList, before, l_.log.at(row));
}

std::vector<RecordPtr> LogEdits::clearLog() {
  // Comes before the count: it may finish or drop files being opened, so the log's size can change
  // here.
  l_.files.clearing();
  const size_t n = l_.log.size();
  std::vector<RecordPtr> was;
  was.reserve(n);
  for (size_t i = 0; i < n; ++i) was.push_back(l_.log.at(i));
  l_.log.clear();
  if (n > 0) l_.stream.change({LogChange::Kind::Cleared, 0, n, {}, nullptr, {}});
  l_.stream.deliver(ObservationBatch::Origin::Edit);
  // Nothing is selected now: the drawer shows nothing and takes no comment.
  if (ScanView* view = l_.view) {
    for (DetailField f : {DetailField::Name, DetailField::MAC, DetailField::Vendor, DetailField::Type,
                          DetailField::Lat, DetailField::Lon, DetailField::Comments, DetailField::GPSText})
      view->setDetailText(f, "");
    view->setDetailFields({});
    view->setCommentEnabled(false);
  }
  return was;
}

// The log keeps no gaps: an entry in or out of its middle rebuilds it, in order.
void LogEdits::rebuild(std::vector<RecordPtr> entries) {
  // The entries hold their own references, so the records outlive this clear.
  l_.log.clear();
  for (RecordPtr& r : entries) l_.log.append(std::move(r));
}

RecordPtr LogEdits::removeLogRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= l_.log.size()) return nullptr;
  l_.files.settle();
  RecordPtr gone = l_.log.at(static_cast<size_t>(row));
  std::vector<RecordPtr> kept;
  kept.reserve(l_.log.size() - 1);
  for (size_t i = 0; i < l_.log.size(); ++i)
    if (i != static_cast<size_t>(row)) kept.push_back(l_.log.at(i));
  rebuild(std::move(kept));
  l_.stream.change({LogChange::Kind::Removed, static_cast<size_t>(row), 1, {}, nullptr, {}});
  l_.stream.deliver(ObservationBatch::Origin::Edit);
  return gone;
}

void LogEdits::restoreEntry(size_t row, RecordPtr entry) {
  if (!entry) return;
  l_.files.settle();
  // Clamped after settling, which can lengthen the log. Row 9 in a log of 4 becomes 4: the loop
  // never meets it and the entry goes in at the end.
  row = std::min(row, l_.log.size());
  std::vector<RecordPtr> all;
  all.reserve(l_.log.size() + 1);
  for (size_t i = 0; i < l_.log.size(); ++i) {
    if (i == row) all.push_back(entry);
    all.push_back(l_.log.at(i));
  }
  if (row == l_.log.size()) all.push_back(std::move(entry));
  rebuild(std::move(all));
  l_.stream.change({LogChange::Kind::Entered, row, 1, {}, nullptr, {}});
  l_.stream.deliver(ObservationBatch::Origin::Edit);
}

void LogEdits::restoreEntries(std::vector<RecordPtr> entries) {
  if (entries.empty()) return;
  // Untold rows are counted back from the log's end. With 10 entries and 3 untold they are rows 7
  // to 9; after two appends the same count would name 9 to 11.
  l_.files.settle();
  const size_t first = l_.log.size();
  for (RecordPtr& r : entries) l_.log.append(std::move(r));
  l_.stream.change({LogChange::Kind::Entered, first, l_.log.size() - first, {}, nullptr, {}});
  l_.stream.deliver(ObservationBatch::Origin::Edit);
}

void LogEdits::editLogValue(size_t row, KeyId k, Value v) {
  if (row >= l_.log.size()) return;
  // The edited row may itself be untold, and must be announced as entered before it is announced
  // as changed.
  l_.files.tellAppendedNow();
  setLogValue(row, k, std::move(v));
  l_.stream.changed(row, k);
  l_.stream.deliver(ObservationBatch::Origin::Edit);
}

void LogEdits::commentChanged() {
  ScanView* view = l_.view;
  if (!view) return;
  const int row = view->selectedLogRow();
  if (row < 0 || static_cast<size_t>(row) >= l_.log.size()) return;
  l_.files.tellAppendedNow();
  const std::string text = view->commentText();
  // The same text again makes no record copy and announces no change.
  if (l_.log.at(static_cast<size_t>(row))->text(key::comments) == text) return;
  setLogValue(static_cast<size_t>(row), key::comments, Value::string(text));
  l_.stream.changed(static_cast<size_t>(row), key::comments);
  l_.stream.deliver(ObservationBatch::Origin::Edit);
}

}  // namespace tw
