#include "ui/NetworkFilterProxy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QPointer>

#include "core/Channels.h"
#include "core/Geo.h"
#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"
#include "ui/NetworkTableModel.h"

namespace tw {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII case folding only: cheap enough for 100k rows per typed character,
// and a non-ASCII name still matches itself.
bool containsFolded(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return true;
  if (hay.size() < needle.size()) return false;
  // Only the hay is folded here, so the needle must already be lower case: "WEP" as needle would
  // never match.
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return fold(a) == b; }) != hay.end();
}

// Matches anywhere in the text, not at word boundaries: "eap" is found in "PEAP".
bool containsWord(std::string_view hay, std::string_view word) { return containsFolded(hay, word); }

std::string folded(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = fold(c);
  return out;
}

std::optional<double> number(const Value& v) {
  if (v.isInteger() || v.isReal()) return v.asNumber();
  if (v.isDate()) return v.asDate();
  if (v.isBoolean()) return v.asBoolean() ? 1.0 : 0.0;
  if (v.isString()) {
    // An edited cell holds a text, numbers included: "45" still sorts as 45.
    std::string_view s = v.asString();
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    // The whole text must parse: "45" gives 45, while "45 dBm" stays a text.
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return d;
  }
  return std::nullopt;
}

// Negative, zero or positive like strcmp. A text that begins another comes first ("Ab" before
// "abc"), and the unsigned comparison puts non-ASCII bytes after ASCII ones.
int compareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Returns a mask that may hold two bits: "WPA2/WPA3" gives SecWpa3 | SecWpa. The wep field decides
// only when the security text is missing or empty.
unsigned securityClass(const NetworkRecord& r) {
  const Value* s = r.get("security");
  if (s && s->isString() && !s->asString().empty()) {
    std::string_view t = s->asString();
    // Tested first, because such a text can also name a WPA version: "WPA2 Enterprise" must not
    // end up in the plain WPA class.
    if (containsWord(t, "enterprise") || containsWord(t, "802.1x") || containsWord(t, "eap")) return SecEnterprise;
    // Enhanced open asks no password: it is found among the open ones.
    if (containsWord(t, "owe")) return SecOpen;
    unsigned c = 0;
    if (containsWord(t, "wpa3") || containsWord(t, "sae")) c |= SecWpa3;
    // "WPA2/WPA3" (transition) lets either in: it is in both classes.
    if (containsWord(t, "wpa/") || containsWord(t, "wpa2") || t == "WPA" || t == "wpa") c |= SecWpa;
    if (c) return c;
    if (containsWord(t, "wep")) return SecWep;
    return SecOpen;
  }
  return r.text(key::wep) == "Yes" ? SecWep : SecOpen;
}

unsigned bandClassOf(Band band) {
  switch (band) {
    case Band::G2_4: return Band24;
    case Band::G5: return Band5;
    case Band::G6: return Band6;
    case Band::G60: case Band::None: break;
  }
  return 0;
}

unsigned bandClass(const NetworkRecord& r) {
  if (const Value* b = r.get("band"); b && b->isString()) {
    std::string_view t = b->asString();
    if (t.starts_with("2.4")) return Band24;
    if (t.starts_with("5")) return Band5;
    if (t.starts_with("6")) return Band6;
  }
  if (const Value* f = r.get("freq"))
    if (std::optional<double> mhz = number(*f))
      if (unsigned c = bandClassOf(bandOfFrequency(*mhz))) return c;
  if (const Value* c = r.get(key::channel))
    if (std::optional<double> ch = number(*c)) return bandClassOf(bandOfChannel(std::lround(*ch)));
  return 0;
}

