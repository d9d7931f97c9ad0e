/*
 * Keeps the list of heard networks and finds entries by mac text through hashed shards. An entry
 * has a seq that stays fixed while it is in the log, and its row is seq - top_, so a new network
 * on top shifts the rows but leaves the index as it is. setValue and put reach an entry through
 * writable, which copies a block that a snapshot may still share. The two merge functions look up
 * the row of a record's mac first, then change or replace that entry, or add a new one.
 */
#include "core/NetworkLog.h"

#include <algorithm>
#include <atomic>

#include "core/Cpus.h"
#include "core/Geo.h"

namespace tw {

namespace {

const Value* macOf(const NetworkRecord& r) {
  const Value* m = r.get(key::mac);
  return (m && m->isString()) ? m : nullptr;  // an entry without a mac text never matches
}

uint64_t hashOf(std::string_view mac) { return std::hash<std::string_view>{}(mac); }

const KeyId kFirstSeen = key::firstseen;

}  // namespace

Hearing Hearing::of(const NetworkRecord& r, double now) {
  Hearing h;
  if (const Value* m = r.get(key::maxsig)) h.maxsig = *m;
  // A fix: both axes a position, the receiver's zero of no fix not.
  const Value* lat = r.get(key::latitude);
  // Both axes or neither: hasFix asks only the latitude, so a latitude kept without its longitude
  // would pass for a whole position.
  const Value* lon = r.get(key::longitude);
  if (fixDegrees(lat) && fixDegrees(lon)) {
    h.latitude = *lat;
    h.longitude = *lon;
  }
  h.date = now;
  return h;
}

// raiseLevel finishes comparing before it calls the setter, which matters because the setter
// overwrites the very maxsig that was passed as the held level. A stronger hearing without a fix
// raises maxsig alone: the position and date of the earlier hearing stay.
void Hearing::add(const Hearing& h) {
  raiseLevel(maxsig ? &*maxsig : nullptr, h, [this](KeyId k, const Value& v) {
    if (k == key::maxsig) maxsig = v;
    else if (k == key::bestlatitude) latitude = v;
    else if (k == key::bestlongitude) longitude = v;
    else if (k == key::bestdate) date = v.asDate();
  }, true);
}

NetworkLog::Seq* NetworkLog::Shard::find(uint64_t h) {
  if (slots_.empty()) return nullptr;
  // The probe has no other bound than a free slot or a match, so the table must never be full; the
  // 3/4 limit in tryEmplace and reserve sees to that.
  for (size_t i = home(h), mask = slots_.size() - 1;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.first == kFree) return nullptr;
    if (s.hash == h) return &s.first;
  }
}

std::vector<NetworkLog::Seq>* NetworkLog::Shard::more(uint64_t h) {
  if (more_.empty()) return nullptr;
  auto it = more_.find(h);
  return it == more_.end() ? nullptr : &it->second;
}

NetworkLog::Seq& NetworkLog::Shard::tryEmplace(uint64_t h, bool* fresh) {
  if (Seq* found = find(h)) {
    *fresh = false;
    return *found;
  }
  // Growing comes before the probe, since it moves every slot. With 8 slots six entries fit (6 * 4
  // = 24 is not above 24); the seventh gives 28 and doubles the table to 16.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow(slots_.empty() ? 8 : slots_.size() * 2);
  size_t i = home(h);
  while (slots_[i].first != kFree) i = (i + 1) & (slots_.size() - 1);
  ++used_;
  // The 0 only marks the slot as taken. The caller has to store the real seq through the returned
  // reference, which holds until the table next grows or shifts.
  slots_[i] = Slot{h, 0};
  *fresh = true;
  return slots_[i].first;
}

