#pragma once
// The rows a sorted, filtered table shows, in order, as ids of the model's
// entries (an id stays with its entry while rows enter above it).
//
// A block index: the ids in blocks of kBlock to 2·kBlock, each block's first
// row kept in an array, and each id's block in a table by id. A row's id is a
// binary search over the blocks' first rows; an id's row is its block's first
// row plus a search of that block. Inserting or removing a row moves at most
// one block's ids and marks the first rows stale from that block on; they are
// brought up to date once, when next read (one pass over the blocks, a
// thousand for a million rows), so a batch of k rows costs k·(log N + kBlock)
// plus one such pass, never a pass over the rows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace tw {

class SortedRows {
 public:
  using Id = int64_t;
  static constexpr size_t npos = static_cast<size_t>(-1);
  static constexpr size_t kBlock = 512;

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  Id at(size_t row) const {
    const size_t b = blockAtRow(row);
    return blocks_[b]->ids[row - start_[b]];
  }

  bool contains(Id id) const { return whereOf(id) != nullptr; }

  // Row of id, or npos when it is not shown.
  size_t rowOf(Id id) const {
    const Block* k = whereOf(id);
    if (!k) return npos;
    fixStarts();
    const auto it = std::find(k->ids.begin(), k->ids.end(), id);
    return start_[k->pos] + static_cast<size_t>(it - k->ids.begin());
  }

