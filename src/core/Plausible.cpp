#include "core/Plausible.h"

#include <cmath>
#include <cstdio>

#include "core/Geo.h"
#include "core/Utf8.h"

namespace tw {
namespace {

std::string number(double v) {
  char buf[32];
  if (v == std::floor(v) && std::fabs(v) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", v);
  else std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

bool whole(double v) { return std::isfinite(v) && v == std::floor(v); }

// The key's value as a number, when it is one.
const Value* numberAt(const NetworkRecord& r, KeyId k) {
  const Value* v = r.get(k);
  return v && v->isNumber() ? v : nullptr;
}

}  // namespace

Band bandOfFrequency(double mhz) {
  if (mhz >= 2400 && mhz < 2500) return Band::G2_4;
  if (mhz >= 4900 && mhz <= 5925) return Band::G5;
  if (mhz > 5925 && mhz <= 7125) return Band::G6;
  if (mhz >= 57000 && mhz <= 71000) return Band::G60;
  return Band::None;
}

Band bandOfText(std::string_view t) {
  for (Band b : {Band::G2_4, Band::G5, Band::G6, Band::G60})
    if (t == bandText(b)) return b;
  return Band::None;
}

std::string_view bandText(Band b) {
  switch (b) {
    case Band::G2_4: return "2.4 GHz";
    case Band::G5: return "5 GHz";
    case Band::G6: return "6 GHz";
    case Band::G60: return "60 GHz";
    case Band::None: break;
  }
  return {};
}

std::string checkSsidText(std::string_view text) {
  if (text.size() <= kSsidMaxBytes) return {};
  // The reading of bytes that are not UTF-8: one character below U+0100 per byte.
  std::string bytes;
  for (size_t i = 0; i < text.size() && bytes.size() <= kSsidMaxBytes;) {
    uint32_t cp = static_cast<unsigned char>(text[i]);
    size_t n = cp < 0x80 ? 1 : utf8Sequence(text, i, &cp);
    if (n == 0 || cp > 0xFF) break;
    bytes += static_cast<char>(cp);
    i += n;
    if (i == text.size() && bytes.size() <= kSsidMaxBytes && !validUtf8(bytes)) return {};
  }
  return "longer than 32 bytes";
}

std::string checkChannel(double ch, Band band) {
  if (ch == 0) return {};
  int64_t top = 233;
  switch (band) {
    case Band::G2_4: top = 14; break;
    case Band::G5: top = 196; break;
    case Band::G6: top = 233; break;
    case Band::G60: top = 6; break;
    case Band::None: break;
  }
  if (whole(ch) && ch >= 1 && ch <= static_cast<double>(top)) return {};
  std::string why = number(ch) + " is not ";
  if (band == Band::None) return why + "a Wi-Fi channel (1-233)";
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

std::string checkPositionText(std::string_view text, bool latitude) {
  if (text.empty() || recordDegrees(text, latitude)) return {};
  return std::string("not a ") + (latitude ? "latitude" : "longitude") +
         " (a hemisphere letter, then degrees and minutes, up to " + (latitude ? "90" : "180") + " degrees)";
}

std::string checkRecord(const NetworkRecord& r) {
  auto named = [](std::string_view k, std::string why) { return why.empty() ? why : std::string(k) + ": " + why; };
  if (const Value* s = r.get(key::ssid); s && s->isString())
    if (std::string why = checkSsidText(s->asString()); !why.empty()) return named("ssid", why);
  Band band = Band::None;
  if (const Value* f = numberAt(r, key::freq)) {
    if (std::string why = checkFrequency(f->asNumber()); !why.empty()) return named("freq", why);
    band = bandOfFrequency(f->asNumber());
  } else if (const Value* b = r.get(key::band); b && b->isString()) {
    band = bandOfText(b->asString());
  }
  if (const Value* c = numberAt(r, key::channel))
    if (std::string why = checkChannel(c->asNumber(), band); !why.empty()) return named("channel", why);
  if (const Value* f = numberAt(r, key::center_freq))
    if (std::string why = checkFrequency(f->asNumber()); !why.empty()) return named("center_freq", why);
  if (const Value* w = numberAt(r, key::width))
    if (std::string why = checkWidth(w->asNumber()); !why.empty()) return named("width", why);
  if (const Value* n = numberAt(r, key::stations))
    if (std::string why = checkStations(n->asNumber()); !why.empty()) return named("stations", why);
  if (const Value* u = numberAt(r, key::utilisation))
    if (std::string why = checkUtilisation(u->asNumber()); !why.empty()) return named("utilisation", why);
  static const KeyId kBestLat = keyId("bestlatitude"), kBestLon = keyId("bestlongitude");
  for (auto [k, lat] : {std::pair<KeyId, bool>{key::latitude, true}, {key::longitude, false}, {kBestLat, true},
                        {kBestLon, false}}) {
    if (const Value* p = r.get(k); p && p->isString())
      if (std::string why = checkPositionText(p->asString(), lat); !why.empty()) return named(keyName(k), why);
  }
  return {};
}

}  // namespace tw
