// Record positions to decimal degrees and back: what every map export and
// every import's position goes through.
#include "core/Geo.h"

#include "core/NetworkRecord.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tw {
namespace {

TEST(Geo, NmeaTextToDegrees) {
  struct Case {
    const char* text;
    std::optional<double> degrees;
  } cases[] = {
      {"N 4742.667098", 47.7111183},
      {"S 3352.000000", -(33 + 52.0 / 60)},
      {"E 1131.000000", 11 + 31.0 / 60},
      {"W 12218.123400", -(122 + 18.1234 / 60)},  // dddmm.mmmm
      {"E 00007.567800", 7.5678 / 60},            // padded degrees
      {"4807.038 N", 48 + 7.038 / 60},            // the letter after, as the GPS window shows it
      {"W 18000.000000", -180},
      {"", std::nullopt},
      {"N 0.000000", std::nullopt},  // no fix is no position, not 0,0
      {"E 0", std::nullopt},
      {"N", std::nullopt},
      {"N 4760.000000", std::nullopt},  // 60 minutes
      {"N 9100.000000", std::nullopt},
      {"E 18100.000000", std::nullopt},
      {"N -4742.6", std::nullopt},
      {"N 47x42", std::nullopt},
      {"N 1e3", std::nullopt},
      {"N nan", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = nmeaDegrees(c.text);
    ASSERT_EQ(got.has_value(), c.degrees.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.degrees, 1e-9) << c.text;
    }
  }
}

TEST(Geo, DegreesToNmeaTextAndBackWithinAMillionthOfADegree) {
  struct Case {
    double degrees;
    bool latitude;
    const char* text;
  } cases[] = {
      {47.7111183, true, "N 4742.667098"},
      {-33.8666667, true, "S 3352.000002"},
      {-122.3020567, false, "W 12218.123402"},
      {0.1261300, false, "E 7.567800"},
      {-0.5, true, "S 30.000000"},
      {13.9999999999, false, "E 1400.000000"},  // minutes that round to 60 carry into the degree
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nmeaText(c.degrees, c.latitude), c.text) << c.degrees;
    auto back = nmeaDegrees(nmeaText(c.degrees, c.latitude));
    ASSERT_TRUE(back) << c.degrees;
    EXPECT_NEAR(*back, c.degrees, 1e-6) << c.degrees;
  }
}

// A record keeps a position's text as a number only when the number gives
// the text back byte for byte; it then reads as the text did.
TEST(Geo, CoordinatesGiveTheirTextBackAndReadAsItDid) {
  struct Case {
    const char* text;
    bool latitude;
    bool number;  // kept as a coordinate
  } cases[] = {
      {"N 4807.038000", true, true},
      {"S 3351.123456", true, true},
      {"N 0.000000", true, true},  // the receiver's no fix: a number, but no fix
      {"S 0.000001", true, true},
      {"N 9000.000000", true, true},
      {"N 4760.000000", true, true},      // out of range: a number all the same, the readers' check judges it
      {"W 12218.123400", false, true},
      {"E 1234567.000000", false, true},  // the longest
      {"E 12345678.000000", false, false},
      {"W 00007.567800", false, false},  // padded degrees
      {"N 04807.038000", true, false},
      {"N 4807.0380", true, false},  // four places
      {"N 4807.0380000", true, false},
      {"n 4807.038000", true, false},
      {"E 1131.000000", true, false},  // the other axis's letter
      {"N 1131.000000", false, false},
      {"N\t4807.038000", true, false},
      {"N  4807.038000", true, false},
      {"N 4807.038000 ", true, false},
      {"N -4807.03800", true, false},
      {"N 4807,038000", true, false},
      {"", true, false},
  };
  for (const Case& c : cases) {
    auto v = coordinateOf(c.text, c.latitude);
    ASSERT_EQ(v.has_value(), c.number) << c.text;
    const Value kept = NetworkRecord::kept(c.latitude ? key::latitude : key::longitude, Value::string(c.text));
    EXPECT_EQ(kept.isCoordinate(), c.number) << c.text;
    EXPECT_EQ(positionText(&kept), c.text) << "what is written back";
    EXPECT_EQ(fixDegrees(&kept), nmeaDegrees(c.text)) << c.text;  // the very same double
  }
  EXPECT_EQ(positionText(nullptr), "");
  const Value number = Value::integer(4807);
  EXPECT_EQ(fixDegrees(&number), std::nullopt);
  // Only the four position keys hold numbers; another key keeps the text.
  EXPECT_TRUE(NetworkRecord::kept(key::bestlongitude, Value::string("E 1131.000000")).isCoordinate());
  EXPECT_TRUE(NetworkRecord::kept(keyId("sensorlatitude"), Value::string("N 4807.038000")).isString());
  EXPECT_TRUE(NetworkRecord::kept(key::ssid, Value::string("N 4807.038000")).isString());
}

TEST(Geo, DecimalDegreesFromOtherTools) {
  struct Case {
    const char* text;
    bool latitude;
    std::optional<double> degrees;
  } cases[] = {
      {"N 47.7111183", true, 47.7111183}, {"W 122.3020567", false, -122.3020567}, {"-33.5", true, -33.5},
      {"47.7 N", true, 47.7},             {"S 0.0000000", true, 0.0},             {"N 91", true, std::nullopt},
      {"E 47.1", true, std::nullopt},  // a longitude's letter on a latitude
      {"", true, std::nullopt},           {"N -3", true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = decimalDegrees(c.text, c.latitude);
    ASSERT_EQ(got.has_value(), c.degrees.has_value()) << c.text;
    if (got) {
      EXPECT_NEAR(*got, *c.degrees, 1e-12) << c.text;
    }
  }
}

}  // namespace
}  // namespace tw
