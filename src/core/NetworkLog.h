#pragma once
// The log: every network heard, newest first, with an index from `mac` text
// to entries so that merging a scan or a file does not walk the whole log.
// Entries never move; new networks go on top, loaded unknown ones at the end.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/NetworkRecord.h"

namespace tw {

class NetworkLog {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const RecordPtr& at(size_t row) const { return entries_[row]; }

  // Row of the entry nearest the top whose `mac` string equals mac, or npos.
  size_t findFirst(std::string_view mac) const;

  // Row of this very entry (not one with the same mac), or npos.
  size_t rowOf(const NetworkRecord* r) const;

  void insertTop(RecordPtr r);
  void append(RecordPtr r);
  void replaceAt(size_t row, RecordPtr r);
  void clear();
  // Room in the index for n entries, before a large merge.
  void reserve(size_t n) { index_.reserve(n); }

  // The only way to change a value of an entry: keeps the index true when `mac` changes.
  void setValue(size_t row, KeyId k, Value v);

  // Deep copy of every entry, safe to read on another thread.
  std::vector<NetworkRecord> snapshot() const;

 private:
  using Seq = int64_t;  // position = seq - top_
  void indexAdd(const NetworkRecord& r, Seq s);
  void indexRemove(const NetworkRecord& r, Seq s);

  std::deque<RecordPtr> entries_;
  Seq top_ = 0;
  // Entries by the hash of their mac text, in ascending seq (the first is
  // nearest the top). A lookup checks each candidate's mac itself, so a
  // collision costs a comparison, never a wrong match.
  struct Seqs {
    Seq first = 0;
    std::unique_ptr<std::vector<Seq>> more;  // only for duplicates and collisions
  };
  // Open addressing with linear probing in one array (no node per entry);
  // an erase shifts the run back, so there are no tombstones. Hash 0 is free.
  class Index {
   public:
    Seqs* find(uint64_t h) { return const_cast<Seqs*>(std::as_const(*this).find(h)); }
    const Seqs* find(uint64_t h) const;
    Seqs& insert(uint64_t h, bool* fresh);
    void erase(uint64_t h);
    void reserve(size_t n);
    void clear();

   private:
    struct Slot {
      uint64_t hash = 0;
      Seqs seqs;
    };
    size_t home(uint64_t h) const {
      return static_cast<size_t>((static_cast<unsigned __int128>(h) * slots_.size()) >> 64);
    }
    void rehash(size_t slots);
    std::vector<Slot> slots_;
    size_t used_ = 0;
  };
  Index index_;
};

// Merge of a freshly scanned record: refreshes `date` and raises `maxsig` of the
// first entry with the same `mac`; otherwise R goes on top. True when R is new.
bool mergeScanned(NetworkLog& log, const RecordPtr& r, double now);

// Merge of a record read from a file: replaces the first entry with the same
// `mac` where it stands, or appends at the end.
void mergeLoaded(NetworkLog& log, RecordPtr r);

}  // namespace tw
