// The publisher's spool: bounded, oldest out first, and what it holds
// survives the program (and a crash) in its files, in order; what is not a
// file of ours in its place is refused, never waited on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/mqtt/MqttLink.h"
#include "platform/mqtt/MqttPublisher.h"
#include "platform/mqtt/Spool.h"
#include "support/TempDir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> contents(const Spool& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) out.push_back(s.at(i));
  return out;
}

std::vector<std::string> segments(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

void writeBytes(const std::string& path, const std::string& bytes, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream(path, std::ios::binary | mode) << bytes;
}

std::string oldRecord(const std::string& m) {
  std::string r;
  for (int i = 0; i < 4; ++i) r += static_cast<char>((m.size() >> (8 * i)) & 0xFF);
  return r + m;
}

// Makes something on a thread of its own, so that one blocked on a FIFO
// fails the test instead of hanging it: past the deadline the FIFO gets a
// writer, which lets the open go on.
template <class Make>
auto madeWithin(const std::string& fifo, Make make) {
  auto done = std::async(std::launch::async, make);
  if (done.wait_for(30s) == std::future_status::timeout) {
    ADD_FAILURE() << "blocked on " << fifo;
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return done.get();
}

std::unique_ptr<Spool> openWithin(const std::string& folder, Spool::Options o, const std::string& fifo) {
  return madeWithin(fifo, [&] { return std::make_unique<Spool>(folder, 1000, o); });
}

TEST(Spool, BoundedOldestFirstAcrossSegmentsAndKeptInOrder) {
  const struct {
    size_t limit, segment;
    std::vector<std::string> pushed;
    size_t pops;
    size_t dropped;
    std::vector<std::string> left;
  } cases[] = {
      {100, 1000, {"a", "bb", "ccc"}, 0, 0, {"a", "bb", "ccc"}},
      {100, 1000, {"a", "bb", "ccc"}, 1, 0, {"bb", "ccc"}},
      {100, 1000, {"a", "bb"}, 2, 0, {}},
      {5, 1000, {"aa", "bb", "cc"}, 0, 1, {"bb", "cc"}},
      {5, 1000, {"aa", "bb", "cc", "dddd"}, 0, 3, {"dddd"}},
      {3, 1000, {"toolong"}, 0, 0, {"toolong"}},  // the newest always stays
      {6, 1000, {"aa", "bb", "cc", "dd"}, 1, 1, {"cc", "dd"}},
      // A segment per message, and one that fills exactly at its size (8 of
      // framing + 2): drops and pops delete whole segments and cut into one.
      {100, 1, {"aa", "bb", "cc", "dd"}, 1, 0, {"bb", "cc", "dd"}},
      {6, 1, {"aa", "bb", "cc", "dd", "ee"}, 0, 2, {"cc", "dd", "ee"}},
      {6, 10, {"aa", "bb", "cc", "dd", "ee"}, 1, 2, {"dd", "ee"}},
      {6, 20, {"aa", "bb", "cc", "dd", "ee"}, 0, 2, {"cc", "dd", "ee"}},
      {6, 20, {"aa", "bb", "cc", "dd", "ee"}, 3, 2, {}},
      {4, 25, {"a", "b", "c", "d", "e", "f", "g"}, 2, 3, {"f", "g"}},
      {1000, 25, {"a", "b", "c", "d", "e", "f", "g"}, 0, 0, {"a", "b", "c", "d", "e", "f", "g"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", segment " + std::to_string(c.segment) + ", " +
                 std::to_string(c.pushed.size()) + " pushed, " + std::to_string(c.pops) + " sent");
    test::TempDir dir;
    const std::string folder = dir / "spool", crashed = dir / "crashed";
    size_t dropped = 0;
    {
      Spool s(folder, c.limit, {c.segment, ""});
      for (const std::string& m : c.pushed) dropped += s.push(m), s.commit();
      for (size_t i = 0; i < c.pops; ++i) s.popFront();
      s.commit();
      EXPECT_EQ(contents(s), c.left);
      // What a crash now leaves: everything still unsent, maybe some sent
      // just before, all in the order pushed.
      fs::copy(folder, crashed);
    }
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(contents(Spool(folder, c.limit, {c.segment, ""})), c.left) << "read back";
    if (c.left.empty()) {
      EXPECT_EQ(segments(folder), std::vector<std::string>{}) << "nothing left on disk";
    }
    const std::vector<std::string> after = contents(Spool(crashed, c.limit, {c.segment, ""}));
    ASSERT_GE(after.size(), c.left.size()) << "after a crash";
    EXPECT_TRUE(std::equal(c.left.begin(), c.left.end(), after.end() - static_cast<long>(c.left.size())))
        << "after a crash the unsent come last";
    auto from = std::find(c.pushed.begin(), c.pushed.end(), after.empty() ? "" : after.front());
    if (!after.empty()) {
      ASSERT_NE(from, c.pushed.end());
      EXPECT_TRUE(std::equal(after.begin(), after.end(), from)) << "after a crash in the order pushed";
    }
  }
}

TEST(Spool, ATornOrDamagedLastRecordIsDroppedNeverMisread) {
  const struct {
    std::string what;
    std::function<void(const std::string&)> damage;
  } cases[] = {
      {"cut short", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 2); }},
      {"its head only", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 5 - 4); }},
      {"zeros after it", [](const std::string& p) { writeBytes(p, std::string(24, '\0'), std::ios::app); }},
      {"a length past the end", [](const std::string& p) { writeBytes(p, std::string("\xff\xff\x00\x00zz", 6), std::ios::app); }},
      {"a byte changed", [](const std::string& p) {
         std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
         f.seekp(-1, std::ios::end);
         f.put('X');
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string folder = dir / "spool";
    {
      Spool s(folder, 1000);
      s.push("first");
      s.push("second");
      s.push("third");
      s.commit();
    }
    ASSERT_EQ(segments(folder).size(), 1u);
    c.damage(segments(folder)[0]);
    std::vector<std::string> want = {"first", "second"};
    if (c.what == "zeros after it" || c.what == "a length past the end") want.push_back("third");
    {
      Spool s(folder, 1000);
      EXPECT_EQ(contents(s), want);
      s.push("fourth");
      s.commit();
    }
    want.push_back("fourth");
    EXPECT_EQ(contents(Spool(folder, 1000)), want) << "what follows the damage is read too";
  }
}

TEST(Spool, AnEarlierVersionsFileIsMovedInFirst) {
  test::TempDir dir;
  const std::string folder = dir / "spool-s1", old = dir / "spool-s1.bin";
  // The earlier format: length and bytes; a crash cut the last one.
  writeBytes(old, oldRecord("one") + oldRecord("two") + oldRecord("three").substr(0, 6));
  {
    Spool s(folder, 1000, {0, old});
    EXPECT_EQ(s.refused(), "");
    EXPECT_EQ(contents(s), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(fs::exists(old));
    s.push("four");
    s.commit();
  }
  EXPECT_EQ(contents(Spool(folder, 1000, {0, old})), (std::vector<std::string>{"one", "two", "four"}));

  // A move cut short after its segment was written: not taken twice.
  fs::copy_file(segments(folder)[0], dir / "seg0");
  writeBytes(old, oldRecord("one") + oldRecord("two"));
  EXPECT_EQ(contents(Spool(folder, 1000, {0, old})), (std::vector<std::string>{"one", "two", "four"}));
  EXPECT_FALSE(fs::exists(old));

  // Something else where it would go: refused, and the old file kept.
  writeBytes(old, oldRecord("one"));
  fs::remove(segments(folder)[0]);
  fs::create_directory(folder + "/0000000000000000.seg");
  EXPECT_NE(Spool(folder, 1000, {0, old}).refused().find("0000000000000000.seg is a folder"), std::string::npos);
  EXPECT_TRUE(fs::exists(old));

  // Over a smaller limit the oldest of it go.
  test::TempDir dir2;
  writeBytes(dir2 / "old.bin", oldRecord("aaaa") + oldRecord("bbbb") + oldRecord("cccc"));
  EXPECT_EQ(contents(Spool(dir2 / "spool", 8, {0, dir2 / "old.bin"})), (std::vector<std::string>{"bbbb", "cccc"}));
}

TEST(Spool, WhatIsNotAFileOrFolderInItsPlaceIsRefusedWithoutWaiting) {
  enum Where { kOldFile, kFolder, kSegment };
  const struct {
    std::string what;
    Where where;
    std::string kind;
  } cases[] = {
      {"fifo", kOldFile, "a FIFO"},       {"fifo", kFolder, "a FIFO"},
      {"fifo", kSegment, "a FIFO"},       {"dir", kOldFile, "a folder"},
      {"dir", kSegment, "a folder"},      {"file", kFolder, "a regular file, not a folder"},
      {"link-to-fifo", kOldFile, "symbolic link"}, {"link-to-fifo", kFolder, "symbolic link"},
      {"link-to-fifo", kSegment, "symbolic link"}, {"link-to-dir", kFolder, "symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + " as " + std::to_string(c.where));
    test::TempDir dir;
    const std::string folder = dir / "spool", old = dir / "spool.bin", fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(dir / "elsewhere");
    std::string place = c.where == kOldFile ? old : c.where == kFolder ? folder : folder + "/0000000000000009.seg";
    if (c.where == kSegment) {
      Spool(folder, 1000).push("before");
      writeBytes(folder + "/0000000000000008.seg", "");  // empty: removed when taken, kept when refused
    }
    if (c.what == "fifo") {
      ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0);
    }
    if (c.what == "dir") fs::create_directory(place);
    if (c.what == "file") writeBytes(place, "x");
    if (c.what == "link-to-fifo") fs::create_symlink(fifo, place);
    if (c.what == "link-to-dir") fs::create_symlink(dir / "elsewhere", place);
    const std::string blocking = c.what == "fifo" ? place : fifo;

    std::unique_ptr<Spool> s = openWithin(folder, {0, old}, blocking);
    EXPECT_NE(s->refused().find(place), std::string::npos) << s->refused();
    EXPECT_NE(s->refused().find(c.kind), std::string::npos) << s->refused();
    s->push("kept in memory");
    s->commit();
    EXPECT_EQ(s->size(), 1u);
    s.reset();
    EXPECT_EQ(fs::symlink_status(place).type(), c.what == "fifo"           ? fs::file_type::fifo
                                                : c.what == "dir"          ? fs::file_type::directory
                                                : c.what == "file"         ? fs::file_type::regular
                                                                           : fs::file_type::symlink)
        << "left as it was";
    if (c.where == kSegment) {
      EXPECT_EQ(segments(folder).size(), 3u) << "nothing changed in a refused folder";
    }
  }

  // The publisher then does nothing, and says why before starting.
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "spool.bin").c_str(), 0600), 0);
  MqttPublisher::Config c;
  c.link.host = "127.0.0.1", c.link.port = 1, c.link.topic = "t/s";
  c.spoolPath = dir / "spool", c.spoolOldFile = dir / "spool.bin";
  auto pub = madeWithin(c.spoolOldFile, [&] { return std::make_unique<MqttPublisher>(c, nullptr); });
  EXPECT_NE(pub->spoolRefused().find(dir / "spool.bin"), std::string::npos) << pub->spoolRefused();
  pub->publish("x");
  EXPECT_EQ(pub->unsent(), 1u);
}

TEST(Spool, FolderAndFilesArePrivateWhateverTheUmask) {
  const mode_t was = ::umask(022);
  for (bool loose : {false, true}) {
    SCOPED_TRACE(loose ? "made loose before" : "made by the spool");
    test::TempDir dir;
    const std::string folder = dir / "spool", old = dir / "spool.bin";
    writeBytes(old, oldRecord("old"));
    if (loose) {
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms(0755));
      writeBytes(folder + "/0000000000000005.seg", "");
      fs::permissions(folder + "/0000000000000005.seg", fs::perms(0644));
    }
    {
      Spool s(folder, 1000, {1, old});  // a segment per message
      s.push("a");
      s.push("b");
      s.commit();
      s.popFront();
      s.sync();  // the head written again
    }
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(0700));
    const auto files = segments(folder);
    EXPECT_FALSE(files.empty());
    for (const std::string& f : files) EXPECT_EQ(fs::status(f).permissions(), fs::perms(0600)) << f;
  }
  ::umask(was);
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
