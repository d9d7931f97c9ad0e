// The fleet message: what a sensor writes the collector reads back whole;
// anything else is refused with a reason. And the merge that keeps the
// strongest hearer of each network.
#include <cmath>
#include <gtest/gtest.h>

#include "core/NetworkLog.h"
#include "core/Records.h"
#include "formats/FleetMessage.h"
#include "formats/JsonLines.h"
#include "support/PlausibleCases.h"

namespace tw {
namespace {

// Networks from here differ in the last MAC byte, the level and the name; calling it twice with
// the same byte gives two hearings of one network, which the merge test relies on.
NetworkRecord scanned(uint8_t last, int dbm, std::string ssid) {
  BssEntry e;
  e.bssid = {0x00, 0x0C, 0x41, 0x12, 0x34, last};
  e.ssid = std::move(ssid);
  e.channel = 6;
  e.signalDbm = dbm;
  e.noiseDbm = -95;
  e.capability = kCapEss | kCapPrivacy;
  return makeRecord(e, "Linksys", "N 52.100000", "E 4.300000", 1766115600.0);
}

// A message with a fix, a fractional time and two networks, the base the tests below alter one
// thing at a time. Tests reach the plain network as networks[0], so the order matters.
FleetMessage sample() {
  FleetMessage m;
  m.sensor = "lab-1";
  m.time = 1766115600.25;
  m.fix = true;
  m.latitude = "N 52.100000";
  m.longitude = "E 4.300000";
  m.networks.push_back(scanned(1, -60, "plain"));
  // Names that break formats: quotes, markup, control characters, non-ASCII.
  m.networks.push_back(scanned(2, -70, "\"quoted\" <b>x</b>\n\t\\ Caf\xC3\xA9 \xF0\x9F\x93\xB6"));
  // back() is the second network alone, so the two records carry different sets of keys.
  m.networks.back().set("security", Value::string("WPA2-PSK"));
  // An array mixing a string and an integer: nesting and the type of each element have to survive
  // the trip, not just flat values.
  m.networks.back().set("ciphers", Value::array({Value::string("CCMP"), Value::integer(4)}));
  return m;
}

TEST(FleetMessage, RoundTripKeepsEveryField) {
  FleetKeyBudget budget;
  const FleetMessage m = sample();
  const std::string bytes = formatFleetMessage(m);
  // A round trip alone would also pass if writer and reader agreed on some other name or unit, so
  // the text itself is checked: the -60 given to scanned() must stand there as dBm.
  EXPECT_NE(bytes.find("\"signaldbm\":-60"), std::string::npos);
  EXPECT_NE(bytes.find("\"noisedbm\":-95"), std::string::npos);
  FleetParse p = parseFleetMessage(bytes, &budget);
  ASSERT_TRUE(p.message) << p.error;
  EXPECT_EQ(p.message->sensor, m.sensor);
  EXPECT_DOUBLE_EQ(p.message->time, m.time);
  EXPECT_TRUE(p.message->fix);
  EXPECT_EQ(p.message->latitude, m.latitude);
  EXPECT_EQ(p.message->longitude, m.longitude);
  // Asserted, not expected: the loop below indexes both lists by the size of the original.
  ASSERT_EQ(p.message->networks.size(), m.networks.size());
  for (size_t i = 0; i < m.networks.size(); ++i) EXPECT_EQ(p.message->networks[i], m.networks[i]) << i;
}

// A real comes back with its value and sign; one with a whole value may come
// back a whole number, but -0.0 never as 0.
TEST(FleetMessage, RealsKeepTheirValueAndSign) {
  FleetKeyBudget budget;
  // The edges of a double: both zeros, a value close to zero, the lowest finite one, and 2.0,
  // which may be written without a fraction and so read back as an integer.
  for (double d : {-0.0, 0.0, -41.5, 1e-300, -1.7976931348623157e308, 2.0}) {
    FleetMessage m = sample();
    m.networks[0].set("tilt", Value::real(d));
    FleetParse p = parseFleetMessage(formatFleetMessage(m), &budget);
    ASSERT_TRUE(p.message) << d << ": " << p.error;
    const Value* v = p.message->networks[0].get("tilt");
    // A missing key gives a null pointer, so v is tested before its type.
    ASSERT_TRUE(v && (v->isReal() || v->type() == Value::Type::Integer)) << d;
    EXPECT_EQ(v->asReal(), d) << d;
    // -0.0 == 0.0 is true, so the equality above can't tell them apart; only the sign bit shows a
    // zero that lost its minus.
    EXPECT_EQ(std::signbit(v->asReal()), std::signbit(d)) << d;
  }
}

TEST(FleetMessage, NoFixCarriesNoPosition) {
  FleetMessage m = sample();
  // Only the flag is cleared; latitude and longitude are still filled in, so empty strings after
  // the trip mean they were dropped because of it. The null budget shows that parsing works
  // without one.
  m.fix = false;
  FleetParse p = parseFleetMessage(formatFleetMessage(m), nullptr);
  ASSERT_TRUE(p.message) << p.error;
  EXPECT_TRUE(p.message->latitude.empty());
  EXPECT_TRUE(p.message->longitude.empty());
}

TEST(FleetMessage, RefusesWhatIsNotOursWithAReason) {
  // A network with nothing wrong in it, so that in the cases using it the fault is what surrounds
  // it: bytes after the end, or a list never closed.
  const std::string net = R"({"mac":"00:0C:41:12:34:01","signal":50})";
  // Puts a good header before the body and one closing brace after it. A body that closes the
  // message itself therefore leaves " trailing}" over, and one that omits the ']' has the parser
  // meet '}' inside the list.
  auto msg = [&](std::string body) { return R"({"tarnwick":1,"sensor":"s","time":1,)" + body + "}"; };
  const struct {
    // The reason is a part of the error text, searched for with find(), so the wording around it
    // may change but these words may not.
    std::string bytes, reason;
  } cases[] = {
      {"", "expected '{'"},
      {"[]", "expected '{'"},
      {R"({"sensor":"s","time":1,"networks":[]})", "not a message of ours"},
      {R"({"tarnwick":2,"sensor":"s","time":1,"networks":[]})", "not a message of ours"},
      {R"({"tarnwick":1,"time":1,"networks":[]})", "no \"sensor\""},
      {R"({"tarnwick":1,"sensor":"a/b","time":1,"networks":[]})", "not a sensor id"},
      {R"({"tarnwick":1,"sensor":"","time":1,"networks":[]})", "not a sensor id"},
      {R"({"tarnwick":1,"sensor":"s","time":-1,"networks":[]})", "no time"},
      {R"({"tarnwick":1,"sensor":"s","time":1})", "no \"networks\""},
      {msg(R"("networks":[{"signal":50}])"), "without a mac"},
      {msg(R"("networks":[{"mac":"00:0c:41:12:34:01"}])"), "hex pairs"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","signal":"50"}])"), "whole number"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","signal":99999}])"), "whole number"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","ssid":7}])"), "a string"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","date":"yesterday"}])"), "a date"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","mac":"00:0C:41:12:34:02"}])"), "twice"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","<script>":1}])"), "no name of ours"},
      {msg(R"("networks":[)" + net + "]} trailing"), "bytes after"},
      {msg(R"("networks":[)" + net), "expected"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","ssid":"a\u0000b"}])"), "NUL"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","ssid":"\ud800"}])"), "surrogate"},
      {msg("\"networks\":[{\"mac\":\"00:0C:41:12:34:01\",\"ssid\":\"\xC3\x28\"}]"), "not UTF-8"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","x":[[[[[[[[[[1]]]]]]]]]]}])"), "too deep"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","x":1e999}])"), "out of range"},
      {msg(R"("networks":[{"mac":"00:0C:41:12:34:01","x":01}])"), "leading zero"},
  };
  FleetKeyBudget budget;
  for (const auto& c : cases) {
    FleetParse p = parseFleetMessage(c.bytes, &budget);
    EXPECT_FALSE(p.message) << c.bytes;
    EXPECT_NE(p.error.find(c.reason), std::string::npos) << c.bytes << " -> " << p.error;
  }
}