// Packs six two-digit hex bytes into a number, first byte highest: "00:00:00:00:01:0A" gives 266.
// Anything unreadable gives UINT64_MAX, above every 48-bit address, so it sorts last among the
// texts.
uint64_t macOrder(std::string_view text) {
  uint64_t v = 0;
  int bytes = 0;
  size_t i = 0;
  while (i < text.size() && bytes < 6) {
    unsigned byte = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + std::min(text.size(), i + 2), byte, 16);
    // Both digits must be consumed: "0:" stops at the colon and is refused.
    if (ec != std::errc() || end != text.data() + std::min(text.size(), i + 2)) return UINT64_MAX;
    v = (v << 8) | byte;
    ++bytes;
    i += 2;
    if (i < text.size()) {
      if (text[i] != ':' && text[i] != '-') return UINT64_MAX;
      ++i;
    }
  }
  return bytes == 6 && i >= text.size() ? v : UINT64_MAX;
}

FilterMatch::FilterMatch(const FilterState& f) : f_(f), folded_(folded(f.text)) {}

bool FilterMatch::accepts(const NetworkRecord& r) const {
  if (f_.security && !(f_.security & securityClass(r))) return false;
  if (f_.bands && !(f_.bands & bandClass(r))) return false;
  if (folded_.empty()) return true;
  for (KeyId k : {key::ssid, key::mac, key::vendor, key::comments})
    if (containsFolded(r.text(k), folded_)) return true;
  return false;
}

bool FilterMatch::narrows(const FilterMatch& wider) const {
  const auto within = [](unsigned mine, unsigned theirs) { return theirs == 0 || (mine != 0 && (mine & ~theirs) == 0); };
  return folded_.find(wider.folded_) != std::string::npos && within(f_.security, wider.f_.security) &&
         within(f_.bands, wider.f_.bands);
}

// A filter or sort on the worker: what it reads, and what it gives back.
// The worker touches nothing else; the proxy reads `result` only once the
// finish event has come, and the worker drops its share of the job then.
struct NetworkFilterProxy::Job {
  LogSnapshot snapshot;
  Id base = 0;                      // the id of the snapshot's row 0
  std::vector<uint32_t> candidates; // rows in the order shown, when narrowing or reordering those shown
  bool all = true;                  // else: every row of the snapshot
  bool filter = true;               // candidates need filtering
  bool reorder = true;              // the result needs sorting
  View view;                        // what the result shows
  bool filterChanged = false;       // a filter rather than a sort (the window says which)
  std::atomic<bool> cancelled{false};
  std::atomic<int> percent{0};
  std::atomic<bool> done{false};
  std::vector<uint32_t> result;
  SortedRows rows;  // the result as the view holds it, built here: swapping it in costs nothing
  // The proxy's own (GUI thread): entries new or changed since the snapshot,
  // and whether rows were removed meanwhile (then the ids moved: it runs again).
  std::vector<Id> dirty;
  bool stale = false;

  void run() {
    const size_t n = all ? snapshot.size() : candidates.size();
    constexpr size_t kSlice = 16384;
    result.reserve(filter ? n / 4 : n);
    for (size_t i = 0; i < n; i += kSlice) {
      if (cancelled.load(std::memory_order_relaxed)) return;
      const size_t end = std::min(n, i + kSlice);
      for (size_t k = i; k < end; ++k) {
        const uint32_t row = all ? static_cast<uint32_t>(k) : candidates[k];
        if (!filter || view.filter.accepts(snapshot.at(row))) result.push_back(row);
      }
      percent.store(static_cast<int>((reorder ? 70 : 100) * end / std::max<size_t>(n, 1)), std::memory_order_relaxed);
    }
    if (reorder && !cancelled.load(std::memory_order_relaxed))
      orderRows(result, view.order, [this](uint32_t row) { return &snapshot.at(row); });
    std::vector<Id> ids(result.size());
    for (size_t i = 0; i < result.size(); ++i) ids[i] = base + result[i];
    rows.assign(ids);
    percent.store(100, std::memory_order_relaxed);
    done.store(true, std::memory_order_release);  // everything above is the proxy's to read now
  }
};

