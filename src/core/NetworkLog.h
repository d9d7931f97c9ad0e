#pragma once
// The log: every network heard, newest first, with an index from `mac` text
// to entries so that merging a scan or a file does not walk the whole log.
// Entries never move; new networks go on top, loaded unknown ones at the end.
//
// The entries live in blocks of 1024 that a snapshot shares instead of
// copying: taking one costs a pointer per block, and the first change to a
// block or an entry after it copies just that block or entry, so a writer
// thread reading the snapshot never sees the log change under it.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/NetworkRecord.h"

namespace tw {

class LogSnapshot;

class NetworkLog {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t size() const { return size_; }

  // Room in the index for n entries, before a large merge.
  void reserve(size_t n) {
    for (Shard& s : index_) s.reserve(n / index_.size() + 1);
  }
  bool empty() const { return size_ == 0; }
  const RecordPtr& at(size_t row) const { return slot(static_cast<size_t>(top_ - base_) + row); }

  // Row of the entry nearest the top whose `mac` string equals mac, or npos.
  size_t findFirst(std::string_view mac) const;

  // Starts fetching the index's memory for a findFirst(mac) soon after,
  // so that a merge of many records does not wait on each lookup in turn.
  void prefetch(std::string_view mac) const;

  // Row of this very entry (not one with the same mac), or npos.
  size_t rowOf(const NetworkRecord* r) const;

  void insertTop(RecordPtr r);
  void append(RecordPtr r);
  // Into an empty log, the records in order, as append of each would, the
  // index built on up to threads threads. False, with the log still empty
  // and recs as they were, when the log is not empty or two records have the
  // same mac hash (the same network twice): they need merging one by one.
  bool appendAllToEmpty(std::vector<RecordPtr>& recs, unsigned threads);
  void replaceAt(size_t row, RecordPtr r);
  void clear();

  // The only way to change a value of an entry: keeps the index true when `mac`
  // changes. An entry a snapshot still shares is copied first, so at(row) may
  // then hold another record than before.
  void setValue(size_t row, KeyId k, Value v);

  // The entries as they are now, safe to read on another thread while this
  // log changes. O(size / 1024).
  LogSnapshot snapshot() const;

  // Entries per block, as a power of two.
  static constexpr unsigned kBlockShift = 10;
  static constexpr size_t kBlock = size_t{1} << kBlockShift;
  struct Block;

 private:
  using Seq = int64_t;  // position = seq - top_

  const RecordPtr& slot(size_t off) const;
  const RecordPtr& atSeq(Seq s) const { return slot(static_cast<size_t>(s - base_)); }
  Block& writable(size_t off);  // the block holding off, copied first if a snapshot shares it
  void put(Seq s, RecordPtr r);
  void indexAdd(const NetworkRecord& r, Seq s);
  void indexRemove(const NetworkRecord& r, Seq s);

  std::deque<std::shared_ptr<Block>> blocks_;
  Seq base_ = 0;  // seq of the first slot of blocks_[0]
  Seq top_ = 0;
  size_t size_ = 0;
  // Bumped by every snapshot: a block or entry made before the current
  // generation may be shared with one and is copied before it changes.
  mutable uint32_t generation_ = 0;
  // Entries by the hash of their mac text, in ascending seq (the first is
  // nearest the top). A lookup checks each candidate's mac itself, so a
  // collision costs a comparison, never a wrong match. In 256 shards by the
  // hash's top byte: a growing table rehashes one shard at a time, never a
  // million entries in one go.
  // One shard: open addressing on the hash's low bits, linear probing, so a
  // lookup costs one cache line and an entry 16 bytes and no allocation.
  class Shard {
   public:
    // The seq nearest the top under hash h, or null.
    Seq* find(uint64_t h);
    const Seq* find(uint64_t h) const { return const_cast<Shard*>(this)->find(h); }
    Seq& tryEmplace(uint64_t h, bool* fresh);
    void erase(uint64_t h);  // with the further seqs
    // The further seqs under h, ascending: only duplicates and collisions have any, so they live aside.
    std::vector<Seq>* more(uint64_t h);
    const std::vector<Seq>* more(uint64_t h) const { return const_cast<Shard*>(this)->more(h); }
    std::vector<Seq>& addMore(uint64_t h) { return more_[h]; }
    void dropMore(uint64_t h) { more_.erase(h); }
    void prefetch(uint64_t h) const {
      if (!slots_.empty()) __builtin_prefetch(&slots_[home(h)]);
    }
    void reserve(size_t n);
    void clear() {
      slots_.clear();
      used_ = 0;
      more_.clear();
    }