// A network's values out of their range drop the whole message, naming the key.
TEST(FleetMessage, OnlyPlausibleValuesGetIn) {
  // One budget serves all the cases, so it must have room for every extra name they use; a name
  // past it would be left out and fail the get(k) check below.
  FleetKeyBudget budget;
  for (const test::PlausibleCase& c : test::plausibleCases()) {
    // Left open on purpose: the case's keys are appended after the mac and the brace is closed
    // after the loop. Key names are pasted in unescaped, so they have to be plain.
    std::string net = R"({"mac":"00:0C:41:12:34:01")";
    for (const auto& [k, v] : c.keys) {
      net += ",\"" + k + "\":";
      appendJson(net, v);
    }
    net += "}";
    FleetParse p = parseFleetMessage(R"({"tarnwick":1,"sensor":"s","time":1,"networks":[)" + net + "]}", &budget);
    EXPECT_EQ(p.message.has_value(), c.taken) << c.what << ": " << p.error;
    if (p.message) {
      // Taken means kept as well: a parser that silently dropped the odd key and accepted the rest
      // would fail here.
      for (const auto& [k, v] : c.keys) EXPECT_TRUE(p.message->networks.at(0).get(k)) << c.what << ": " << k;
    } else {
      // Networks are counted from 1 in the error. The key named is the case's first, so a refused
      // case needs at least one key and must list the offending one first.
      EXPECT_NE(p.error.find("network 1: " + c.keys.front().first + ": "), std::string::npos) << c.what << ": " << p.error;
    }
  }
}

