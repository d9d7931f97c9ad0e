#include "formats/WiScanLog.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/Dates.h"
#include "core/Geo.h"
#include "core/Records.h"

namespace tw {
namespace {

constexpr char kHeader[] =
    "# $Creator: Tarnwick " TARNWICK_VERSION "\n"
    "# $Format: wi-scan summary with extensions\n"
    "# Latitude\tLongitude\t( SSID )\tType\t( BSSID )\tTime (GMT)\t[ SNR Sig Noise ]\t# ( Name )\tFlags\t"
    "Channelbits\tBcnIntvl\n";

// A tab or line break inside a column would shift or split the record.
void appendColumn(std::string& out, std::string_view text, bool lower = false) {
  for (char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative, count as below 0x20 and
    // turn into blanks.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) c = ' ';
    else if (lower && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    out += static_cast<char>(c);
  }
}

void appendNumber(std::string& out, int64_t n) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room and ec needs no check.
  char buf[24];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, n);
  (void)ec;
  out.append(buf, p);
}

// Strings as held; an integer written where a text was expected as its decimal.
void appendText(std::string& out, const NetworkRecord& r, KeyId k, bool lower = false) {
  const Value* v = r.get(k);
  if (!v) return;
  if (v->isString()) appendColumn(out, v->asString(), lower);
  else if (v->isCoordinate()) {
    char buf[kCoordinateText];
    appendColumn(out, std::string_view(buf, static_cast<size_t>(putCoordinate(buf, *v) - buf)), lower);
  }
  else if (v->isInteger()) appendNumber(out, v->asInteger());
}

// Levels are signed 32-bit numbers; a text counts as the integer it begins with.
int32_t level(const NetworkRecord& r, KeyId k) {
  const Value* v = r.get(k);
  double d = v ? std::trunc(v->asNumber()) : 0.0;
  if (!(d >= INT32_MIN)) return d > 0 ? INT32_MAX : INT32_MIN;  // NaN and -inf both land low
  if (d > INT32_MAX) return INT32_MAX;
  // Converting a double outside int32_t's range is undefined, hence the clamps before this cast.
  return static_cast<int32_t>(d);
}

// Written unsigned: a negative level would come out as 4294967295 and the like.
void appendLevel(std::string& out, int64_t n) { appendNumber(out, n < 0 ? 0 : n); }

}  // namespace

std::string wiScanLine(const NetworkRecord& r) {
  std::string out;
  out.reserve(160);
  appendText(out, r, key::latitude);
  out += '\t';
  appendText(out, r, key::longitude);
  out += "\t( ";
  appendText(out, r, key::ssid);
  out += " ) ";
  const Value* network = r.get(key::network);
  out += network && network->isString() && network->asString() == "Managed" ? "BSS" : "IBSS";
  out += " ( ";
  appendText(out, r, key::mac, true);
  out += " )\t";
  const Value* date = r.get(key::date);
  // Without a usable date the time column stays empty.
  if (auto t = date && date->isDate() ? civilUtc(date->asDate()) : std::nullopt) {
    out += clockText(*t);
    out += " (GMT)";
  }
  int32_t maxsig = level(r, key::maxsig), noise = level(r, key::noise);
  out += "\t[ ";
  // Taken from the raw levels in 64 bits, where the difference cannot overflow: maxsig -60 and
  // noise -95 give the columns 35 0 0.
  appendLevel(out, int64_t{maxsig} - noise);
  out += ' ';
  appendLevel(out, maxsig);
  out += ' ';
  appendLevel(out, noise);
  out += " ] # (   )\t";
  const Value* wep = r.get(key::wep);
  out += wep && wep->isString() && wep->asString() == "Yes" ? "0011" : "0001";
  out += "\t0040\t0\n";
  return out;
}

std::string wiScanHeader(double now) {
  return kHeader + ("# $DateGMT: " + dayText(civilUtc(now).value_or(CivilTime{})) + "\n");
}

}  // namespace tw
