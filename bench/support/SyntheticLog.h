#pragma once
// A synthetic log for the benchmarks: unique BSSIDs, awkward names, vendors
// and positions that repeat the way a drive's do.
#include <cstdio>
#include <string>
#include <vector>

#include "core/Bss.h"
#include "core/Records.h"

namespace tw::bench {

// Networks numbered from first; names, vendors and positions vary like a drive's.
inline std::vector<NetworkRecord> makeLog(size_t n, size_t first = 0) {
  static const char* vendors[] = {"Apple", "Cisco Systems", "NETGEAR", "unknown", "TP-LINK TECHNOLOGIES CO.,LTD."};
  std::vector<NetworkRecord> out;
  out.reserve(n);
  for (size_t i = first; i < first + n; ++i) {
    BssEntry info;
    info.channel = static_cast<uint16_t>(1 + i % 13);
    info.noiseDbm = -90 - static_cast<int>(i % 7) - 110;
    info.signalDbm = -30 - static_cast<int>(i % 60) - 110;
    for (int b = 0; b < 6; ++b) info.bssid[b] = static_cast<uint8_t>((i * 2654435761u) >> (b * 5));
    info.bssid[4] = static_cast<uint8_t>(i >> 8);
    info.bssid[5] = static_cast<uint8_t>(i);
    info.bssid[3] = static_cast<uint8_t>(i >> 16);
    info.capability = static_cast<uint16_t>((i % 3 ? 0x0011 : 0x0001) | (i % 11 ? 0 : kCapIbss));
    std::string name = (i % 5 ? "HomeNet-" : "Caf\xC3\xA9 & Bar <") + std::to_string(i);
    info.ssid = name.substr(0, 32);
    char lat[32], lon[32];
    std::snprintf(lat, sizeof lat, "N %.6f", 5130.0 + (i % 1000) * 0.001);
    std::snprintf(lon, sizeof lon, "W %.6f", 7.0 + (i % 977) * 0.001);
    out.push_back(makeRecord(info, vendors[i % 5], lat, lon, 1055599500.0 + i));
  }
  return out;
}

}  // namespace tw::bench
