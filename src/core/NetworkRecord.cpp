#include "core/NetworkRecord.h"

#include <deque>
#include <mutex>
#include <unordered_map>

namespace tw {
namespace {

constexpr std::string_view kKnown[] = {"signal", "maxsig",  "noise",  "network",  "channel",   "mac",     "date",
                                       "wep",    "vendor",  "ssid",   "latitude", "longitude", "comments"};

struct KeyTable {
  std::mutex mutex;
  std::deque<std::string> names;  // a deque keeps the views stable
  std::unordered_map<std::string_view, KeyId> ids;
  KeyTable() {
    for (auto k : kKnown) {
      names.emplace_back(k);
      ids.emplace(names.back(), static_cast<KeyId>(names.size() - 1));
    }
  }
};

KeyTable& table() {
  static KeyTable t;
  return t;
}

}  // namespace

KeyId keyId(std::string_view name) {
  for (size_t i = 0; i < std::size(kKnown); ++i)
    if (kKnown[i] == name) return static_cast<KeyId>(i);
  KeyTable& t = table();
  std::lock_guard lock(t.mutex);
  auto it = t.ids.find(name);
  if (it != t.ids.end()) return it->second;
  // Ids are 16-bit; a file that names more keys than that shares the last id.
  if (t.names.size() >= 0xFFFF) return 0xFFFF;
  t.names.emplace_back(name);
  KeyId id = static_cast<KeyId>(t.names.size() - 1);
  t.ids.emplace(t.names.back(), id);
  return id;
}

std::string_view keyName(KeyId id) {
  if (id < std::size(kKnown)) return kKnown[id];
  KeyTable& t = table();
  std::lock_guard lock(t.mutex);
  if (id >= t.names.size()) return "?";
  return t.names[id];
}

const Value* NetworkRecord::get(KeyId k) const {
  for (const Value& v : slots_)
    if (v.tag_ == k) return &v;
  return nullptr;
}

void NetworkRecord::set(KeyId k, Value v) {
  v.tag_ = k;
  for (Value& s : slots_) {
    if (s.tag_ == k) {
      s = std::move(v);
      return;
    }
  }
  slots_.push_back(std::move(v));
}

bool NetworkRecord::erase(KeyId k) {
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->tag_ == k) {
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
    const Value* w = o.get(v.tag_);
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
