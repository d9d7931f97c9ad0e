#include "ui/NetworkFilterProxy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/Channels.h"
#include "core/Geo.h"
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
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return fold(a) == b; }) != hay.end();
}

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
    if (ec == std::errc() && end == s.data() + s.size() && !s.empty()) return d;
  }
  return std::nullopt;
}

int compareText(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = fold(a[i]), y = fold(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

unsigned securityClass(const NetworkRecord& r) {
  const Value* s = r.get("security");
  if (s && s->isString() && !s->asString().empty()) {
    std::string_view t = s->asString();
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

uint64_t macOrder(std::string_view text) {
  uint64_t v = 0;
  int bytes = 0;
  size_t i = 0;
  while (i < text.size() && bytes < 6) {
    unsigned byte = 0;
    auto [end, ec] = std::from_chars(text.data() + i, text.data() + std::min(text.size(), i + 2), byte, 16);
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

NetworkFilterProxy::NetworkFilterProxy(NetworkTableModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), model_(model), table_(model->table()) {
  // Interning takes a lock: done once per column, not in every comparison.
  // Connected before the proxy's own handlers, so they compare by the new columns.
  auto refresh = [this] {
    keys_.clear();
    for (const TableColumn& c : model_->columns()) keys_.push_back(keyId(c.identifier));
  };
  refresh();
  connect(model, &QAbstractItemModel::columnsInserted, this, refresh);
  connect(model, &QAbstractItemModel::columnsRemoved, this, refresh);
  setSourceModel(model);
  // Sorted views follow the rows as they change; the filter too.
  setDynamicSortFilter(true);
}

// The model's record of that row: the model alone knows which one a row
// shows while it is being told of a batch.
const NetworkRecord* NetworkFilterProxy::recordAt(int row) const { return model_->record(row); }

void NetworkFilterProxy::setFilter(const FilterState& f) {
  if (f == filter_) return;
  filter_ = f;
  folded_ = folded(f.text);
  invalidateRowsFilter();
}

bool NetworkFilterProxy::accepts(const NetworkRecord& r) const {
  if (filter_.security && !(filter_.security & securityClass(r))) return false;
  if (filter_.bands && !(filter_.bands & bandClass(r))) return false;
  if (folded_.empty()) return true;
  for (KeyId k : {key::ssid, key::mac, key::vendor, key::comments})
    if (containsFolded(r.text(k), folded_)) return true;
  return false;
}

bool NetworkFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
  if (!filter_.active()) return true;
  const NetworkRecord* r = recordAt(sourceRow);
  return r && accepts(*r);
}

NetworkFilterProxy::SortKey NetworkFilterProxy::sortKeyOf(int sourceRow, KeyId k) const {
  SortKey key;
  const NetworkRecord* r = recordAt(sourceRow);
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

void NetworkFilterProxy::sort(int column, Qt::SortOrder order) {
  // A whole sort compares each row some thirty times: its key is taken from
  // its record once (records lie all over memory), not at each comparison.
  if (column >= 0 && static_cast<size_t>(column) < keys_.size()) {
    const int n = sourceModel() ? sourceModel()->rowCount() : 0;
    cache_.resize(static_cast<size_t>(n));
    for (int row = 0; row < n; ++row) cache_[static_cast<size_t>(row)] = sortKeyOf(row, keys_[static_cast<size_t>(column)]);
    cacheColumn_ = column;
  }
  QSortFilterProxyModel::sort(column, order);
  cache_.clear();
  cache_.shrink_to_fit();
  cacheColumn_ = -1;
}

bool NetworkFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const int column = left.column();
  if (column < 0 || static_cast<size_t>(column) >= keys_.size()) return false;
  if (column == cacheColumn_ && static_cast<size_t>(std::max(left.row(), right.row())) < cache_.size())
    return keyLess(cache_[static_cast<size_t>(left.row())], cache_[static_cast<size_t>(right.row())]);
  const KeyId k = keys_[static_cast<size_t>(column)];
  return keyLess(sortKeyOf(left.row(), k), sortKeyOf(right.row(), k));
}

}  // namespace tw
