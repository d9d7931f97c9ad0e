#pragma once
// The 802.11 channel plan in one table: the band a frequency is in, the
// channel a centre frequency is, and back. Everything that turns one into
// the other asks here (as the kernel's ieee80211_channel_to_frequency does).
#include <cstdint>
#include <string_view>

namespace tw {

enum class Band : uint8_t { None, G2_4, G5, G6, G60 };

// One run of channels evenly spaced: channel `first` at `firstMhz`, then one
// each `stepMhz` up to `last`.
struct ChannelRun {
  Band band;
  uint16_t first, last;
  uint32_t firstMhz, stepMhz;
};

// In the order channel numbers are looked up: Japan's 4.9 GHz channels
// (183-196) come before the 5 GHz ones they share numbers with, and 6 GHz
// channel 2 sits apart from the rest of its band.
inline constexpr ChannelRun kChannelRuns[] = {
    {Band::G2_4, 1, 13, 2412, 5},   {Band::G2_4, 14, 14, 2484, 5}, {Band::G5, 183, 196, 4915, 5},
    {Band::G5, 1, 185, 5005, 5},    {Band::G6, 2, 2, 5935, 5},     {Band::G6, 1, 233, 5955, 5},
    {Band::G60, 1, 6, 58320, 2160},
};

// Each band's frequencies and the channel numbers it can have, looked up in
// order: 5925 MHz is 5 GHz's, 6 GHz starts above it.
struct BandSpan {
  Band band;
  double lowMhz, highMhz;  // low included; high included unless highOpen
  bool highOpen;
  uint16_t lastChannel;
  std::string_view text;
};
inline constexpr BandSpan kBandSpans[] = {
    {Band::G2_4, 2400, 2500, true, 14, "2.4 GHz"},
    {Band::G5, 4900, 5925, false, 196, "5 GHz"},  // 4.9 GHz included
    {Band::G6, 5925, 7125, false, 233, "6 GHz"},
    {Band::G60, 57000, 71000, false, 6, "60 GHz"},
};

// The band of a frequency in MHz; None outside them.
Band bandOfFrequency(double mhz);
// "2.4 GHz", "5 GHz", "6 GHz", "60 GHz", and back; "" and None for others.
std::string_view bandText(Band band);
Band bandOfText(std::string_view text);
// The highest channel number of a band; 233, the highest of any, for None.
uint16_t lastChannel(Band band);
// The band a bare channel number most likely is in: 1-14 at 2.4 GHz, 15-196
// at 5 GHz, None for others (0, unknown, included).
Band bandOfChannel(int64_t channel);

// The channel of a centre frequency in MHz; 0 when it is none.
uint16_t channelFromFrequency(uint32_t mhz);
// The centre frequency in MHz of a channel of a band; 0 when it has none.
uint32_t frequencyOfChannel(int64_t channel, Band band);
// Where a frequency lies on a band's channel numbers: a channel's centre is
// its number, anything between is counted along the band's main run (the
// centre of a 40 MHz channel lies between its two halves).
double channelPosition(double mhz, Band band);

}  // namespace tw