void NetworkLog::Shard::erase(uint64_t h) {
  if (slots_.empty()) return;
  const size_t mask = slots_.size() - 1;
  size_t i = home(h);
  for (;; i = (i + 1) & mask) {
    if (slots_[i].first == kFree) return;
    if (slots_[i].hash == h) break;
  }
  if (!more_.empty()) more_.erase(h);
  // Backward shift: a later slot moves into the hole when its home does not
  // lie in (hole, slot], so that every probe still ends at its entry.
  for (size_t j = i;;) {
    j = (j + 1) & mask;
    if (slots_[j].first == kFree) break;
    const size_t k = home(slots_[j].hash);
    // The second form is for a probe that wrapped past the end. With the hole at 6 and j at 7, an
    // entry whose home is 7 stays and one whose home is 5 moves; with j wrapped to 1, home 7 stays
    // and home 6 moves.
    const bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
    if (stays) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i] = Slot{};
  --used_;
}

void NetworkLog::Shard::reserve(size_t n) {
  size_t capacity = slots_.empty() ? 8 : slots_.size();
  while (n * 4 > capacity * 3) capacity *= 2;
  if (capacity > slots_.size()) grow(capacity);
}

// The capacity must be a power of two, because home and the probes mask with it. used_ stays, as
// the same entries are only placed anew, and more_ is keyed by hash, so it needs no change.
void NetworkLog::Shard::grow(size_t capacity) {
  std::vector<Slot> old(capacity);
  old.swap(slots_);
  for (const Slot& s : old) {
    if (s.first == kFree) continue;
    size_t i = home(s.hash);
    while (slots_[i].first != kFree) i = (i + 1) & (capacity - 1);
    slots_[i] = s;
  }
}

const RecordPtr& NetworkLog::slot(size_t off) const { return blocks_[off >> kBlockShift]->records[off & (kBlock - 1)]; }

NetworkLog::Block& NetworkLog::writable(size_t off) {
  std::shared_ptr<Block>& b = blocks_[off >> kBlockShift];
  if (b->generation != generation_) {
    // Copies the 1024 pointers and their generations, not the records, which stay shared with the
    // snapshot. That is why each entry has a generation of its own besides the block's.
    b = std::make_shared<Block>(*b);
    b->generation = generation_;
  }
  return *b;
}

void NetworkLog::put(Seq s, RecordPtr r) {
  const size_t off = static_cast<size_t>(s - base_);
  Block& b = writable(off);
  // A record held nowhere else is in no snapshot yet; one held elsewhere may
  // be (an entry put back when the log is rebuilt without a row, while a
  // snapshot of the log before is still read): it is copied before it changes.
  const bool alone = r.use_count() == 1;
  b.records[off & (kBlock - 1)] = std::move(r);
  // A value other than generation_ makes setValue copy the record first. At generation 0 the
  // subtraction wraps to the largest uint32_t, which still differs.
  b.generations[off & (kBlock - 1)] = alone ? generation_ : generation_ - 1;
}

// Candidates are tried in ascending seq, the slot's first and then the further ones, so the first
// whose mac text matches is the one nearest the top.
size_t NetworkLog::findFirst(std::string_view mac) const {
  const uint64_t h = hashOf(mac);
  const Shard& shard = shardOf(h);
  const Seq* first = shard.find(h);
  if (!first) return npos;
  auto matches = [&](Seq s) {
    const Value* m = macOf(*atSeq(s));
    return m && m->asString() == mac;
  };
  if (matches(*first)) return static_cast<size_t>(*first - top_);
  if (const auto* more = shard.more(h))
    for (Seq s : *more)
      if (matches(s)) return static_cast<size_t>(s - top_);
  return npos;
}

void NetworkLog::prefetch(std::string_view mac) const {
  const uint64_t h = hashOf(mac);
  shardOf(h).prefetch(h);
}

