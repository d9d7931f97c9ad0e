#include "core/Position.h"

#include <gtest/gtest.h>

#include "support/Locale.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace tw {
namespace {

void scan(Position& p, const std::string& s) { p.scanSentence(s.data(), s.size()); }

// A position that no test sentence produces, so "unchanged" is visible.
constexpr const char* kPreset = "$GPGGA,000000,1111.5,X,2222.25,Y,1,08,0.9,1.0,M,1.0,M,,*00";

TEST(PositionTest, NeverStartedShowsZeroNorthEast) {
  Position p;
  EXPECT_EQ(p.getLatitude(), "N 0.000000");
  EXPECT_EQ(p.getLongitude(), "E 0.000000");
  EXPECT_EQ(p.positionAsString(), "N 0.000000 E 0.000000");
  EXPECT_EQ(p.windowLatitude(), "0.000000 N");
  EXPECT_EQ(p.windowLongitude(), "0.000000 E");
}

struct ScanCase {
  const char* name;
  std::string chunk;
  const char* latitude;   // record texts after the chunk
  const char* longitude;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, TextsAfterChunk) {
  const ScanCase& c = GetParam();
  Position p;
  scan(p, kPreset);
  ASSERT_EQ(p.getLatitude(), "X 1111.500000");
  ASSERT_EQ(p.getLongitude(), "Y 2222.250000");
  scan(p, c.chunk);
  EXPECT_EQ(p.getLatitude(), c.latitude);
  EXPECT_EQ(p.getLongitude(), c.longitude);
}

const std::string kFull = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";

INSTANTIATE_TEST_SUITE_P(
    Sentences, ScanTable,
    ::testing::Values(
        ScanCase{"Fix", kFull, "N 4807.038086", "E 1131.000000"},
        ScanCase{"FirstSixtyFourBytesOfLongLine", kFull.substr(0, 64), "N 4807.038086", "E 1131.000000"},
        ScanCase{"SouthWest", "$GPGGA,123519,3351.5000,S,15112.2500,W,1,08,0.9,545.4,M,46.9,M,,*47",
                 "S 3351.500000", "W 15112.250000"},
        ScanCase{"SinglePrecision", "$GPGGA,123519,3351.5000,S,12158.3416,W,1,08,0.9,545.4,M,,M,,*47",
                 "S 3351.500000", "W 12158.341797"},
        ScanCase{"NoFixEmptyFields", "$GPGGA,123519,,,,,0,00,,,M,,M,,", "X 1111.500000", "Y 2222.250000"},
        ScanCase{"NoFixFilledFields", "$GPGGA,120317,4221.4394,N,01321.9948,E,0,00,,,M,,M,,*59",
                 "N 4221.439453", "E 1321.994751"},
        ScanCase{"EmptyTime", "$GPGGA,,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
                 "X 1111.500000", "Y 2222.250000"},
        ScanCase{"EmptyLatitudeHemisphere", "$GPGGA,123519,4807.038,,01131.000,E,1,08,0.9,545.4,M,,M,,",
                 ", 4807.038086", "Y 2222.250000"},
        ScanCase{"EndsAfterLongitude", "$GPGGA,123519,4807.038,N,01131.000", "N 4807.038086",
                 "Y 1131.000000"},
        ScanCase{"OtherSentenceWithPosition", "$GPRMC,120316,V,4221.4394,N,01321.9948,E,000.0,000.0,150305,,*63",
                 "X 1111.500000", "Y 2222.250000"},
        ScanCase{"GllSentence", "$GPGLL,4907.85331,N,12243.19743,W,030858.00,A,A*7C", "X 1111.500000",
                 "Y 2222.250000"},
        ScanCase{"OtherTalkerFix", "$GNGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47",
                 "X 1111.500000", "Y 2222.250000"},
        ScanCase{"ContinuationOfLongLine", kFull.substr(64), "X 1111.500000", "Y 2222.250000"},
        ScanCase{"LeadingBytesBeforeTag", "xx$GPGGA,123519,4807.038,N,01131.000,E,1,08", "N 4807.038086",
                 "E 1131.000000"},
        ScanCase{"Empty", "", "X 1111.500000", "Y 2222.250000"}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });

TEST(PositionTest, ReadsOnlyTheBytesCounted) {
  Position p;
  // The bytes after the count are not part of the chunk: the longitude ends
  // at "0113" and the letter after it was never read.
  const std::string bytes = "$GPGGA,123519,4807.038,N,01131.000,E,1,08";
  p.scanSentence(bytes.data(), bytes.find("1.000"));
  EXPECT_EQ(p.getLatitude(), "N 4807.038086");
  EXPECT_EQ(p.getLongitude(), "E 113.000000");  // E is still the wake-up letter
  scan(p, "$GPGGA,1,2,S,3,W,1,08");
  // A tag cut off by the count is no tag.
  const std::string cut = "$GPGGA,123519,4807.038,N,01131.000,E";
  p.scanSentence(cut.data(), 4);
  EXPECT_EQ(p.positionAsString(), "S 2.000000 W 3.000000");
}

TEST(PositionTest, WindowTextsPutTheLetterLast) {
  Position p;
  scan(p, kFull);
  EXPECT_EQ(p.windowLatitude(), "4807.038086 N");
  EXPECT_EQ(p.windowLongitude(), "1131.000000 E");
  EXPECT_EQ(p.positionAsString(), "N 4807.038086 E 1131.000000");
}

TEST(PositionTest, ResetsAtReaderStartAndStop) {
  Position p;
  scan(p, "$GPGGA,123519,3351.5000,S,15112.2500,W,1,08");
  p.resetForStart();
  EXPECT_EQ(p.positionAsString(), "S 0.000000 W 0.000000");
  scan(p, "$GPGGA,123519,3351.5000,S,15112.2500,W,1,08");
  p.resetForStop();
  EXPECT_EQ(p.positionAsString(), "N 0.000000 E 0.000000");
}

TEST(PositionTest, DecimalPointIgnoresProcessLocale) {
  const char* found = test::setCommaLocale();
  ASSERT_TRUE(found) << "no decimal-comma locale, and localedef could not make one (package locales)";
  Position p;
  scan(p, kFull);
  const std::string lat = p.getLatitude(), win = p.windowLongitude();
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(lat, "N 4807.038086") << found;
  EXPECT_EQ(win, "1131.000000 E") << found;
}

// Hostile chunks read field for field as the C library's scanf reads them
// (the step was once that call): the same values converted before the same
// mismatch, and the same texts for them.
TEST(PositionTest, ReadsLikeScanfOnHostileFields) {
  const char* pieces[] = {"4807.038", "-12.5", "+3", " 7", "\t2", "1e5", "1e", "1e+", "1E-46", "1e-40", "1e39",
                          "-1e39", "1e400", "0x1p3", "0x1.8p1", "0X", "0x", "0xg", "0x1p200", "0x1p-200", "0x.8", "0x1.p", "0x1p+", "inf",
                          "-INF", "infinity", "nan", "-nan", "nan(7)", "", ".", "5.", ".5", "+-1", "--1", "-",
                          "N", "S", "12a", "99999999999999999999999999999999999999999", "3.4028236e38",
                          "0.000000000000000000000000000000000000000000000000001", "\xff", "\r\n"};
  std::mt19937 rng(42);
  auto pick = [&] { return std::string(pieces[rng() % std::size(pieces)]); };
  for (int round = 0; round < 20000; ++round) {
    std::string text = rng() % 8 ? "$GPGGA" : pick() + "$GPGGA";
    for (int f = static_cast<int>(rng() % 8); f > 0; --f) text += (rng() % 10 ? "," : "") + pick() + (rng() % 4 ? "" : pick());
    float la = 1, lo = 2;
    char ns = 'X', ew = 'Y';
    const int n = std::sscanf(text.c_str(), "%*[^,],%*f,%f,%c,%f,%c", &la, &ns, &lo, &ew);
    char want[160];
    std::snprintf(want, sizeof want, "%c %f %c %f", n >= 2 ? ns : 'X', static_cast<double>(n >= 1 ? la : 1.0f),
                  n >= 4 ? ew : 'Y', static_cast<double>(n >= 3 ? lo : 2.0f));
    Position p;
    scan(p, "$GPGGA,0,1,X,2,Y");
    scan(p, text);
    ASSERT_EQ(p.positionAsString(), want) << text;
  }
}

// Every float, ties included, prints as printf's "%f" prints it.
TEST(PositionTest, TextsMatchPrintfForAnyFloat) {
  std::mt19937 rng(7);
  std::vector<float> values = {0.0078125f, 0.0000005f, 2.5e-7f, 1.5e-6f, 0.5f, 1e-45f, 3.4028235e38f, -0.0f};
  for (int i = 0; i < 100000; ++i) {
    uint32_t bits = static_cast<uint32_t>(rng());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (std::isfinite(f)) values.push_back(f);
  }
  for (float f : values) {
    char sentence[96], want[160];
    std::snprintf(sentence, sizeof sentence, "$GPGGA,1,%a,S,%a,W", static_cast<double>(f), static_cast<double>(-f));
    std::snprintf(want, sizeof want, "S %f W %f", static_cast<double>(f), static_cast<double>(-f));
    Position p;
    scan(p, sentence);
    ASSERT_EQ(p.positionAsString(), want) << sentence;
  }
}

// The receiver logs, line by line as the serial reader would deliver them
// (64-byte chunks of each line). Expected values are worked out from the
// comma-separated fields of each $GPGGA line.
struct Expected {
  std::string lat = "0.000000", ns = "N", lon = "0.000000", ew = "E";
};

std::string fixed6(const std::string& field) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(std::strtof(field.c_str(), nullptr)));
  return buf;
}

