// The per-network signal rings: what they keep, for how long, at what cost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Records.h"
#include "core/SignalHistory.h"

namespace tw {
namespace {

TEST(SignalHistory, LevelsGoBackToDbm) {
  for (int dbm : {-100, -70, -40, 0}) EXPECT_EQ(dbmFromLevel(levelFromDbm(dbm)), dbm);
}

TEST(SignalHistory, CapacityIsAnHourAtTheIntervalWithinBounds) {
  struct Case {
    double interval;
    size_t capacity;
  } cases[] = {
      {4.0, 901}, {60.0, 61}, {3600.0, 2}, {1.0, SignalHistory::kMaxSamples}, {0.0, SignalHistory::kMaxSamples},
  };
  for (const Case& c : cases) EXPECT_EQ(SignalHistory(c.interval).capacity(), c.capacity) << c.interval;
}

TEST(SignalHistory, ARingKeepsItsNewestSamplesInOrder) {
  SignalHistory h(1200.0);  // three samples an hour, and one more
  ASSERT_EQ(h.capacity(), 4u);
  for (int i = 0; i < 10; ++i) h.add("aa", 1000.0 + i, 40 + i, 10 + i);
  auto s = h.samples("aa");
  ASSERT_EQ(s.size(), 4u);
  for (size_t i = 0; i < s.size(); ++i) {
    EXPECT_DOUBLE_EQ(s[i].time, 1006.0 + double(i));
    EXPECT_EQ(s[i].level, 46 + int(i));
    EXPECT_EQ(s[i].noise, 16 + int(i));
  }
  // Since a time: the older ones left out.
  EXPECT_EQ(h.samples("aa", 1008.0).size(), 2u);
  EXPECT_TRUE(h.samples("bb").empty());
  // After a time, read from the newest back: the same as since just after it.
  s = h.samplesAfter("aa", 1007.0);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(s[0].time, 1008.0);
  EXPECT_EQ(s[1].level, 49);
  EXPECT_TRUE(h.samplesAfter("aa", 1009.0).empty());
  EXPECT_EQ(h.samplesAfter("aa", 0).size(), 4u);
  EXPECT_TRUE(h.samplesAfter("bb", 0).empty());
  // A shorter hour keeps the newest that fit.
  h.setInterval(3600.0);
  s = h.samples("aa");
  ASSERT_EQ(s.size(), 2u);
  EXPECT_DOUBLE_EQ(s[0].time, 1008.0);
  EXPECT_DOUBLE_EQ(s[1].time, 1009.0);
  h.add("aa", 1010.0, 50, 0);
  EXPECT_DOUBLE_EQ(h.samples("aa").back().time, 1010.0);
}

TEST(SignalHistory, NetworksGoneAnHourAreFreed) {
  SignalHistory h;
  h.add("back", 0.0, 30, 0);  // first heard, and heard again later
  h.add("old", 0.0, 30, 0);
  h.add("new", 0.0, 30, 0);
  h.add("new", 3000.0, 30, 0);
  h.add("back", 3500.0, 30, 0);
  h.expire(3600.0);
  EXPECT_EQ(h.networks(), 3u);  // exactly an hour is still kept
  h.expire(3600.5);
  EXPECT_EQ(h.networks(), 2u);
  EXPECT_EQ(h.lastSeen("old"), 0.0);
  EXPECT_EQ(h.lastSeen("new"), 3000.0);
  EXPECT_EQ(h.lastSeen("back"), 3500.0);
  h.expire(6600.5);
  EXPECT_EQ(h.networks(), 1u);
  EXPECT_EQ(h.lastSeen("new"), 0.0);
  h.add("new", 6601.0, 30, 0);  // back after it was dropped: a ring of its own again
  h.expire(7100.5);
  EXPECT_EQ(h.networks(), 1u);
  EXPECT_EQ(h.samples("new").size(), 1u);
}

TEST(SignalHistory, AThousandNetworksForAnHourStayUnderTwentyMegabytes) {
  std::vector<std::string> macs;
  for (int n = 0; n < 1000; ++n) macs.push_back("00:11:22:33:" + std::to_string(n));
  for (double interval : {4.0, 0.5}) {
    SignalHistory h(interval);
    // Once every ring is full more cycles change nothing.
    const size_t cycles = h.capacity() + 1;
    for (size_t c = 0; c < cycles; ++c)
      for (const std::string& mac : macs) h.add(mac, double(c) * interval, 40, 10);
    EXPECT_EQ(h.networks(), 1000u);
    EXPECT_LT(h.heapBytes(), 20u * 1000 * 1000) << interval;
  }
}

}  // namespace
}  // namespace tw