TEST(FleetMessage, TheSensorsPositionMustBeOne) {
  // The limits themselves are taken, 9000 for latitude and 18000 for longitude, while 18100 is
  // past the end. Swapped fields fail too: each accepts only its own hemisphere letters.
  const struct {
    const char *lat, *lon;
    bool fix, taken;
  } cases[] = {
      {"N 4807.038000", "E 1131.000000", true, true},
      {"S 9000.000000", "W 18000.000000", true, true},
      {"N 99999.0<b>", "E 1131.000000", true, false},
      {"N 4807.038000", "E 18100.000000", true, false},
      {"E 1131.000000", "N 4807.038000", true, false},
      {"N 99999.0<b>", "x", false, true},  // without a fix the position is not read
  };
  for (const auto& c : cases) {
    std::string m = R"({"tarnwick":1,"sensor":"s","time":1,"fix":)" + std::string(c.fix ? "true" : "false") +
                    R"(,"latitude":")" + c.lat + R"(","longitude":")" + c.lon + R"(","networks":[]})";
    FleetParse p = parseFleetMessage(m, nullptr);
    EXPECT_EQ(p.message.has_value(), c.taken) << m << " -> " << p.error;
    if (!p.message) {
      EXPECT_NE(p.error.find("the sensor's position"), std::string::npos) << p.error;
    }
  }
}

