#include "core/NetworkRecord.h"

#include <deque>
#include <mutex>
#include <unordered_map>

#include "core/Geo.h"

namespace tw {
namespace {

constexpr std::string_view kKnown[] = {"signal", "maxsig",  "noise",  "network",  "channel",   "mac",     "date",
                                       "wep",    "vendor",  "ssid",   "latitude", "longitude", "comments",
                                       // the wireless keys, from key::security on
                                       "security", "akm", "pairwise", "group", "wpa_akm", "wpa_pairwise", "mfp",
                                       "band", "freq", "center_freq", "width", "generation", "wps", "wps_state",
                                       "stations", "utilisation", "hidden", "country", "local_mac",
                                       "malformed_ies"};
static_assert(std::size(kKnown) == key::lastWireless + 1);

// Keys the program itself adds to records: interned first, so that a table
// filled by files never lacks them.
constexpr std::string_view kOwnKeys[] = {"firstseen", "bestlatitude", "bestlongitude", "bestdate", "sensor"};
static_assert(kOwnKeys[key::bestlatitude - key::firstseen] == "bestlatitude" &&
              kOwnKeys[key::sensor - key::firstseen] == "sensor" && std::size(kOwnKeys) == key::sensor - key::firstseen + 1);

struct KeyTable {
  std::mutex mutex;
  std::deque<std::string> names;  // a deque keeps the views stable
  std::unordered_map<std::string_view, KeyId> ids;
  size_t bytes = 0;
  KeyTable() {
    for (auto k : kKnown) add(k);
    for (auto k : kOwnKeys) add(k);
  }
  KeyId add(std::string_view name) {
    names.emplace_back(name);
    bytes += name.size();
    auto id = static_cast<KeyId>(names.size() - 1);
    ids.emplace(names.back(), id);
    return id;
  }
};

KeyTable& table() {
  static KeyTable t;
  return t;
}

// One of the thirteen, picked by length first: every key of every loaded record comes here.
int knownKey(std::string_view n) {
  auto is = [&](KeyId k) { return kKnown[k] == n ? static_cast<int>(k) : -1; };
  switch (n.size()) {
    case 3: return n[0] == 'm' ? is(key::mac) : is(key::wep);
    case 4: return n[0] == 'd' ? is(key::date) : is(key::ssid);
    case 5: return is(key::noise);
    case 6: return n[0] == 's' ? is(key::signal) : n[0] == 'm' ? is(key::maxsig) : is(key::vendor);
    case 7: return n[0] == 'n' ? is(key::network) : is(key::channel);
    case 8: return n[0] == 'l' ? is(key::latitude) : is(key::comments);
    case 9: return is(key::longitude);
    default: return -1;
  }
}

// The wireless keys: fewer records hold them, a short walk is enough.
int wirelessKey(std::string_view n) {
  for (KeyId k = key::security; k <= key::lastWireless; ++k)
    if (kKnown[k] == n) return k;
  return -1;
}

}  // namespace

namespace {

KeyId internedKey(std::string_view name) {
  KeyTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.ids.find(name);
  if (it != t.ids.end()) return it->second;
  if (t.names.size() >= kMaxKeyNames || t.bytes + name.size() > kMaxKeyNameBytes) return kNoKey;
  return t.add(name);
}

}  // namespace

KeyId keyId(std::string_view name) {
  if (int k = knownKey(name); k >= 0) return static_cast<KeyId>(k);
  if (int k = wirelessKey(name); k >= 0) return static_cast<KeyId>(k);
  // The keys a log adds to every entry (firstseen, the best position) come
  // once per record: each thread keeps the last few it met, as an id never
  // changes, so that threads reading one file side by side do not queue for
  // the table's lock.
  struct Seen {
    std::string name;
    KeyId id = 0;
  };
  thread_local Seen seen[8];
  thread_local unsigned nextSeen = 0;
  for (const Seen& s : seen)
    if (!name.empty() && s.name == name) return s.id;
  const KeyId id = internedKey(name);
  if (id == kNoKey || name.size() > 64) return id;  // a long name is not kept twice
  Seen& s = seen[nextSeen++ % std::size(seen)];
  s.name.assign(name);
  s.id = id;
  return id;
}

std::string_view keyName(KeyId id) {
  if (id < std::size(kKnown)) return kKnown[id];
  KeyTable& t = table();
  std::lock_guard lock(t.mutex);
  if (id >= t.names.size()) return {};
  return t.names[id];
}

const Value* NetworkRecord::get(KeyId k) const {
  for (const Value& v : slots_)
    if (v.tag() == k) return &v;
  return nullptr;
}

Value NetworkRecord::kept(KeyId k, Value v) {
  if (v.isString() && key::isPosition(k))
    if (auto c = coordinateOf(v.asString(), key::isLatitude(k))) return *c;
  return v;
}

void NetworkRecord::set(KeyId k, Value v) {
  if (k == kNoKey) return;
  if (v.isString() && key::isPosition(k)) v = kept(k, std::move(v));
  v.setTag(k);
  for (Value& s : slots_) {
    if (s.tag() == k) {
      s = std::move(v);
      return;
    }
  }
  slots_.push_back(std::move(v));
}

bool NetworkRecord::erase(KeyId k) {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->tag() == k) {
      slots_.erase(it);
      return true;
    }
  }
  return false;
}

std::string_view NetworkRecord::text(KeyId k) const {
  const Value* v = get(k);
  return v ? v->asString() : std::string_view{};
}

bool NetworkRecord::operator==(const NetworkRecord& o) const {
  if (slots_.size() != o.slots_.size()) return false;
  for (const Value& v : slots_) {
    const Value* w = o.get(v.tag());
    if (!w || !(*w == v)) return false;
  }
  return true;
}

size_t NetworkRecord::heapBytes() const {
  size_t n = slots_.capacity() * sizeof(Value);
  for (const Value& v : slots_) n += v.heapBytes();
  return n;
}

}  // namespace tw
