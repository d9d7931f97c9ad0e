/*
 * Packs one network into a fixed byte layout: 16-bit fields in host byte order, the MAC at offset
 * 6 and the name at 18, after its length.
 */
#include "core/WirelessSource.h"

#include <cstring>

namespace tw {

InfoBlock encodeInfo(uint16_t channel, int16_t noise, int16_t signal, const std::array<uint8_t, 6>& mac,
                     uint16_t beaconInterval, uint16_t flags, const std::string& ssid) {
  InfoBlock b{};
  auto put16 = [&](size_t off, uint16_t v) { std::memcpy(b.data() + off, &v, 2); };
  put16(0, channel);
  put16(2, static_cast<uint16_t>(noise));
  put16(4, static_cast<uint16_t>(signal));
  std::memcpy(b.data() + 6, mac.data(), 6);
  put16(12, beaconInterval);
  put16(14, flags);
  // A 40-byte name is stored with length 32 and ends at offset 50.
  size_t n = ssid.size() < 32 ? ssid.size() : 32;
  put16(16, static_cast<uint16_t>(n));
  std::memcpy(b.data() + 18, ssid.data(), n);
  return b;
}

}  // namespace tw
