#include <gtest/gtest.h>

#include <cstring>

#include "core/Records.h"
#include "core/WirelessSource.h"

namespace tw {
namespace {

WirelessNetworkInfo info(uint16_t channel, uint16_t noise, uint16_t signal, std::array<uint8_t, 6> mac,
                         uint16_t flags, const std::string& name, uint16_t nameLen = 0) {
  uint8_t b[50] = {};
  auto put = [&](size_t off, uint16_t v) { std::memcpy(b + off, &v, 2); };
  put(0, channel), put(2, noise), put(4, signal), put(14, flags), put(16, nameLen);
  std::memcpy(b + 6, mac.data(), 6);
  std::memcpy(b + 18, name.data(), std::min<size_t>(name.size(), 32));
  return WirelessNetworkInfo::decode(b);
}

TEST(WirelessNetworkInfo, DecodesEveryFieldAtItsOffset) {
  uint8_t b[50];
  for (int i = 0; i < 50; ++i) b[i] = static_cast<uint8_t>(i + 1);
  auto w = WirelessNetworkInfo::decode(b);
  uint16_t v;
  std::memcpy(&v, b + 0, 2); EXPECT_EQ(w.channel, v);
  std::memcpy(&v, b + 2, 2); EXPECT_EQ(w.noise, v);
  std::memcpy(&v, b + 4, 2); EXPECT_EQ(w.signal, v);
  EXPECT_EQ(w.macAddress[0], 7);
  EXPECT_EQ(w.macAddress[5], 12);
  std::memcpy(&v, b + 12, 2); EXPECT_EQ(w.beaconInterval, v);
  std::memcpy(&v, b + 14, 2); EXPECT_EQ(w.flags, v);
  std::memcpy(&v, b + 16, 2); EXPECT_EQ(w.nameLen, v);
  EXPECT_EQ(w.name[0], 19);
  EXPECT_EQ(w.name[31], 50);
}

TEST(WirelessNetworkInfo, EncoderAndDecoderAgree) {
  InfoBlock b = encodeInfo(11, -95, -40, {1, 2, 3, 4, 5, 6}, 100, 0x11, "net");
  auto w = WirelessNetworkInfo::decode(b.data());
  EXPECT_EQ(w.channel, 11);
  EXPECT_EQ(static_cast<int16_t>(w.noise), -95);
  EXPECT_EQ(static_cast<int16_t>(w.signal), -40);
  EXPECT_EQ(w.flags, 0x11);
  EXPECT_EQ(ssidText(w.name), "net");
}

TEST(Records, MacAndVendorKeyKeepUpperCaseAndLeadingZeros) {
  const uint8_t mac[6] = {0x00, 0x0A, 0xFF, 0x01, 0xB2, 0x3C};
  EXPECT_EQ(macText(mac), "00:0A:FF:01:B2:3C");
  EXPECT_EQ(vendorKey(mac), "000AFF");
}

TEST(Records, VendorCheck) {
  VendorTable t{{"000AFF", "Acme"}};
  const uint8_t known[6] = {0x00, 0x0A, 0xFF, 9, 9, 9};
  const uint8_t unknown[6] = {0x12, 0xAB, 0x0F, 0, 0, 0};
  EXPECT_EQ(vendorCheck(&t, known), "Acme");
  EXPECT_EQ(vendorCheck(&t, unknown), "unknown");
  EXPECT_EQ(vendorCheck(nullptr, known), "unknown");
}

TEST(Records, MakeRecordSetsThirteenKeysInOrder) {
  auto w = info(6, 10, 55, {0, 1, 2, 3, 4, 5}, 0x0011, "home");
  NetworkRecord r = makeRecord(w, "Managed", "Acme", "N 0.000000", "E 0.000000", 1000.5);
  ASSERT_EQ(r.size(), 13u);
  const char* order[] = {"signal", "maxsig", "noise", "network", "channel", "mac", "date",
                         "wep", "vendor", "ssid", "latitude", "longitude", "comments"};
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(keyName(r.keyAt(i)), order[i]);
  EXPECT_EQ(r.get(key::signal)->asInteger(), 55);
  EXPECT_EQ(r.get(key::maxsig)->asInteger(), 55);
  EXPECT_EQ(r.get(key::noise)->asInteger(), 10);
  EXPECT_EQ(r.get(key::channel)->asInteger(), 6);
  EXPECT_EQ(r.text(key::network), "Managed");
  EXPECT_EQ(r.text(key::mac), "00:01:02:03:04:05");
  EXPECT_TRUE(r.get(key::date)->isDate());
  EXPECT_EQ(r.get(key::date)->asDate(), 1000.5);
  EXPECT_EQ(r.text(key::wep), "Yes");
  EXPECT_EQ(r.text(key::vendor), "Acme");
  EXPECT_EQ(r.text(key::ssid), "home");
  EXPECT_EQ(r.text(key::latitude), "N 0.000000");
  EXPECT_EQ(r.text(key::longitude), "E 0.000000");
  EXPECT_TRUE(r.get(key::comments)->isString());
  EXPECT_EQ(r.text(key::comments), "");
}

TEST(Records, WepBitAlone) {
  struct Case {
    uint16_t flags;
    const char* wep;
  } cases[] = {{0x0010, "Yes"}, {0x0011, "Yes"}, {0xFFFF, "Yes"}, {0x0000, "No"}, {0x0001, "No"}, {0xFFEF, "No"}};
  for (auto c : cases) {
    auto r = makeRecord(info(1, 0, 0, {}, c.flags, "x"), "Managed", "v", "", "", 0);
    EXPECT_EQ(r.text(key::wep), c.wep) << std::hex << c.flags;
  }
}

TEST(Records, LevelsAreSigned16Bit) {
  struct Case {
    uint16_t raw;
    int64_t value;
  } cases[] = {{0x7FFF, 32767}, {0x8000, -32768}, {0xFFFF, -1}, {0, 0}, {70, 70}};
  for (auto c : cases) {
    auto r = makeRecord(info(c.raw, c.raw, c.raw, {}, 0, ""), "Ad-hoc", "v", "", "", 0);
    EXPECT_EQ(r.get(key::signal)->asInteger(), c.value);
    EXPECT_EQ(r.get(key::maxsig)->asInteger(), c.value);
    EXPECT_EQ(r.get(key::noise)->asInteger(), c.value);
    EXPECT_EQ(r.get(key::channel)->asInteger(), c.value);
  }
}

TEST(Records, SsidText) {
  struct Case {
    std::string bytes;
    uint16_t nameLen;
    std::string text;
  } cases[] = {
      {"ThirtyTwoBytesOfNameWithNoNull!!", 0, "ThirtyTwoBytesOfNameWithNoNull!!"},
      {std::string("\0hidden", 7), 7, ""},                   // nameLen is not consulted
      {"short", 32, "short"},
      {"Caf\xC3\xA9", 0, "Caf\xC3\xA9"},                     // valid UTF-8 stays
      {"Caf\xE9", 0, "Caf\xC3\xA9"},                         // Latin-1 byte becomes its character
      {"\xFF\xFE", 0, "\xC3\xBF\xC3\xBE"},                   // nothing lost
      {"\xC0\xAF", 0, "\xC3\x80\xC2\xAF"},                   // overlong form is not UTF-8
      {"tab\there<b>", 0, "tab\there<b>"},
  };
  for (const auto& c : cases) {
    auto r = makeRecord(info(1, 0, 0, {}, 0, c.bytes, c.nameLen), "Managed", "v", "", "", 0);
    EXPECT_EQ(r.text(key::ssid), c.text);
    EXPECT_LE(r.text(key::ssid).size(), 64u);
  }
  auto full = makeRecord(info(1, 0, 0, {}, 0, "ThirtyTwoBytesOfNameWithNoNull!!"), "Managed", "v", "", "", 0);
  EXPECT_EQ(full.text(key::ssid).size(), 32u);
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
  b.set("custom", Value::real(3));
  EXPECT_FALSE(a == b);  // a real is not an integer
  EXPECT_TRUE(a.erase(key::mac));
  EXPECT_EQ(a.get(key::mac), nullptr);
}

TEST(Value, CopiesShareAndSurviveTheOriginal) {
  Value s = Value::string("a fairly long network name that needs the heap");
  Value copy = s;
  s = Value::integer(4);
  EXPECT_EQ(copy.asString(), "a fairly long network name that needs the heap");
  Value d = Value::dict({{"red", Value::real(0.5)}, {"list", Value::array({Value::boolean(true)})}});
  Value d2 = d;
  EXPECT_EQ(d, d2);
  EXPECT_EQ(d.find("red")->asReal(), 0.5);
  EXPECT_TRUE(d.find("list")->asArray()[0].asBoolean());
  EXPECT_EQ(d.find("none"), nullptr);
  EXPECT_EQ(Value().find("x"), nullptr);
}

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
