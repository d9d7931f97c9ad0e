#include "core/NetworkLog.h"

#include <algorithm>

#include "core/Geo.h"

namespace tw {

namespace {

const Value* macOf(const NetworkRecord& r) {
  const Value* m = r.get(key::mac);
  return (m && m->isString()) ? m : nullptr;  // an entry without a mac text never matches
}

uint64_t hashOf(std::string_view mac) { return std::hash<std::string_view>{}(mac); }

const Value* stringAt(const NetworkRecord& r, KeyId k) {
  const Value* v = r.get(k);
  return v && v->isString() ? v : nullptr;
}

// A scanned record's position when the receiver had a fix as it was heard.
bool hasFix(const NetworkRecord& r) {
  return nmeaDegrees(r.text(key::latitude)) && nmeaDegrees(r.text(key::longitude));
}

const KeyId kFirstSeen = keyId("firstseen");
const KeyId kBestLatitude = keyId("bestlatitude");
const KeyId kBestLongitude = keyId("bestlongitude");
const KeyId kBestDate = keyId("bestdate");

}  // namespace

NetworkLog::Seqs* NetworkLog::Shard::find(uint64_t h) const {
  if (slots_.empty()) return nullptr;
  for (size_t i = home(h), mask = slots_.size() - 1;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.empty()) return nullptr;
    if (s.hash == h) return &s.seqs;
  }
}

NetworkLog::Seqs& NetworkLog::Shard::tryEmplace(uint64_t h, bool* fresh) {
  if (Seqs* found = find(h)) {
    *fresh = false;
    return *found;
  }
  if ((used_ + 1) * 4 > slots_.size() * 3) grow(slots_.empty() ? 8 : slots_.size() * 2);
  size_t i = home(h);
  while (!slots_[i].empty()) i = (i + 1) & (slots_.size() - 1);
  ++used_;
  slots_[i].hash = h;
  slots_[i].seqs.first = 0;
  *fresh = true;
  return slots_[i].seqs;
}

void NetworkLog::Shard::erase(uint64_t h) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t i = home(h);
  for (;; i = (i + 1) & mask) {
    if (slots_[i].empty()) return;
    if (slots_[i].hash == h) break;
  }
  // Backward shift: a later slot moves into the hole when its home does not
  // lie in (hole, slot], so that every probe still ends at its entry.
  for (size_t j = i;;) {
    j = (j + 1) & mask;
    if (slots_[j].empty()) break;
    const size_t k = home(slots_[j].hash);
    const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
    if (stays) continue;
    slots_[i].hash = slots_[j].hash;
    slots_[i].seqs = std::move(slots_[j].seqs);
    i = j;
  }
  slots_[i].seqs.more.reset();
  slots_[i].seqs.first = kFree;
  --used_;
}

void NetworkLog::Shard::reserve(size_t n) {
  size_t capacity = slots_.empty() ? 8 : slots_.size();
  while (n * 4 > capacity * 3) capacity *= 2;
  if (capacity > slots_.size()) grow(capacity);
}

void NetworkLog::Shard::grow(size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  for (Slot& s : slots_) s.seqs.first = kFree;
  for (Slot& s : old) {
    if (s.empty()) continue;
    size_t i = home(s.hash);
    while (!slots_[i].empty()) i = (i + 1) & (capacity - 1);
    slots_[i].hash = s.hash;
    slots_[i].seqs = std::move(s.seqs);
  }
}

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
  const Seqs* seqs = shardOf(h).find(h);
  if (!seqs) return npos;
  auto matches = [&](Seq s) {
    const Value* m = macOf(*atSeq(s));
    return m && m->asString() == mac;
  };
  if (matches(seqs->first)) return static_cast<size_t>(seqs->first - top_);
  if (seqs->more)
    for (Seq s : *seqs->more)
      if (matches(s)) return static_cast<size_t>(s - top_);
  return npos;
}

void NetworkLog::prefetch(std::string_view mac) const {
  const uint64_t h = hashOf(mac);
  shardOf(h).prefetch(h);
}

size_t NetworkLog::rowOf(const NetworkRecord* r) const {
  if (!r) return npos;
  if (const Value* m = macOf(*r)) {
    const uint64_t h = hashOf(m->asString());
    const Seqs* seqs = shardOf(h).find(h);
    if (!seqs) return npos;
    auto is = [&](Seq s) { return atSeq(s).get() == r; };
    if (is(seqs->first)) return static_cast<size_t>(seqs->first - top_);
    if (seqs->more)
      for (Seq s : *seqs->more)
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
  bool fresh = false;
  Seqs& seqs = shardOf(h).tryEmplace(h, &fresh);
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
  Seqs* found = shard.find(h);
  if (!found) return;
  Seqs& seqs = *found;
  if (seqs.first == s) {
    if (!seqs.more || seqs.more->empty()) {
      shard.erase(h);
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
    if (!r->get(kFirstSeen)) r->set(kFirstSeen, Value::date(now));
    if (hasFix(*r)) {
      r->set(kBestLatitude, *stringAt(*r, key::latitude));
      r->set(kBestLongitude, *stringAt(*r, key::longitude));
      r->set(kBestDate, Value::date(now));
    }
    log.insertTop(r);
    return true;
  }
  log.setValue(row, key::date, Value::date(now));
  const NetworkRecord& e = *log.at(row);
  const Value* old = e.get(key::maxsig);
  const Value* fresh = r->get(key::maxsig);
  // Only an entry that has a maxsig can have it raised; where that happened
  // with a fix is the best position.
  if (old && fresh && old->asNumber() < fresh->asNumber()) {
    log.setValue(row, key::maxsig, *fresh);
    if (hasFix(*r)) {
      log.setValue(row, kBestLatitude, *stringAt(*r, key::latitude));
      log.setValue(row, kBestLongitude, *stringAt(*r, key::longitude));
      log.setValue(row, kBestDate, Value::date(now));
    }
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
  if (row == NetworkLog::npos) {
    log.append(std::move(r));
    return row;
  }
  // The first sighting stays the earliest one known, whatever the file says.
  const Value* had = log.at(row)->get(kFirstSeen);
  const Value* got = r->get(kFirstSeen);
  if (had && had->isDate() && (!got || !got->isDate() || had->asDate() < got->asDate())) {
    if (r.use_count() > 1) r = makeShared(*r);  // never change a record someone else holds
    r->set(kFirstSeen, *had);
  }
  log.replaceAt(row, std::move(r));
  return row;
}

}  // namespace tw