// Compares pointers, not contents: once setValue has copied an entry, the pointer to its old
// record gives npos.
size_t NetworkLog::rowOf(const NetworkRecord* r) const {
  if (!r) return npos;
  if (const Value* m = macOf(*r)) {
    const uint64_t h = hashOf(m->asString());
    const Shard& shard = shardOf(h);
    const Seq* first = shard.find(h);
    if (!first) return npos;
    auto is = [&](Seq s) { return atSeq(s).get() == r; };
    if (is(*first)) return static_cast<size_t>(*first - top_);
    if (const auto* more = shard.more(h))
      for (Seq s : *more)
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
  Shard& shard = shardOf(h);
  bool fresh = false;
  Seq& first = shard.tryEmplace(h, &fresh);
  if (fresh) {
    first = s;
    return;
  }
  auto& more = shard.addMore(h);  // leaves the slots, and so first, where they are
  // The slot must hold the smallest seq. With 5 in the slot and 9 aside, adding 3 puts 3 in the
  // slot and leaves 5, 9 aside.
  if (s < first) std::swap(s, first);
  more.insert(std::lower_bound(more.begin(), more.end(), s), s);
}

// Finds the entry by the mac r has now, so it must run before that mac changes or the record is
// replaced; otherwise the old hash would keep a stale seq.
void NetworkLog::indexRemove(const NetworkRecord& r, Seq s) {
  const Value* m = macOf(r);
  if (!m) return;
  const uint64_t h = hashOf(m->asString());
  Shard& shard = shardOf(h);
  Seq* first = shard.find(h);
  if (!first) return;
  std::vector<Seq>* more = shard.more(h);
  if (*first == s) {
    if (!more || more->empty()) {
      shard.erase(h);
      return;
    }
    *first = more->front();
    more->erase(more->begin());
  } else if (more) {
    auto pos = std::lower_bound(more->begin(), more->end(), s);
    if (pos != more->end() && *pos == s) more->erase(pos);
  }
  if (more && more->empty()) shard.dropMore(h);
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
    // The first entry takes the last slot of its block, seq -1 at offset 1023, which leaves 1023
    // slots below it for later insertions on top.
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
  // The index reads the mac through r, so this comes before the move into put.
  indexAdd(*r, s);
  put(s, std::move(r));
}

bool NetworkLog::appendAllToEmpty(std::vector<RecordPtr>& recs, unsigned threads) {
  const size_t n = recs.size();
  if (!empty() || n == 0 || n > UINT32_MAX) return false;
  // Below this the threads cost more than they save.
  constexpr size_t kPerThread = 8192;
  // For example 20000 records with 16 threads allowed give 20000 / 8192 = 2 threads.
  threads = static_cast<unsigned>(std::clamp<size_t>(std::min<size_t>(threads, n / kPerThread), 1, 8));
  constexpr uint16_t kNoMac = 256;  // not indexed, as append leaves it
  std::vector<uint64_t> hashes(n);
  std::vector<uint16_t> shardAt(n);
  sideBySide(threads, [&](unsigned t) {
    for (size_t i = n * t / threads, end = n * (t + 1) / threads; i < end; ++i) {
      const Value* m = macOf(*recs[i]);
      hashes[i] = m ? hashOf(m->asString()) : 0;
      shardAt[i] = m ? static_cast<uint16_t>(hashes[i] >> 56) : kNoMac;
    }
  });
  // The records of each shard, in order: each shard is then built by one
  // thread. start[s + 1] is where shard s begins (kNoMac counts as one).
  std::array<uint32_t, kNoMac + 3> start{};
  // Counting two places up makes start[s + 1] the beginning of shard s after the sums. Filling
  // order then advances it to the end of shard s, so afterwards shard s lies from start[s] to
  // start[s + 1]. Records without a mac gather behind the last shard, where no thread looks.
  for (uint16_t s : shardAt) ++start[s + 2];
  for (size_t s = 2; s < start.size(); ++s) start[s] += start[s - 1];
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[start[shardAt[i] + 1]++] = static_cast<uint32_t>(i);
  std::atomic<size_t> nextShard{0};
  std::atomic<bool> twice{false};
  sideBySide(threads, [&](unsigned) {
    for (size_t s; (s = nextShard.fetch_add(1, std::memory_order_relaxed)) < index_.size();) {
      Shard& shard = index_[s];
      const uint32_t* i = order.data() + (s == 0 ? 0 : start[s]);
      const uint32_t* end = order.data() + start[s + 1];
      shard.reserve(static_cast<size_t>(end - i));
      for (; i < end && !twice.load(std::memory_order_relaxed); ++i) {
        bool fresh = false;
        Seq& first = shard.tryEmplace(hashes[*i], &fresh);
        // The position in recs serves as the seq, because base_ and top_ are both set to 0 below.
        if (fresh) first = *i;
        else twice.store(true, std::memory_order_relaxed);
      }
    }
  });
  if (twice.load()) {
    // Nothing has been moved out of recs yet, so emptying the shards is enough to leave log and
    // records as they were.
    for (Shard& s : index_) s.clear();
    return false;
  }
  base_ = top_ = 0;
  const size_t blocks = (n + kBlock - 1) / kBlock;
  for (size_t b = 0; b < blocks; ++b) blocks_.push_back(newBlock(generation_));
  sideBySide(threads, [&](unsigned t) {
    // Threads share out whole blocks, so no two write to the same one.
    for (size_t b = blocks * t / threads, end = blocks * (t + 1) / threads; b < end; ++b) {
      Block& block = *blocks_[b];
      for (size_t i = b * kBlock; i < std::min(n, (b + 1) * kBlock); ++i) {
        block.records[i & (kBlock - 1)] = std::move(recs[i]);
        block.generations[i & (kBlock - 1)] = generation_;
      }
    }
  });
  size_ = n;
  return true;
}

void NetworkLog::replaceAt(size_t row, RecordPtr r) {
  const Seq s = top_ + static_cast<Seq>(row);
  // Takes the old mac out while the old record is still in place. The new one gets the same seq,
  // so the entry keeps its row even when the mac differs.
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
  // After a snapshot the first change in a block copies the block and this record; a change to
  // another entry of that block then copies only that record.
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

// Although const, this advances generation_, which the changing methods compare with, so it must
// not run at the same time as they do.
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
  const Hearing heard = Hearing::of(*r, now);
  if (row == NetworkLog::npos) {
    if (!r->get(kFirstSeen)) r->set(kFirstSeen, Value::date(now));
    takeBest(heard, [&](KeyId k, const Value& v) { r->set(k, v); });  // new: heard strongest now
    // The caller's r remains a second holder, so put marks the entry as shared and the first
    // setValue on it works on a copy.
    log.insertTop(r);
    return true;
  }
  log.setValue(row, key::date, Value::date(now));
  // Only an entry that has a maxsig can have it raised.
  if (raiseLevel(log.at(row)->get(key::maxsig), heard, [&](KeyId k, const Value& v) { log.setValue(row, k, v); })) {
    // Which scanner heard it so strongly, when and where, goes with the level.
    static const KeyId heardBy[] = {key::sensor, keyId("sensortime"), keyId("sensorlatitude"),
                                    keyId("sensorlongitude")};
    for (KeyId k : heardBy)
      if (const Value* v = r->get(k)) log.setValue(row, k, *v);
  }
  // The latest known wireless values; one this scan did not hear stays.
  for (size_t i = 0; i < r->size(); ++i) {
    const KeyId k = r->keyAt(i);
    if (k < key::security || k > key::lastWireless) continue;
    // Fetched anew in each round, since a setValue before may have put a copy of the record in
    // this row.
    const Value* was = log.at(row)->get(k);
    // Skipping an equal value spares a needless copy of a shared entry and keeps the key out of
    // changed.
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
  // A missing or non-date firstseen in the file also gives way to the entry's own. With 100 in the
  // log, a file's 200 becomes 100, while a file's 50 stands.
  if (had && had->isDate() && (!got || !got->isDate() || had->asDate() < got->asDate())) {
    if (r.use_count() > 1) r = makeShared(*r);  // never change a record someone else holds
    r->set(kFirstSeen, *had);
  }
  log.replaceAt(row, std::move(r));
  return row;
}

}  // namespace tw
