#include <gtest/gtest.h>

#include "app/Cli.h"
#include "formats/JsonLines.h"

namespace tw {
namespace {

std::optional<Options> parse(std::vector<std::string> args, std::string* err = nullptr) {
  std::vector<char*> argv{const_cast<char*>("tarnwick")};
  for (auto& a : args) argv.push_back(a.data());
  return parseArgs(static_cast<int>(argv.size()), argv.data(), err);
}

TEST(Cli, Options) {
  auto o = parse({"--source", "sim:7", "--headless", "--cycles", "20", "--interval=0.2", "--open", "a b.plist",
                  "--save", "s.plist", "--export", "e.txt"});
  ASSERT_TRUE(o);
  EXPECT_EQ(o->source, "sim:7");
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->cycles, 20);
  EXPECT_DOUBLE_EQ(o->interval, 0.2);
  EXPECT_EQ(o->open, "a b.plist");
  EXPECT_EQ(o->save, "s.plist");
  EXPECT_EQ(o->exportPath, "e.txt");
  auto d = parse({});
  ASSERT_TRUE(d);
  EXPECT_EQ(d->source, "nl80211");
  EXPECT_EQ(d->cycles, -1);
  EXPECT_DOUBLE_EQ(d->interval, 4.0);
}

TEST(Cli, BadArgumentsSayWhy) {
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--cycles", "-1"}, {"--cycles", "2.5"}, {"--interval", "0"}, {"--interval", "nan"},
           {"--source"}, {"--frob"}, {"--cycles", "x"}}) {
    std::string err;
    EXPECT_FALSE(parse(bad, &err)) << bad[0];
    EXPECT_FALSE(err.empty());
  }
}

TEST(Cli, JsonKeepsEveryKeyAndStaysValid) {
  NetworkRecord r;
  r.set(key::signal, Value::integer(-5));
  r.set(key::ssid, Value::string(std::string("q\"b\\s\n\t\x1b\x7f<b>\xFF", 13)));
  r.set(key::date, Value::date(1055599500.7));
  r.set("ratio", Value::real(0.5));
  r.set("weird", Value::real(1.0 / 0.0));
  EXPECT_EQ(toJson(r),
            "{\"signal\":-5,\"ssid\":\"q\\\"b\\\\s\\n\\t\\u001b\\u007f<b>\\ufffd\","
            "\"date\":\"2003-06-14T14:05:00Z\",\"ratio\":0.5,\"weird\":null}");
}

}  // namespace
}  // namespace tw
