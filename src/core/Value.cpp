/*
 * Builds, copies, compares and frees tagged values whose payload is inline text, an 8-byte number
 * or a pointer to a counted block. The factories start a new block with one reference; copying
 * adds one, and release drops one and frees the block with the last. The accessors check the type
 * before they read the payload, and those for texts, data, arrays and dictionaries return views or
 * references that must not outlive what they point into. DataBuilder fills a block of the same
 * layout as a data value piece by piece and hands it over at the end.
 */
#include "core/Value.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tw {

// Shared, immutable payload of a long text, data, array or dictionary.
struct Value::Heap {
  std::atomic<uint32_t> refs;  // kImmortal set: a shared constant, never freed
};

namespace {

constexpr uint32_t kImmortal = 0x80000000u;

struct Bytes {
  Value::Heap head;
  uint32_t size;
  char* data() { return reinterpret_cast<char*>(this + 1); }
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
};

// head must stay first, here and in the other block types: pointers to it are cast back to the
// whole struct.
struct ArrayRep {
  Value::Heap head;
  Array items;
};

struct DictRep {
  Value::Heap head;
  Dict items;
};

// Blocks of bytes come from malloc, so that a data value may grow with realloc.
Bytes* newBytes(std::string_view s) {
  void* mem = std::malloc(sizeof(Bytes) + s.size());
  if (!mem) throw std::bad_alloc();
  auto* b = new (mem) Bytes{{1}, static_cast<uint32_t>(s.size())};
  std::memcpy(b->data(), s.data(), s.size());
  return b;
}

// Texts that many records hold and that do not fit inline are shared.
Value::Heap* sharedText(std::string_view s) {
  static Bytes* table[] = {newBytes("N 0.000000"), newBytes("E 0.000000")};
  static bool init = [] {
    for (Bytes* b : table) b->head.refs = kImmortal;
    return true;
  }();
  (void)init;
  for (Bytes* b : table)
    if (s.size() == b->size && std::memcmp(s.data(), b->data(), s.size()) == 0) return &b->head;
  return nullptr;
}

bool heapType(Value::Type t) {
  return t == Value::Type::String || t == Value::Type::Data || t == Value::Type::Array ||
         t == Value::Type::Dict;
}

const Array& emptyArray() {
  static const Array a;
  return a;
}
const Dict& emptyDict() {
  static const Dict d;
  return d;
}

}  // namespace

int64_t Value::bits() const {
  int64_t v;
  std::memcpy(&v, b_ + 4, sizeof v);
  return v;
}

void Value::setBits(int64_t v) { std::memcpy(b_ + 4, &v, sizeof v); }

Value::Heap* Value::heap() const {
  Heap* h;
  std::memcpy(&h, b_ + 4, sizeof h);
  return h;
}

void Value::setHeap(Heap* h) { std::memcpy(b_ + 4, &h, sizeof h); }

// Numbers fail the type test, inline texts have inline_ above 0, and empty data has a null
// pointer.
bool Value::onHeap() const { return heapType(type_) && inline_ == 0 && heap() != nullptr; }

Value::Value(const Value& o) noexcept : type_(o.type_), inline_(o.inline_), tagHigh_(o.tagHigh_), tag_(o.tag_) {
  std::memcpy(b_, o.b_, sizeof b_);
  if (onHeap()) {
    Heap* h = heap();
    if (!(h->refs.load(std::memory_order_relaxed) & kImmortal)) h->refs.fetch_add(1, std::memory_order_relaxed);
  }
}

Value& Value::operator=(const Value& o) noexcept {
  if (this != &o) {
    // The copy takes its reference before the old block is released, so assigning an element of
    // this value's own array to it works.
    Value copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    release();
    type_ = o.type_;
    inline_ = o.inline_;
    tagHigh_ = o.tagHigh_;
    tag_ = o.tag_;
    std::memcpy(b_, o.b_, sizeof b_);
    o.type_ = Type::None;
    o.inline_ = 0;
  }
  return *this;
}

