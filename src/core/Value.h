#pragma once
// What records, files and preferences hold: a small tagged value.
// 16 bytes; short texts inline, longer ones, data, arrays and dictionaries in shared,
// immutable, reference-counted blocks, so copies are cheap and a snapshot
// may be read on another thread while the original is edited.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw {

class Value;
using Array = std::vector<Value>;
using Dict = std::vector<std::pair<std::string, Value>>;  // keeps the order it was built in

class Value {
 public:
  // String and the types from Data on may own a heap block (~Value relies on the order).
  enum class Type : uint8_t { None, String, Integer, Real, Boolean, Date, Coordinate, Data, Array, Dict };

  Value() noexcept : type_(Type::None), tag_(0), b_{} {}
  Value(const Value& o) noexcept;
  // Moves and the end of a value without a heap block are inline: records
  // and files move millions of them.
  Value(Value&& o) noexcept : type_(o.type_), inline_(o.inline_), tagHigh_(o.tagHigh_), tag_(o.tag_) {
    __builtin_memcpy(b_, o.b_, sizeof b_);
    o.type_ = Type::None;
    o.inline_ = 0;
  }
  Value& operator=(const Value& o) noexcept;
  Value& operator=(Value&& o) noexcept;
  ~Value() {
    if (inline_ == 0 && (type_ == Type::String || type_ >= Type::Data)) release();  // the types that may own a block
  }

  // Texts up to this many bytes live inside the value and cost no allocation.
  static constexpr size_t kInlineText = 12;

  static Value string(std::string_view s);
  static Value integer(int64_t v);
  static Value real(double v);
  static Value boolean(bool v);
  static Value date(double secondsSinceEpoch);  // absolute instant, UTC
  // A position of one axis as the receiver writes it, kept as its number:
  // the hemisphere letter and degrees and minutes run together, in
  // millionths ("N 4807.038000" is 'N', 4807038000). core/Geo makes it from
  // its text and the text from it.
  static Value coordinate(char letter, int64_t millionths);
  static Value data(std::string_view bytes);
  static Value array(Array items);
  static Value dict(Dict items);

  Type type() const { return type_; }
  bool isNone() const { return type_ == Type::None; }
  bool isString() const { return type_ == Type::String; }
  bool isInteger() const { return type_ == Type::Integer; }
  bool isReal() const { return type_ == Type::Real; }
  bool isNumber() const { return type_ == Type::Integer || type_ == Type::Real; }
  bool isBoolean() const { return type_ == Type::Boolean; }
  bool isDate() const { return type_ == Type::Date; }
  bool isCoordinate() const { return type_ == Type::Coordinate; }
  bool isData() const { return type_ == Type::Data; }
  bool isArray() const { return type_ == Type::Array; }
  bool isDict() const { return type_ == Type::Dict; }

  // Accessors give a neutral value (empty, 0, false) for another type.
  std::string_view asString() const;
  int64_t asInteger() const;  // reals truncate toward zero, saturating
  double asReal() const;      // integers convert
  // A number as the merge, colours and export read it: integers and reals as
  // they are, a text as the integer it begins with, anything else 0.
  double asNumber() const;
  bool asBoolean() const;
  double asDate() const;
  // A coordinate's letter and millionths; 0 for another type.
  char coordinateLetter() const { return type_ == Type::Coordinate ? static_cast<char>(b_[0]) : 0; }
  int64_t coordinateMillionths() const { return type_ == Type::Coordinate ? bits() : 0; }
  std::string_view asData() const;
  const Array& asArray() const;
  const Dict& asDict() const;

  // Dictionary lookup by key; null when absent or not a dictionary.
  const Value* find(std::string_view key) const;

  bool operator==(const Value& o) const;
  bool operator!=(const Value& o) const { return !(*this == o); }

  // Bytes held outside the 16 bytes of the value itself (for memory figures).
  size_t heapBytes() const;

  struct Heap;

 private:
  friend class NetworkRecord;
  friend class DataBuilder;
  // The key a record keeps with the value: 20 bits, split over two fields.
  uint32_t tag() const { return uint32_t{tagHigh_} << 16 | tag_; }
  void setTag(uint32_t t) {
    tagHigh_ = static_cast<uint8_t>((t >> 16) & 0xF);
    tag_ = static_cast<uint16_t>(t);
  }
  void release() noexcept;
  bool onHeap() const;
  Heap* heap() const;
  void setHeap(Heap* h);
  int64_t bits() const;
  void setBits(int64_t v);

  // Short texts (up to 12 bytes) live inside the value itself, so most of a
  // record's strings cost no allocation. All access to the payload goes
  // through memcpy: it is an int64, a double, a heap pointer or inline text.
  static constexpr size_t kInline = kInlineText;
  Type type_;
  uint8_t inline_ : 4 = 0;   // a String held inline: its length + 1
  uint8_t tagHigh_ : 4 = 0;  // with tag_, travels with the value: NetworkRecord keeps its key here
  uint16_t tag_;
  alignas(4) unsigned char b_[kInline];  // [4..12) is the 8-byte payload
};

static_assert(sizeof(Value) == 16 && alignof(Value) <= 8, "records depend on a small value");
static_assert(Value::kInlineText + 1 < 16, "an inline length fits in four bits");

// The bytes of a data value written where the value will keep them: a large
// <data> costs its size once, never a text plus a copy. The block grows in
// place where the allocator can (large blocks are remapped, not copied).
class DataBuilder {
 public:
  // The most bytes one data value holds.
  static constexpr size_t kMaxBytes = 0xFFFFFFFFu;
  DataBuilder() = default;
  DataBuilder(const DataBuilder&) = delete;
  DataBuilder& operator=(const DataBuilder&) = delete;
  ~DataBuilder();
  // Room for n more bytes at the end; null when the value would pass
  // kMaxBytes. Throws std::bad_alloc when there is no memory for it.
  char* room(size_t n);
  void added(size_t n) { size_ += n; }  // of the room just given
  size_t size() const { return size_; }
  // The value, its block cut to its size; the builder is empty after.
  Value take();

 private:
  void* block_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

}  // namespace tw
