/*
 * Checks NMEA reading at two levels: single sentences handed to the checksum and parse functions,
 * and raw byte chunks fed to a Position whose texts, snapshot and drop counter are then read back.
 * A Position carries state between calls, namely a half-received line, the last fix and its age,
 * so the order of the scans matters within a test. Tables of cases run through parameterized
 * suites, one over hand-written sentences and one over recorded logs. The staleness test replaces
 * the clock with a global the test moves by hand.
 */
#include "core/Position.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/Geo.h"
#include "core/Nmea.h"
#include "support/Locale.h"

namespace tw {
namespace {

void scan(Position& p, const std::string& s) { p.scanSentence(s.data(), s.size()); }

// "*hh" for a sentence body (between '$' and '*'); checked against a
// receiver's own sentence below, so the table can hold sentences of every
// talker.
std::string signed_(const std::string& sentence) {
  // The checksum is the XOR of the bytes after '$', so substr(1) leaves that character out. An XOR
  // of bytes never exceeds FF, so two hex digits suffice and hh needs six bytes: '*', two digits,
  // CR, LF and the terminating zero.
  unsigned sum = 0;
  for (char c : sentence.substr(1)) sum ^= static_cast<unsigned char>(c);
  char hh[8];
  std::snprintf(hh, sizeof hh, "*%02X\r\n", sum);
  return sentence + hh;
}

// A real sentence with its real checksum (the NMEA reference example).
const std::string kFix = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

// Shared with fakeClock, because setClock is given a plain function that carries no state of its
// own. It counts milliseconds: an age of 10'000 is shown as 10s.
int64_t gNow = 0;
int64_t fakeClock() { return gNow; }

TEST(NmeaChecksum, MatchesAReceiversOwnSentence) {
  EXPECT_EQ(nmea::checksumMatches(kFix), true);
  EXPECT_EQ(signed_("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), kFix);
  EXPECT_EQ(nmea::checksumMatches("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48"), false);
  // Three outcomes are kept apart: a sentence without '*' has no checksum to judge and gives
  // nullopt, while one with '*' and a wrong or too short value, such as the single digit below,
  // gives false.
  EXPECT_EQ(nmea::checksumMatches("$GPGGA,123519,4807.038,N,01131.000,E,1,08"), std::nullopt);
  EXPECT_EQ(nmea::checksumMatches("$GPGGA,1*4"), false);
}

// Each sentence read holds at least the fields up to the last one read: at
// that count it is used, one field fewer and it was cut short.
TEST(NmeaSentences, UsedFromTheirLeastFieldsAndMalformedBelow) {
  struct Case {
    const char* least;  // exactly the least fields, the tag included
    nmea::Report::Kind kind;
  } cases[] = {
      {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4", nmea::Report::Kind::Gga},
      {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394", nmea::Report::Kind::Rmc},
      {"$GPVTG,054.7,034.4,005.5,010.2", nmea::Report::Kind::Vtg},
      {"$GPGSA,A,3", nmea::Report::Kind::Gsa},
      {"$GPGSV,1,1,00", nmea::Report::Kind::Gsv},
  };
  for (const Case& c : cases) {
    // Cutting at the last comma removes exactly one field: "$GPGSA,A,3" becomes "$GPGSA,A".
    const std::string least = c.least, cut = least.substr(0, least.rfind(','));
    // Both forms are tried, bare and with a checksum, so that neither the "*hh" nor the line end
    // changes the field count.
    for (const std::string& line : {least, signed_(least)}) {
      const nmea::Parsed p = nmea::parseSentence(line);
      EXPECT_EQ(p.verdict, nmea::Verdict::Used) << line;
      EXPECT_EQ(p.report.kind, c.kind) << line;
    }
    for (const std::string& line : {cut, signed_(cut)})
      EXPECT_EQ(nmea::parseSentence(line).verdict, nmea::Verdict::Malformed) << line;
  }
  // What the least fields carry comes out.
  const nmea::Report gga = nmea::parseSentence(cases[0].least).report;
  // Latitude stays in the sentence's own ddmm.mmmm form, 48 degrees 7.038 minutes, and is not
  // turned into decimal degrees.
  EXPECT_EQ(gga.lat, 4807.038);
  EXPECT_EQ(gga.altitude, 545.4);
  EXPECT_EQ(nmea::parseSentence(cases[1].least).report.utcDate, "230394");
  // This short VTG has no unit letters, so the speed in knots is the third value. The fix-field
  // test below sends the form with letters, where it is the fifth, and expects 5.5 there too.
  EXPECT_EQ(nmea::parseSentence(cases[2].least).report.speedKnots, 5.5);
  EXPECT_EQ(nmea::parseSentence(cases[3].least).report.mode, 3);
  EXPECT_EQ(nmea::parseSentence(cases[4].least).report.inView, 0);
}

// GGA and RMC read their four position fields alike, and take what a
// record's text of the same position gives.
TEST(NmeaSentences, GgaAndRmcReadOnePositionAsRecordsDo) {
  // Rows marked true include the inclusive limits, 90 and 180 degrees. The refused ones go just
  // past them, reach 60 minutes, swap or drop the letters, use a sign or lower case, leave out a
  // number, or hold a letter O for a zero.
  struct Case {
    const char* fields;  // latitude, N/S, longitude, E/W
    bool taken;
  } cases[] = {
      {"4807.038,N,01131.000,E", true},   {"4807.038,S,01131.000,W", true},
      {"0000.000,N,00000.000,E", true},   {"9000.000,S,18000.000,W", true},
      {"9000.001,N,01131.000,E", false},  {"4807.038,N,18000.001,E", false},
      {"4860.000,N,01131.000,E", false},  {"4807.038,N,01160.000,E", false},
      {"4807.038,E,01131.000,N", false},  {"-4807.038,N,01131.000,E", false},
      {"4807.038,n,01131.000,E", false},  {"4807.038,N,,E", false},
      {"4807.038,N,01131.000,", false},   {"48O7.038,N,01131.000,E", false},
  };
  for (const Case& c : cases) {
    const nmea::Report gga = nmea::parseSentence(signed_(std::string("$GPGGA,123519,") + c.fields +
                                                         ",1,08,0.9,545.4,M,46.9,M,,")).report;
    const nmea::Report rmc =
        nmea::parseSentence(signed_(std::string("$GPRMC,123519,A,") + c.fields + ",022.4,084.4,230394,003.1,W"))
            .report;
    SCOPED_TRACE(c.fields);
    EXPECT_EQ(gga.lat.has_value(), c.taken);
    // The pair is taken or refused as a whole: with 9000.001 as latitude, the valid longitude
    // 01131.000 must be missing too.
    EXPECT_EQ(gga.lon.has_value(), gga.lat.has_value());
    // These are optionals, so two refused values compare equal and the check also holds for
    // refused rows.
    EXPECT_EQ(rmc.lat, gga.lat);
    EXPECT_EQ(rmc.lon, gga.lon);
    if (!c.taken) continue;
    EXPECT_EQ(rmc.ns, gga.ns);
    EXPECT_EQ(rmc.ew, gga.ew);
    // The accepted letter and number, joined as record text, must pass the record reader as well.
    // The flag is true for a latitude and false for a longitude, which have different limits.
    EXPECT_TRUE(recordDegrees(Position::letterNumber(gga.ns, *gga.lat), true));
    EXPECT_TRUE(recordDegrees(Position::letterNumber(gga.ew, *gga.lon), false));
  }
}

// Without a fix the two kinds of text differ: record texts fall back to zeros with N and E, while
// window texts say so in words.
TEST(PositionTest, NeverStartedShowsNoPosition) {
  Position p;
  EXPECT_EQ(p.getLatitude(), "N 0.000000");
  EXPECT_EQ(p.getLongitude(), "E 0.000000");
  EXPECT_EQ(p.positionAsString(), "N 0.000000 E 0.000000");
  EXPECT_EQ(p.windowLatitude(), "No fix");
  EXPECT_EQ(p.fixText(), "No fix");
}

struct SentenceCase {
  const char* name;
  std::vector<std::string> chunks;  // fed one after the other, as reads
  const char* position;             // record texts afterwards
  // Compared with the counter after the preset and all chunks, so the preset itself must add
  // nothing to it.
  uint64_t dropped = 0;
};
// GoogleTest finds this overload through the type's namespace and shows the case name on a failure
// instead of the raw bytes of the struct.
void PrintTo(const SentenceCase& c, std::ostream* os) { *os << c.name; }

class Sentences : public ::testing::TestWithParam<SentenceCase> {};

// A position no case produces, so "unchanged" shows.
const std::string kPreset = signed_("$GPGGA,000000,1111.5,S,02222.25,W,1,08,0.9,1.0,M,1.0,M,,");
constexpr const char* kUnchanged = "S 1111.500000 W 2222.250000";

TEST_P(Sentences, PositionAfterChunks) {
  const SentenceCase& c = GetParam();
  Position p;
  scan(p, kPreset);
  // If the preset had not been taken, the cases that expect kUnchanged would be comparing with the
  // wrong starting point, so the test stops here.
  ASSERT_EQ(p.positionAsString(), kUnchanged);
  for (const std::string& chunk : c.chunks) scan(p, chunk);
  EXPECT_EQ(p.positionAsString(), c.position);
  EXPECT_EQ(p.droppedSentences(), c.dropped);
}

// The talker letters are part of the checksum, so the sentence is signed anew for each talker and
// only the talker decides whether it is used.
std::string gga(const char* talker) {
  return signed_(std::string("$") + talker + "GGA,074159.799,3114.8943,N,12135.2444,E,1,07,1.1,196.4,M,8.3,M,,");
}
constexpr const char* kShanghai = "N 3114.894300 E 12135.244400";

// Only a checksum that is present and wrong, or not hex, raises the drop count. Another talker, a
// GLL, a sentence without a fix, or bad fields under a right checksum leave both position and
// count alone, and a missing checksum does not stop a sentence from being used. UnfinishedLine
// already holds the full coordinates in its 60 characters, but has no line end yet.
INSTANTIATE_TEST_SUITE_P(
    Table, Sentences,
    ::testing::Values(
        SentenceCase{"Fix", {kFix}, "N 4807.038000 E 1131.000000"},
        SentenceCase{"TalkerGP", {gga("GP")}, kShanghai}, SentenceCase{"TalkerGN", {gga("GN")}, kShanghai},
        SentenceCase{"TalkerGL", {gga("GL")}, kShanghai}, SentenceCase{"TalkerGA", {gga("GA")}, kShanghai},
        SentenceCase{"TalkerGB", {gga("GB")}, kShanghai}, SentenceCase{"TalkerBD", {gga("BD")}, kShanghai},
        SentenceCase{"TalkerGQ", {gga("GQ")}, kShanghai},
        SentenceCase{"OtherTalker", {gga("II")}, kUnchanged},
        SentenceCase{"FullPrecision", {"$GPGGA,031518.00,4907.56818,N,12242.61064,W,1,09,1.13,98.5,M,-16.7,M,,*59\r\n"},
                     "N 4907.568180 W 12242.610640"},
        SentenceCase{"BadChecksum", {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*48\r\n"},
                     kUnchanged, 1},
        SentenceCase{"DamagedDigit", {"$GPGGA,123519,4807.038,N,01191.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"},
                     kUnchanged, 1},
        SentenceCase{"ChecksumNotHex", {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*4G\r\n"},
                     kUnchanged, 1},
        SentenceCase{"MissingChecksum", {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,\r\n"},
                     "N 4807.038000 E 1131.000000"},
        SentenceCase{"QualityZeroWithCoordinates", {"$GPGGA,120317,4221.4394,N,01321.9948,E,0,00,,,M,,M,,*59\r\n"},
                     kUnchanged},
        SentenceCase{"QualityZeroEmpty", {"$GPGGA,123519,,,,,0,00,,,M,,M,,\r\n"}, kUnchanged},
        SentenceCase{"RmcStatusV", {"$GPRMC,120316,V,4221.4394,N,01321.9948,E,000.0,000.0,150305,001.4,E*63\r\n"},
                     kUnchanged},
        SentenceCase{"RmcStatusA", {"$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"},
                     "N 4807.038000 E 1131.000000"},
        SentenceCase{"SplitAcrossReads", {kFix.substr(0, 20), kFix.substr(20, 30), kFix.substr(50)},
                     "N 4807.038000 E 1131.000000"},
        SentenceCase{"UnfinishedLine", {kFix.substr(0, 60)}, kUnchanged},
        SentenceCase{"NoiseBeforeTheSentence", {"\x01\xff garbage " + kFix}, "N 4807.038000 E 1131.000000"},
        SentenceCase{"HemisphereNotALetterOfIt", {signed_("$GPGGA,123519,4807.038,X,01131.000,E,1,08,0.9,545.4,M,,M,,")},
                     kUnchanged},
        SentenceCase{"MinutesBeyondSixty", {signed_("$GPGGA,123519,4861.000,N,01131.000,E,1,08,0.9,545.4,M,,M,,")},
                     kUnchanged},
        SentenceCase{"NumberWithJunk", {signed_("$GPGGA,123519,4807.0x8,N,01131.000,E,1,08,0.9,545.4,M,,M,,")},
                     kUnchanged},
        SentenceCase{"Gll", {"$GPGLL,4907.85331,N,12243.19743,W,030858.00,A,A*75\r\n"}, kUnchanged}),
    [](const ::testing::TestParamInfo<SentenceCase>& i) { return std::string(i.param.name); });

TEST(PositionTest, FixFieldsFromGgaRmcVtgGsaGsv) {
  Position p;
  scan(p, "$GPGGA,031518.00,4907.56818,N,12242.61064,W,1,09,1.13,98.5,M,-16.7,M,,*59\r\n");
  scan(p, "$GPRMC,031518.00,A,4907.56818,N,12242.61064,W,0.084,39.58,100806,,,A*4C\r\n");
  Fix f = p.snapshot();
  EXPECT_EQ(f.satsUsed, 9);
  EXPECT_DOUBLE_EQ(f.hdop, 1.13);
  EXPECT_DOUBLE_EQ(f.altitude, 98.5);
  EXPECT_DOUBLE_EQ(f.speedKnots, 0.084);
  EXPECT_DOUBLE_EQ(f.courseDeg, 39.58);
  // The date comes from RMC, 100806 being day, month and year, and the fraction of the second is
  // dropped from the time.
  EXPECT_STREQ(f.utc, "2006-08-10 03:15:18");
  EXPECT_EQ(p.fixText(), "3D");  // a fix with an altitude, no GSA yet
  scan(p, signed_("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"));
  scan(p, signed_("$GPGSA,A,2,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"));
  scan(p, signed_("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"));
  scan(p, signed_("$BDGSV,2,1,05,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00"));
  f = p.snapshot();
  // VTG came later than RMC, so its values replace 0.084 and 39.58. The course is the true one,
  // 054.7, not the magnetic 034.4.
  EXPECT_DOUBLE_EQ(f.speedKnots, 5.5);
  EXPECT_DOUBLE_EQ(f.courseDeg, 54.7);
  // Satellites in view are added up over talkers, 11 from GP and 5 from BD. The total stands in
  // each GSV, so one message of a set is enough.
  EXPECT_EQ(f.satsSeen, 16);
  // The mode reported by GSA now overrides the 3D that was inferred from the altitude.
  EXPECT_EQ(p.fixText(), "2D");
}

// The fix arrives at 1'000'000, is still good at an age of 9'999 and is stale at exactly 10'000.
// From then on record texts show zeros, while window texts give the age in seconds.
TEST(PositionTest, StalePositionTagsNothing) {
  Position p;
  p.setClock(&fakeClock);
  gNow = 1'000'000;
  scan(p, kFix);
  EXPECT_EQ(p.getLatitude(), "N 4807.038000");
  EXPECT_EQ(p.windowLongitude(), "1131.000000 E");
  gNow += 9'999;
  EXPECT_EQ(p.getLatitude(), "N 4807.038000");
  // Quality 0 keeps the last fix but does not renew it.
  scan(p, "$GPGGA,120317,4221.4394,N,01321.9948,E,0,00,,,M,,M,,*59\r\n");
  // The age reaches 10'000 here. Had the quality 0 sentence renewed the fix, its age would be 1
  // and the position would still show.
  gNow += 1;
  EXPECT_EQ(p.positionAsString(), "N 0.000000 E 0.000000");
  EXPECT_EQ(p.windowLatitude(), "Stale (10s)");
  EXPECT_EQ(p.fixText(), "Stale (10s)");
  // 10'000 plus 32'000 makes an age of 42'000, shown as 42s.
  gNow += 32'000;
  EXPECT_EQ(p.windowLongitude(), "Stale (42s)");
  scan(p, kFix);
  EXPECT_EQ(p.getLongitude(), "E 1131.000000");
}

TEST(PositionTest, ResetsAtReaderStartAndStop) {
  Position p;
  scan(p, kFix);
  scan(p, kFix.substr(0, 30));  // half a line pending
  // Must discard the 30 pending characters as well as the fix: if they stayed, the remainder
  // scanned below would complete a valid sentence and produce a position.
  p.resetForStart();
  EXPECT_EQ(p.positionAsString(), "N 0.000000 E 0.000000");
  EXPECT_EQ(p.windowLatitude(), "No fix");
  scan(p, kFix.substr(30));  // the rest of a line from before the start is noise
  EXPECT_EQ(p.windowLatitude(), "No fix");
  scan(p, kFix);
  p.resetForStop();
  EXPECT_EQ(p.positionAsString(), "N 0.000000 E 0.000000");
}

TEST(PositionTest, DecimalPointIgnoresProcessLocale) {
  const char* found = test::setCommaLocale();
  ASSERT_TRUE(found) << "no decimal-comma locale, and localedef could not make one (package locales)";
  Position p;
  scan(p, kFix);
  // The texts are taken while the comma locale is active, so both reading and formatting are
  // exercised under it. The locale belongs to the whole process, hence it is set back before the
  // checks and the tests that follow.
  const std::string lat = p.getLatitude(), win = p.windowLongitude();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(lat, "N 4807.038000") << found;
  EXPECT_EQ(win, "1131.000000 E") << found;
}

// A megabyte of noise in reads of every size: nothing moves, the line
// buffer stays bounded, and the next sentence still reads.
TEST(PositionTest, MegabyteOfNoise) {
  // A fixed seed gives the same noise, damage and read sizes on each run, so a failure can be
  // repeated.
  std::mt19937 rng(4800);
  std::string noise(1 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  // Shards of sentences among the noise, damaged where a checksum is.
  for (size_t at = 0; at + kFix.size() < noise.size(); at += 997 + rng() % 3000) {
    std::string s = kFix;
    // Changes one byte at index 7 to 46, within the sentence body. The XOR value is 1 to 7 and
    // never 0, so the byte really differs and the body no longer matches the checksum 47.
    s[7 + rng() % 40] ^= static_cast<char>(1 + rng() % 7);
    noise.replace(at, s.size(), s);
  }
  Position p;
  scan(p, kPreset);
  for (size_t at = 0; at < noise.size();) {
    // Reads of 1 to 300 bytes, capped at what is left, cut lines at arbitrary places. The least
    // size of 1 keeps the loop moving.
    const size_t n = std::min<size_t>(1 + rng() % 300, noise.size() - at);
    p.scanSentence(noise.data() + at, n);
    at += n;
  }
  EXPECT_EQ(p.positionAsString(), kUnchanged);
  // Shards start at most 3'996 bytes apart, so more than 260 are in the megabyte; the bound leaves
  // room for those the noise around them spoils.
  EXPECT_GT(p.droppedSentences(), 100u);
  // The newline ends whatever line the noise left open, so the sentence starts on a line of its
  // own.
  scan(p, "\n" + kFix);
  EXPECT_EQ(p.positionAsString(), "N 4807.038000 E 1131.000000");
}

// The receiver logs, line by line in the serial reader's 64-byte reads.
// Expected: the last TPV of gpsd 3.22 (Debian 12) replaying each log, with
//   gpsfake -1 -q -p LOG   (gpsfake's pipe mode is gpspipe -w on the daemon)
// lat/lon turned into NMEA's ddmm.mmmm with six decimals; alt is altMSL.
struct LogCase {
  const char* file;
  const char* position;
  double altitude;
};
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.file; }

class ReceiverLogs : public ::testing::TestWithParam<LogCase> {};

TEST_P(ReceiverLogs, LastFixIsGpsdsLastFix) {
  const std::string path = std::string(TARNWICK_FIXTURES) + "/nmea/" + GetParam().file;
  // Binary mode keeps the carriage returns as the receiver sent them; getline removes only the
  // newline, which is put back for each chunk.
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing: " << path;
  Position p;
  std::string line;
  while (std::getline(in, line)) {
    // Lines starting with '#' are notes in the log, not receiver output.
    if (line.empty() || line[0] == '#') continue;
    const std::string chunk = line + "\n";
    // Reads restart at each line: one of 67 bytes arrives as 64 and then 3, so longer sentences
    // also test the joining of partial reads.
    for (size_t at = 0; at < chunk.size(); at += 64)
      p.scanSentence(chunk.data() + at, std::min<size_t>(64, chunk.size() - at));
  }
  EXPECT_EQ(p.positionAsString(), GetParam().position);
  EXPECT_DOUBLE_EQ(p.snapshot().altitude, GetParam().altitude);
  EXPECT_EQ(p.droppedSentences(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReceiverLogs,
                         ::testing::Values(LogCase{"gpsd_garmin25lp.log", "N 4221.389800 E 1322.078000", 746.1},
                                           LogCase{"gpsd_ublox-lea-4h.log", "N 4907.568180 W 12242.610640", 98.5},
                                           LogCase{"gpsd_beidou-bd.log", "N 3114.894300 E 12135.244400", 196.4}),
                         [](const ::testing::TestParamInfo<LogCase>& i) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so "gpsd_beidou-bd.log" becomes "gpsd_beidou_bd_log". Results
                           // must stay distinct, since two cases may not share a name.
                           std::string n = i.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace tw
