#include "formats/Dot11.h"

#include <algorithm>

#include "core/Plausible.h"

namespace tw {

uint16_t channelFromFrequency(uint32_t mhz) {
  if (mhz == 2484) return 14;
  if (mhz >= 2412 && mhz <= 2472 && (mhz - 2407) % 5 == 0) return static_cast<uint16_t>((mhz - 2407) / 5);
  // 6 GHz: channel 2 sits apart, the rest count from 5950.
  if (mhz == 5935) return 2;
  if (mhz >= 5955 && mhz <= 7115 && (mhz - 5950) % 5 == 0) return static_cast<uint16_t>((mhz - 5950) / 5);
  // Japan's 4.9 GHz channels count from 4000.
  if (mhz >= 4915 && mhz <= 4980 && mhz % 5 == 0) return static_cast<uint16_t>((mhz - 4000) / 5);
  if (mhz >= 5000 && mhz <= 5925 && mhz % 5 == 0) return static_cast<uint16_t>((mhz - 5000) / 5);
  if (mhz >= 58320 && mhz <= 70200 && (mhz - 56160) % 2160 == 0) return static_cast<uint16_t>((mhz - 56160) / 2160);
  return 0;
}

std::optional<std::string> ssidFromElements(Elements elements, bool* tooLong) {
  if (tooLong) *tooLong = false;
  for (Element e : elements) {
    if (e.id != kElementSsid) continue;
    std::string ssid(e.body.begin(), e.body.end());
    if (!plausibleSsidBytes(ssid)) {
      if (tooLong) *tooLong = true;
      return std::nullopt;
    }
    return ssid;
  }
  return std::nullopt;
}

std::optional<uint8_t> dsChannelFromElements(Elements elements) {
  for (Element e : elements)
    if (e.id == kElementDsParameters && !e.body.empty()) return e.body[0];
  return std::nullopt;
}

}  // namespace tw