  // The first row whose id does not go before one placed by `before(row's
  // id)` (true when that id goes before the one being placed).
  template <class Before>
  size_t lowerBound(Before before) const {
    if (blocks_.empty()) return 0;
    // The first block whose last id does not go before it.
    size_t lo = 0, hi = blocks_.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (before(blocks_[mid]->ids.back())) lo = mid + 1;
      else hi = mid;
    }
    if (lo == blocks_.size()) return size_;
    const std::vector<Id>& ids = blocks_[lo]->ids;
    const auto it = std::partition_point(ids.begin(), ids.end(), before);
    fixStarts();
    return start_[lo] + static_cast<size_t>(it - ids.begin());
  }

  void insertAt(size_t row, Id id) {
    if (blocks_.empty()) {
      blocks_.push_back(std::make_unique<Block>());
      blocks_[0]->pos = 0;
      validStarts_ = 0;
    }
    size_t b = row >= size_ ? blocks_.size() - 1 : blockAtRow(row);
    fixStarts();
    Block& k = *blocks_[b];
    k.ids.insert(k.ids.begin() + static_cast<ptrdiff_t>(row - start_[b]), id);
    slot(id) = &k;
    ++size_;
    validStarts_ = std::min(validStarts_, b + 1);
    if (k.ids.size() > 2 * kBlock) split(b);
  }

  Id eraseAt(size_t row) {
    const size_t b = blockAtRow(row);
    Block& k = *blocks_[b];
    const auto it = k.ids.begin() + static_cast<ptrdiff_t>(row - start_[b]);
    const Id id = *it;
    k.ids.erase(it);
    slot(id) = nullptr;
    --size_;
    if (k.ids.empty()) {
      blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(b));
      for (size_t i = b; i < blocks_.size(); ++i) blocks_[i]->pos = i;
      validStarts_ = std::min(validStarts_, b);
    } else {
      validStarts_ = std::min(validStarts_, b + 1);
    }
    return id;
  }

  // These ids, in this order, instead.
  void assign(const std::vector<Id>& ids) {
    clear();
    if (ids.empty()) return;
    // The table by id sized once, not grown id by id.
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
    whereBase_ = *lo;
    where_.assign(static_cast<size_t>(*hi - *lo + 1), nullptr);
    for (size_t i = 0; i < ids.size(); i += kBlock) {
      auto k = std::make_unique<Block>();
      k->ids.assign(ids.begin() + static_cast<ptrdiff_t>(i),
                    ids.begin() + static_cast<ptrdiff_t>(std::min(ids.size(), i + kBlock)));
      k->pos = blocks_.size();
      for (Id id : k->ids) where_[static_cast<size_t>(id - whereBase_)] = k.get();
      blocks_.push_back(std::move(k));
    }
    size_ = ids.size();
  }

  void clear() {
    blocks_.clear();
    start_.clear();
    validStarts_ = 0;
    size_ = 0;
    where_.clear();
    whereBase_ = 0;
  }

  // Every id from `from` on becomes id + by: entries entered (by > 0) or
  // removed (by < 0, the ids from + by .. from - 1 shown no more) in the
  // middle of the model. A pass over the ids.
  void shiftIds(Id from, Id by) {
    for (auto& k : blocks_)
      for (Id& id : k->ids)
        if (id >= from) id += by;
    if (where_.empty()) return;
    const Id end = whereBase_ + static_cast<Id>(where_.size());
    if (by < 0) {
      const Id lo = std::max(from + by, whereBase_), hi = std::min(from, end);
      if (lo < hi) where_.erase(where_.begin() + (lo - whereBase_), where_.begin() + (hi - whereBase_));
      if (from + by < whereBase_) whereBase_ = std::max(from + by, whereBase_ + by);
    } else if (by > 0 && from < end) {
      if (from <= whereBase_) whereBase_ += by;
      else where_.insert(where_.begin() + (from - whereBase_), static_cast<size_t>(by), nullptr);
    }
  }

  template <class F>
  void forEach(F f) const {
    for (const auto& k : blocks_)
      for (Id id : k->ids) f(id);
  }

  std::vector<Id> ids() const {
    std::vector<Id> out;
    out.reserve(size_);
    for (const auto& k : blocks_) out.insert(out.end(), k->ids.begin(), k->ids.end());
    return out;
  }

 private:
  struct Block {
    std::vector<Id> ids;
    size_t pos = 0;  // in blocks_
  };

  const Block* whereOf(Id id) const {
    if (id < whereBase_ || id >= whereBase_ + static_cast<Id>(where_.size())) return nullptr;
    return where_[static_cast<size_t>(id - whereBase_)];
  }
  Block*& slot(Id id) {
    if (where_.empty()) whereBase_ = id;
    if (id < whereBase_) {
      where_.insert(where_.begin(), static_cast<size_t>(whereBase_ - id), nullptr);
      whereBase_ = id;
    }
    const size_t i = static_cast<size_t>(id - whereBase_);
    if (i >= where_.size()) where_.resize(i + 1, nullptr);
    return where_[i];
  }

  void fixStarts() const {
    if (validStarts_ >= blocks_.size() && start_.size() == blocks_.size()) return;
    start_.resize(blocks_.size());
    for (size_t b = validStarts_; b < blocks_.size(); ++b)
      start_[b] = b == 0 ? 0 : start_[b - 1] + blocks_[b - 1]->ids.size();
    validStarts_ = blocks_.size();
  }
  size_t blockAtRow(size_t row) const {
    fixStarts();
    return static_cast<size_t>(std::upper_bound(start_.begin(), start_.end(), row) - start_.begin()) - 1;
  }
  void split(size_t b) {
    Block& k = *blocks_[b];
    auto second = std::make_unique<Block>();
    second->ids.assign(k.ids.begin() + kBlock, k.ids.end());
    k.ids.resize(kBlock);
    for (Id id : second->ids) slot(id) = second.get();
    blocks_.insert(blocks_.begin() + static_cast<ptrdiff_t>(b + 1), std::move(second));
    for (size_t i = b + 1; i < blocks_.size(); ++i) blocks_[i]->pos = i;
    validStarts_ = std::min(validStarts_, b + 1);
  }

  std::vector<std::unique_ptr<Block>> blocks_;
  mutable std::vector<size_t> start_;  // first row of each block
  mutable size_t validStarts_ = 0;     // start_[0 .. validStarts_) are right
  size_t size_ = 0;
  // The block of each id, by id - whereBase_; null when not shown.
  std::deque<Block*> where_;
  Id whereBase_ = 0;
};

}  // namespace tw
