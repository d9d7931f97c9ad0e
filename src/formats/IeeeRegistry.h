#pragma once
// The IEEE registries Debian ships in ieee-data (oui.csv for MA-L, mam.csv
// for MA-M, oui36.csv for MA-S): "Registry,Assignment,Organization Name,
// Organization Address" lines, quoted as CSV. Read by a pure function of the
// text into a compact table: the names in one buffer and a sorted array of
// (prefix, name) pairs, no string per entry, so reading, holding and freeing
// the 50k assignments costs little.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class IeeeRegistry {
 public:
  // Under that prefix (its 6, 7 or 9 hex digits), replacing an earlier one.
  // False, adding nothing, for a prefix of another length or not hex.
  bool add(std::string_view prefix, std::string_view name);
  // The name under the first `digits` hex digits of mac (6, 7 or 9).
  std::optional<std::string_view> find(const uint8_t* mac, size_t digits) const;
  // The name under a prefix text, upper or lower case.
  std::optional<std::string_view> find(std::string_view prefix) const;
  size_t size() const;

 private:
  struct Entry {
    uint64_t key;  // the prefix's value, then its digit count in the low 4 bits
    uint32_t at;   // the name in names_
    uint32_t length;
  };
  static std::optional<uint64_t> keyOf(std::string_view prefix);
  const Entry* lookup(uint64_t key) const;
  void sort() const;

  std::string names_;
  mutable std::vector<Entry> entries_;
  mutable bool sorted_ = true;  // sorted by key, one entry per key (the last added)
};

// Adds each assignment (its 6, 7 or 9 hex digits) with its organisation to
// table, replacing what the table held under that prefix. Lines that are not
// an assignment are skipped. Returns the number added.
size_t readIeeeCsv(std::string_view text, IeeeRegistry& table);

}  // namespace tw
