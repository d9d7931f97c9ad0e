#include "scan/LogEdits.h"

#include <string>
#include <utility>

#include "scan/LogFiles.h"

namespace tw {

void keepScanListShared(std::vector<RecordPtr>& scanList, const NetworkRecord* before, const RecordPtr& now) {
  if (!before || now.get() == before) return;
  for (RecordPtr& r : scanList)
    if (r.get() == before) r = now;
}

void LogEdits::setLogValue(size_t row, KeyId k, Value v) {
  const NetworkRecord* before = l_.log.at(row).get();
  l_.log.setValue(row, k, std::move(v));
  keepScanListShared(l_.scanList, before, l_.log.at(row));
}

void LogEdits::clearLog() {
  l_.files.clearing();
  const size_t n = l_.log.size();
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
}

void LogEdits::removeLogRow(int row) {
  if (row < 0 || static_cast<size_t>(row) >= l_.log.size()) return;
  l_.files.settle();
  // The log keeps no gaps: it is rebuilt without the entry, in order.
  std::vector<RecordPtr> kept;
  kept.reserve(l_.log.size() - 1);
  for (size_t i = 0; i < l_.log.size(); ++i)
    if (i != static_cast<size_t>(row)) kept.push_back(l_.log.at(i));
  l_.log.clear();
  for (RecordPtr& r : kept) l_.log.append(std::move(r));
  l_.stream.change({LogChange::Kind::Removed, static_cast<size_t>(row), 1, {}, nullptr, {}});
  l_.stream.deliver(ObservationBatch::Origin::Edit);
}

void LogEdits::editLogValue(size_t row, KeyId k, Value v) {
  if (row >= l_.log.size()) return;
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
  if (l_.log.at(static_cast<size_t>(row))->text(key::comments) == text) return;
  setLogValue(static_cast<size_t>(row), key::comments, Value::string(text));
  l_.stream.changed(static_cast<size_t>(row), key::comments);
  l_.stream.deliver(ObservationBatch::Origin::Edit);
}

}  // namespace tw
