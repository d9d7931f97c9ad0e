#pragma once
// SSIDs chosen to break whatever shows or stores them, and records built
// from them the way a scan builds them: a real 50-byte block, decoded.
#include <array>
#include <string>
#include <vector>

#include "core/NetworkRecord.h"
#include "core/Records.h"
#include "core/WirelessSource.h"

namespace tw::hardening {

struct HostileSsid {
  const char* what;
  std::string bytes;  // as the card delivers them (at most 32, no zero byte)
};

inline const std::vector<HostileSsid>& hostileSsids() {
  static const std::vector<HostileSsid> cases = {
      {"empty", ""},
      {"32 bytes, no terminator", std::string(32, 'W')},
      {"tabs", "a\tb\t\tc"},
      {"line feeds", "one\ntwo\n"},
      {"carriage returns", "one\rtwo\r\n"},
      {"markup", "<b>bold</b>"},
      {"entity", "&amp;"},
      {"invalid UTF-8", "caf\xE9 \xFF\xFE\x80"},
      {"32 invalid bytes", std::string(32, '\xFF')},
      {"cut UTF-8 sequence", "ab\xE2\x82"},
      {"terminal escapes", "\x1B[2J\x1B]0;pwned\x07\x1B[31mred"},
      {"8-bit CSI", "x\x9B" "31m"},
      {"lone quote", "\""},
      {"backslash and quote", "\\\"\\u0000"},
      {"DEL and C0", std::string("\x7F\x01\x02\x1F", 4)},
      {"shell", "$(touch /tmp/tw-pwned);`id`|&"},
      {"format", "%s%s%n%x"},
  };
  return cases;
}

inline constexpr std::array<uint8_t, 6> kHostileMac{0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};

// A managed network with WEP, heard at `now`, as a source hands it over.
inline BssEntry hostileEntry(const std::string& ssid, int row = 0) {
  BssEntry e;
  e.bssid = kHostileMac;
  e.bssid[5] = static_cast<uint8_t>(row);
  e.ssid = ssid.substr(0, 32);
  e.channel = 6;
  e.signalDbm = 57 - 110;
  e.noiseDbm = -95;
  e.capability = 0x0011;
  e.beaconInterval = 100;
  return e;
}

// The same through makeRecord.
inline NetworkRecord hostileRecord(const std::string& ssid, int row = 0, double now = 1055599500.0) {
  return makeRecord(hostileEntry(ssid, row), "Apple Computer", "N 4807.038086", "E 1131.000000", now);
}

// What the record holds for these bytes: the text conversion of the name.
inline std::string recordText(const std::string& ssid) { return ssidText(ssid); }

}  // namespace tw::hardening