NetworkFilterProxy::NetworkFilterProxy(NetworkTableModel* model, QObject* parent)
    : QAbstractProxyModel(parent), model_(model), table_(model->table()) {
  // Interning takes a lock: done once per column, not in every comparison.
  for (const TableColumn& c : model_->columns()) keys_.push_back(keyId(c.identifier));
  QAbstractProxyModel::setSourceModel(model);
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { sourceRowsInserted(first, last); });
  connect(model, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { sourceRowsRemoved(first, last); });
  connect(model, &QAbstractItemModel::dataChanged, this, &NetworkFilterProxy::sourceDataChanged);
  connect(model, &QAbstractItemModel::modelReset, this, [this] { sourceReset(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { sourceReset(); });
  // Columns come and go in the model alone: the rows stay, a sorted column's key with them.
  connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this,
          [this](const QModelIndex&, int first, int last) { beginInsertColumns({}, first, last); });
  connect(model, &QAbstractItemModel::columnsInserted, this, [this](const QModelIndex&, int first, int last) {
    keys_.insert(keys_.begin() + first, static_cast<size_t>(last - first + 1), 0);
    for (int c = first; c <= last; ++c) keys_[static_cast<size_t>(c)] = keyId(model_->columns()[static_cast<size_t>(c)].identifier);
    for (View* v : {&shown_, &wanted_})
      if (v->order.column >= first) v->order.column += last - first + 1;
    endInsertColumns();
  });
  connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { beginRemoveColumns({}, first, last); });
  connect(model, &QAbstractItemModel::columnsRemoved, this, [this](const QModelIndex&, int first, int last) {
    keys_.erase(keys_.begin() + first, keys_.begin() + last + 1);
    endRemoveColumns();
    bool lost = false;
    for (View* v : {&shown_, &wanted_}) {
      if (v->order.column > last) v->order.column -= last - first + 1;
      else if (v->order.column >= first) v->order = {}, lost = true;
    }
    if (lost) request();
  });
  connect(model, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
  // A frame's time: the result is shown at most that long after it is ready.
  progressTimer_.setInterval(16);
  connect(&progressTimer_, &QTimer::timeout, this, [this] {
    if (!job_) return;
    if (job_->done.load(std::memory_order_acquire)) return finished(job_.get());
    if (const int p = progress(); p != shownPercent_) emit progressChanged(shownPercent_ = p);
  });
  sourceRows_ = model->rowCount();
  std::vector<Id> ids(static_cast<size_t>(sourceRows_));
  for (int r = 0; r < sourceRows_; ++r) ids[static_cast<size_t>(r)] = idOf(r);
  rows_.assign(ids);
}

NetworkFilterProxy::~NetworkFilterProxy() {
  if (job_) job_->cancelled = true;
}

// ------------------------------------------------------------------ keys and order

NetworkFilterProxy::SortKey NetworkFilterProxy::sortKeyOf(const NetworkRecord* r, KeyId k) {
  SortKey key;
  const Value* v = r ? r->get(k) : nullptr;
  if (!v || v->isNone()) return key;  // sorts as the smallest
  if (v->isString()) key.text = v->asString();
  if (v->isCoordinate()) {  // sorts as its text
    static_assert(sizeof key.position >= kCoordinateText);
    key.positionSize = static_cast<uint8_t>(putCoordinate(key.position, *v) - key.position);
    key.rank = SortKey::Text;
    return key;
  }
  if (k == key::mac && v->isString()) {
    key.rank = SortKey::Text;
    key.mac = macOrder(key.text);
  } else if (std::optional<double> n = number(*v)) {
    key.rank = SortKey::Number;
    key.number = *n;
  } else {
    key.rank = v->isString() ? SortKey::Text : SortKey::Other;
  }
  return key;
}

bool NetworkFilterProxy::keyLess(const SortKey& a, const SortKey& b) {
  if (a.rank != b.rank) return a.rank < b.rank;  // then numbers, then texts
  switch (a.rank) {
    case SortKey::Number: return a.number < b.number;
    case SortKey::Text:
      if (a.mac != b.mac) return a.mac < b.mac;
      return compareText(a.shown(), b.shown()) < 0;
    default: return false;
  }
}

