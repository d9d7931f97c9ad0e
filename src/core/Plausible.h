#pragma once
// What a network's values can be, by 802.11 and by the record's own forms.
// Every reader of outside input (the air, the fleet's messages, files) asks
// here, so each range is written once; the sources leave out what fails, so
// no record Tarnwick writes is one its own readers would refuse.
//
// The checks return why a value cannot be, as a short text that follows the
// value's name in the "broken line" and "message dropped" reports ("15 is not
// a channel of 2.4 GHz (1-14)"), or "" when it can. They never repeat the
// outside text itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Channels.h"
#include "core/NetworkRecord.h"

namespace tw {

inline constexpr size_t kSsidMaxBytes = 32;  // the SSID element's limit
inline constexpr double kMaxLatitude = 90, kMaxLongitude = 180;
inline constexpr int64_t kMaxStations = 65535;   // the BSS Load element's 16 bits
inline constexpr int64_t kMaxUtilisation = 100;  // records keep percent

// The bytes of an SSID element as sent.
constexpr bool plausibleSsidBytes(std::string_view bytes) { return bytes.size() <= kSsidMaxBytes; }

// An SSID as records keep it: at most 32 bytes of UTF-8, or the
// one-character-per-byte reading Tarnwick gives at most 32 bytes that are
// not UTF-8 (so up to 64 bytes of text, every character below U+0100).
std::string checkSsidText(std::string_view text);
// A channel number: 0 is unknown; else 1-14 at 2.4 GHz, 1-196 at 5 GHz
// (4.9 GHz included), 1-233 at 6 GHz, 1-6 at 60 GHz, 1-233 in no known band.
std::string checkChannel(double channel, Band band);
// MHz in one of the bands; 0 (unknown) only when zeroIsUnknown.
std::string checkFrequency(double mhz, bool zeroIsUnknown = false);
std::string checkWidth(double mhz);  // 5, 10, 20, 40, 80, 160 or 320
std::string checkStations(double n);
std::string checkUtilisation(double percent);
// Decimal degrees.
std::string checkDegrees(double degrees, bool latitude);
// A position as records keep it ("N 4807.038000": the hemisphere's letter,
// degrees and minutes run together): "" and the zero of no fix included.
std::string checkPositionText(std::string_view text, bool latitude);

// The first value of a record that cannot be a network's, as "key: why";
// "" when all can. Only the keys above are judged, and only values of the
// type Tarnwick writes for them (a text SSID, numbers, text positions).
std::string checkRecord(const NetworkRecord& r);

}  // namespace tw
