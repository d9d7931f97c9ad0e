/*
 * Turns what was heard of a network into the blocks of the scan lists. Helpers read channels,
 * levels and the name out of raw numbers and element bytes; splitByType() sends its entries
 * through toInfoBlock(), which converts both levels and packs the block with encodeInfo().
 */
#include "formats/Bss.h"

#include <algorithm>
#include <limits>

namespace tw {

uint16_t channelFromFrequency(uint32_t mhz) {
  if (mhz == 2484) return 14;
  // The remainder test rejects frequencies between channels: 2437 gives (2437 - 2407) / 5 = 6,
  // while 2438 falls through to 0.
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

int16_t levelFromDbm(int dbm) {
  long v = static_cast<long>(dbm) + 110;
  // Clamped before the narrowing cast, which would otherwise change the number; -40 becomes 70.
  v = std::clamp<long>(v, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
  return static_cast<int16_t>(v);
}

namespace {
// Calls f(id, data, len) for each element that fits; returns early when f returns true.
template <class F>
void walkElements(const uint8_t* ies, size_t len, F f) {
  if (!ies) return;
  size_t off = 0;
  // A step needs both header bytes, id and length, and an element whose length runs past len ends
  // the walk, so nothing beyond len is read.
  while (off + 2 <= len) {
    uint8_t id = ies[off];
    size_t n = ies[off + 1];
    if (off + 2 + n > len) return;
    if (f(id, ies + off + 2, n)) return;
    off += 2 + n;
  }
}
}  // namespace

std::optional<std::string> ssidFromElements(const uint8_t* ies, size_t len) {
  std::optional<std::string> out;
  walkElements(ies, len, [&](uint8_t id, const uint8_t* d, size_t n) {
    if (id != 0) return false;
    out = std::string(reinterpret_cast<const char*>(d), std::min<size_t>(n, 32));
    return true;
  });
  return out;
}

std::optional<uint8_t> dsChannelFromElements(const uint8_t* ies, size_t len) {
  std::optional<uint8_t> out;
  walkElements(ies, len, [&](uint8_t id, const uint8_t* d, size_t n) {
    // An empty element is passed over, and the search goes on to a later one with the same id.
    if (id != 3 || n < 1) return false;
    out = d[0];
    return true;
  });
  return out;
}

InfoBlock toInfoBlock(const BssEntry& e) {
  // A missing level is stored as 0, which reads the same as -110 dBm.
  int16_t signal = e.signalDbm ? levelFromDbm(*e.signalDbm) : 0;
  int16_t noise = e.noiseDbm ? levelFromDbm(*e.noiseDbm) : 0;
  return encodeInfo(e.channel, noise, signal, e.bssid, e.beaconInterval, e.capability, e.ssid);
}

ScanLists splitByType(const std::vector<BssEntry>& entries) {
  ScanLists lists;
  for (const auto& e : entries) {
    if (e.capability & kCapIbss)
      lists.adhoc.push_back(toInfoBlock(e));
    else
      lists.managed.push_back(toInfoBlock(e));
  }
  return lists;
}

}  // namespace tw
