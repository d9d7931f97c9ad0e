#include "core/Position.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace tw {
namespace {

constexpr char kTag[] = "$GPGGA";

// Numbers are read and written with a full stop whatever locale Qt picked up
// from the environment: from_chars and to_chars never look at the locale.
std::string fixed6(float value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 6);
  (void)ec;  // a float in fixed notation needs at most 46 characters
  return std::string(buf, end);
}

std::string letterNumber(char letter, float value) { return std::string(1, letter) + ' ' + fixed6(value); }
std::string numberLetter(float value, char letter) { return fixed6(value) + ' ' + letter; }

// The fields of a $GPGGA sentence, read as the scanf format
// "%*[^,],%*f,%f,%c,%f,%c" reads them: the step has always kept exactly the
// values such a read converts before its first mismatch.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : rest_(text) {}

  // One or more bytes up to the next comma.
  bool skipField() {
    size_t n = std::min(rest_.find(','), rest_.size());
    rest_.remove_prefix(n);
    return n > 0;
  }
  bool comma() {
    if (rest_.empty() || rest_.front() != ',') return false;
    rest_.remove_prefix(1);
    return true;
  }
  bool letter(char& out) {
    if (rest_.empty()) return false;
    out = rest_.front();
    rest_.remove_prefix(1);
    return true;
  }
  // Blanks, then the longest run that could start a number, as the C
  // library's scanf takes it: a sign, then "nan", "inf" or "infinity", or
  // decimal or 0x hexadecimal digits with a point and an exponent whose
  // digits may be missing. Its longest convertible start is the value.
  bool number(float& out) {
    while (!rest_.empty() && std::strchr(" \t\n\v\f\r", rest_.front())) rest_.remove_prefix(1);
    const std::string_view t = rest_;
    auto at = [&](size_t k) { return k < t.size() ? lower(t[k]) : '\0'; };
    size_t i = 0;
    const bool negative = at(0) == '-';
    if (at(0) == '-' || at(0) == '+') i = 1;
    if (i >= t.size()) return false;
    auto word = [&](std::string_view w) {
      for (char c : w)
        if (at(i++) != c) return false;
      return true;
    };
    float v = 0;
    if (at(i) == 'n') {
      if (!word("nan")) return false;
      v = std::numeric_limits<float>::quiet_NaN();
    } else if (at(i) == 'i') {
      if (!word("inf") || (at(i) == 'i' && !word("inity"))) return false;
      v = std::numeric_limits<float>::infinity();
    } else {
      const size_t start = i;
      bool hex = false, digit = false, dot = false, exponent = false;
      if (at(i) == '0') {
        hex = at(++i) == 'x';
        if (hex) ++i;
        else digit = true;
      }
      const char e = hex ? 'p' : 'e';
      for (;; ++i) {
        const char c = at(i);
        if ((c >= '0' && c <= '9') || (hex && !exponent && c >= 'a' && c <= 'f')) digit = true;
        else if (exponent && at(i - 1) == e && (c == '-' || c == '+')) continue;
        else if (digit && !exponent && c == e) exponent = dot = true;
        else if (c == '.' && !dot) dot = true;
        else break;
      }
      if (i == start || (hex && i - start == 2) || !convert(t.substr(start, i - start), hex, v)) return false;
    }
    out = negative ? -v : v;
    rest_.remove_prefix(i);
    return true;
  }

 private:
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

  // The longest convertible start of run, as strtof converts it; false when
  // there is none.
  static bool convert(std::string_view run, bool hex, float& v) {
    const auto fmt = hex ? std::chars_format::hex : std::chars_format::general;
    const char* first = run.data() + (hex ? 2 : 0);
    const char* last = run.data() + run.size();
    auto r = std::from_chars(first, last, v, fmt);
    if (r.ptr == first) {
      v = 0;
      return hex;  // "0x." and the like: the 0 before the x
    }
    if (r.ec == std::errc::result_out_of_range) v = beyondFloat(first, r.ptr, fmt);
    return true;
  }

  // What strtof gives for a number a float cannot hold: infinity or zero.
  static float beyondFloat(const char* first, const char* end, std::chars_format fmt) {
    double d = 0;
    if (std::from_chars(first, end, d, fmt).ec == std::errc()) return static_cast<float>(d);
    // Beyond a double too, which in a chunk this short takes an exponent to
    // underflow: its sign tells which way.
    std::string_view t(first, static_cast<size_t>(end - first));
    size_t e = t.find_first_of(fmt == std::chars_format::hex ? "pP" : "eE");
    return e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-' ? 0.0f : HUGE_VALF;
  }

  std::string_view rest_;
};

}  // namespace

void Position::scanSentence(const char* chunk, size_t count) {
  if (!chunk || count == 0) return;
  if (count > kMaxChunk) count = kMaxChunk;
  if (!memmem(chunk, count, kTag, sizeof kTag - 1)) return;
  // The sentence ends at a NUL byte, as it did for the C-string read.
  const void* nul = std::memchr(chunk, '\0', count);
  FieldReader in(std::string_view(chunk, nul ? static_cast<size_t>(static_cast<const char*>(nul) - chunk) : count));

  // Each value is kept once read: a sentence cut short still moves what it has.
  float time = 0, la = 0, lo = 0;
  char ns = 0, ew = 0;
  if (!in.skipField() || !in.comma() || !in.number(time) || !in.comma() || !in.number(la)) return;
  lat_.store(la);
  if (!in.comma() || !in.letter(ns)) return;
  nsdir_.store(ns);
  if (!in.comma() || !in.number(lo)) return;
  lon_.store(lo);
  if (!in.comma() || !in.letter(ew)) return;
  ewdir_.store(ew);
}

std::string Position::getLatitude() const { return letterNumber(nsdir_.load(), lat_.load()); }
std::string Position::getLongitude() const { return letterNumber(ewdir_.load(), lon_.load()); }
std::string Position::positionAsString() const { return getLatitude() + ' ' + getLongitude(); }
std::string Position::windowLatitude() const { return numberLetter(lat_.load(), nsdir_.load()); }
std::string Position::windowLongitude() const { return numberLetter(lon_.load(), ewdir_.load()); }

void Position::wake() {
  lat_.store(0);
  lon_.store(0);
  ewdir_.store('E');
  nsdir_.store('N');
}

void Position::resetForStart() {
  lat_.store(0);
  lon_.store(0);
}

void Position::resetForStop() { wake(); }

}  // namespace tw
