// The ranges every reader shares, at their edges; the two ways a position
// text is read agree; and what the sources make of any entry, however it
// lies, is a record the readers take.
#include <gtest/gtest.h>

#include <random>

#include "core/Geo.h"
#include "core/Plausible.h"
#include "core/Records.h"

namespace tw {
namespace {

TEST(Plausible, PositionTexts) {
  const struct {
    const char* text;
    bool latitude, ok;
  } cases[] = {
      {"", true, true},
      {"N 0.000000", true, true},
      {"E 0.000000", false, true},
      {"N 4807.038000", true, true},
      {"S 9000.000000", true, true},
      {"N 9000.000001", true, false},
      {"N 4760.000000", true, false},
      {"W 18000.000000", false, true},
      {"E 18000.000001", false, false},
      {"E 1131.000000", true, false},   // a longitude's letter
      {"N 4807.038000", false, false},  // a latitude's letter
      {"N 99999.0<b>", true, false},
      {"N 99999.0", true, false},
      {"N 4807.038", true, true},       // other forms the readers have always taken
      {"4807.038 N", true, true},
      {"-4807.038", true, true},
      {"N -4807.038", true, false},
      {"N 4807.038e1", true, false},
      {"N", true, false},
      {"N nan", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkPositionText(c.text, c.latitude).empty(), c.ok) << c.text << (c.latitude ? " latitude" : " longitude");
}

// The usual form is checked in whole numbers; it must agree with the general reader.
TEST(Plausible, UsualPositionFormAgreesWithTheGeneralReader) {
  for (char letter : std::string_view("NSEW")) {
    const bool latitude = letter == 'N' || letter == 'S';
    for (int whole : {0, 1, 59, 60, 99, 100, 4807, 8959, 8960, 8999, 9000, 9001, 17959, 17960, 18000, 18001, 99999})
      for (int millionths : {0, 1, 500000, 999999}) {
        char text[40];
        std::snprintf(text, sizeof text, "%c %d.%06d", letter, whole, millionths);
        EXPECT_EQ(checkPositionText(text, latitude).empty(), recordDegrees(text, latitude).has_value()) << text;
      }
  }
}

TEST(Plausible, SsidTextsAreAtMost32BytesOnTheAir) {
  std::mt19937 rng(28);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 41, '\0');
    for (char& c : bytes) c = static_cast<char>(1 + rng() % 255);
    // What the sources make of any SSID element the frame parsers let through.
    if (plausibleSsidBytes(bytes)) {
      EXPECT_EQ(checkSsidText(ssidText(bytes)), "") << bytes;
    }
  }
  EXPECT_EQ(checkSsidText(std::string(32, 'x')), "");
  EXPECT_NE(checkSsidText(std::string(33, 'x')), "");
  // 32 bytes that are not UTF-8 become 64 bytes of Latin-1 text; 33 of them cannot come from the air.
  EXPECT_EQ(checkSsidText(ssidText(std::string(32, '\xE9'))), "");
  std::string latin33;
  for (int i = 0; i < 33; ++i) latin33 += "\xC3\xA9";
  EXPECT_NE(checkSsidText(latin33), "");
  // Text that reads back to bytes which are UTF-8 was never made by the Latin-1 reading.
  std::string utf8Twice;
  for (int i = 0; i < 17; ++i) utf8Twice += "\xC3\x83\xC2\xA9";  // "é" as UTF-8, read as Latin-1
  EXPECT_NE(checkSsidText(utf8Twice), "");
}

TEST(Plausible, ChannelsPerBand) {
  const struct {
    double channel;
    Band band;
    bool ok;
  } cases[] = {
      {0, Band::G2_4, true},  {1, Band::G2_4, true},  {14, Band::G2_4, true}, {15, Band::G2_4, false},
      {-5, Band::None, false}, {1, Band::G5, true},   {196, Band::G5, true},  {197, Band::G5, false},
      {233, Band::G6, true},  {234, Band::G6, false}, {6, Band::G60, true},   {7, Band::G60, false},
      {233, Band::None, true}, {234, Band::None, false}, {6.5, Band::None, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(checkChannel(c.channel, c.band).empty(), c.ok) << c.channel << " in " << bandText(c.band);
}

// Entries as a lying beacon or radio header may give them: the record built
// from each is one every reader takes (a value it cannot have is left out).
TEST(Plausible, RecordsFromAnyEntryAreTaken) {
  std::mt19937 rng(2028);
  for (int round = 0; round < 20000; ++round) {
    BssEntry e;
    e.bssid = {2, 0, 0, 0, static_cast<uint8_t>(round >> 8), static_cast<uint8_t>(round)};
    e.ssid = std::string(rng() % 33, static_cast<char>(rng() % 256));
    e.channel = static_cast<uint16_t>(rng() % 3 ? rng() % 256 : rng());
    e.frequency = rng() % 2 ? 0 : (rng() % 3 ? 2400 + rng() % 5000 : rng() % 80000);
    e.info.primaryChannel = static_cast<uint8_t>(rng());
    e.info.sixGhz = rng() % 2;
    if (rng() % 2) e.info.centerFreq = rng() % 3 ? 2400 + rng() % 5000 : rng();
    if (rng() % 2) e.info.width = rng() % 2 ? 20u << (rng() % 5) : rng() % 400;
    if (rng() % 2) e.info.stations = rng() % 2 ? rng() % 65536 : rng();
    if (rng() % 2) e.info.utilisation = rng() % 2 ? rng() % 101 : rng() % 300;
    NetworkRecord r = makeRecord(e, "v", "N 4807.038000", "E 1131.000000", 0);
    EXPECT_EQ(checkRecord(r), "") << "channel " << e.channel << ", frequency " << e.frequency;
  }
}

}  // namespace
}  // namespace tw
