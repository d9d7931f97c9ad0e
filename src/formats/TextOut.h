#pragma once
// Pieces the log writers share: a byte buffer written through a cursor and
// the ISO date text without a temporary. Internal to tw_formats.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace tw::textout {

// Grows on demand; room(n) before each piece, so that no byte is checked.
class Buffer {
 public:
  explicit Buffer(size_t capacity = 0) { reserve(capacity); }
  char* room(size_t n) {
    if (cap_ - size_ < n) reserve(size_ + n + cap_);
    return data_.get() + size_;
  }
  void done(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void append(std::string_view s) {
    char* p = room(s.size());
    std::memcpy(p, s.data(), s.size());
    size_ += s.size();
  }
  std::string_view view() const { return {data_.get(), size_}; }
  size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void reserve(size_t cap) {
    if (cap <= cap_) return;
    auto d = std::make_unique_for_overwrite<char[]>(cap);
    if (size_) std::memcpy(d.get(), data_.get(), size_);
    data_ = std::move(d);
    cap_ = cap;
  }
  std::unique_ptr<char[]> data_;
  size_t size_ = 0, cap_ = 0;
};

inline char* put(char* p, std::string_view s) {
  std::memcpy(p, s.data(), s.size());
  return p + s.size();
}

inline char* putTwo(char* p, unsigned n) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(p, kPairs + 2 * n, 2);
  return p + 2;
}

// "2003-06-14T14:05:00Z" of a date in 1970..9999. Records of one log share
// their days, so the day's text is kept from the call before.
class DateText {
 public:
  static constexpr size_t kSize = 20;
  // False, writing nothing, outside those years: the general writer's case.
  bool put(char* out, double seconds) {
    double fl = std::floor(seconds);
    if (!(fl >= 0 && fl <= 253402300799.0)) return false;
    auto secs = static_cast<int64_t>(fl);
    int64_t day = secs / 86400;
    if (day != day_) setDay(day);
    std::memcpy(out, dayText_, 11);
    auto sod = static_cast<unsigned>(secs - day * 86400);
    char* p = putTwo(out + 11, sod / 3600);
    *p++ = ':';
    p = putTwo(p, sod / 60 % 60);
    *p++ = ':';
    p = putTwo(p, sod % 60);
    *p = 'Z';
    return true;
  }

 private:
  void setDay(int64_t days) {
    day_ = days;
    int64_t z = days + 719468;  // civil from days
    int64_t era = z / 146097, doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    auto d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    auto m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    auto y = static_cast<unsigned>(yoe + era * 400 + (m <= 2));
    char* p = putTwo(dayText_, y / 100);
    p = putTwo(p, y % 100);
    *p++ = '-';
    p = putTwo(p, m);
    *p++ = '-';
    p = putTwo(p, d);
    *p = 'T';
  }
  int64_t day_ = -1;
  char dayText_[11] = {};
};

// Printable ASCII other than Specials: those bytes go out as they are.
template <char... Specials>
inline constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[static_cast<size_t>(c)] = ((c != Specials) && ...);
  return t;
}();

// True when every byte of text is plainByte, looked at eight bytes at a time.
template <char... Specials>
bool plainText(std::string_view text) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  auto hasZero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  const char* s = text.data();
  size_t n = text.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, s + i, 8);
    uint64_t bad = (x & kHigh) | ((x - 0x20 * kOnes) & ~x & kHigh) | hasZero(x ^ (0x7F * kOnes)) |
                   (hasZero(x ^ (static_cast<unsigned char>(Specials) * kOnes)) | ...);
    if (bad) return false;
  }
  for (; i < n; ++i)
    if (!kPlainBytes<Specials...>[static_cast<unsigned char>(s[i])]) return false;
  return true;
}

}  // namespace tw::textout
