#include "core/NetworkLog.h"

#include <algorithm>

namespace tw {

namespace {

const Value* macOf(const NetworkRecord& r) {
  const Value* m = r.get(key::mac);
  return (m && m->isString()) ? m : nullptr;  // an entry without a mac text never matches
}

uint64_t hashOf(std::string_view mac) {
  uint64_t h = std::hash<std::string_view>{}(mac);
  return h ? h : 1;  // 0 marks a free slot of the index
}

}  // namespace

const NetworkLog::Seqs* NetworkLog::Index::find(uint64_t h) const {
  if (slots_.empty()) return nullptr;
  for (size_t i = home(h);; i = i + 1 == slots_.size() ? 0 : i + 1) {
    if (slots_[i].hash == h) return &slots_[i].seqs;
    if (slots_[i].hash == 0) return nullptr;
  }
}

NetworkLog::Seqs& NetworkLog::Index::insert(uint64_t h, bool* fresh) {
  if ((used_ + 1) * 5 > slots_.size() * 4) rehash(std::max<size_t>(16, (used_ + 1) * 2));
  size_t i = home(h);
  for (; slots_[i].hash != 0; i = i + 1 == slots_.size() ? 0 : i + 1) {
    if (slots_[i].hash == h) {
      *fresh = false;
      return slots_[i].seqs;
    }
  }
  slots_[i].hash = h;
  ++used_;
  *fresh = true;
  return slots_[i].seqs;
}

void NetworkLog::Index::erase(uint64_t h) {
  if (slots_.empty()) return;
  const size_t n = slots_.size();
  size_t i = home(h);
  for (; slots_[i].hash != h; i = i + 1 == n ? 0 : i + 1)
    if (slots_[i].hash == 0) return;
  // Pull back each later slot of the run that may sit in the hole.
  for (size_t j = i + 1 == n ? 0 : i + 1; slots_[j].hash != 0; j = j + 1 == n ? 0 : j + 1) {
    size_t k = home(slots_[j].hash);
    if ((j + n - k) % n >= (j + n - i) % n) {
      slots_[i] = std::move(slots_[j]);
      i = j;
    }
  }
  slots_[i] = Slot{};
  --used_;
}

void NetworkLog::Index::reserve(size_t n) {
  if (n * 5 > slots_.size() * 4) rehash(n * 3 / 2 + 16);
}

void NetworkLog::Index::clear() {
  slots_.clear();
  slots_.shrink_to_fit();
  used_ = 0;
}

void NetworkLog::Index::rehash(size_t count) {
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(count);
  for (Slot& s : old) {
    if (s.hash == 0) continue;
    size_t i = home(s.hash);
    while (slots_[i].hash != 0) i = i + 1 == count ? 0 : i + 1;
    slots_[i] = std::move(s);
  }
}

size_t NetworkLog::findFirst(std::string_view mac) const {
  const Seqs* seqs = index_.find(hashOf(mac));
  if (!seqs) return npos;
  auto matches = [&](Seq s) {
    const Value* m = macOf(*entries_[static_cast<size_t>(s - top_)]);
    return m && m->asString() == mac;
  };
  if (matches(seqs->first)) return static_cast<size_t>(seqs->first - top_);
  if (seqs->more)
    for (Seq s : *seqs->more)
      if (matches(s)) return static_cast<size_t>(s - top_);
  return npos;
}

size_t NetworkLog::rowOf(const NetworkRecord* r) const {
  if (!r) return npos;
  if (const Value* m = macOf(*r)) {
    const Seqs* seqs = index_.find(hashOf(m->asString()));
    if (!seqs) return npos;
    auto is = [&](Seq s) { return entries_[static_cast<size_t>(s - top_)].get() == r; };
    if (is(seqs->first)) return static_cast<size_t>(seqs->first - top_);
    if (seqs->more)
      for (Seq s : *seqs->more)
        if (is(s)) return static_cast<size_t>(s - top_);
    return npos;
  }
  for (size_t i = 0; i < entries_.size(); ++i)  // not indexed: only entries without a mac text
    if (entries_[i].get() == r) return i;
  return npos;
}

void NetworkLog::indexAdd(const NetworkRecord& r, Seq s) {
  const Value* m = macOf(r);
  if (!m) return;
  bool fresh = false;
  Seqs& seqs = index_.insert(hashOf(m->asString()), &fresh);
  if (fresh) {
    seqs.first = s;
    return;
  }
  if (!seqs.more) seqs.more = std::make_unique<std::vector<Seq>>();
  auto& more = *seqs.more;
  if (s < seqs.first) std::swap(s, seqs.first);
  more.insert(std::lower_bound(more.begin(), more.end(), s), s);
}

void NetworkLog::indexRemove(const NetworkRecord& r, Seq s) {
  const Value* m = macOf(r);
  if (!m) return;
  const uint64_t h = hashOf(m->asString());
  Seqs* found = index_.find(h);
  if (!found) return;
  Seqs& seqs = *found;
  if (seqs.first == s) {
    if (!seqs.more || seqs.more->empty()) {
      index_.erase(h);
      return;
    }
    seqs.first = seqs.more->front();
    seqs.more->erase(seqs.more->begin());
  } else if (seqs.more) {
    auto pos = std::lower_bound(seqs.more->begin(), seqs.more->end(), s);
    if (pos != seqs.more->end() && *pos == s) seqs.more->erase(pos);
  }
  if (seqs.more && seqs.more->empty()) seqs.more.reset();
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
  const Value* m = macOf(*r);
  size_t row = m ? log.findFirst(m->asString()) : NetworkLog::npos;
  if (row == NetworkLog::npos) {
    log.insertTop(r);
    return true;
  }
  log.setValue(row, key::date, Value::date(now));
  const NetworkRecord& e = *log.at(row);
  const Value* old = e.get(key::maxsig);
  const Value* fresh = r->get(key::maxsig);
  // Only an entry that has a maxsig can have it raised.
  if (old && fresh && old->asNumber() < fresh->asNumber())
    log.setValue(row, key::maxsig, *fresh);
  return false;
}

void mergeLoaded(NetworkLog& log, RecordPtr r) {
  const Value* m = macOf(*r);
  size_t row = m ? log.findFirst(m->asString()) : NetworkLog::npos;
  if (row == NetworkLog::npos)
    log.append(std::move(r));
  else
    log.replaceAt(row, std::move(r));
}

}  // namespace tw
