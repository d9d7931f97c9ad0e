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

const RecordPtr& NetworkLog::slot(size_t off) const { return blocks_[off >> kBlockShift]->records[off & (kBlock - 1)]; }

NetworkLog::Block& NetworkLog::writable(size_t off) {
  std::shared_ptr<Block>& b = blocks_[off >> kBlockShift];
  if (b->generation != generation_) {
    b = std::make_shared<Block>(*b);
    b->generation = generation_;
  }
  return *b;
}

void NetworkLog::put(Seq s, RecordPtr r) {
  const size_t off = static_cast<size_t>(s - base_);
  Block& b = writable(off);
  b.records[off & (kBlock - 1)] = std::move(r);
  b.generations[off & (kBlock - 1)] = generation_;  // a record new to the log is in no snapshot yet
}

size_t NetworkLog::findFirst(std::string_view mac) const {
  const uint64_t h = hashOf(mac);
  auto& shard = shardOf(h);
  auto it = shard.find(h);
  if (it == shard.end()) return npos;
  auto matches = [&](Seq s) {
    const Value* m = macOf(*atSeq(s));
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
    const uint64_t h = hashOf(m->asString());
    auto& shard = shardOf(h);
    auto it = shard.find(h);
    if (it == shard.end()) return npos;
    auto is = [&](Seq s) { return atSeq(s).get() == r; };
    if (is(it->second.first)) return static_cast<size_t>(it->second.first - top_);
    if (it->second.more)
      for (Seq s : *it->second.more)
        if (is(s)) return static_cast<size_t>(s - top_);
    return npos;
  }
  for (size_t i = 0; i < size_; ++i)  // not indexed: only entries without a mac text
    if (at(i).get() == r) return i;
  return npos;
}

void NetworkLog::indexAdd(const NetworkRecord& r, Seq s) {
  const Value* m = macOf(r);
  if (!m) return;
  const uint64_t h = hashOf(m->asString());
  auto [it, fresh] = shardOf(h).try_emplace(h);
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
  const uint64_t h = hashOf(m->asString());
  auto& shard = shardOf(h);
  auto it = shard.find(h);
  if (it == shard.end()) return;
  Seqs& seqs = it->second;
  if (seqs.first == s) {
    if (!seqs.more || seqs.more->empty()) {
      shard.erase(it);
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

namespace {
std::shared_ptr<NetworkLog::Block> newBlock(uint32_t generation) {
  auto b = std::make_shared<NetworkLog::Block>();
  b->generation = generation;
  return b;
}
}  // namespace

void NetworkLog::insertTop(RecordPtr r) {
  const Seq s = top_ - 1;
  if (blocks_.empty()) {
    base_ = -static_cast<Seq>(kBlock);
    blocks_.push_back(newBlock(generation_));
  } else if (s < base_) {
    base_ -= static_cast<Seq>(kBlock);
    blocks_.push_front(newBlock(generation_));
  }
  top_ = s;
  ++size_;
  indexAdd(*r, s);
  put(s, std::move(r));
}

void NetworkLog::append(RecordPtr r) {
  const Seq s = top_ + static_cast<Seq>(size_);
  if (blocks_.empty()) {
    base_ = 0;
    top_ = 0;
    blocks_.push_back(newBlock(generation_));
  } else if (s >= base_ + static_cast<Seq>(blocks_.size() * kBlock)) {
    blocks_.push_back(newBlock(generation_));
  }
  ++size_;
  indexAdd(*r, s);
  put(s, std::move(r));
}

void NetworkLog::replaceAt(size_t row, RecordPtr r) {
  const Seq s = top_ + static_cast<Seq>(row);
  indexRemove(*atSeq(s), s);
  indexAdd(*r, s);
  put(s, std::move(r));
}

void NetworkLog::clear() {
  blocks_.clear();
  for (auto& shard : index_) shard.clear();
  base_ = top_ = 0;
  size_ = 0;
}

void NetworkLog::setValue(size_t row, KeyId k, Value v) {
  const Seq s = top_ + static_cast<Seq>(row);
  const size_t off = static_cast<size_t>(s - base_);
  Block& b = writable(off);
  const size_t i = off & (kBlock - 1);
  if (b.generations[i] != generation_) {
    b.records[i] = std::make_shared<NetworkRecord>(*b.records[i]);  // a snapshot still reads the old one
    b.generations[i] = generation_;
  }
  NetworkRecord& r = *b.records[i];
  if (k != key::mac) {
    r.set(k, std::move(v));
    return;
  }
  indexRemove(r, s);
  r.set(k, std::move(v));
  indexAdd(r, s);
}

LogSnapshot NetworkLog::snapshot() const {
  LogSnapshot snap;
  snap.blocks_.assign(blocks_.begin(), blocks_.end());
  snap.first_ = static_cast<size_t>(top_ - base_);
  snap.size_ = size_;
  ++generation_;  // from now on every block and entry is shared
  return snap;
}

bool mergeScanned(NetworkLog& log, const RecordPtr& r, double now, std::vector<KeyId>* changed) {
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
  if (old && fresh && old->asNumber() < fresh->asNumber()) {
    log.setValue(row, key::maxsig, *fresh);
    // Which scanner heard it so strongly, when and where, goes with the level.
    static const KeyId heardBy[] = {keyId("sensor"), keyId("sensortime"), keyId("sensorlatitude"),
                                    keyId("sensorlongitude")};
    for (KeyId k : heardBy)
      if (const Value* v = r->get(k)) log.setValue(row, k, *v);
  }
  // The latest known wireless values; one this scan did not hear stays.
  for (size_t i = 0; i < r->size(); ++i) {
    const KeyId k = r->keyAt(i);
    if (k < key::security || k > key::lastWireless) continue;
    const Value* was = log.at(row)->get(k);
    if (was && *was == r->valueAt(i)) continue;
    log.setValue(row, k, r->valueAt(i));
    if (changed) changed->push_back(k);
  }
  return false;
}

size_t mergeLoaded(NetworkLog& log, RecordPtr r) {
  const Value* m = macOf(*r);
  size_t row = m ? log.findFirst(m->asString()) : NetworkLog::npos;
  if (row == NetworkLog::npos)
    log.append(std::move(r));
  else
    log.replaceAt(row, std::move(r));
  return row;
}

}  // namespace tw
