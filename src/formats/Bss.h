#pragma once
// One network as heard by any of the Linux sources, before it becomes a
// WirelessNetworkInfo block. Plain data; no library headers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/WirelessSource.h"

namespace tw {

// 802.11 capability bits the scan table cares about.
inline constexpr uint16_t kCapEss = 0x0001;
inline constexpr uint16_t kCapIbss = 0x0002;
inline constexpr uint16_t kCapPrivacy = 0x0010;

struct BssEntry {
  std::array<uint8_t, 6> bssid{};
  uint32_t frequency = 0;  // MHz, 0 when unknown
  uint16_t channel = 0;    // 0 when unknown
  std::optional<int> signalDbm;
  std::optional<int> noiseDbm;
  uint16_t beaconInterval = 0;
  uint16_t capability = 0;
  std::string ssid;  // raw bytes, at most 32
  std::optional<uint32_t> seenMsAgo;

  bool operator==(const BssEntry&) const = default;
};

// Channel number for a centre frequency in MHz (2.4, 4.9/5, 6 and 60 GHz bands); 0 when none.
uint16_t channelFromFrequency(uint32_t mhz);

// Levels are dBm + 110, so the default thresholds 70 and 40 mean -40 and -70 dBm.
int16_t levelFromDbm(int dbm);

// The SSID element (id 0) of a run of information elements, cut at 32 bytes;
// stops quietly at the first element that does not fit. nullopt when absent.
std::optional<std::string> ssidFromElements(const uint8_t* ies, size_t len);
// The DS parameter set (id 3): the current channel, when present and whole.
std::optional<uint8_t> dsChannelFromElements(const uint8_t* ies, size_t len);

InfoBlock toInfoBlock(const BssEntry& e);

// IBSS networks go to the ad-hoc list, all others to the managed list, in order.
ScanLists splitByType(const std::vector<BssEntry>& entries);

}  // namespace tw
