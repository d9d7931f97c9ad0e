/*
 * Checks how one heard access point becomes a log record, and how the record, its values and the
 * data builder behave on their own. The record tests fill a BssEntry through one helper, pass it
 * to makeRecord and read the result back by key, so the conversions of level, channel, capability
 * bits and name are seen only through the finished record. The later tests build records and
 * values directly. No state is shared between tests, so each can be changed or run alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>

#include "core/Geo.h"
#include "core/Records.h"

namespace tw {
namespace {

// Sets only the fields passed here and leaves the rest of BssEntry at its defaults. The key count
// of 16 in the next record test relies on this, since an entry with more filled in could yield
// more wireless keys.
BssEntry entry(uint16_t channel, std::optional<int> noiseDbm, std::optional<int> signalDbm,
               std::array<uint8_t, 6> mac, uint16_t capability, const std::string& ssid) {
  BssEntry e;
  e.channel = channel;
  e.noiseDbm = noiseDbm;
  e.signalDbm = signalDbm;
  e.bssid = mac;
  e.capability = capability;
  e.ssid = ssid;
  return e;
}

TEST(Records, MacAndVendorKeyKeepUpperCaseAndLeadingZeros) {
  const uint8_t mac[6] = {0x00, 0x0A, 0xFF, 0x01, 0xB2, 0x3C};
  EXPECT_EQ(macText(mac), "00:0A:FF:01:B2:3C");
  EXPECT_EQ(vendorKey(mac), "000AFF");
}

TEST(Records, MakeRecordSetsThirteenKeysInOrder) {
  auto w = entry(6, -100, -55, {0, 1, 2, 3, 4, 5}, 0x0011, "home");
  NetworkRecord r = makeRecord(w, "Acme", "N 0.000000", "E 0.000000", 1000.5);
  // Then only the wireless keys known without elements: the band and frequency the channel gives, local_mac.
  ASSERT_EQ(r.size(), 16u);
  EXPECT_EQ(r.text(key::band), "2.4 GHz");
  // Channels 1 to 13 of this band lie 5 MHz apart above 2407, so channel 6 gives 2407 + 6 * 5 =
  // 2437.
  EXPECT_EQ(r.get(key::freq)->asInteger(), 2437);
  EXPECT_EQ(r.text(key::local_mac), "No");
  const char* order[] = {"signal", "maxsig", "noise", "network", "channel", "mac", "date",
                         "wep", "vendor", "ssid", "latitude", "longitude", "comments"};
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(keyName(r.keyAt(i)), order[i]);
  EXPECT_EQ(r.get(key::signal)->asInteger(), 55);
  EXPECT_EQ(r.get(key::maxsig)->asInteger(), 55);
  // Levels are stored as dBm plus 110: noise -100 becomes 10, as signal -55 becomes 55 above.
  EXPECT_EQ(r.get(key::noise)->asInteger(), 10);
  EXPECT_EQ(r.get(key::channel)->asInteger(), 6);
  EXPECT_EQ(r.text(key::network), "Managed");
  EXPECT_EQ(r.text(key::mac), "00:01:02:03:04:05");
  EXPECT_TRUE(r.get(key::date)->isDate());
  EXPECT_EQ(r.get(key::date)->asDate(), 1000.5);
  EXPECT_EQ(r.text(key::wep), "Yes");
  EXPECT_EQ(r.text(key::vendor), "Acme");
  EXPECT_EQ(r.text(key::ssid), "home");
  EXPECT_EQ(positionText(r.get(key::latitude)), "N 0.000000");
  EXPECT_EQ(positionText(r.get(key::longitude)), "E 0.000000");
  EXPECT_TRUE(r.get(key::comments)->isString());
  EXPECT_EQ(r.text(key::comments), "");
}

// Privacy is 0x0010 and IBSS is 0x0002. 0xFFEF and 0xFFFD have every bit set but one of these,
// which shows that no other bit sways either answer.
TEST(Records, WepFromThePrivacyBitTypeFromTheIbssBit) {
  struct Case {
    uint16_t capability;
    const char* wep;
    const char* network;
  } cases[] = {{0x0010, "Yes", "Managed"}, {0x0011, "Yes", "Managed"}, {0xFFFF, "Yes", "Ad-hoc"},
               {0x0000, "No", "Managed"},  {0x0001, "No", "Managed"},  {0xFFEF, "No", "Ad-hoc"},
               {0x0002, "No", "Ad-hoc"},   {0x0012, "Yes", "Ad-hoc"},  {0xFFFD, "Yes", "Managed"}};
  for (auto c : cases) {
    auto r = makeRecord(entry(1, {}, {}, {}, c.capability, "x"), "v", "", "", 0);
    EXPECT_EQ(r.text(key::wep), c.wep) << std::hex << c.capability;
    EXPECT_EQ(r.text(key::network), c.network) << std::hex << c.capability;
  }
}

// The sum is held to the range of int16: 32657 + 110 = 32767 just fits, 32658 is cut to the same
// value, and -32878 + 110 = -32768 is the lowest that fits. INT_MAX must not wrap when 110 is
// added. An unknown level gives 0, the same as -110 dBm.
TEST(Records, LevelsAreDbmPlus110InSigned16Bit) {
  struct Case {
    std::optional<int> dbm;
    int64_t level;
  } cases[] = {{-40, 70},          {-70, 40},           {-110, 0},          {-127, -17},      {0, 110},
               {std::nullopt, 0},  {32657, 32767},      {32658, 32767},     {1 << 30, 32767}, {-32878, -32768},
               {-32879, -32768},   {INT_MIN, -32768},   {INT_MAX, 32767}};
  for (auto c : cases) {
    auto r = makeRecord(entry(1, c.dbm, c.dbm, {}, 0, ""), "v", "", "", 0);
    EXPECT_EQ(r.get(key::signal)->asInteger(), c.level) << c.dbm.value_or(999);
    EXPECT_EQ(r.get(key::maxsig)->asInteger(), c.level);
    EXPECT_EQ(r.get(key::noise)->asInteger(), c.level);
  }
  // Signal and noise are converted apart.
  auto r = makeRecord(entry(1, -95, std::nullopt, {}, 0, ""), "v", "", "", 0);
  EXPECT_EQ(r.get(key::signal)->asInteger(), 0);
  EXPECT_EQ(r.get(key::noise)->asInteger(), 15);
}

// A channel no band has (what a lying DS element or radio header says) is
// unknown, 0, as the readers of logs and fleet messages would refuse it.
TEST(Records, ChannelBeyondEveryBandIsUnknown) {
  // 233 is the last channel kept and 234 the first turned to 0. 0x7FFF and 0x8000 lie on both
  // sides of the sign bit of a 16-bit number, so neither reading of it may let them through.
  struct Case {
    uint16_t channel;
    int64_t value;
  } cases[] = {{0x7FFF, 0}, {0x8000, 0}, {0xFFFF, 0}, {0, 0}, {165, 165}, {233, 233}, {234, 0}};
  for (auto c : cases)
    EXPECT_EQ(makeRecord(entry(c.channel, {}, {}, {}, 0, ""), "v", "", "", 0).get(key::channel)->asInteger(),
              c.value);
}

TEST(Records, SsidText) {
  // Texts with a zero byte are given with their length, because a std::string made from the bare
  // literal would end at that byte and the case would test nothing.
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"ThirtyTwoBytesOfNameWithNoNull!!", "ThirtyTwoBytesOfNameWithNoNull!!"},
      {std::string("\0hidden", 7), ""},                     // a zero byte ends the name
      {std::string("ab\0cd", 5), "ab"},
      {std::string(40, 'x'), std::string(32, 'x')},          // never more than 32 bytes
      {"short", "short"},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},                     // valid UTF-8 stays
      {"Caf\xE9", "Caf\xC3\xA9"},                         // Latin-1 byte becomes its character
      {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},                   // nothing lost
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                   // overlong form is not UTF-8
      {"tab\there<b>", "tab\there<b>"},
  };
  for (const auto& c : cases) {
    auto r = makeRecord(entry(1, {}, {}, {}, 0, c.bytes), "v", "", "", 0);
    EXPECT_EQ(r.text(key::ssid), c.text);
    // At most 32 bytes are taken, and a Latin-1 byte grows to two in UTF-8, hence 64.
    EXPECT_LE(r.text(key::ssid).size(), 64u);
  }
}

TEST(NetworkRecord, SetReplacesInPlaceAndEqualityIgnoresOrder) {
  NetworkRecord a, b;
  a.set("mac", Value::string("X"));
  a.set("custom", Value::integer(3));
  a.set("mac", Value::string("Y"));
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(keyName(a.keyAt(0)), "mac");
  EXPECT_EQ(a.text(key::mac), "Y");
  b.set("custom", Value::integer(3));
  b.set("mac", Value::string("Y"));
  EXPECT_EQ(a, b);
  // Only the type differs here, the number is still 3.
  b.set("custom", Value::real(3));
  EXPECT_FALSE(a == b);  // a real is not an integer
  EXPECT_TRUE(a.erase(key::mac));
  EXPECT_EQ(a.get(key::mac), nullptr);
}

TEST(NetworkRecord, TheKeyOfAFullTableIsNeverKept) {
  NetworkRecord r;
  r.set(kNoKey, Value::string("lost"));
  EXPECT_EQ(r.size(), 0u);
  EXPECT_EQ(r.get(kNoKey), nullptr);
  EXPECT_EQ(keyName(kNoKey), "");
  // Ids past sixteen bits travel with their values through copies and moves.
  const KeyId wide = (KeyId{1} << 19) + 5;
  r.set(wide, Value::string("kept"));
  // The copy is made first, as declarators are initialised from left to right; the other way round
  // it would copy a record already moved from.
  NetworkRecord copy = r, moved = std::move(r);
  EXPECT_EQ(copy.keyAt(0), wide);
  EXPECT_EQ(moved.text(wide), "kept");
}

// Data built in its block, in pieces of any size, keeps every byte; the
// builder is empty after.
TEST(Value, DataBuiltInPlaceKeepsEveryByte) {
  DataBuilder b;
  std::string want;
  for (size_t n : {1, 100, 70000, 3, 0, 200000}) {
    char* p = b.room(n);
    ASSERT_NE(p, nullptr);
    // size() stays put until added() is called, so size() + i is the offset in the whole data. The
    // division makes blocks of 256 bytes differ: offset 0 holds 0 and offset 256 holds 1, so a
    // piece misplaced by 256 bytes shows.
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<char>((b.size() + i) * 13 + (b.size() + i) / 256);
    b.added(n);
    while (want.size() < b.size()) want += static_cast<char>(want.size() * 13 + want.size() / 256);
  }
  Value v = b.take();
  ASSERT_TRUE(v.isData());
  EXPECT_EQ(v.asData(), want);
  EXPECT_EQ(Value(v), v);
  EXPECT_EQ(b.size(), 0u);
  // A second take without new bytes still gives a data value, an empty one.
  EXPECT_TRUE(b.take().asData().empty());
  EXPECT_EQ(b.room(DataBuilder::kMaxBytes + 1), nullptr);  // past what a value holds
}

TEST(Value, CopiesShareAndSurviveTheOriginal) {
  Value s = Value::string("a fairly long network name that needs the heap");
  Value copy = s;
  // Giving the original another type must leave the copy's text alone, even if both shared one
  // block.
  s = Value::integer(4);
  EXPECT_EQ(copy.asString(), "a fairly long network name that needs the heap");
  Value d = Value::dict({{"red", Value::real(0.5)}, {"list", Value::array({Value::boolean(true)})}});
  Value d2 = d;
  EXPECT_EQ(d, d2);
  EXPECT_EQ(d.find("red")->asReal(), 0.5);
  EXPECT_TRUE(d.find("list")->asArray()[0].asBoolean());
  EXPECT_EQ(d.find("none"), nullptr);
  // A value that is no dict answers a lookup with null, so callers need not test the type first.
  EXPECT_EQ(Value().find("x"), nullptr);
}

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit. Text without digits, an empty value and a date all count as 0.
TEST(Value, AsNumberReadsTextsByTheirLeadingInteger) {
  struct Case {
    Value v;
    double n;
  } cases[] = {{Value::integer(-5), -5}, {Value::real(2.5), 2.5}, {Value::string("42dBm"), 42},
               {Value::string(" -7"), -7}, {Value::string("abc"), 0}, {Value(), 0},
               {Value::date(100), 0}};
  for (const auto& c : cases) EXPECT_EQ(c.v.asNumber(), c.n);
}

}  // namespace
}  // namespace tw
