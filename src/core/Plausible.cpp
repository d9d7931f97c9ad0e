/*
 * Judges single values and whole records against what a wireless network can have, and words the
 * reason when one fails. The single checks share no state: each gives an empty string for a
 * possible value, else a phrase without the value's name. checkRecord gathers the values in one
 * walk, checks them in a fixed order and puts the key's name before the first reason found. Stored
 * coordinates and position texts in the usual form meet in inRange, so both obey one limit; texts
 * in another form are left to recordDegrees.
 */
#include "core/Plausible.h"

#include <cmath>
#include <cstdio>

#include "core/Geo.h"
#include "core/Utf8.h"

namespace tw {
namespace {

// Whole numbers print in full, since %g keeps six digits and would turn 1234567 into 1.23457e+06.
// The bound of 1e15 keeps the text within buf; infinity and NaN fall to %g.
std::string number(double v) {
  char buf[32];
  if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Infinity equals its own floor, so the finite test is what refuses it.
bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

}  // namespace

std::string checkSsidText(std::string_view text) {
  if (text.size() <= kSsidMaxBytes) return {};
  // The reading of bytes that are not UTF-8: one character below U+0100 per byte.
  std::string bytes;
  // Undoes the byte-per-character reading of ssidText: each character below U+0100 becomes one
  // byte again. 32 bytes of 0xE9 are kept as 64 bytes of text and pass; 33 plain letters give 33
  // bytes and are refused. Stopping once past the limit bounds the work on a long text.
  for (size_t i = 0; i < text.size() && bytes.size() <= kSsidMaxBytes;) {
    uint32_t cp = static_cast<unsigned char>(text[i]);
    size_t n = cp < 0x80 ? 1 : utf8Sequence(text, i, &cp);
    if (n == 0 || cp > 0xFF) break;
    bytes += static_cast<char>(cp);
    i += n;
    // Bytes that turn out to be valid UTF-8 do not pass: ssidText keeps such bytes as they are, so
    // it cannot have made this longer text from them.
    if (i == text.size() && bytes.size() <= kSsidMaxBytes && !validUtf8(bytes)) return {};
  }
  return "longer than 32 bytes";
}

std::string checkChannel(double ch, Band band) {
  if (ch == 0) return {};
  const int top = lastChannel(band);
  if (whole(ch) && ch >= 1 && ch <= static_cast<double>(top)) return {};
  std::string why = number(ch) + " is not ";
  if (band == Band::None) return why + "a Wi-Fi channel (1-" + std::to_string(top) + ")";
  return why + "a channel of " + std::string(bandText(band)) + " (1-" + std::to_string(top) + ")";
}

std::string checkFrequency(double mhz, bool zeroIsUnknown) {
  if (zeroIsUnknown && mhz == 0) return {};
  if (whole(mhz) && bandOfFrequency(mhz) != Band::None) return {};
  return number(mhz) + " MHz is in no Wi-Fi band (2400-2500, 4900-7125, 57000-71000 MHz)";
}

std::string checkWidth(double mhz) {
  for (int w : {5, 10, 20, 40, 80, 160, 320})
    if (mhz == w) return {};
  return number(mhz) + " MHz is no channel width (5, 10, 20, 40, 80, 160, 320)";
}

std::string checkStations(double n) {
  if (whole(n) && n >= 0 && n <= static_cast<double>(kMaxStations)) return {};
  return number(n) + " is not a station count (0-65535)";
}

std::string checkUtilisation(double p) {
  if (whole(p) && p >= 0 && p <= static_cast<double>(kMaxUtilisation)) return {};
  return number(p) + "% is not a channel utilisation (0-100%)";
}

std::string checkDegrees(double d, bool latitude) {
  const double top = latitude ? kMaxLatitude : kMaxLongitude;
  if (std::isfinite(d) && std::fabs(d) <= top) return {};
  return number(d) + (latitude ? " degrees is no latitude (-90 to 90)" : " degrees is no longitude (-180 to 180)");
}

namespace {

// Degrees and minutes run together, and millionths of a minute: minutes
// under 60, up to the axis's limit.
bool inRange(int64_t whole, int64_t millionths, bool latitude) {
  // The last two digits are minutes: 4807 is 48 degrees 7 minutes, and 4860 is no position.
  if (whole % 100 >= 60) return false;
  // Both sides are whole millionths of a minute, so the limit is exact: 90 degrees are
  // 5,400,000,000. 4807.038000 comes to 2,887,038,000 and passes; 9000.000001 is one over and
  // fails.
  const int64_t top = static_cast<int64_t>(latitude ? kMaxLatitude : kMaxLongitude) * 60'000'000;
  return (whole / 100) * 60'000'000 + (whole % 100) * 1'000'000 + millionths <= top;
}

// The form the receiver path writes, "N 4807.038000", in whole numbers:
// 1 when it is a position, 0 when not, -1 when the text has another form.
int canonicalPosition(std::string_view t, bool latitude) {
  // One to seven digits before the point, six after it. The size is tested first because the fixed
  // indexes that follow rely on it.
  if (t.size() < 10 || t.size() > 16 || t[1] != ' ' || t[t.size() - 7] != '.') return -1;
  if (latitude ? (t[0] != 'N' && t[0] != 'S') : (t[0] != 'E' && t[0] != 'W')) return -1;
  int64_t whole = 0, millionths = 0;
  for (size_t i = 2; i < t.size(); ++i) {
    if (i == t.size() - 7) continue;
    if (t[i] < '0' || t[i] > '9') return -1;
    (i < t.size() - 7 ? whole : millionths) = (i < t.size() - 7 ? whole : millionths) * 10 + (t[i] - '0');
  }
  return inRange(whole, millionths, latitude) ? 1 : 0;
}

// A coordinate is a text of that form kept as its number: the same rule.
bool plausibleCoordinate(const Value& v, bool latitude) {
  const char c = v.coordinateLetter();
  if (latitude ? (c != 'N' && c != 'S') : (c != 'E' && c != 'W')) return false;
  // The number is the text's digits without the point: 4807038000 splits into 4807 and 38000.
  const int64_t n = v.coordinateMillionths();
  return n >= 0 && inRange(n / 1'000'000, n % 1'000'000, latitude);
}

std::string notAPosition(bool latitude) {
  return std::string("not a ") + (latitude ? "latitude" : "longitude") +
         " (a hemisphere letter, then degrees and minutes, up to " + (latitude ? "90" : "180") + " degrees)";
}

}  // namespace

std::string checkPositionText(std::string_view text, bool latitude) {
  const int canonical = canonicalPosition(text, latitude);
  // A text in the usual form but out of range (0) is refused without a second reading; only
  // another form (-1) goes on to recordDegrees.
  if (canonical == 1 || (canonical == -1 && (text.empty() || recordDegrees(text, latitude)))) return {};
  return notAPosition(latitude);
}

namespace {

std::string checkPosition(const Value& v, bool latitude) {
  if (!v.isCoordinate()) return checkPositionText(v.asString(), latitude);
  return plausibleCoordinate(v, latitude) ? std::string() : notAPosition(latitude);
}

}  // namespace

std::string checkRecord(const NetworkRecord& r) {
  // One walk over the slots: a restored log checks a million records.
  const Value *ssid = nullptr, *freq = nullptr, *band = nullptr, *channel = nullptr, *centre = nullptr,
              *width = nullptr, *stations = nullptr, *utilisation = nullptr, *position[4] = {};
  for (size_t i = 0; i < r.size(); ++i) {
    const Value* v = &r.valueAt(i);
    const KeyId k = r.keyAt(i);
    // A value of another type than its key expects leaves its pointer null and so goes unjudged: a
    // channel stored as text is passed over.
    if (v->isString() || v->isCoordinate()) {
      if (k == key::ssid) ssid = v;
      else if (k == key::band) band = v;
      else if (k == key::latitude) position[0] = v;
      else if (k == key::longitude) position[1] = v;
      else if (k == key::bestlatitude) position[2] = v;
      else if (k == key::bestlongitude) position[3] = v;
    } else if (v->isNumber()) {
      if (k == key::freq) freq = v;
      else if (k == key::channel) channel = v;
      else if (k == key::center_freq) centre = v;
      else if (k == key::width) width = v;
      else if (k == key::stations) stations = v;
      else if (k == key::utilisation) utilisation = v;
    }
  }
  auto named = [](std::string_view k, std::string why) { return why.empty() ? why : std::string(k) + ": " + why; };
  std::string why;
  if (ssid && !(why = checkSsidText(ssid->asString())).empty()) return named("ssid", why);
  Band b = Band::None;
  // The frequency comes before the channel because it picks the band the channel is judged in:
  // 2412 with channel 36 gives "channel: 36 is not a channel of 2.4 GHz (1-14)". The band's text
  // counts only when there is no frequency; with neither, the band stays None.
  if (freq) {
    // A stored 0 is refused, as zeroIsUnknown is left false: a record shows an unknown frequency
    // by having no such key.
    if (!(why = checkFrequency(freq->asNumber())).empty()) return named("freq", why);
    b = bandOfFrequency(freq->asNumber());
  } else if (band) {
    b = bandOfText(band->asString());
  }
  if (channel && !(why = checkChannel(channel->asNumber(), b)).empty()) return named("channel", why);
  if (centre && !(why = checkFrequency(centre->asNumber())).empty()) return named("center_freq", why);
  if (width && !(why = checkWidth(width->asNumber())).empty()) return named("width", why);
  if (stations && !(why = checkStations(stations->asNumber())).empty()) return named("stations", why);
  if (utilisation && !(why = checkUtilisation(utilisation->asNumber())).empty()) return named("utilisation", why);
  static const char* const kNames[] = {"latitude", "longitude", "bestlatitude", "bestlongitude"};
  // Even places are latitudes, odd ones longitudes; the indexes set in the walk and kNames must
  // keep this order.
  for (int i = 0; i < 4; ++i)
    if (position[i] && !(why = checkPosition(*position[i], i % 2 == 0)).empty())
      return named(kNames[i], why);
  return {};
}

}  // namespace tw
