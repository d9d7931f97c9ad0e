#include "core/NetworkLog.h"

#include <algorithm>

namespace tw {

namespace {

const Value* macOf(const NetworkRecord& r) {
  const Value* m = r.get(key::mac);
  return (m && m->isString()) ? m : nullptr;  // an entry without a mac text never matches
}

uint64_t hashOf(std::string_view mac) { return std::hash<std::string_view>{}(mac); }

}  // namespace

size_t NetworkLog::findFirst(std::string_view mac) const {
  auto it = index_.find(hashOf(mac));
  if (it == index_.end()) return npos;
  auto matches = [&](Seq s) {
    const Value* m = macOf(*entries_[static_cast<size_t>(s - top_)]);
    return m && m->asString() == mac;
  };
  if (matches(it->second.first)) return static_cast<size_t>(it->second.first - top_);
  if (it->second.more)
    for (Seq s : *it->second.more)
      if (matches(s)) return static_cast<size_t>(s - top_);
  return npos;
}

size_t NetworkLog::rowOf(const NetworkRecord* r) const {
  if (!r) return npos;
  if (const Value* m = macOf(*r)) {
    auto it = index_.find(hashOf(m->asString()));
    if (it == index_.end()) return npos;
    auto is = [&](Seq s) { return entries_[static_cast<size_t>(s - top_)].get() == r; };
    if (is(it->second.first)) return static_cast<size_t>(it->second.first - top_);
    if (it->second.more)
      for (Seq s : *it->second.more)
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
  auto [it, fresh] = index_.try_emplace(hashOf(m->asString()));
  Seqs& seqs = it->second;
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
  auto it = index_.find(hashOf(m->asString()));
  if (it == index_.end()) return;
  Seqs& seqs = it->second;
  if (seqs.first == s) {
    if (!seqs.more || seqs.more->empty()) {
      index_.erase(it);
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
