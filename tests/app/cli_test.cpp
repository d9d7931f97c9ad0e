/*
 * Pins down what the command line accepts, word for word in its error messages, and the exact JSON
 * text a network record turns into. The option tests go through one small helper that turns a list
 * of strings into argc and argv, then compare either the filled options or the error text. The
 * JSON tests build records key by key and compare whole strings, so key order, escaping and date
 * form all count. No state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Cli.h"
#include "formats/JsonLines.h"

namespace tw {
namespace {

// The arguments come by value because argv needs writable char pointers, and these point into the
// strings, which live until parseArgs returns. No null pointer ends argv here, so the parser has
// to go by argc.
std::optional<Options> parse(std::vector<std::string> args, std::string* err = nullptr) {
  std::vector<char*> argv{const_cast<char*>("tarnwick")};
  for (auto& a : args) argv.push_back(a.data());
  return parseArgs(static_cast<int>(argv.size()), argv.data(), err);
}

TEST(Cli, Options) {
  // Both spellings of a value are mixed on purpose: "--cycles 20" as two arguments,
  // "--interval=0.2" as one.
  auto o = parse({"--source", "sim:7", "--headless", "--cycles", "20", "--interval=0.2", "--open", "a b.plist",
                  "--save", "s.plist", "--export", "e.txt"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->source, "sim:7");
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->cycles, 20);
  EXPECT_DOUBLE_EQ(o->interval, 0.2);
  EXPECT_TRUE(o->intervalGiven);
  EXPECT_EQ(o->open, "a b.plist");
  EXPECT_EQ(o->save, "s.plist");
  // An empty format stands for an export with no --format after it.
  EXPECT_EQ(o->exports, (std::vector<ExportRequest>{{"e.txt", ""}}));
  auto f = parse({"--publish", "mqtts://ann@b:8883/site", "--sensor", "lab-1", "--mqtt-ca", "ca.pem", "--mqtt-cert",
                  "c.pem", "--mqtt-key", "c.key", "--mqtt-credentials", "cred"});
  ASSERT_TRUE(f);
  EXPECT_EQ(std::vector<std::string>({f->publish, f->sensor, f->mqttCa, f->mqttCert, f->mqttKey, f->mqttCredentials}),
            std::vector<std::string>({"mqtts://ann@b:8883/site", "lab-1", "ca.pem", "c.pem", "c.key", "cred"}));
  auto d = parse({});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->source, "nl80211");
  // -1 can't be typed, since "--cycles -1" is refused, so it marks a run for which no count was
  // given.
  EXPECT_EQ(d->cycles, -1);
  EXPECT_DOUBLE_EQ(d->interval, 4.0);
  EXPECT_FALSE(d->intervalGiven) << "the preference decides";
}

TEST(Cli, EachExportTakesTheFormatAfterIt) {
  // --open takes the next argument whatever it is, here the first "--export", so "--export=b"
  // begins the second export. The kml that follows belongs to b, and a.csv keeps its empty format.
  auto o = parse({"--export", "a.csv", "--open", "--export", "--export=b", "--format", "kml", "--export", "c.gpx",
                  "--format=wiscan"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->open, "--export");
  EXPECT_EQ(o->exports, (std::vector<ExportRequest>{{"a.csv", ""}, {"b", "kml"}, {"c.gpx", "wiscan"}}));
}

// The first bad argument decides the message: "--cycles x --cycles 4" fails on x although a good
// value follows, and "foo --frob" names foo.
TEST(Cli, BadArgumentsSayWhy) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--cycles", "-1"}, "--cycles needs a whole number of 0 or more: -1"},
      {{"--cycles", "2.5"}, "--cycles needs a whole number of 0 or more: 2.5"},
      {{"--cycles", "x"}, "--cycles needs a whole number of 0 or more: x"},
      {{"--cycles", "x", "--cycles", "4"}, "--cycles needs a whole number of 0 or more: x"},
      {{"--interval", "0"}, "--interval needs a number of seconds above 0: 0"},
      {{"--interval", "nan"}, "--interval needs a number of seconds above 0: nan"},
      {{"--source"}, "--source needs a value"},
      {{"--headless", "--cycles"}, "--cycles needs a value"},
      {{"--frob"}, "unknown argument: --frob"},
      {{"--frob=3"}, "unknown argument: --frob"},
      {{"-x=1"}, "unknown argument: -x=1"},
      {{"foo", "--frob"}, "unknown argument: foo"},
      {{"--frob", "foo"}, "unknown argument: --frob"},
      {{"-"}, "unknown argument: -"},
      {{"--"}, "unknown argument: --"},
      {{"--", "foo"}, "unknown argument: --"},
      // Short options do not combine, and only -h is one.
      {{"-hh"}, "unknown argument: -hh"},
      {{"-help"}, "unknown argument: -help"},
      {{"--h"}, "unknown argument: --h"},
      {{"--format", "kml"}, "--format kml needs an --export before it"},
      {{"--export", "a", "--format", "shp"}, "--format needs one of wiscan, plist, wigle, kml, gpx: shp"},
      {{"--export", "a", "--format", "kml", "--format=gpx"}, "--format given twice for a"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_FALSE(parse(c.args, &err)) << c.args[0];
    EXPECT_EQ(err, c.error) << c.args[0];
  }
}

TEST(Cli, FormsTheOptionsHaveAlwaysTaken) {
  for (const char* h : {"-h", "--help", "--help=1"}) {
    auto o = parse({h});
    ASSERT_TRUE(o) << h;
    EXPECT_TRUE(o->help) << h;
  }
  // A switch ignores a value attached to it. An option's value starts after the first equals sign,
  // so "--save=a=b" gives "a=b", and "--source=" gives an empty value where a bare "--source" at
  // the end is an error.
  auto o = parse({"--headless=yes", "--version=x", "--open", "--source", "--save=a=b", "--source="});
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->headless);
  EXPECT_TRUE(o->version);
  EXPECT_EQ(o->open, "--source");  // a value, whatever it looks like
  EXPECT_EQ(o->save, "a=b");
  EXPECT_EQ(o->source, "");
  // The last of a repeated option counts; a file name keeps its bytes.
  o = parse({"--cycles", "3", "--cycles", "4", "--export", "\xff\xfe.txt", "--source", "--"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->cycles, 4);
  EXPECT_EQ(o->exports, (std::vector<ExportRequest>{{"\xff\xfe.txt", ""}}));
  // As a value "--" is accepted, though standing alone it is an unknown argument.
  EXPECT_EQ(o->source, "--");
  o = parse({"--cycles", "+5", "--interval", "1e-1"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->cycles, 5);
  EXPECT_DOUBLE_EQ(o->interval, 0.1);
}

TEST(Cli, JsonKeepsEveryKeyAndStaysValid) {
  NetworkRecord r;
  r.set(key::signal, Value::integer(-5));
  r.set(key::ssid, Value::string(std::string("q\"b\\s\n\t\x1b\x7f<b>\xFF", 13)));
  // The .7 is cut off, not rounded up: the text ends in 14:05:00.
  r.set(key::date, Value::date(1055599500.7));
  r.set("ratio", Value::real(0.5));
  // JSON has no infinity, so the key stays and its value becomes null.
  r.set("weird", Value::real(1.0 / 0.0));
  EXPECT_EQ(toJson(r),
            "{\"signal\":-5,\"ssid\":\"q\\\"b\\\\s\\n\\t\\u001b\\u007f<b>\\ufffd\","
            "\"date\":\"2003-06-14T14:05:00Z\",\"ratio\":0.5,\"weird\":null}");
}

TEST(Cli, JsonOfScannedRecords) {
  // Records of texts, integers, booleans and dates take
  // a path of their own; a real among them sends the record the general way.
  // Both must give the same text, whatever byte sits where.
  struct Case {
    std::string ssid;
    // Seconds from 1970, negative before it. 1e300 is beyond any date that can be written and
    // comes out as 1970-01-01T00:00:00Z, the same as 0.
    double date;
    const char* want;  // the ssid and date as JSON, when checked by hand
  };
  std::vector<Case> cases = {
      {"plain", 1055599500.7, "\"plain\",\"date\":\"2003-06-14T14:05:00Z\""},
      {std::string("q\"b\\s\n\r\t\x1b\x7f\xC3\xA9\xFF", 13), 0,
       "\"q\\\"b\\\\s\\n\\r\\t\\u001b\\u007f\xC3\xA9\\ufffd\",\"date\":\"1970-01-01T00:00:00Z\""},
      {"", -1, "\"\",\"date\":\"1969-12-31T23:59:59Z\""},
      {"far", 1e300, "\"far\",\"date\":\"1970-01-01T00:00:00Z\""},
      {"last", 253402300799.0, "\"last\",\"date\":\"9999-12-31T23:59:59Z\""},
  };
  // Puts each odd byte or sequence at every offset from 0 to 17 among 17 plain letters, so an
  // escape missed at some position shows up. That makes 8 × 18 = 144 cases, dated from day 0 to
  // day 17; with no text worked out by hand, they rest on the comparison of the two paths.
  for (std::string odd : {"\"", "\\", "\x01", "\x1F", "\x7F", "\x80", "\xE2\x82\xAC", "\xFF"})
    for (size_t at = 0; at <= 17; ++at)
      cases.push_back({std::string(at, 'a') + odd + std::string(17 - at, 'b'), 86400.0 * static_cast<double>(at),
                       nullptr});
  for (const auto& c : cases) {
    NetworkRecord r;
    r.set(key::signal, Value::integer(-5));
    r.set(key::ssid, Value::string(c.ssid));
    r.set(key::date, Value::date(c.date));
    r.set(key::hidden, Value::boolean(true));
    r.set("firstseen", Value::integer(7));  // keys of any id, names escaped too
    r.set("a\"b", Value::boolean(false));
    const std::string fast = toJson(r);
    if (c.want) {
      EXPECT_EQ(fast, std::string("{\"signal\":-5,\"ssid\":") + c.want +
                          ",\"hidden\":true,\"firstseen\":7,\"a\\\"b\":false}");
    }
    NetworkRecord general = r;
    general.set("ratio", Value::real(0.5));
    // The real goes in last, so the general text must be the fast one with its closing brace
    // replaced by the ratio and a new brace.
    EXPECT_EQ(fast.substr(0, fast.size() - 1) + ",\"ratio\":0.5}", toJson(general)) << c.ssid;
    // appendJson must add to the string and keep what it already holds, here the "x".
    std::string appended = "x";
    appendJson(appended, r);
    EXPECT_EQ(appended, "x" + fast);
  }
  NetworkRecord empty;
  EXPECT_EQ(toJson(empty), "{}");
}

}  // namespace
}  // namespace tw
