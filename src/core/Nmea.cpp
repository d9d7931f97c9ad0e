#include "core/Nmea.h"

#include <array>
#include <charconv>
#include <cmath>

#include "core/Plausible.h"

namespace tw::nmea {
namespace {

constexpr size_t kMaxFields = 24;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The sentence from its '$' to the end, trailing CR, LF and blanks cut off.
std::optional<std::string_view> sentenceOf(std::string_view line) {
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
  if (*first == '+') ++first;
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
bool coordinate(std::string_view value, std::string_view letter, bool latitude, const char* letters,
                std::optional<double>& out, char& outLetter) {
  auto v = number(value);
  if (!v || *v < 0 || letter.size() != 1 || (letter[0] != letters[0] && letter[0] != letters[1])) return false;
  const double degrees = std::floor(*v / 100.0);
  const double minutes = *v - degrees * 100.0;
  if (minutes >= 60.0 || !checkDegrees(degrees + minutes / 60.0, latitude).empty()) return false;
  out = v;
  outLetter = letter[0];
  return true;
}

int talkerIndex(std::string_view t) {
  int i = 0;
  for (std::string_view k : {"GP", "GN", "GL", "GA", "GB", "BD", "GQ"}) {
    if (t == k) return i;
    ++i;
  }
  return -1;
}

struct Fields {
  std::array<std::string_view, kMaxFields> f{};
  size_t n = 0;
  std::string_view operator[](size_t i) const { return i < n ? f[i] : std::string_view(); }
};

void readGga(const Fields& f, Report& r) {
  r.kind = Report::Kind::Gga;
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
  if (r.noFix) return;
  std::optional<double> lat, lon;
  char ns = 'N', ew = 'E';
  if (coordinate(f[2], f[3], true, "NS", lat, ns) && coordinate(f[4], f[5], false, "EW", lon, ew)) {
    r.lat = lat;
    r.lon = lon;
    r.ns = ns;
    r.ew = ew;
  }
}

void readRmc(const Fields& f, Report& r) {
  r.kind = Report::Kind::Rmc;
  if (!f[1].empty()) r.utcTime = std::string(f[1]);
  if (!f[9].empty()) r.utcDate = std::string(f[9]);
  r.speedKnots = number(f[7]);
  r.courseDeg = number(f[8]);
  r.noFix = f[2] != "A";
  if (r.noFix) return;
  std::optional<double> lat, lon;
  char ns = 'N', ew = 'E';
  if (coordinate(f[3], f[4], true, "NS", lat, ns) && coordinate(f[5], f[6], false, "EW", lon, ew)) {
    r.lat = lat;
    r.lon = lon;
    r.ns = ns;
    r.ew = ew;
  }
}

void readVtg(const Fields& f, Report& r) {
  r.kind = Report::Kind::Vtg;
  if (f[2] == "T") {  // NMEA 2.0 and later: value, unit letter pairs
    r.courseDeg = number(f[1]);
    r.speedKnots = number(f[5]);
  } else {  // the older form without the letters
    r.courseDeg = number(f[1]);
    r.speedKnots = number(f[3]);
  }
}

}  // namespace

std::optional<bool> checksumMatches(std::string_view line) {
  auto s = sentenceOf(line);
  if (!s) return std::nullopt;
  size_t star = s->rfind('*');
  if (star == std::string_view::npos) return std::nullopt;
  std::string_view hh = s->substr(star + 1);
  if (hh.size() != 2 || hexDigit(hh[0]) < 0 || hexDigit(hh[1]) < 0) return false;
  unsigned sum = 0;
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
  if (type == "GGA") {
    readGga(f, out.report);
  } else if (type == "RMC") {
    readRmc(f, out.report);
  } else if (type == "VTG") {
    readVtg(f, out.report);
  } else if (type == "GSA") {
    out.report.kind = Report::Kind::Gsa;
    out.report.mode = integer(f[2]);
  } else if (type == "GSV") {
    out.report.kind = Report::Kind::Gsv;
    out.report.inView = integer(f[3]);
  } else {
    return out;
  }
  out.verdict = Verdict::Used;
  return out;
}

}  // namespace tw::nmea
