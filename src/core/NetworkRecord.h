#pragma once
// A network as the tables, the log and the files see it: a string-keyed
// dictionary, kept as a flat list of values with interned keys so that a
// 100k-entry log stays small.
#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "core/Value.h"

namespace tw {

using KeyId = uint32_t;  // 20 bits are kept: see kMaxKeyNames

namespace key {
// The thirteen keys every scan-built record holds, in the order they are set.
enum : KeyId { signal, maxsig, noise, network, channel, mac, date, wep, vendor, ssid, latitude, longitude, comments };
// What a network's information elements and frequency tell, beside the
// thirteen: set only when known, never as an empty placeholder.
// malformed_ies: how many elements had a length their kind cannot have, set
// only when some had (a file of sound networks never holds it).
enum : KeyId {
  security = comments + 1, akm, pairwise, group, wpa_akm, wpa_pairwise, mfp, band, freq, center_freq, width,
  generation, wps, wps_state, stations, utilisation, hidden, country, local_mac, malformed_ies,
  lastWireless = malformed_ies
};
// The keys the log adds to its entries: the first sighting, where and when
// the network was heard strongest with a fix, and who heard it.
enum : KeyId { firstseen = lastWireless + 1, bestlatitude, bestlongitude, bestdate, sensor };
// The keys of a position's two axes, whose texts a record keeps as numbers.
inline bool isPosition(KeyId k) { return k == latitude || k == longitude || k == bestlatitude || k == bestlongitude; }
inline bool isLatitude(KeyId k) { return k == latitude || k == bestlatitude; }
}  // namespace key

// Key names are interned once per process and never dropped, so the table
// is bounded: a hostile stream of fresh names (a file, fleet messages) costs
// at most this many names and bytes of names, about 100 MB. Past either,
// keyId gives kNoKey, which a record never keeps: readers refuse the entry.
inline constexpr size_t kMaxKeyNames = (size_t{1} << 20) - 1;
inline constexpr size_t kMaxKeyNameBytes = size_t{64} << 20;
inline constexpr KeyId kNoKey = (KeyId{1} << 20) - 1;
// The most keys a record read from a file may hold; an entry with more is
// refused. It bounds the time of a record (each set looks through its keys)
// and what one entry adds to the table.
inline constexpr size_t kMaxRecordKeys = 1024;

// Interns a key name (thread-safe); the thirteen known keys have fixed ids.
// kNoKey once the table is full.
KeyId keyId(std::string_view name);
// The name, "" for kNoKey or an id never given.
std::string_view keyName(KeyId id);

class NetworkRecord {
 public:
  NetworkRecord() = default;

  const Value* get(KeyId k) const;
  const Value* get(std::string_view name) const { return get(keyId(name)); }
  // Replaces the value in place, or appends the key at the end; kNoKey
  // is never kept. A position's text (latitude, longitude and the best
  // ones) that its number gives back is kept as that number
  // (Value::coordinate): the merge and the exports read numbers, and the
  // writers make the same text again.
  void set(KeyId k, Value v);
  void set(std::string_view name, Value v) { set(keyId(name), std::move(v)); }
  bool erase(KeyId k);
  // The value set(k, v) keeps: v, or a position's number for its text.
  static Value kept(KeyId k, Value v);

  // The string under a key, or "" when absent or not a string.
  std::string_view text(KeyId k) const;

  size_t size() const { return slots_.size(); }
  KeyId keyAt(size_t i) const { return slots_[i].tag(); }
  const Value& valueAt(size_t i) const { return slots_[i]; }

  void reserve(size_t n) { slots_.reserve(n); }
  bool operator==(const NetworkRecord& o) const;  // same keys (any order) with equal values

  // Memory held by this record beyond sizeof(NetworkRecord), string contents included.
  size_t heapBytes() const;

 private:
  std::vector<Value> slots_;  // each slot's key is in its tag
};

using RecordPtr = std::shared_ptr<NetworkRecord>;

inline RecordPtr makeShared(NetworkRecord r) { return std::make_shared<NetworkRecord>(std::move(r)); }

}  // namespace tw