template <class RecordAt>
void NetworkFilterProxy::orderRows(std::vector<uint32_t>& rows, const Order& o, RecordAt at) {
  if (o.column < 0) {
    std::sort(rows.begin(), rows.end());
    return;
  }
  // A whole sort compares each row some twenty times: its key is taken from
  // its record once (records lie all over memory), not at each comparison.
  std::vector<std::pair<SortKey, uint32_t>> keyed(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) keyed[i] = {sortKeyOf(at(rows[i]), o.key), rows[i]};
  const bool desc = o.descending;
  std::sort(keyed.begin(), keyed.end(), [desc](const auto& a, const auto& b) {
    if (keyLess(desc ? b.first : a.first, desc ? a.first : b.first)) return true;
    if (keyLess(desc ? a.first : b.first, desc ? b.first : a.first)) return false;
    return a.second < b.second;
  });
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = keyed[i].second;
}

const NetworkRecord* NetworkFilterProxy::recordOf(Id id) const {
  const Id row = id - base_;
  return row < 0 || row >= sourceRows_ ? nullptr : model_->record(static_cast<int>(row));
}

size_t NetworkFilterProxy::placeOf(Id id) const {
  const Order& o = shown_.order;
  if (o.column < 0) return rows_.lowerBound([id](Id x) { return x < id; });
  const SortKey k = sortKeyOf(recordOf(id), o.key);
  return rows_.lowerBound([&](Id x) {
    const SortKey kx = sortKeyOf(recordOf(x), o.key);
    if (keyLess(o.descending ? k : kx, o.descending ? kx : k)) return true;
    if (keyLess(o.descending ? kx : k, o.descending ? k : kx)) return false;
    return x < id;
  });
}

bool NetworkFilterProxy::inPlace(size_t row) const {
  const Order& o = shown_.order;
  const auto before = [&](Id a, Id b) {
    if (o.column < 0) return a < b;
    const SortKey ka = sortKeyOf(recordOf(a), o.key), kb = sortKeyOf(recordOf(b), o.key);
    if (keyLess(o.descending ? kb : ka, o.descending ? ka : kb)) return true;
    if (keyLess(o.descending ? ka : kb, o.descending ? kb : ka)) return false;
    return a < b;
  };
  const Id id = rows_.at(row);
  return (row == 0 || before(rows_.at(row - 1), id)) && (row + 1 >= rows_.size() || before(id, rows_.at(row + 1)));
}

template <class F>
void NetworkFilterProxy::relayout(F change) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
  const QModelIndexList from = persistentIndexList();
  std::vector<Id> ids;
  ids.reserve(static_cast<size_t>(from.size()));
  for (const QModelIndex& i : from)
    ids.push_back(i.isValid() && static_cast<size_t>(i.row()) < rows_.size() ? rows_.at(static_cast<size_t>(i.row()))
                                                                           : INT64_MIN);
  change();
  QModelIndexList to;
  to.reserve(from.size());
  for (qsizetype i = 0; i < from.size(); ++i) {
    const size_t row = ids[static_cast<size_t>(i)] == INT64_MIN ? SortedRows::npos : rows_.rowOf(ids[static_cast<size_t>(i)]);
    to.push_back(row == SortedRows::npos ? QModelIndex() : index(static_cast<int>(row), from[i].column()));
  }
  changePersistentIndexList(from, to);
  emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

// ------------------------------------------------------------------ what the model tells

void NetworkFilterProxy::sourceRowsInserted(int first, int last) {
  const int count = last - first + 1;
  if (count <= 0) return;
  if (first == 0) base_ -= count;  // above every entry: no id moves
  else if (first < sourceRows_) {
    settle();
    rows_.shiftIds(idOf(first), count);
    if (job_) job_->stale = true;
  }
  sourceRows_ += count;
  for (int r = first; r <= last; ++r) entered_.push_back(idOf(r));
  if (!batch_) settle();
}

void NetworkFilterProxy::beginBatch() { ++batch_; }

void NetworkFilterProxy::endBatch() {
  if (batch_ > 0 && --batch_ == 0) settle();
}

