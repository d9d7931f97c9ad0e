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

// What the information elements say about a network, decoded where the
// source parses (never on the GUI thread). Empty texts and nullopt mean not
// said; a record gets only what is known.
struct WirelessInfo {
  std::string security;     // "Open", "WEP", "WPA2", "WPA2/WPA3", "WPA3-Enterprise 192-bit", ...
  std::string akm;          // RSN AKM suites, ", " between them: "PSK, SAE"
  std::string pairwise;     // RSN pairwise ciphers: "CCMP-128"
  std::string group;        // RSN group cipher
  std::string wpaAkm;       // the same from the WPA element
  std::string wpaPairwise;
  std::string mfp;          // "Required", "Capable" or "No", from the RSN capabilities
  std::string generation;   // "Wi-Fi 4" .. "Wi-Fi 7"
  std::string wpsState;     // "Configured", "Not configured"
  std::string country;      // two letters
  std::optional<uint32_t> centerFreq;  // MHz, of the whole channel
  std::optional<uint32_t> width;       // MHz
  std::optional<uint32_t> stations;
  std::optional<uint32_t> utilisation;  // percent of the time the AP saw the channel busy
  std::optional<bool> wps;
  std::optional<bool> hidden;
  uint32_t malformedElements = 0;  // elements of a length their kind cannot have
  uint8_t primaryChannel = 0;  // from the DS, HT or HE element, 0 when none
  bool sixGhz = false;         // the HE element's 6 GHz information

  bool operator==(const WirelessInfo&) const = default;
};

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
  WirelessInfo info;         // decoded from ies by the source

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