// Leaves type_ set, and the pointer too while others share the block, so the caller must overwrite
// or end the value straight after.
void Value::release() noexcept {
  if (!onHeap()) return;
  Heap* h = heap();
  if (h->refs.load(std::memory_order_relaxed) & kImmortal) return;
  // fetch_sub returns the count before the drop, so 1 means this was the last holder. acq_rel
  // makes the other holders' use of the block happen before it is freed.
  if (h->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  switch (type_) {
    case Type::Array:
      delete reinterpret_cast<ArrayRep*>(h);
      break;
    case Type::Dict:
      delete reinterpret_cast<DictRep*>(h);
      break;
    default:
      std::free(h);
  }
  setHeap(nullptr);
}

Value Value::string(std::string_view s) {
  Value v;
  v.type_ = Type::String;
  if (s.size() <= kInline) {
    // Length plus one keeps 0 free to mean not inline: "abc" stores 4, an empty text 1.
    v.inline_ = static_cast<uint8_t>(s.size() + 1);
    if (!s.empty()) std::memcpy(v.b_, s.data(), s.size());  // an empty view may have no data
  } else if (Heap* shared = sharedText(s)) {
    v.setHeap(shared);
  } else {
    v.setHeap(&newBytes(s)->head);
  }
  return v;
}

Value Value::data(std::string_view bytes) {
  Value v;
  v.type_ = Type::Data;
  // Data never goes inline, however short; empty data is a null pointer, which asData and onHeap
  // check for.
  v.setHeap(bytes.empty() ? nullptr : &newBytes(bytes)->head);
  return v;
}

Value Value::integer(int64_t x) {
  Value v;
  v.type_ = Type::Integer;
  v.setBits(x);
  return v;
}

Value Value::real(double x) {
  Value v;
  v.type_ = Type::Real;
  std::memcpy(v.b_ + 4, &x, sizeof x);
  return v;
}

Value Value::boolean(bool x) {
  Value v;
  v.type_ = Type::Boolean;
  v.setBits(x ? 1 : 0);
  return v;
}

Value Value::date(double seconds) {
  // The payload is the same as a real's and only the type differs, so asReal gives 0 for a date.
  Value v = real(seconds);
  v.type_ = Type::Date;
  return v;
}

Value Value::coordinate(char letter, int64_t millionths) {
  Value v;
  v.type_ = Type::Coordinate;
  v.b_[0] = static_cast<unsigned char>(letter);
  v.setBits(millionths);
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.type_ = Type::Array;
  auto* rep = new ArrayRep{{1}, std::move(items)};
  v.setHeap(&rep->head);
  return v;
}

Value Value::dict(Dict items) {
  Value v;
  v.type_ = Type::Dict;
  auto* rep = new DictRep{{1}, std::move(items)};
  v.setHeap(&rep->head);
  return v;
}

// A view of an inline text points into this object, so moving or ending the value ends the view,
// even if a copy lives on.
std::string_view Value::asString() const {
  if (type_ != Type::String) return {};
  if (inline_) return {reinterpret_cast<const char*>(b_), static_cast<size_t>(inline_ - 1)};
  const Heap* h = heap();
  if (!h) return {};
  auto* b = reinterpret_cast<const Bytes*>(h);
  return {b->data(), b->size};
}

std::string_view Value::asData() const {
  if (type_ != Type::Data || !heap()) return {};
  auto* b = reinterpret_cast<const Bytes*>(heap());
  return {b->data(), b->size};
}

double Value::asReal() const {
  if (type_ == Type::Real) {
    double d;
    std::memcpy(&d, b_ + 4, sizeof d);
    return d;
  }
  if (type_ == Type::Integer) return static_cast<double>(bits());
  return 0.0;
}

double Value::asDate() const {
  if (type_ != Type::Date) return 0.0;
  double d;
  std::memcpy(&d, b_ + 4, sizeof d);
  return d;
}

bool Value::asBoolean() const { return type_ == Type::Boolean && bits() != 0; }

int64_t Value::asInteger() const {
  if (type_ == Type::Integer) return bits();
  if (type_ == Type::Real) {
    double d = asReal();
    if (std::isnan(d)) return 0;
    // The bound is 2^63; casting a double outside the int64_t range is undefined, so both ends are
    // handled before the cast.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  return 0;
}

// For a text, skips leading blanks, takes a sign and digits and stops at the first other
// character: " -42 dBm" gives -42, "12.7" gives 12 and "abc" gives 0. Digits are also no longer
// read once the number reaches 1e18.
double Value::asNumber() const {
  if (type_ == Type::Integer || type_ == Type::Real) return asReal();
  if (type_ == Type::Boolean) return static_cast<double>(bits());
  if (type_ != Type::String) return 0.0;
  std::string_view s = asString();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  double n = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 1e18) n = n * 10 + (s[i++] - '0');
  return neg ? -n : n;
}

const Array& Value::asArray() const {
  // The pointer needs no null check: array() sets it, and a moved-from value is None.
  return type_ == Type::Array ? reinterpret_cast<const ArrayRep*>(heap())->items : emptyArray();
}

const Dict& Value::asDict() const {
  return type_ == Type::Dict ? reinterpret_cast<const DictRep*>(heap())->items : emptyDict();
}

// A linear search from the front, so with duplicate keys the first one wins.
const Value* Value::find(std::string_view key) const {
  if (type_ != Type::Dict) return nullptr;
  for (const auto& [k, v] : asDict())
    if (k == key) return &v;
  return nullptr;
}

// Integer 1 and real 1.0 differ, since the types must match first. Dictionaries compare as ordered
// vectors, so the same entries in another order are unequal. Tags are not compared.
bool Value::operator==(const Value& o) const {
  if (type_ != o.type_) return false;
  switch (type_) {
    case Type::None:
      return true;
    case Type::String:
      return asString() == o.asString();
    case Type::Data:
      return asData() == o.asData();
    case Type::Integer:
    case Type::Boolean:
      return bits() == o.bits();
    case Type::Real:
      return asReal() == o.asReal();
    case Type::Date:
      return asDate() == o.asDate();
    case Type::Coordinate:
      return b_[0] == o.b_[0] && bits() == o.bits();
    case Type::Array:
      return asArray() == o.asArray();
    case Type::Dict:
      return asDict() == o.asDict();
  }
  return false;
}

// A block shared by several values is counted in full for each, so a sum over them can exceed the
// memory in use.
size_t Value::heapBytes() const {
  if (!onHeap() || (heap()->refs.load(std::memory_order_relaxed) & kImmortal)) return 0;
  switch (type_) {
    case Type::String:
    case Type::Data:
      return sizeof(Bytes) + reinterpret_cast<const Bytes*>(heap())->size;
    case Type::Array: {
      size_t n = sizeof(ArrayRep) + asArray().capacity() * sizeof(Value);
      for (const auto& v : asArray()) n += v.heapBytes();
      return n;
    }
    case Type::Dict: {
      size_t n = sizeof(DictRep) + asDict().capacity() * sizeof(Dict::value_type);
      for (const auto& [k, v] : asDict()) n += (k.capacity() > 15 ? k.capacity() + 1 : 0) + v.heapBytes();
      return n;
    }
    default:
      return 0;
  }
}

DataBuilder::~DataBuilder() { std::free(block_); }

char* DataBuilder::room(size_t n) {
  if (n > kMaxBytes - size_) return nullptr;
  if (cap_ - size_ < n) {
    // Doubling while small; then an eighth more each time: a large block
    // grows by a remap, not a copy, and the address space it holds beyond
    // the bytes is waste (and counts against a limit on it).
    size_t want = size_ + n;
    size_t grown = cap_ < (size_t{64} << 20) ? 2 * cap_ : cap_ + cap_ / 8;
    // A first request for 10 bytes gets 64; a full 64 asked for 1 more gets 128. From 80 MiB the
    // step is to 90 MiB.
    size_t cap = std::min(std::max({want, grown, size_t{64}}), kMaxBytes);
    // May move the block, so a pointer from an earlier room call is no longer good. On failure the
    // old block stays in block_ for the destructor to free.
    void* b = std::realloc(block_, sizeof(Bytes) + cap);
    if (!b) throw std::bad_alloc();
    block_ = b;
    cap_ = cap;
  }
  return static_cast<Bytes*>(block_)->data() + size_;
}

Value DataBuilder::take() {
  Value v;
  v.type_ = Value::Type::Data;
  if (size_ == 0) return v;
  if (cap_ != size_)
    if (void* b = std::realloc(block_, sizeof(Bytes) + size_)) block_ = b;  // a shrink that fails keeps the block
  auto* bytes = new (block_) Bytes{{1}, static_cast<uint32_t>(size_)};  // the header only: the bytes stay
  v.setHeap(&bytes->head);
  // The value owns the block now; a pointer left here would be freed a second time by the
  // destructor.
  block_ = nullptr;
  size_ = cap_ = 0;
  return v;
}

}  // namespace tw