// What the model told since the last time, shown: every row whose value
// changed is checked against its neighbours (a sequence is in order when
// each pair of neighbours is), new rows go where the order puts them once
// the changed ones are in place again, and all of it is one change of the
// view: one insert when it is one range, else one layout change.
void NetworkFilterProxy::settle() {
  if (entered_.empty() && changed_.empty()) return;
  std::vector<Id> fresh = std::move(entered_);
  std::vector<Changed> changed = std::move(changed_);
  entered_.clear();
  changed_.clear();
  if (job_) {
    job_->dirty.insert(job_->dirty.end(), fresh.begin(), fresh.end());
    for (const Changed& c : changed) job_->dirty.push_back(c.id);
  }
  const auto accepted = [&](Id id) {
    const NetworkRecord* rec = recordOf(id);
    return rec && shown_.filter.accepts(*rec);
  };
  std::erase_if(fresh, [&](Id id) { return !accepted(id); });
  // Rows new in this batch are placed as new; ids no longer in the model are gone.
  std::vector<Id> newIds = fresh;
  std::sort(newIds.begin(), newIds.end());
  std::erase_if(changed, [&](const Changed& c) {
    return c.id - base_ < 0 || c.id - base_ >= sourceRows_ || std::binary_search(newIds.begin(), newIds.end(), c.id);
  });
  const auto tellChanged = [&] {
    for (const Changed& c : changed)
      if (size_t row = rows_.rowOf(c.id); row != SortedRows::npos)
        emit dataChanged(index(static_cast<int>(row), c.left), index(static_cast<int>(row), c.right), c.roles);
  };
  // Many rows at once (a scan list replaced, a file merged over the log):
  // shown again as a whole; while the worker runs, its result takes them in.
  if (changed.size() > 64 && changed.size() > rows_.size() / 8) {
    if (!job_) request(true);
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, columnCount() - 1));
    return;
  }
  std::vector<Id> moved;
  for (const Changed& c : changed) {
    const size_t row = rows_.rowOf(c.id);
    if (row == SortedRows::npos) {
      if (accepted(c.id)) fresh.push_back(c.id);
    } else if (!accepted(c.id) || !inPlace(row)) {
      moved.push_back(c.id);
    }
  }
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  std::sort(fresh.begin(), fresh.end());
  fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
  if (moved.empty() && fresh.size() > 4096 && fresh.size() > rows_.size() / 4) {
    // Many rows new at once (a file's first slices): over a large log on the
    // worker, else sorted as a whole rather than placed one by one.
    if (table_ == TableId::Log && fresh.size() > workerRows_) {
      if (!job_) request(true);
    } else {
      std::vector<uint32_t> all;
      all.reserve(rows_.size() + fresh.size());
      for (Id id : rows_.ids()) all.push_back(static_cast<uint32_t>(id - base_));
      for (Id id : fresh) all.push_back(static_cast<uint32_t>(id - base_));
      orderRows(all, shown_.order, [this](uint32_t r) { return model_->record(static_cast<int>(r)); });
      relayout([&] {
        std::vector<Id> ids(all.size());
        for (size_t i = 0; i < all.size(); ++i) ids[i] = idOf(static_cast<int>(all[i]));
        rows_.assign(ids);
      });
    }
    return tellChanged();
  }
  if (moved.empty() && !fresh.empty()) {
    // One range of rows: told as one insert (the view keeps its place by it).
    const size_t at = placeOf(fresh.front());
    bool oneRange = fresh.size() == 1;
    if (!oneRange && shown_.order.column < 0)
      oneRange = (at == 0 || rows_.at(at - 1) < fresh.front()) && (at >= rows_.size() || rows_.at(at) > fresh.back());
    if (oneRange) {
      beginInsertRows({}, static_cast<int>(at), static_cast<int>(at + fresh.size() - 1));
      for (size_t i = 0; i < fresh.size(); ++i) rows_.insertAt(at + i, fresh[i]);
      endInsertRows();
      fresh.clear();
    }
  }
  if (!moved.empty() || !fresh.empty())
    relayout([&] {
      for (Id id : moved) {
        rows_.eraseAt(rows_.rowOf(id));
        if (accepted(id)) fresh.push_back(id);
      }
      for (Id id : fresh) rows_.insertAt(placeOf(id), id);
    });
  tellChanged();
}

