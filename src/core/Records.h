#pragma once
// Scan blocks to records, and the vendor lookup.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/NetworkRecord.h"

namespace tw {

// The 50-byte block a scan delivers, decoded field by field (host byte order).
struct WirelessNetworkInfo {
  uint16_t channel = 0;
  uint16_t noise = 0;
  uint16_t signal = 0;
  std::array<uint8_t, 6> macAddress{};
  uint16_t beaconInterval = 0;
  uint16_t flags = 0;
  uint16_t nameLen = 0;
  std::array<uint8_t, 32> name{};

  static constexpr size_t kSize = 50;
  static WirelessNetworkInfo decode(const uint8_t* bytes);  // reads exactly kSize bytes
};

// Prefix (six upper-case hex digits) to vendor name.
using VendorTable = std::unordered_map<std::string, std::string>;

std::string vendorKey(const uint8_t* mac);  // "%.2X%.2X%.2X"
std::string macText(const uint8_t* mac);    // "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X"

// The vendor name, or "unknown" without a table or an entry.
std::string vendorCheck(const VendorTable* table, const uint8_t* mac);

// The SSID up to the first zero byte (all 32 without one), as UTF-8 when it
// is valid UTF-8, otherwise each byte as an ISO 8859-1 character.
std::string ssidText(const std::array<uint8_t, 32>& name);

// A new record with the thirteen keys, in their order.
NetworkRecord makeRecord(const WirelessNetworkInfo& info, std::string_view type, std::string_view vendor,
                         std::string_view latitude, std::string_view longitude, double now);

// The same with the texts as values, so that records built in one cycle can
// share one position text and one vendor name instead of a copy each.
NetworkRecord makeRecord(const WirelessNetworkInfo& info, std::string_view type, Value vendor, Value latitude,
                         Value longitude, double now);

// Seconds since the Unix epoch, with fractions.
double currentTime();

}  // namespace tw
