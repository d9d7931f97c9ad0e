// The publisher's spool: bounded, oldest out first, and what it holds
// survives the program in its file, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/mqtt/MqttLink.h"
#include "platform/mqtt/Spool.h"
#include "support/TempDir.h"

namespace tw {
namespace {

std::vector<std::string> contents(const Spool& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(s.at(i));
  return out;
}

TEST(Spool, BoundedOldestFirstAndKeptInItsFile) {
  const struct {
    size_t limit;
    std::vector<std::string> pushed;
    size_t pops;
    size_t dropped;
    std::vector<std::string> left;
  } cases[] = {
      {100, {"a", "bb", "ccc"}, 0, 0, {"a", "bb", "ccc"}},
      {100, {"a", "bb", "ccc"}, 1, 0, {"bb", "ccc"}},
      {100, {"a", "bb"}, 2, 0, {}},
      {5, {"aa", "bb", "cc"}, 0, 1, {"bb", "cc"}},
      {5, {"aa", "bb", "cc", "dddd"}, 0, 3, {"dddd"}},
      {3, {"toolong"}, 0, 0, {"toolong"}},  // the newest always stays
      {6, {"aa", "bb", "cc", "dd"}, 1, 1, {"cc", "dd"}},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const std::string path = dir.path() + "/spool.bin";
    size_t dropped = 0;
    {
      Spool s(path, c.limit);
      for (const std::string& m : c.pushed) dropped += s.push(m);
      for (size_t i = 0; i < c.pops; ++i) s.popFront();
      s.sync();
      EXPECT_EQ(contents(s), c.left);
    }
    EXPECT_EQ(dropped, c.dropped);
    Spool again(path, c.limit);
    EXPECT_EQ(contents(again), c.left) << "read back";
    if (c.left.empty()) {
      EXPECT_EQ(std::filesystem::file_size(path), 0u);
    }
  }
}

TEST(Spool, ACutRecordEndsWhatIsRead) {
  test::TempDir dir;
  const std::string path = dir.path() + "/spool.bin";
  {
    Spool s(path, 1000);
    s.push("first");
    s.push("second");
  }
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 2);  // a crash mid-write
  Spool s(path, 1000);
  EXPECT_EQ(contents(s), std::vector<std::string>{"first"});
  s.push("third");
  EXPECT_EQ(contents(Spool(path, 1000)), (std::vector<std::string>{"first", "third"}));
}

TEST(MqttUrl, AddressesAndWhatIsRefused) {
  const struct {
    std::string url;
    bool ok;
    std::string host, topic, user;
    int port;
    bool tls;
  } cases[] = {
      {"mqtt://broker/site", true, "broker", "site", "", 1883, false},
      {"mqtts://broker/site/#", true, "broker", "site/#", "", 8883, true},
      {"mqtts://ann@10.0.0.2:9000/a/b", true, "10.0.0.2", "a/b", "ann", 9000, true},
      {"mqtt://ann:secret@broker/site", false, "", "", "", 0, false},
      {"mqtt://broker", false, "", "", "", 0, false},
      {"mqtt://broker/", false, "", "", "", 0, false},
      {"mqtt://broker:1/x", true, "broker", "x", "", 1, false},  // the ends of the port range
      {"mqtts://broker:65535/x", true, "broker", "x", "", 65535, true},
      {"mqtt://broker:0/x", false, "", "", "", 0, false},
      {"mqtt://broker:65536/x", false, "", "", "", 0, false},
      {"mqtt://broker:70000/x", false, "", "", "", 0, false},
      {"mqtt://broker:/x", false, "", "", "", 0, false},
      {"mqtt://:1883/x", false, "", "", "", 0, false},
      {"http://broker/x", false, "", "", "", 0, false},
  };
  for (const auto& c : cases) {
    MqttLink l;
    std::string why;
    ASSERT_EQ(parseMqttUrl(c.url, &l, &why), c.ok) << c.url << ": " << why;
    if (!c.ok) {
      EXPECT_FALSE(why.empty()) << c.url;
      continue;
    }
    EXPECT_EQ(l.host, c.host);
    EXPECT_EQ(l.topic, c.topic);
    EXPECT_EQ(l.username, c.user);
    EXPECT_EQ(l.port, c.port);
    EXPECT_EQ(l.tls, c.tls);
  }
}

}  // namespace
}  // namespace tw
