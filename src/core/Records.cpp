#include "core/Records.h"

#include "core/Utf8.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace tw {
namespace {

uint16_t u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);  // host byte order, as the card delivers it
  return v;
}

}  // namespace

WirelessNetworkInfo WirelessNetworkInfo::decode(const uint8_t* b) {
  WirelessNetworkInfo w;
  w.channel = u16(b + 0);
  w.noise = u16(b + 2);
  w.signal = u16(b + 4);
  std::memcpy(w.macAddress.data(), b + 6, 6);
  w.beaconInterval = u16(b + 12);
  w.flags = u16(b + 14);
  w.nameLen = u16(b + 16);
  std::memcpy(w.name.data(), b + 18, 32);
  return w;
}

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

std::string ssidText(const std::array<uint8_t, 32>& name) {
  size_t n = 0;
  while (n < name.size() && name[n] != 0) ++n;
  std::string_view bytes(reinterpret_cast<const char*>(name.data()), n);
  if (validUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = name[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

NetworkRecord makeRecord(const WirelessNetworkInfo& info, std::string_view type, std::string_view vendor,
                         std::string_view latitude, std::string_view longitude, double now) {
  return makeRecord(info, type, Value::string(vendor), Value::string(latitude), Value::string(longitude), now);
}

NetworkRecord makeRecord(const WirelessNetworkInfo& info, std::string_view type, Value vendor, Value latitude,
                         Value longitude, double now) {
  NetworkRecord r;
  r.reserve(13);
  r.set(key::signal, Value::integer(static_cast<int16_t>(info.signal)));
  r.set(key::maxsig, Value::integer(static_cast<int16_t>(info.signal)));
  r.set(key::noise, Value::integer(static_cast<int16_t>(info.noise)));
  r.set(key::network, Value::string(type));
  r.set(key::channel, Value::integer(static_cast<int16_t>(info.channel)));
  r.set(key::mac, Value::string(macText(info.macAddress.data())));
  r.set(key::date, Value::date(now));
  r.set(key::wep, Value::string((info.flags & 0x0010) ? "Yes" : "No"));
  r.set(key::vendor, std::move(vendor));
  r.set(key::ssid, Value::string(ssidText(info.name)));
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
