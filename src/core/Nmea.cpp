#include "core/Nmea.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/Geo.h"

namespace tw::nmea {
namespace {

// Fields past this count are dropped without an error; the readers look no further than index 9.
constexpr size_t kMaxFields = 24;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The sentence from its '$' to the end, trailing CR, LF and blanks cut off.
std::optional<std::string_view> sentenceOf(std::string_view line) {
  // The last '$' wins: when a sentence was cut short and another follows on the same line, the
  // later one is read.
  size_t dollar = line.rfind('$');
  if (dollar == std::string_view::npos) return std::nullopt;
  line.remove_prefix(dollar);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// A whole field as a number; nothing for an empty field or one with
// anything else in it. from_chars never looks at the locale.
std::optional<double> number(std::string_view f) {
  if (f.empty()) return std::nullopt;
  double v = 0;
  const char* first = f.data();
  // from_chars accepts a leading minus but not a plus.
  if (*first == '+') ++first;
  // The fixed format stops at an exponent, so "1e5" fails the end check; "inf" and "nan" do parse,
  // hence isfinite.
  auto [end, ec] = std::from_chars(first, f.data() + f.size(), v, std::chars_format::fixed);
  if (ec != std::errc() || end != f.data() + f.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int> integer(std::string_view f) {
  if (f.empty()) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(f.data(), f.data() + f.size(), v);
  if (ec != std::errc() || end != f.data() + f.size()) return std::nullopt;
  return v;
}

// ddmm.mmmm (or dddmm.mmmm) with its letter; nothing unless both are sound.
std::optional<double> coordinate(std::string_view value, std::string_view letter, bool latitude, char plus,
                                 char minus) {
  auto v = number(value);
  if (!v || *v < 0 || letter.size() != 1 || (letter[0] != plus && letter[0] != minus)) return std::nullopt;
  if (!degreesOfNmea(*v, latitude)) return std::nullopt;
  return v;
}

int talkerIndex(std::string_view t) {
  int i = 0;
  // The order gives the numbers stored in Report::talker, so it must stay in step with the list
  // there.
  for (std::string_view k : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ"}) {
    if (t == k) return i;
    ++i;
  }
  return -1;
}

struct Fields {
  std::array<std::string_view, kMaxFields> f{};
  size_t n = 0;
  // An index past the end reads as an empty field, so the readers need no length checks on short
  // sentences.
  std::string_view operator[](size_t i) const { return i < n ? f[i] : std::string_view(); }
};

// The four fields of a position from `at` on (latitude, N or S, longitude,
// E or W), as GGA and RMC both send them: both axes or nothing.
void readPosition(const Fields& f, size_t at, Report& r) {
  auto lat = coordinate(f[at], f[at + 1], true, 'N', 'S');
  auto lon = coordinate(f[at + 2], f[at + 3], false, 'E', 'W');
  if (!lat || !lon) return;
  r.lat = lat;
  r.lon = lon;
  r.ns = f[at + 1][0];
  r.ew = f[at + 3][0];
}

void readGga(const Fields& f, Report& r) {
  if (!f[1].empty()) r.utcTime = std::string(f[1]);
  r.quality = integer(f[6]);
  r.satellites = integer(f[7]);
  r.hdop = number(f[8]);
  if (auto alt = f[9]; !alt.empty() && alt[0] == '-') {
    if (auto v = number(alt.substr(1))) r.altitude = -*v;
  } else {
    r.altitude = number(alt);
  }
  // Quality 0 is "no fix" whatever the coordinates say: receivers repeat
  // their last position there. A missing quality counts as no fix too.
  r.noFix = !r.quality || *r.quality <= 0;
  if (!r.noFix) readPosition(f, 2, r);
}

void readRmc(const Fields& f, Report& r) {
  if (!f[1].empty()) r.utcTime = std::string(f[1]);
  if (!f[9].empty()) r.utcDate = std::string(f[9]);
  r.speedKnots = number(f[7]);
  r.courseDeg = number(f[8]);
  r.noFix = f[2] != "A";
  if (!r.noFix) readPosition(f, 3, r);
}

void readVtg(const Fields& f, Report& r) {
  if (f[2] == "T") {  // NMEA 2.0 and later: value, unit letter pairs
    r.courseDeg = number(f[1]);
    r.speedKnots = number(f[5]);
  } else {  // the older form without the letters
    r.courseDeg = number(f[1]);
    r.speedKnots = number(f[3]);
  }
}

void readGsa(const Fields& f, Report& r) { r.mode = integer(f[2]); }
void readGsv(const Fields& f, Report& r) { r.inView = integer(f[3]); }

// The sentences read, after the talker: each with the fields it needs,
// the tag included. A shorter one was cut on its way (a half-sent line
// has no checksum to give it away) and is malformed.
struct Phrase {
  std::string_view name;
  size_t leastFields;
  Report::Kind kind;
  void (*decode)(const Fields&, Report&);
};
constexpr Phrase kPhrases[] = {
    {"GGA", 10, Report::Kind::Gga, readGga},  // up to the altitude
    {"RMC", 10, Report::Kind::Rmc, readRmc},  // up to the date
    {"VTG", 5, Report::Kind::Vtg, readVtg},   // the older form's four values
    {"GSA", 3, Report::Kind::Gsa, readGsa},   // up to the fix type
    {"GSV", 4, Report::Kind::Gsv, readGsv},   // up to the satellites in view
};

}  // namespace

std::optional<bool> checksumMatches(std::string_view line) {
  auto s = sentenceOf(line);
  if (!s) return std::nullopt;
  size_t star = s->rfind('*');
  if (star == std::string_view::npos) return std::nullopt;
  std::string_view hh = s->substr(star + 1);
  if (hh.size() != 2 || hexDigit(hh[0]) < 0 || hexDigit(hh[1]) < 0) return false;
  unsigned sum = 0;
  // Position 0 is the '$', so star - 1 bytes lie between the marks. For "$AB*03" that is 0x41 ^
  // 0x42 = 0x03, a match.
  for (char c : s->substr(1, star - 1)) sum ^= static_cast<unsigned char>(c);
  return sum == static_cast<unsigned>(hexDigit(hh[0]) * 16 + hexDigit(hh[1]));
}

Parsed parseSentence(std::string_view line) {
  Parsed out;
  auto s = sentenceOf(line);
  if (!s || s->size() < 6) return out;
  std::string_view body = s->substr(1);
  if (size_t star = body.rfind('*'); star != std::string_view::npos) {
    if (!*checksumMatches(*s)) {
      out.verdict = Verdict::BadChecksum;
      return out;
    }
    body = body.substr(0, star);
  }
  for (char c : body)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e) return out;

  Fields f;
  for (size_t start = 0;;) {
    size_t comma = body.find(',', start);
    if (f.n == kMaxFields) break;
    f.f[f.n++] = body.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  const std::string_view tag = f[0];
  out.verdict = Verdict::Ignored;
  const int talker = tag.size() == 5 ? talkerIndex(tag.substr(0, 2)) : -1;
  if (talker < 0) return out;
  out.report.talker = talker;
  const std::string_view type = tag.substr(2);
  for (const Phrase& p : kPhrases) {
    if (p.name != type) continue;
    if (f.n < p.leastFields) {
      out.verdict = Verdict::Malformed;
      return out;
    }
    out.report.kind = p.kind;
    p.decode(f, out.report);
    out.verdict = Verdict::Used;
    return out;
  }
  return out;
}

}  // namespace tw::nmea
