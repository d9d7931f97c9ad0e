/*
 * Turns a scan entry into a network record and words its parts: address, SSID, levels, type and
 * band. makeRecord first has wirelessValues gather the optional values in a fixed array, so it
 * knows the record's exact size before it sets the base keys and then those. Frequencies, widths,
 * station counts and utilisation pass the checks the readers use and are left out when they fail,
 * while a failing channel becomes 0. Both steps take the band from frequencyOf.
 */
#include "core/Records.h"

#include "core/Channels.h"
#include "core/Plausible.h"
#include "core/Utf8.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <limits>

namespace tw {
namespace {
// The wireless values an entry knows, in key order; wirelessValues returns how many.
using Known = std::array<std::pair<KeyId, Value>, key::lastWireless - key::security + 1>;
size_t wirelessValues(const BssEntry& e, Known& out);
}  // namespace

std::string vendorKey(const uint8_t* mac) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%.2X%.2X%.2X", mac[0], mac[1], mac[2]);
  return buf;
}

std::string macText(const uint8_t* m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return buf;
}

std::string ssidText(std::string_view name) {
  // Without a zero byte find gives npos, and the minimum is 32. The cut comes before the UTF-8
  // test, so a longer name cut inside a character is read byte by byte.
  std::string_view bytes = name.substr(0, std::min(name.find('\0'), size_t{32}));
  if (validUtf8(bytes)) return std::string(bytes);
  std::string out;
  // A byte from 0x80 up takes two in UTF-8, so 32 bytes can need 64.
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) appendUtf8(out, static_cast<uint8_t>(ch));  // read as Latin-1
  return out;
}

int16_t levelFromDbm(int dbm) {
  // Clamped before it is narrowed: 65496 would otherwise wrap to 70, an ordinary level, where it
  // now gives 32767.
  long v = static_cast<long>(dbm) + 110;
  v = std::clamp<long>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
  return static_cast<int16_t>(v);
}

std::string_view networkType(const BssEntry& e) { return (e.capability & kCapIbss) ? "Ad-hoc" : "Managed"; }

NetworkRecord makeRecord(const BssEntry& e, std::string_view vendor, std::string_view latitude,
                         std::string_view longitude, double now) {
  return makeRecord(e, Value::string(vendor), Value::string(latitude), Value::string(longitude), now);
}

NetworkRecord makeRecord(const BssEntry& e, Value vendor, Value latitude, Value longitude, double now) {
  // An unknown level becomes 0, which is also what -110 dBm gives.
  const int16_t signal = e.signalDbm ? levelFromDbm(*e.signalDbm) : 0;
  const int16_t noise = e.noiseDbm ? levelFromDbm(*e.noiseDbm) : 0;
  Known known;
  const size_t wireless = wirelessValues(e, known);
  NetworkRecord r;
  r.reserve(13 + wireless);  // exactly: a large log holds many
  r.set(key::signal, Value::integer(signal));
  r.set(key::maxsig, Value::integer(signal));
  r.set(key::noise, Value::integer(noise));
  r.set(key::network, Value::string(networkType(e)));
  // A channel its band cannot have (a lying DS element) is unknown, as the readers would refuse it.
  const bool channelOk = checkChannel(e.channel, bandOfFrequency(frequencyOf(e))).empty();
  // With a frequency of 2412, a channel of 36 is stored as 0.
  r.set(key::channel, Value::integer(channelOk ? e.channel : 0));
  r.set(key::mac, Value::string(macText(e.bssid.data())));
  r.set(key::date, Value::date(now));
  r.set(key::wep, Value::string((e.capability & kCapPrivacy) ? "Yes" : "No"));
  r.set(key::vendor, std::move(vendor));
  r.set(key::ssid, Value::string(ssidText(e.ssid)));
  r.set(key::latitude, std::move(latitude));
  r.set(key::longitude, std::move(longitude));
  r.set(key::comments, Value::string(""));
  for (size_t i = 0; i < wireless; ++i) r.set(known[i].first, std::move(known[i].second));
  return r;
}

std::string_view bandOf(uint32_t mhz) { return bandText(bandOfFrequency(mhz)); }

uint32_t frequencyOf(const BssEntry& e) {
  if (e.frequency) return e.frequency;
  // A capture's radio header may name only the channel.
  uint32_t ch = e.info.primaryChannel ? e.info.primaryChannel : e.channel;
  if (ch == 0) return 0;
  // Channel 1 exists at 2.4 GHz and at 6 GHz, so the number alone cannot tell the band; sixGhz
  // settles it.
  return frequencyOfChannel(ch, e.info.sixGhz ? Band::G6 : bandOfChannel(ch));
}

namespace {

// out has one place for each id from security to lastWireless, and the lambdas test no bound:
// write each key at most once, and give a new one an id in that range.
size_t wirelessValues(const BssEntry& e, Known& out) {
  const WirelessInfo& w = e.info;
  size_t n = 0;
  auto text = [&](KeyId k, std::string_view v) {
    if (!v.empty()) out[n++] = {k, Value::string(v)};
  };
  // Only what the readers take: a lying element makes a value unknown, never a record refused.
  auto number = [&](KeyId k, std::optional<uint32_t> v, std::string (*check)(double)) {
    if (v && check(*v).empty()) out[n++] = {k, Value::integer(*v)};
  };
  // number takes a pointer to a function of one argument, and a default argument is lost through a
  // pointer; this lambda supplies it, so 0 is refused.
  auto frequency = [](double mhz) { return checkFrequency(mhz); };
  auto flag = [&](KeyId k, std::optional<bool> v) {
    if (v) out[n++] = {k, Value::string(*v ? "Yes" : "No")};
  };
  const uint32_t mhz = frequencyOf(e);
  text(key::security, w.security);
  text(key::akm, w.akm);
  text(key::pairwise, w.pairwise);
  text(key::group, w.group);
  text(key::wpa_akm, w.wpaAkm);
  text(key::wpa_pairwise, w.wpaPairwise);
  text(key::mfp, w.mfp);
  text(key::band, bandOf(mhz));
  number(key::freq, mhz ? std::optional<uint32_t>(mhz) : std::nullopt, frequency);
  number(key::center_freq, w.centerFreq, frequency);
  number(key::width, w.width, checkWidth);
  text(key::generation, w.generation);
  flag(key::wps, w.wps);
  text(key::wps_state, w.wpsState);
  number(key::stations, w.stations, checkStations);
  number(key::utilisation, w.utilisation, checkUtilisation);
  flag(key::hidden, w.hidden);
  text(key::country, w.country);
  // Bit 0x02 of the first byte marks a locally administered address: DA gives Yes, 00 gives No.
  // The address is at hand for every entry, so this key is always written.
  flag(key::local_mac, (e.bssid[0] & 0x02) != 0);
  // A count of zero is left out, so the key's presence alone says that elements were malformed.
  if (w.malformedElements) out[n++] = {key::malformed_ies, Value::integer(w.malformedElements)};
  return n;
}

}  // namespace

double currentTime() {
  using namespace std::chrono;
  // The system clock can be set back, so a later call may return a smaller number.
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tw
