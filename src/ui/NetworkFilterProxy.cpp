#include "ui/NetworkFilterProxy.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/NetworkRecord.h"
#include "scan/ScanController.h"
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

unsigned channelBand(long channel) { return channel >= 1 && channel <= 14 ? unsigned{Band24} : channel > 14 ? unsigned{Band5} : 0u; }

}  // namespace

unsigned securityClass(const NetworkRecord& r) {
  const Value* s = r.get("security");
  if (s && s->isString() && !s->asString().empty()) {
    std::string_view t = s->asString();
    if (containsWord(t, "enterprise") || containsWord(t, "802.1x") || containsWord(t, "eap")) return SecEnterprise;
    if (containsWord(t, "wpa3") || containsWord(t, "sae") || containsWord(t, "owe")) return SecWpa3;
    if (containsWord(t, "wpa")) return SecWpa;
    if (containsWord(t, "wep")) return SecWep;
    return SecOpen;
  }
  return r.text(key::wep) == "Yes" ? SecWep : SecOpen;
}

unsigned bandClass(const NetworkRecord& r) {
  if (const Value* b = r.get("band"); b && b->isString()) {
    std::string_view t = b->asString();
    if (t.starts_with("2.4")) return Band24;
    if (t.starts_with("5")) return Band5;
    if (t.starts_with("6")) return Band6;
  }
  if (const Value* f = r.get("freq")) {
    if (std::optional<double> mhz = number(*f)) {
      if (*mhz >= 2400 && *mhz < 2500) return Band24;
      if (*mhz >= 5150 && *mhz < 5925) return Band5;
      if (*mhz >= 5925 && *mhz < 7200) return Band6;
    }
  }
  if (const Value* c = r.get(key::channel))
    if (std::optional<double> ch = number(*c)) return channelBand(std::lround(*ch));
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

NetworkFilterProxy::NetworkFilterProxy(ScanController* source, NetworkTableModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), source_(source), model_(model), table_(model->table()) {
  setSourceModel(model);
  // Sorted views follow the rows as they change; the filter too.
  setDynamicSortFilter(true);
}

const NetworkRecord* NetworkFilterProxy::recordAt(int row) const {
  if (!source_ || row < 0) return nullptr;
  if (table_ == TableId::Scan) {
    const auto& rs = source_->records();
    return static_cast<size_t>(row) < rs.size() ? rs[static_cast<size_t>(row)].get() : nullptr;
  }
  const NetworkLog& log = source_->logrecords();
  return static_cast<size_t>(row) < log.size() ? log.at(static_cast<size_t>(row)).get() : nullptr;
}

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

bool NetworkFilterProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const NetworkRecord* a = recordAt(left.row());
  const NetworkRecord* b = recordAt(right.row());
  if (!a || !b) return false;
  const auto& columns = model_->columns();
  if (left.column() < 0 || static_cast<size_t>(left.column()) >= columns.size()) return false;
  const std::string& id = columns[static_cast<size_t>(left.column())].identifier;
  const KeyId k = keyId(id);
  const Value* va = a->get(k);
  const Value* vb = b->get(k);
  // A record without the key sorts as the smallest.
  if (!va || va->isNone()) return vb && !vb->isNone();
  if (!vb || vb->isNone()) return false;
  if (k == key::mac && va->isString() && vb->isString()) {
    const uint64_t x = macOrder(va->asString()), y = macOrder(vb->asString());
    if (x != y) return x < y;
    return compareText(va->asString(), vb->asString()) < 0;
  }
  const std::optional<double> na = number(*va), nb = number(*vb);
  if (na && nb) return *na < *nb;
  if (na != nb) return na.has_value();  // numbers before texts
  if (va->isString() && vb->isString()) return compareText(va->asString(), vb->asString()) < 0;
  return false;
}

}  // namespace tw
