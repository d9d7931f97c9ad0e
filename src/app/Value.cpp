/*
 * Stores one typed value in a small tagged object: numbers, flags and dates sit inside it, while
 * texts, bytes, arrays and dictionaries live in reference-counted heap blocks. Copying shares the
 * block and moving hands it over; the last holder frees it. The type tag decides how the payload
 * is read, so code checks it before touching the pointer. Readers of the wrong type get an empty
 * or zero result instead of an error.
 */
#include "app/Value.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace tw {

// The common head of the heap blocks. It has no virtual destructor, so a block must be freed
// through its real type, which only the Value's tag knows.
struct Value::Heap {
  std::atomic<uint32_t> refs;
  uint32_t immortal;  // shared constants are never freed
};

namespace {

struct Bytes : Value::Heap {
  uint32_t size;
  // The bytes run on past this array into the rest of the allocation; the one declared here leaves
  // room for the closing zero.
  char data[1];
};

struct ArrayRep : Value::Heap {
  Array items;
};

struct DictRep : Value::Heap {
  Dict items;
};

// The caller owns the first reference. The closing zero is not counted in size, so bytes that
// contain zeros keep their full length.
Bytes* newBytes(std::string_view s) {
  void* mem = ::operator new(sizeof(Bytes) + s.size());
  auto* b = static_cast<Bytes*>(mem);
  new (&b->refs) std::atomic<uint32_t>(1);
  b->immortal = 0;
  b->size = static_cast<uint32_t>(s.size());
  std::memcpy(b->data, s.data(), s.size());
  b->data[s.size()] = 0;
  return b;
}

// The texts that almost every record holds are shared, not copied.
Value::Heap* sharedText(std::string_view s) {
  static Bytes* table[] = {newBytes("Managed"), newBytes("Ad-hoc"), newBytes("Yes"),
                           newBytes("No"),      newBytes("unknown"), newBytes("N 0.000000"),
                           newBytes("E 0.000000")};
  // Runs once, before the first block is handed out, so no Value ever counts references on a
  // shared text.
  static bool init = [] {
    for (Bytes* b : table) b->immortal = 1;
    return true;
  }();
  (void)init;
  for (Bytes* b : table)
    if (s.size() == b->size && std::memcmp(s.data(), b->data, s.size()) == 0) return b;
  return nullptr;
}

// Tells whether the payload is a pointer. A new heap type must be added here and in release, or
// its blocks would be neither counted nor freed.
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

Value::Value(const Value& o) noexcept : type_(o.type_), tag_(o.tag_), spare_(0), u_(o.u_) {
  // Relaxed order is enough: the source holds a reference of its own, so the block cannot vanish
  // meanwhile. A null pointer stands for empty text or data.
  if (heapType(type_) && u_.h && !u_.h->immortal) u_.h->refs.fetch_add(1, std::memory_order_relaxed);
}

Value::Value(Value&& o) noexcept : type_(o.type_), tag_(o.tag_), spare_(0), u_(o.u_) {
  // The reference moves along uncounted, so the source must forget it or the block would be
  // released twice.
  o.type_ = Type::None;
  o.u_.i = 0;
}

Value& Value::operator=(const Value& o) noexcept {
  if (this != &o) {
    // The copy takes its reference before the old content goes. Assigning an array's own element
    // to it, as in v = v.asArray()[0], would otherwise read freed memory.
    Value copy(o);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& o) noexcept {
  if (this != &o) {
    release();
    type_ = o.type_;
    tag_ = o.tag_;
    u_ = o.u_;
    o.type_ = Type::None;
    o.u_.i = 0;
  }
  return *this;
}

Value::~Value() { release(); }

// Gives up this Value's reference. While others still hold the block, the pointer and tag stay as
// they were, so the caller must overwrite or end the Value next.
void Value::release() noexcept {
  if (!heapType(type_) || !u_.h || u_.h->immortal) return;
  // fetch_sub returns the count before the change, so 1 means this was the last holder.
  if (u_.h->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Deleting an array or dictionary destroys its items, which release their own blocks in turn.
  // Text and data came from plain operator new and go back the same way.
  switch (type_) {
    case Type::Array:
      delete static_cast<ArrayRep*>(u_.h);
      break;
    case Type::Dict:
      delete static_cast<DictRep*>(u_.h);
      break;
    default:
      ::operator delete(u_.h);
  }
  u_.h = nullptr;
}

Value Value::string(std::string_view s) {
  Value v;
  v.type_ = Type::String;
  if (s.empty()) {
    v.u_.h = nullptr;
  } else if (Heap* shared = sharedText(s)) {
    v.u_.h = shared;
  } else {
    v.u_.h = newBytes(s);
  }
  return v;
}

Value Value::data(std::string_view bytes) {
  Value v;
  v.type_ = Type::Data;
  v.u_.h = bytes.empty() ? nullptr : newBytes(bytes);
  return v;
}

Value Value::integer(int64_t x) {
  Value v;
  v.type_ = Type::Integer;
  v.u_.i = x;
  return v;
}

Value Value::real(double x) {
  Value v;
  v.type_ = Type::Real;
  v.u_.d = x;
  return v;
}

Value Value::boolean(bool x) {
  Value v;
  v.type_ = Type::Boolean;
  v.u_.i = x ? 1 : 0;
  return v;
}

Value Value::date(double seconds) {
  Value v;
  v.type_ = Type::Date;
  v.u_.d = seconds;
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.type_ = Type::Array;
  // Even an empty array gets a block, which is why asArray can follow the pointer without a null
  // check; dict does the same for asDict.
  auto* rep = new ArrayRep;
  new (&rep->refs) std::atomic<uint32_t>(1);
  rep->immortal = 0;
  rep->items = std::move(items);
  v.u_.h = rep;
  return v;
}

Value Value::dict(Dict items) {
  Value v;
  v.type_ = Type::Dict;
  auto* rep = new DictRep;
  new (&rep->refs) std::atomic<uint32_t>(1);
  rep->immortal = 0;
  rep->items = std::move(items);
  v.u_.h = rep;
  return v;
}

// The view points into the block, so it is good only while some Value holds that block.
std::string_view Value::asString() const {
  if (type_ != Type::String || !u_.h) return {};
  auto* b = static_cast<const Bytes*>(u_.h);
  return {b->data, b->size};
}

std::string_view Value::asData() const {
  if (type_ != Type::Data || !u_.h) return {};
  auto* b = static_cast<const Bytes*>(u_.h);
  return {b->data, b->size};
}

int64_t Value::asInteger() const {
  if (type_ == Type::Integer) return u_.i;
  if (type_ == Type::Real) {
    double d = u_.d;
    if (std::isnan(d)) return 0;
    // The bound is 2 to the 63rd, the first double too large for int64_t. Casting it would be
    // undefined, so such values are clamped; others lose their fraction, and -3.7 gives -3.
    if (d >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  return 0;
}

double Value::asReal() const {
  if (type_ == Type::Real) return u_.d;
  if (type_ == Type::Integer) return static_cast<double>(u_.i);
  return 0.0;
}

// Also reads a leading whole number from text: " -72 dBm" gives -72, "12.5" gives 12, and text
// without leading digits gives 0. Digits are no longer read once the number reaches 1e18.
double Value::asNumber() const {
  if (type_ == Type::Integer || type_ == Type::Real) return asReal();
  if (type_ == Type::Boolean) return static_cast<double>(u_.i);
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
  return type_ == Type::Array ? static_cast<const ArrayRep*>(u_.h)->items : emptyArray();
}

const Dict& Value::asDict() const {
  return type_ == Type::Dict ? static_cast<const DictRep*>(u_.h)->items : emptyDict();
}

// Searches in stored order, so the first of several equal keys wins. The result points into the
// dictionary's block.
const Value* Value::find(std::string_view key) const {
  if (type_ != Type::Dict) return nullptr;
  for (const auto& [k, v] : asDict())
    if (k == key) return &v;
  return nullptr;
}

bool Value::operator==(const Value& o) const {
  // Types are never converted: integer 1 and real 1.0 differ.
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
      return u_.i == o.u_.i;
    case Type::Real:
    case Type::Date:
      return u_.d == o.u_.d;
    case Type::Array:
      return asArray() == o.asArray();
    case Type::Dict:
      return asDict() == o.asDict();
  }
  return false;
}

// Estimates the heap memory behind this Value, nested items included. A block held by several
// Values is counted in full for each, while the shared constant texts count as zero.
size_t Value::heapBytes() const {
  switch (type_) {
    case Type::String:
    case Type::Data:
      return (u_.h && !u_.h->immortal) ? sizeof(Bytes) + static_cast<const Bytes*>(u_.h)->size : 0;
    case Type::Array: {
      size_t n = sizeof(ArrayRep) + asArray().capacity() * sizeof(Value);
      for (const auto& v : asArray()) n += v.heapBytes();
      return n;
    }
    case Type::Dict: {
      size_t n = sizeof(DictRep) + asDict().capacity() * sizeof(Dict::value_type);
      // Keys with a capacity up to 15 are taken to fit inside the string object; one of capacity
      // 20 adds 21 bytes.
      for (const auto& [k, v] : asDict()) n += k.capacity() > 15 ? k.capacity() + 1 : 0, n += v.heapBytes();
      return n;
    }
    default:
      return 0;
  }
}

}  // namespace tw
