/*
 * Keeps log entries in display order, with an index from mac text to the entries that carry it. An
 * entry is indexed by a sequence number, not by its row: row 0 has number top_ and each following
 * row one more, so inserting at the top lowers top_ and leaves the stored numbers valid. Methods
 * that change entries or a mac must update the index in the same step. The two merge functions
 * look a mac up first, then update or add.
 */
#include "app/NetworkLog.h"

#include <algorithm>

namespace tw {

size_t NetworkLog::findFirst(std::string_view mac) const {
  auto it = index_.find(mac);
  if (it == index_.end() || it->second.empty()) return npos;
  // The numbers are sorted, so the front one is the topmost match: number 5 with top_ at 3 is row
  // 2.
  return static_cast<size_t>(it->second.front() - top_);
}

void NetworkLog::indexAdd(const NetworkRecord& r, Seq s) {
  const Value* m = r.get(key::mac);
  if (!m || !m->isString()) return;  // an entry without a mac text never matches
  auto it = index_.find(m->asString());
  if (it == index_.end()) it = index_.emplace(std::string(m->asString()), std::vector<Seq>{}).first;
  auto& seqs = it->second;
  seqs.insert(std::lower_bound(seqs.begin(), seqs.end(), s), s);
}

void NetworkLog::indexRemove(const NetworkRecord& r, Seq s) {
  const Value* m = r.get(key::mac);
  if (!m || !m->isString()) return;
  auto it = index_.find(m->asString());
  if (it == index_.end()) return;
  auto& seqs = it->second;
  auto pos = std::lower_bound(seqs.begin(), seqs.end(), s);
  if (pos != seqs.end() && *pos == s) seqs.erase(pos);
  // Dropping the empty list keeps macs that are no longer in the log from piling up in the index.
  if (seqs.empty()) index_.erase(it);
}

void NetworkLog::insertTop(RecordPtr r) {
  --top_;
  indexAdd(*r, top_);
  entries_.push_front(std::move(r));
}

void NetworkLog::append(RecordPtr r) {
  Seq s = top_ + static_cast<Seq>(entries_.size());
  indexAdd(*r, s);
  entries_.push_back(std::move(r));
}

void NetworkLog::replaceAt(size_t row, RecordPtr r) {
  Seq s = top_ + static_cast<Seq>(row);
  // The old record must still be in place here, since its mac tells which list holds the number.
  indexRemove(*entries_[row], s);
  indexAdd(*r, s);
  entries_[row] = std::move(r);
}

void NetworkLog::clear() {
  entries_.clear();
  index_.clear();
  top_ = 0;
}

void NetworkLog::setValue(size_t row, KeyId k, Value v) {
  NetworkRecord& r = *entries_[row];
  // Other keys are not indexed, so they can be set directly.
  if (k != key::mac) {
    r.set(k, std::move(v));
    return;
  }
  Seq s = top_ + static_cast<Seq>(row);
  indexRemove(r, s);
  r.set(k, std::move(v));
  indexAdd(r, s);
}

std::vector<NetworkRecord> NetworkLog::snapshot() const {
  std::vector<NetworkRecord> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(*e);
  return out;
}

bool mergeScanned(NetworkLog& log, const RecordPtr& r, double now) {
  const Value* m = r->get(key::mac);
  size_t row = (m && m->isString()) ? log.findFirst(m->asString()) : NetworkLog::npos;
  if (row == NetworkLog::npos) {
    log.insertTop(r);
    return true;
  }
  // A known network keeps its row and its other values; only the date, and a stronger maxsig, are
  // taken over. A stored -70 rises to -60 but never falls to -80.
  log.setValue(row, key::date, Value::date(now));
  const NetworkRecord& e = *log.at(row);
  const Value* old = e.get(key::maxsig);
  const Value* fresh = r->get(key::maxsig);
  // Only an entry that has a maxsig can have it raised.
  if (old && fresh && old->asNumber() < fresh->asNumber())
    log.setValue(row, key::maxsig, *fresh);
  return false;
}

// Unlike a scanned record, a loaded one replaces the whole entry with the same mac, and a new one
// goes to the end.
void mergeLoaded(NetworkLog& log, RecordPtr r) {
  const Value* m = r->get(key::mac);
  size_t row = (m && m->isString()) ? log.findFirst(m->asString()) : NetworkLog::npos;
  if (row == NetworkLog::npos)
    log.append(std::move(r));
  else
    log.replaceAt(row, std::move(r));
}

}  // namespace tw