   private:
    static constexpr Seq kFree = INT64_MIN;  // no entry has this seq
    struct Slot {
      uint64_t hash = 0;
      Seq first = kFree;
    };
    size_t home(uint64_t h) const { return static_cast<size_t>(h) & (slots_.size() - 1); }
    void grow(size_t capacity);
    std::vector<Slot> slots_;  // a power of two in size, at most 3/4 used
    size_t used_ = 0;
    std::unordered_map<uint64_t, std::vector<Seq>> more_;
  };
  Shard& shardOf(uint64_t h) { return index_[h >> 56]; }
  const Shard& shardOf(uint64_t h) const { return index_[h >> 56]; }
  std::array<Shard, 256> index_;
};

struct NetworkLog::Block {
  RecordPtr records[kBlock];
  uint32_t generations[kBlock] = {};  // per entry: the generation it was last made unshared in
  uint32_t generation = 0;
};

// What NetworkLog::snapshot gives: the log's entries at that moment, read-only.
// Copies are cheap; the last copy may go on any thread.
class LogSnapshot {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const NetworkRecord& at(size_t row) const {
    size_t off = first_ + row;
    return *blocks_[off >> NetworkLog::kBlockShift]->records[off & (NetworkLog::kBlock - 1)];
  }

 private:
  friend class NetworkLog;
  std::vector<std::shared_ptr<const NetworkLog::Block>> blocks_;
  size_t first_ = 0;
  size_t size_ = 0;
};

// What a hearing brings to a network's level: its maxsig and, when the
// receiver had a fix, where and when. The strongest of several hearings
// (remembered while a file is merged) is one too.
struct Hearing {
  std::optional<Value> maxsig;
  Value latitude, longitude;  // none without a fix
  double date = 0;
  bool hasFix() const { return !latitude.isNone(); }
  // A scanned record heard now; its position counts when it is a fix.
  static Hearing of(const NetworkRecord& scanned, double now);
  // Becomes the strongest of the hearings it holds and h, by raiseLevel
  // (the first hearing with a level raises an empty one).
  void add(const Hearing& h);
};

// Where and when h was heard, as the target's best position, when h had a fix.
template <class Set>
void takeBest(const Hearing& h, Set&& set) {
  if (!h.hasFix()) return;
  set(key::bestlatitude, h.latitude);
  set(key::bestlongitude, h.longitude);
  set(key::bestdate, Value::date(h.date));
}

// The one rule of the strongest hearing: `h` raises the level `held` when
// both are there and h's is higher (or, `emptyTakes`, when nothing is held
// yet). The target then takes h's maxsig, and h's position and date as its
// best (`bestlatitude`, `bestlongitude`, `bestdate`) when h had a fix.
// `set(key, value)` writes the target. True when raised.
template <class Set>
bool raiseLevel(const Value* held, const Hearing& h, Set&& set, bool emptyTakes = false) {
  if (!h.maxsig || (held ? !(held->asNumber() < h.maxsig->asNumber()) : !emptyTakes)) return false;
  set(key::maxsig, *h.maxsig);
  takeBest(h, set);
  return true;
}

// The same for a record of its own.
inline bool raiseLevel(NetworkRecord& target, const Hearing& h, bool emptyTakes = false) {
  return raiseLevel(target.get(key::maxsig), h, [&](KeyId k, const Value& v) { target.set(k, v); }, emptyTakes);
}

// Merge of a freshly scanned record: refreshes `date`, raises `maxsig` and
// takes the wireless values R holds (keeping those it lacks) of the first
// entry with the same `mac`; otherwise R goes on top, with `firstseen` now.
// True when R is new. The wireless keys whose value changed are added to `changed`.
// A raised maxsig brings R's `sensor`, `sensortime`, `sensorlatitude` and
// `sensorlongitude` along, those R has: the scanner that heard it strongest.
// When `maxsig` rises (or R is new) while R has a fix, `bestlatitude`,
// `bestlongitude` and `bestdate` become R's position and now.
bool mergeScanned(NetworkLog& log, const RecordPtr& r, double now, std::vector<KeyId>* changed = nullptr);

// Merge of a record read from a file: replaces the first entry with the same
// `mac` where it stands, keeping the entry's `firstseen` when that is earlier,
// or appends at the end. The row replaced, or npos when R was appended.
size_t mergeLoaded(NetworkLog& log, RecordPtr r);

// Before mergeLoaded of recs[i]: starts fetching the memory the merges of the
// next few records will touch. Records read long before and a large index
// would make each merge wait on a chain of cache misses (the record, its
// values, its mac text, the index slot); each link is fetched some records
// ahead instead.
inline void fetchAheadOfMerge(const NetworkLog& log, const std::vector<RecordPtr>& recs, size_t i) {
  const size_t n = recs.size();
  if (i + 24 < n) __builtin_prefetch(recs[i + 24].get());
  if (i + 16 < n) {
    const NetworkRecord& r = *recs[i + 16];
    if (r.size() > 0) __builtin_prefetch(&r.valueAt(0)), __builtin_prefetch(&r.valueAt(r.size() / 2));
  }
  if (i + 8 < n)
    if (const Value* mac = recs[i + 8]->get(key::mac); mac && mac->isString()) __builtin_prefetch(mac->asString().data());
  if (i + 4 < n) log.prefetch(recs[i + 4]->text(key::mac));
}

}  // namespace tw
