#pragma once
// Scan entries to records, and the vendor lookup.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Bss.h"
#include "core/NetworkRecord.h"

namespace tw {

std::string vendorKey(const uint8_t* mac);  // "%.2X%.2X%.2X"
std::string macText(const uint8_t* mac);    // "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X"

// The SSID bytes up to the first zero byte and at most 32 of them, as UTF-8
// when they are valid UTF-8, otherwise each byte as an ISO 8859-1 character.
std::string ssidText(std::string_view bytes);

// Levels are dBm + 110, so the default thresholds 70 and 40 mean -40 and
// -70 dBm; clamped to the signed 16 bits a record holds.
int16_t levelFromDbm(int dbm);
// The inverse: a record's level back in dBm, for what graphs show.
constexpr int dbmFromLevel(int level) { return level - 110; }

// "Ad-hoc" for an IBSS, "Managed" for everything else.
std::string_view networkType(const BssEntry& e);

// A new record with the thirteen keys, in their order: levels from dBm (0
// when unknown), WEP from the privacy bit, the type from the IBSS bit; then
// the wireless keys that are known.
NetworkRecord makeRecord(const BssEntry& e, std::string_view vendor, std::string_view latitude,
                         std::string_view longitude, double now);

// The same with the texts as values, so that records built in one cycle can
// share one position text and one vendor name instead of a copy each.
NetworkRecord makeRecord(const BssEntry& e, Value vendor, Value latitude, Value longitude, double now);

// "2.4 GHz", "5 GHz", "6 GHz" (or "60 GHz") for a frequency in MHz; "" for none.
std::string_view bandOf(uint32_t mhz);
// The entry's frequency, or the one its channel stands for when the source
// gave none; 0 when neither is known.
uint32_t frequencyOf(const BssEntry& e);

// Seconds since the Unix epoch, with fractions.
double currentTime();

}  // namespace tw