bool isNumber(const std::string& s) {
  if (s.empty()) return false;
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return end != s.c_str();
}

void applyGga(const std::string& line, Expected& e) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t comma = line.find(',', start);
    f.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (f.size() < 3 || !isNumber(f[1]) || !isNumber(f[2])) return;
  e.lat = fixed6(f[2]);
  if (f.size() < 4) return;
  if (f[3].empty()) {  // the letter slot then holds the next comma
    e.ns = ",";
    return;
  }
  e.ns = f[3].substr(0, 1);
  if (f[3].size() != 1 || f.size() < 5 || !isNumber(f[4])) return;
  e.lon = fixed6(f[4]);
  if (f.size() >= 6) e.ew = f[5].empty() ? "," : f[5].substr(0, 1);
}

struct LogCase {
  const char* file;
  bool hasGga;
};

class ReceiverLogs : public ::testing::TestWithParam<LogCase> {};

TEST_P(ReceiverLogs, PositionFollowsTheFixSentences) {
  const std::string path = std::string(TARNWICK_FIXTURES) + "/nmea/" + GetParam().file;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing: " << path;
  Position p;
  Expected e;
  std::string line;
  int gga = 0, changed = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::string chunk = line + "\n";  // getline dropped the line feed; a CR stays
    for (size_t at = 0; at < chunk.size(); at += 64)
      p.scanSentence(chunk.data() + at, std::min<size_t>(64, chunk.size() - at));
    if (line.rfind("$GPGGA", 0) == 0) {
      ++gga;
      const Expected before = e;
      applyGga(line, e);
      if (e.lat != before.lat || e.lon != before.lon) ++changed;
    }
    ASSERT_EQ(p.getLatitude(), e.ns + " " + e.lat) << line;
    ASSERT_EQ(p.getLongitude(), e.ew + " " + e.lon) << line;
  }
  if (GetParam().hasGga) {
    EXPECT_GT(gga, 0);
    EXPECT_GT(changed, 0);
  } else {
    EXPECT_EQ(gga, 0);
    EXPECT_EQ(p.positionAsString(), "N 0.000000 E 0.000000");
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ReceiverLogs,
                         ::testing::Values(LogCase{"gpsd_garmin25lp.log", true},
                                           LogCase{"gpsd_ublox-lea-4h.log", true},
                                           LogCase{"gpsd_beidou-bd.log", false}),
                         [](const ::testing::TestParamInfo<LogCase>& i) {
                           std::string n = i.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
}  // namespace tw
