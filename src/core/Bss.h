#pragma once
// One network as a source hears it, typed: what the kernel, a capture or the
// simulation knows about it, before it becomes a record. Plain data.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

// 802.11 capability bits the tables care about.
inline constexpr uint16_t kCapEss = 0x0001;
inline constexpr uint16_t kCapIbss = 0x0002;
inline constexpr uint16_t kCapPrivacy = 0x0010;

struct BssEntry {
  std::array<uint8_t, 6> bssid{};
  std::string ssid;        // the SSID element's bytes as sent (at most 32), not text
  uint32_t frequency = 0;  // MHz, 0 when unknown
  uint16_t channel = 0;    // 0 when unknown
  std::optional<int> signalDbm;
  std::optional<int> noiseDbm;
  uint16_t capability = 0;
  uint16_t beaconInterval = 0;  // in TU, 0 when unknown
  std::optional<uint32_t> seenMsAgo;
  std::vector<uint8_t> ies;  // the raw information elements, for the decoders that read more of them

  bool operator==(const BssEntry&) const = default;
};

// One scan: managed networks first, then ad-hoc ones, each in the order heard.
struct ScanLists {
  std::vector<BssEntry> managed;
  std::vector<BssEntry> adhoc;
};

// IBSS networks go to the ad-hoc list, all others to the managed list, in order.
ScanLists splitByType(std::vector<BssEntry> entries);

}  // namespace tw
