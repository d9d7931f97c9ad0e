/*
 * Splits registry CSV text into records and files each organisation name under a key built from
 * its hex prefix. Adding only appends to a shared name buffer and an entry array; ordering and
 * duplicate removal wait until a lookup or a size query needs them, so a bulk load pays for one
 * sort at most. Lookups then binary-search the array and return views into the name buffer.
 */
#include "formats/IeeeRegistry.h"

#include <algorithm>
#include <cctype>

namespace tw {
namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One CSV field starting at pos, unquoted into scratch when it is quoted
// (commas, doubled quotes and line breaks inside); pos moves past it and its
// comma. end tells whether the record ended with it.
std::string_view field(std::string_view text, size_t& pos, std::string& scratch, bool& end) {
  end = false;
  const size_t start = pos;
  // The common field: no quote at all, a view of the text.
  while (pos < text.size() && text[pos] != ',' && text[pos] != '\n' && text[pos] != '"') ++pos;
  // Reaching the end right after a comma gives an empty field with end set, so a caller looping on
  // end always stops.
  if (pos == text.size() || text[pos] != '"') {
    std::string_view f = text.substr(start, pos - start);
    if (!f.empty() && f.back() == '\r') f.remove_suffix(1);
    if (pos == text.size() || text[pos] == '\n') end = true;
    if (pos < text.size()) ++pos;
    return f;
  }
  // A quote may open mid-field; what stood before it is kept. An unclosed quote takes in
  // everything up to the end of the text.
  scratch.assign(text.substr(start, pos - start));
  bool quoted = false;
  while (pos < text.size()) {
    const char c = text[pos++];
    if (quoted) {
      if (c != '"') {
        scratch += c;
      } else if (pos < text.size() && text[pos] == '"') {
        scratch += '"';
        ++pos;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      return scratch;
    } else if (c == '\n') {
      end = true;
      return scratch;
    } else if (c != '\r') {
      scratch += c;
    }
  }
  end = true;
  return scratch;
}

}  // namespace

std::optional<uint64_t> IeeeRegistry::keyOf(std::string_view prefix) {
  if (prefix.size() != 6 && prefix.size() != 7 && prefix.size() != 9) return std::nullopt;
  uint64_t v = 0;
  for (char c : prefix) {
    const int d = hexDigit(c);
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(d);
  }
  // The digit count keeps prefixes of equal value apart: "001234" gives 0x12346, "0001234" gives
  // 0x12347. Nine digits need 40 bits in all.
  return v << 4 | prefix.size();
}

bool IeeeRegistry::add(std::string_view prefix, std::string_view name) {
  const std::optional<uint64_t> key = keyOf(prefix);
  if (!key) return false;
  // Equal keys clear the flag too, since only the sort merges duplicates. Input in strictly rising
  // order never needs sorting.
  if (sorted_ && !entries_.empty() && entries_.back().key >= *key) sorted_ = false;
  entries_.push_back({*key, static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(name.size())});
  names_ += name;
  return true;
}

// Stable, so that of equal prefixes the last added is the one kept.
void IeeeRegistry::sort() const {
  // Const callers get here and may rewrite the entries, so threads sharing a table need their own
  // locking.
  if (sorted_) return;
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  size_t kept = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (kept > 0 && entries_[kept - 1].key == entries_[i].key)
      entries_[kept - 1] = entries_[i];
    else
      entries_[kept++] = entries_[i];
  }
  entries_.resize(kept);
  entries_.shrink_to_fit();
  sorted_ = true;
}

const IeeeRegistry::Entry* IeeeRegistry::lookup(uint64_t key) const {
  sort();
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const Entry& e, uint64_t k) { return e.key < k; });
  return it != entries_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string_view> IeeeRegistry::find(const uint8_t* mac, size_t digits) const {
  if (digits != 6 && digits != 7 && digits != 9) return std::nullopt;
  uint64_t v = 0;
  // Even digits are high nibbles, odd ones low: 7 digits end with the high nibble of mac[3], and 9
  // read into mac[4].
  for (size_t i = 0; i < digits; ++i) v = v << 4 | ((i % 2 == 0 ? mac[i / 2] >> 4 : mac[i / 2]) & 0xF);
  const Entry* e = lookup(v << 4 | digits);
  if (!e) return std::nullopt;
  // The view points into names_, so a later add may invalidate it.
  return std::string_view(names_).substr(e->at, e->length);
}

std::optional<std::string_view> IeeeRegistry::find(std::string_view prefix) const {
  const std::optional<uint64_t> key = keyOf(prefix);
  const Entry* e = key ? lookup(*key) : nullptr;
  if (!e) return std::nullopt;
  return std::string_view(names_).substr(e->at, e->length);
}

size_t IeeeRegistry::size() const {
  sort();
  return entries_.size();
}

size_t readIeeeCsv(std::string_view text, IeeeRegistry& table) {
  size_t added = 0, pos = 0;
  // One buffer per field, because a quoted field's view points into its buffer and must outlive
  // the parsing of the next.
  std::string scratch[3];
  while (pos < text.size()) {
    std::string_view f[3];
    bool end = false;
    size_t n = 0;
    for (; n < 3 && !end; ++n) f[n] = field(text, pos, scratch[n], end);
    // The rest of the record (the address), quoted line breaks and all.
    std::string rest;
    while (!end) field(text, pos, rest, end);
    if (n < 3) continue;
    const std::string_view name = trimmed(f[2]);
    if (name.empty()) continue;
    if (table.add(trimmed(f[1]), name)) ++added;  // not: the header line, or damage
  }
  // Repeated prefixes count each time, so this can exceed the table's growth.
  return added;
}

}  // namespace tw
