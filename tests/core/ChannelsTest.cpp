// The channel plan every part asks: both ways between a channel and its
// centre frequency, the bands' edges, and what has no answer.
#include <gtest/gtest.h>

#include "core/Channels.h"

namespace tw {
namespace {

// Labels a band in failure messages; bandText gives an empty text for Band::None, which would
// leave a gap there.
const char* name(Band b) { return b == Band::None ? "no band" : bandText(b).data(); }

TEST(Channels, BothWays) {
  const struct {
    Band band;
    int channel;
    // Within a run the centres are evenly spaced: 2407 + 5 * 6 = 2437, 5000 + 5 * 36 = 5180, 5950
    // + 5 * 33 = 6115, and on 60 GHz 56160 + 2160 * 4 = 64800. Channel 2 of 6 GHz breaks its run,
    // at 5935 instead of 5960.
    uint32_t mhz;
  } cases[] = {
      {Band::G2_4, 1, 2412},   {Band::G2_4, 6, 2437},   {Band::G2_4, 7, 2442},   {Band::G2_4, 11, 2462},
      {Band::G2_4, 13, 2472},  {Band::G2_4, 14, 2484},  // Japan's 14 is off the 5 MHz grid
      {Band::G5, 183, 4915},   {Band::G5, 184, 4920},   {Band::G5, 196, 4980},  // 4.9 GHz, numbered from 4000
      {Band::G5, 36, 5180},    {Band::G5, 40, 5200},    {Band::G5, 42, 5210},    {Band::G5, 100, 5500},
      {Band::G5, 149, 5745},   {Band::G5, 165, 5825},   {Band::G5, 177, 5885},
      {Band::G6, 1, 5955},     {Band::G6, 2, 5935},     {Band::G6, 5, 5975},     {Band::G6, 33, 6115},
      {Band::G6, 37, 6135},    {Band::G6, 233, 7115},   {Band::G60, 1, 58320},   {Band::G60, 4, 64800},
      {Band::G60, 6, 69120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " of " << name(c.band) << ", " << c.mhz << " MHz");
    EXPECT_EQ(channelFromFrequency(c.mhz), c.channel);
    // The way back needs the band, since numbers repeat: channel 1 is 2412, 5955 or 58320 MHz.
    EXPECT_EQ(frequencyOfChannel(c.channel, c.band), c.mhz);
    EXPECT_EQ(bandOfFrequency(c.mhz), c.band);
    // Channels off the run, such as 14 at 2484 MHz, must still land on their whole number.
    EXPECT_DOUBLE_EQ(channelPosition(c.mhz, c.band), c.channel);
  }
}

TEST(Channels, OneWayOrNone) {
  // Frequencies that are a channel only one way, or none (0).
  const struct {
    uint32_t mhz;
    // 5915 gives 183 by 5000 + 5 * 183, yet 183 maps back to 4915, so these rows are asked one way
    // only. Among the zeros, 7120 would be 234 on 6 GHz, and 70200 is half way between 6 and 7 on
    // 60 GHz.
    int channel;
  } frequencies[] = {
      {5915, 183}, {5925, 185}, {5960, 2},  // 183 and 185 are 4.9 GHz channels by number; 5960 is 6 GHz's 2 too
      {2407, 0},   {2413, 0},   {2477, 0},   {2489, 0},   {4910, 0},   {5003, 0},   {7120, 0},
      {0, 0},      {900, 0},    {56160, 0},  {70200, 0},
  };
  for (const auto& c : frequencies) EXPECT_EQ(channelFromFrequency(c.mhz), c.channel) << c.mhz << " MHz";

  const struct {
    Band band;
    // Each band is asked for 0 and for the number after its last. Band::None gets no guess from
    // the number: 36 has no frequency without its band.
    int channel;
  } none[] = {
      {Band::G2_4, 0}, {Band::G2_4, -1}, {Band::G2_4, 15}, {Band::G5, 0},   {Band::G5, 197},
      {Band::G6, 0},   {Band::G6, 234},  {Band::G60, 0},   {Band::G60, 7},  {Band::None, 36},
  };
  for (const auto& c : none)
    EXPECT_EQ(frequencyOfChannel(c.channel, c.band), 0u) << "channel " << c.channel << " of " << name(c.band);
}

TEST(Channels, BandEdges) {
  const struct {
    // A double, so that edges can be tried between whole MHz: 2500 is already outside, while 5925
    // is still 5 GHz and 5925.5 is 6 GHz.
    double mhz;
    Band band;
  } cases[] = {
      {2399, Band::None},   {2400, Band::G2_4},  {2499.5, Band::G2_4}, {2500, Band::None}, {4899, Band::None},
      {4900, Band::G5},     {5925, Band::G5},    {5925.5, Band::G6},   {7125, Band::G6},   {7126, Band::None},
      {56999, Band::None},  {57000, Band::G60},  {71000, Band::G60},   {71001, Band::None}, {0, Band::None},
  };
  for (const auto& c : cases) EXPECT_EQ(bandOfFrequency(c.mhz), c.band) << c.mhz << " MHz";

  const struct {
    int channel;
    Band band;
  } bare[] = {{-1, Band::None}, {0, Band::None}, {1, Band::G2_4}, {14, Band::G2_4},
              {15, Band::G5},   {196, Band::G5}, {197, Band::None}};
  // A bare number is read as 2.4 or 5 GHz only, so 1 is never taken for 6 GHz's channel 1, and 197
  // has no band although 6 GHz runs to 233.
  for (const auto& c : bare) EXPECT_EQ(bandOfChannel(c.channel), c.band) << "channel " << c.channel;

  EXPECT_EQ(lastChannel(Band::G2_4), 14);
  EXPECT_EQ(lastChannel(Band::G5), 196);
  EXPECT_EQ(lastChannel(Band::G6), 233);
  EXPECT_EQ(lastChannel(Band::G60), 6);
  // With no band known the widest limit holds, that of 6 GHz.
  EXPECT_EQ(lastChannel(Band::None), 233);
}

TEST(Channels, NamesAndPositionsBetween) {
  for (Band b : {Band::G2_4, Band::G5, Band::G6, Band::G60}) EXPECT_EQ(bandOfText(bandText(b)), b) << name(b);
  EXPECT_EQ(bandText(Band::G2_4), "2.4 GHz");
  EXPECT_EQ(bandText(Band::G5), "5 GHz");
  EXPECT_EQ(bandText(Band::G6), "6 GHz");
  EXPECT_EQ(bandText(Band::None), "");
  // The text must match exactly; without the space it names no band.
  EXPECT_EQ(bandOfText("5GHz"), Band::None);
  // A wide channel's centre lies along its band's main run.
  EXPECT_DOUBLE_EQ(channelPosition(2414.5, Band::G2_4), 1.5);
  // 5000 + 5 * 38 = 5190, midway between channels 36 and 40.
  EXPECT_DOUBLE_EQ(channelPosition(5190, Band::G5), 38);
  EXPECT_DOUBLE_EQ(channelPosition(6025, Band::G6), 15);
  EXPECT_DOUBLE_EQ(channelPosition(5192.5, Band::G5), 38.5);
}

}  // namespace
}  // namespace tw