TEST(FleetMessage, LimitsOfSizeAndCount) {
  const std::string net = R"({"mac":"00:0C:41:12:34:01"})";
  std::string many = R"({"tarnwick":1,"sensor":"s","time":1,"networks":[)";
  // The <= makes one network more than the limit. All have the same mac, so entries are counted,
  // not distinct networks.
  for (size_t i = 0; i <= kFleetMaxNetworks; ++i) many += (i ? "," : "") + net;
  many += "]}";
  // Were the text over the byte limit, it could be refused for its size and the count never
  // reached. At 28 bytes an entry, 10001 of them take about 280 KB.
  ASSERT_LE(many.size(), kFleetMaxBytes);
  FleetParse p = parseFleetMessage(many, nullptr);
  EXPECT_NE(p.error.find("more than 10000"), std::string::npos) << p.error;

  // The padding alone fills the byte limit, so the JSON around it tips the message over; the empty
  // list leaves nothing else to object to.
  std::string big = R"({"tarnwick":1,"sensor":"s","time":1,"pad":")" + std::string(kFleetMaxBytes, 'x') + R"(","networks":[]})";
  EXPECT_NE(parseFleetMessage(big, nullptr).error.find("larger than 1 MB"), std::string::npos);

  std::string keys = R"({"tarnwick":1,"sensor":"s","time":1,"networks":[{"mac":"00:0C:41:12:34:01")";
  // The mac is already there and counts too, so kFleetMaxKeys further keys make one too many.
  for (size_t i = 0; i < kFleetMaxKeys; ++i) keys += ",\"k" + std::to_string(i) + "\":1";
  keys += "}]}";
  EXPECT_NE(parseFleetMessage(keys, nullptr).error.find("more than 64 keys"), std::string::npos);
}

TEST(FleetMessage, ExtraKeysPastTheBudgetAreLeftOut) {
  // Room for two extra names, kept across messages: the budget belongs to the caller, not to one
  // parse.
  FleetKeyBudget budget(2);
  auto with = [](std::string k) {
    return R"({"tarnwick":1,"sensor":"s","time":1,"networks":[{"mac":"00:0C:41:12:34:01",")" + k + R"(":1}]})";
  };
  // The second fleet_a costs nothing, as its name already has a place; the mac takes none either,
  // or fleet_b would not fit.
  for (const char* k : {"fleet_a", "fleet_b", "fleet_a"}) {
    FleetParse p = parseFleetMessage(with(k), &budget);
    ASSERT_TRUE(p.message) << p.error;
    EXPECT_EQ(p.keysLeftOut, 0u) << k;
    EXPECT_TRUE(p.message->networks[0].get(k)) << k;
  }
  // A third new name finds the budget full. Unlike an implausible value, it doesn't cost the
  // message: the key is left out and counted, and only the mac remains.
  FleetParse p = parseFleetMessage(with("fleet_c"), &budget);
  ASSERT_TRUE(p.message) << p.error;
  EXPECT_EQ(p.keysLeftOut, 1u);
  EXPECT_EQ(p.message->networks[0].size(), 1u);
}

// Three sensors hear one network in turn: the entry names the strongest.
TEST(FleetMerge, TheStrongestHearerStays) {
  // At -60 c is weaker than b's -50, so b stays; a's -50 only equals it, and a tie keeps the
  // earlier hearer; c's -40 is stronger and takes over.
  const struct {
    const char* sensor;
    int dbm;
    const char* expectSensor;
  } steps[] = {{"a", -70, "a"}, {"b", -50, "b"}, {"c", -60, "b"}, {"a", -50, "b"}, {"c", -40, "c"}};
  NetworkLog log;
  double t = 1000;
  for (const auto& s : steps) {
    NetworkRecord r = scanned(9, s.dbm, "x");
    r.set("sensor", Value::string(s.sensor));
    r.set("sensortime", Value::date(t));
    r.set(key::date, Value::date(t + 0.5));  // the collector receive time
    // The position is made from the sensor's id, so an entry that took its sensor from one hearing
    // and its latitude from another would show.
    r.set("sensorlatitude", Value::string(std::string("N ") + s.sensor));
    mergeScanned(log, makeShared(std::move(r)), t + 0.5);
    ASSERT_EQ(log.size(), 1u);
    const NetworkRecord& e = *log.at(0);
    EXPECT_EQ(e.text(keyId("sensor")), s.expectSensor) << s.sensor << s.dbm;
    EXPECT_EQ(e.text(keyId("sensorlatitude")), std::string("N ") + s.expectSensor);
    // The date follows the latest hearing even when the sensor doesn't: in the third step c loses
    // to b, yet the entry moves on to 1008.5.
    EXPECT_DOUBLE_EQ(e.get(key::date)->asDate(), t + 0.5);
    t += 4;
  }
}

}  // namespace
}  // namespace tw
