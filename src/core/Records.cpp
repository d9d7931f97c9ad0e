#include "core/Records.h"

#include "core/Utf8.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace tw {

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

std::string vendorCheck(const VendorTable* table, const uint8_t* mac) {
  if (!table) return "unknown";
  auto it = table->find(vendorKey(mac));
  return it == table->end() ? "unknown" : it->second;
}

std::string ssidText(std::string_view name) {
  std::string_view bytes = name.substr(0, std::min(name.find('\0'), size_t{32}));
  if (validUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto c = static_cast<uint8_t>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

int16_t levelFromDbm(int dbm) {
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
  const int16_t signal = e.signalDbm ? levelFromDbm(*e.signalDbm) : 0;
  const int16_t noise = e.noiseDbm ? levelFromDbm(*e.noiseDbm) : 0;
  NetworkRecord r;
  r.reserve(13);
  r.set(key::signal, Value::integer(signal));
  r.set(key::maxsig, Value::integer(signal));
  r.set(key::noise, Value::integer(noise));
  r.set(key::network, Value::string(networkType(e)));
  // Channels past 32767 do not exist; the record has always held 16 signed bits.
  r.set(key::channel, Value::integer(static_cast<int16_t>(e.channel)));
  r.set(key::mac, Value::string(macText(e.bssid.data())));
  r.set(key::date, Value::date(now));
  r.set(key::wep, Value::string((e.capability & kCapPrivacy) ? "Yes" : "No"));
  r.set(key::vendor, std::move(vendor));
  r.set(key::ssid, Value::string(ssidText(e.ssid)));
  r.set(key::latitude, std::move(latitude));
  r.set(key::longitude, std::move(longitude));
  r.set(key::comments, Value::string(""));
  return r;
}

double currentTime() {
  using namespace std::chrono;
  return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

}  // namespace tw
