#include "core/Geo.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Plausible.h"

namespace tw {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool isHemisphere(char c, bool latitude) {
  return latitude ? (c == 'N' || c == 'S' || c == 'n' || c == 's') : (c == 'E' || c == 'W' || c == 'e' || c == 'w');
}

// A plain decimal number, the whole text: no exponent, no hex, no inf/nan.
std::optional<double> number(std::string_view s) {
  if (s.empty() || s.size() > 40) return std::nullopt;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  bool digit = false, dot = false;
  for (size_t j = i; j < s.size(); ++j) {
    if (s[j] >= '0' && s[j] <= '9') digit = true;
    else if (s[j] == '.' && !dot) dot = true;
    else return std::nullopt;
  }
  if (!digit) return std::nullopt;
  // Correctly rounded as strtod is, without its locale; from_chars takes no '+'.
  if (s[0] == '+') s.remove_prefix(1);
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// The letter before or after the number, or none; the sign it gives.
struct Split {
  std::string_view digits;
  int sign = 1;
  char letter = 0;
};

std::optional<Split> split(std::string_view text, bool latitude, bool anyAxis) {
  text = trim(text);
  Split out;
  auto letterSign = [&](char c) -> std::optional<int> {
    if (isHemisphere(c, latitude) || (anyAxis && isHemisphere(c, !latitude)))
      return (c == 'S' || c == 's' || c == 'W' || c == 'w') ? -1 : 1;
    return std::nullopt;
  };
  if (!text.empty()) {
    // Only one letter is taken, the front one first. "N 47 S" leaves "47 S", which number then
    // refuses.
    if (auto s = letterSign(text.front())) {
      out.sign = *s;
      out.letter = text.front();
      text.remove_prefix(1);
    } else if (auto e = letterSign(text.back())) {
      out.sign = *e;
      out.letter = text.back();
      text.remove_suffix(1);
    }
  }
  out.digits = trim(text);
  if (out.digits.empty()) return std::nullopt;
  return out;
}

// Degrees and minutes run together, with the letter's sign; the letter's
// axis decides the range, a bare number may be either unless `latitude`.
std::optional<double> degreesMinutes(const Split& parts, std::optional<bool> latitude) {
  auto v = number(parts.digits);
  if (!v) return std::nullopt;
  double sign = parts.sign;
  if (*v < 0) {
    if (parts.letter) return std::nullopt;
    sign = -1;
    *v = -*v;
  }
  const auto d = degreesOfNmea(*v, latitude ? *latitude : isHemisphere(parts.letter, true));
  if (!d) return std::nullopt;
  return sign * *d;
}

}  // namespace

std::optional<double> degreesOfNmea(double ddmm, bool latitude) {
  if (!(ddmm >= 0)) return std::nullopt;
  const double degrees = std::floor(ddmm / 100.0);
  const double minutes = ddmm - degrees * 100.0;
  if (minutes >= 60.0) return std::nullopt;
  const double d = degrees + minutes / 60.0;
  if (!checkDegrees(d, latitude).empty()) return std::nullopt;
  return d;
}

std::optional<double> nmeaDegrees(std::string_view text) {
  auto parts = split(text, true, true);
  if (!parts) return std::nullopt;
  auto d = degreesMinutes(*parts, std::nullopt);
  if (!d || *d == 0.0) return std::nullopt;
  return d;
}

std::optional<double> recordDegrees(std::string_view text, bool latitude) {
  auto parts = split(text, latitude, false);
  if (!parts) return std::nullopt;
  return degreesMinutes(*parts, latitude);
}

std::string nmeaText(double degrees, bool latitude) {
  const char letter = latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
  double a = std::fabs(degrees);
  double whole = std::floor(a);
  double minutes = (a - whole) * 60.0;
  // Six places of minutes: a value that rounds up to 60 carries into the degree.
  if (std::round(minutes * 1e6) >= 60e6) {
    // 47 degrees and 59.9999998 minutes would print as 4760.000000, which nmeaDegrees refuses; the
    // carry makes it 4800.000000.
    whole += 1;
    minutes = 0;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "%c %.6f", letter, whole * 100.0 + minutes);
  return buf;
}

std::optional<Value> coordinateOf(std::string_view t, bool latitude) {
  // "N 0.000000" at the least; seven places of degrees and minutes at the most.
  if (t.size() < 10 || t.size() > kCoordinateText || t[1] != ' ' || t[t.size() - 7] != '.') return std::nullopt;
  if (latitude ? (t[0] != 'N' && t[0] != 'S') : (t[0] != 'E' && t[0] != 'W')) return std::nullopt;
  const size_t dot = t.size() - 7;
  if (t[2] == '0' && dot != 3) return std::nullopt;  // a leading zero the number would not give back
  int64_t n = 0;
  for (size_t i = 2; i < t.size(); ++i) {
    if (i == dot) continue;
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
    n = n * 10 + (t[i] - '0');
  }
  return Value::coordinate(t[0], n);
}

char* putCoordinate(char* out, const Value& v) {
  const int64_t n = v.coordinateMillionths();
  *out++ = v.coordinateLetter();
  *out++ = ' ';
  out = std::to_chars(out, out + 8, n / 1'000'000).ptr;
  *out++ = '.';
  int64_t places = n % 1'000'000;
  for (int i = 5; i >= 0; --i, places /= 10) out[i] = static_cast<char>('0' + places % 10);
  return out + 6;
}

std::string positionText(const Value* v) {
  if (!v) return {};
  if (v->isString()) return std::string(v->asString());
  if (!v->isCoordinate()) return {};
  char buf[kCoordinateText];
  return std::string(buf, putCoordinate(buf, *v));
}

std::optional<double> fixDegrees(const Value* v) {
  if (!v) return std::nullopt;
  if (v->isString()) return nmeaDegrees(v->asString());
  if (!v->isCoordinate()) return std::nullopt;
  // As nmeaDegrees reads the text: its number is this quotient, correctly
  // rounded both ways, and the letter decides the axis and the sign.
  const char letter = v->coordinateLetter();
  const auto d = degreesOfNmea(static_cast<double>(v->coordinateMillionths()) / 1e6, letter == 'N' || letter == 'S');
  if (!d || *d == 0.0) return std::nullopt;
  return letter == 'S' || letter == 'W' ? -*d : *d;
}

std::optional<double> decimalDegrees(std::string_view text, bool latitude) {
  auto parts = split(text, latitude, false);
  if (!parts) return std::nullopt;
  auto v = number(parts->digits);
  if (!v) return std::nullopt;
  if (*v < 0 && parts->letter) return std::nullopt;
  const double d = parts->sign * *v;
  if (!checkDegrees(d, latitude).empty()) return std::nullopt;
  return d;
}

}  // namespace tw