void NetworkFilterProxy::sourceRowsRemoved(int first, int last) {
  const int count = last - first + 1;
  if (count <= 0) return;
  settle();
  if (job_) job_->stale = true;
  std::vector<size_t> gone;
  for (Id id = idOf(first); id <= idOf(last); ++id)
    if (size_t row = rows_.rowOf(id); row != SortedRows::npos) gone.push_back(row);
  // The ids below the removed ones move up, unless nothing is below them.
  const auto renumber = [&] {
    if (count == sourceRows_) {
      rows_.clear();
      base_ = 0;
    } else if (first == 0) {
      base_ += count;
    } else if (last + 1 < sourceRows_) {
      rows_.shiftIds(idOf(last + 1), -count);
    }
    sourceRows_ -= count;
  };
  std::sort(gone.begin(), gone.end());
  const bool oneRange = gone.empty() || gone.back() - gone.front() + 1 == gone.size();
  if (oneRange) {
    if (!gone.empty()) beginRemoveRows({}, static_cast<int>(gone.front()), static_cast<int>(gone.back()));
    for (size_t i = gone.size(); i-- > 0;) rows_.eraseAt(gone[i]);
    renumber();
    if (!gone.empty()) endRemoveRows();
    return;
  }
  relayout([&] {
    for (size_t i = gone.size(); i-- > 0;) rows_.eraseAt(gone[i]);
    renumber();
  });
}

void NetworkFilterProxy::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                           const QList<int>& roles) {
  if (!topLeft.isValid() || !bottomRight.isValid()) return;
  // Colours and the like: nothing sorted or filtered by them changed.
  if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole)) {
    if (!rows_.empty())
      emit dataChanged(index(0, topLeft.column()), index(static_cast<int>(rows_.size()) - 1, bottomRight.column()), roles);
    return;
  }
  for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
    changed_.push_back({idOf(r), topLeft.column(), bottomRight.column(), roles});
  if (!batch_) settle();
}

void NetworkFilterProxy::sourceReset() {
  beginResetModel();
  entered_.clear();
  changed_.clear();
  if (job_) job_->cancelled = true, job_.reset(), progressTimer_.stop();
  base_ = 0;
  sourceRows_ = model_->rowCount();
  std::vector<uint32_t> rows;
  for (int r = 0; r < sourceRows_; ++r)
    if (const NetworkRecord* rec = model_->record(r); rec && wanted_.filter.accepts(*rec)) rows.push_back(static_cast<uint32_t>(r));
  orderRows(rows, wanted_.order, [this](uint32_t r) { return model_->record(static_cast<int>(r)); });
  std::vector<Id> ids(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) ids[i] = idOf(static_cast<int>(rows[i]));
  rows_.assign(ids);
  shown_ = wanted_;
  endResetModel();
}

// ------------------------------------------------------------------ filter and sort

void NetworkFilterProxy::setFilter(const FilterState& f) {
  if (f == wanted_.filter.state()) return;
  wanted_.filter = FilterMatch(f);
  request();
}

void NetworkFilterProxy::sort(int column, Qt::SortOrder order) {
  Order o;
  if (column >= 0 && static_cast<size_t>(column) < keys_.size()) {
    o.column = column;
    o.key = keys_[static_cast<size_t>(column)];
    o.descending = order == Qt::DescendingOrder;
  }
  if (o == wanted_.order) return;
  wanted_.order = o;
  request();
}

