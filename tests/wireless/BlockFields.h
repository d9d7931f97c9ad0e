/*
 * Copies numbers from fixed byte offsets and formats the address and name as strings, so tests
 * compare plain values.
 */
#pragma once
// Reads a delivered block back into fields, for assertions.
#include <cstring>
#include <string>

#include "core/WirelessSource.h"

namespace tw::test {

struct Fields {
  uint16_t channel, flags;
  int16_t noise, signal;
  std::string mac, ssid;
};

inline Fields fields(const InfoBlock& b) {
  Fields f{};
  auto get = [&](size_t off) {
    uint16_t v;
    std::memcpy(&v, b.data() + off, 2);
    return v;
  };
  f.channel = get(0);
  // The cast restores the sign: 0xFFC4 becomes -60.
  f.noise = int16_t(get(2));
  f.signal = int16_t(get(4));
  f.flags = get(14);
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", b[6], b[7], b[8], b[9], b[10], b[11]);
  f.mac = mac;
  const char* name = reinterpret_cast<const char*>(b.data() + 18);
  // A name filling all 32 bytes may have no terminator, so the search stops there.
  f.ssid.assign(name, strnlen(name, 32));
  return f;
}

}  // namespace tw::test
