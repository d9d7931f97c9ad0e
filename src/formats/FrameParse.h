#pragma once
// Beacons and probe responses out of captured 802.11 frames, as a pure
// function of link type and bytes. Anything else, or anything too broken to
// name a BSSID, gives nullopt; nothing throws.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/Bss.h"

namespace tw {

// pcap link types we read.
inline constexpr int kDltIeee80211 = 105;
inline constexpr int kDltPrism = 119;
inline constexpr int kDltRadiotap = 127;

bool isWirelessLinkType(int dlt);

std::optional<BssEntry> parseFrame(int linkType, const uint8_t* data, size_t len);

// What parseFrame would give, told without copying or decoding the
// elements: whether there is an entry at all, whose, and how strong. A
// replay asks this of every frame and parses only a network's last frame
// of each cycle.
struct FrameHead {
  std::array<uint8_t, 6> bssid{};
  std::optional<int> signalDbm;
};
std::optional<FrameHead> peekFrame(int linkType, const uint8_t* data, size_t len);

}  // namespace tw