void NetworkFilterProxy::request(bool again) {
  settle();
  const bool wasFiltering = filtering();
  if (job_) {
    job_->cancelled = true;
    job_.reset();
    progressTimer_.stop();
  }
  // The rows shown are all a narrower filter can let through, already in
  // order when the order stays.
  const bool narrows = !again && wanted_.filter.narrows(shown_.filter);
  const bool sameOrder = !again && wanted_.order == shown_.order;
  const bool sameFilter = !again && wanted_.filter.state() == shown_.filter.state();
  if (narrows && sameOrder && sameFilter) {
    if (wasFiltering) emit progressChanged(-1);
    return;
  }
  const size_t n = narrows ? rows_.size() : static_cast<size_t>(sourceRows_);
  if (table_ != TableId::Log || n <= workerRows_) {
    std::vector<uint32_t> rows;
    rows.reserve(n);
    if (narrows) {
      for (Id id : rows_.ids())
        if (sameFilter || wanted_.filter.accepts(*recordOf(id))) rows.push_back(static_cast<uint32_t>(id - base_));
    } else {
      for (int r = 0; r < sourceRows_; ++r)
        if (const NetworkRecord* rec = model_->record(r); rec && wanted_.filter.accepts(*rec))
          rows.push_back(static_cast<uint32_t>(r));
    }
    if (!(narrows && sameOrder)) orderRows(rows, wanted_.order, [this](uint32_t r) { return model_->record(static_cast<int>(r)); });
    relayout([&] {
      std::vector<Id> ids(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) ids[i] = idOf(static_cast<int>(rows[i]));
      rows_.assign(ids);
      shown_ = wanted_;
    });
    if (wasFiltering) emit progressChanged(-1);
    return;
  }
  auto job = std::make_shared<Job>();
  job->snapshot = model_->logSnapshot();
  job->base = base_;
  job->view = wanted_;
  job->all = !narrows;
  job->filter = !sameFilter;
  job->reorder = !(narrows && sameOrder);
  job->filterChanged = !sameFilter;
  if (narrows) {
    job->candidates.reserve(rows_.size());
    rows_.forEach([&](Id id) { job->candidates.push_back(static_cast<uint32_t>(id - base_)); });
  }
  job_ = job;
  // The worker shares the job alone; the proxy looks at its `done` each
  // time its timer fires (a load, nothing more) and takes the result then.
  std::thread([job] { job->run(); }).detach();
  progressTimer_.start();
  emit progressChanged(shownPercent_ = 0);
}

int NetworkFilterProxy::progress() const { return job_ ? job_->percent.load(std::memory_order_relaxed) : -1; }

bool NetworkFilterProxy::filtering() const { return job_ && job_->filterChanged; }

void NetworkFilterProxy::finished(Job* job) {
  if (job != job_.get()) return;
  std::shared_ptr<Job> j = std::move(job_);
  progressTimer_.stop();
  if (j->stale) {
    // Rows were removed or entered in the middle meanwhile: the ids moved.
    request(true);
    return;
  }
  relayout([&] {
    std::swap(rows_, j->rows);
    shown_ = j->view;
    replay(std::move(j->dirty));
  });
  emit progressChanged(-1);
}

void NetworkFilterProxy::replay(std::vector<Id> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (Id id : ids)
    if (size_t row = rows_.rowOf(id); row != SortedRows::npos) rows_.eraseAt(row);
  for (Id id : ids)
    if (const NetworkRecord* rec = recordOf(id); rec && shown_.filter.accepts(*rec)) rows_.insertAt(placeOf(id), id);
}

// ------------------------------------------------------------------ the model's interface

int NetworkFilterProxy::sourceRowOf(int row) const {
  if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return -1;
  return static_cast<int>(rows_.at(static_cast<size_t>(row)) - base_);
}

QModelIndex NetworkFilterProxy::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
  return createIndex(row, column);
}

int NetworkFilterProxy::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int NetworkFilterProxy::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : model_->columnCount();
}

QVariant NetworkFilterProxy::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) return model_->headerData(section, orientation, role);
  return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
}

QModelIndex NetworkFilterProxy::mapToSource(const QModelIndex& proxyIndex) const {
  if (!proxyIndex.isValid() || proxyIndex.model() != this) return {};
  const int row = sourceRowOf(proxyIndex.row());
  return row < 0 ? QModelIndex() : model_->index(row, proxyIndex.column());
}

QModelIndex NetworkFilterProxy::mapFromSource(const QModelIndex& sourceIndex) const {
  if (!sourceIndex.isValid()) return {};
  const size_t row = rows_.rowOf(idOf(sourceIndex.row()));
  return row == SortedRows::npos ? QModelIndex() : index(static_cast<int>(row), sourceIndex.column());
}

}  // namespace tw
