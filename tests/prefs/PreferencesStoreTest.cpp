/*
 * Checks how the preferences store keeps its values on disk, mostly by writing through one store
 * and then reading the same path with a second store or as a raw plist. The tests that touch the
 * disk each work in a temporary folder of their own, so they share no files. The log sink and the
 * environment belong to the whole process, so small scope guards change them and undo the change
 * when the scope ends. The write-count tests attach their counter only after the starting values
 * are stored, so it sees just the later writes. The last two tests check paths alone and write no
 * preferences.
 */
#include "platform/prefstore/PreferencesStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileWrites.h"
#include "core/Log.h"
#include "platform/UserFolders.h"
#include "platform/files/PlistFile.h"
#include "support/TempDir.h"

using tw::PreferencesStore;
using tw::Value;

namespace {

// Binary mode keeps the bytes as they are, so a moved file can be compared exactly. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces what the file held. The stream closes on return, so a store opened next sees the full
// text. The folder must already exist.
void spit(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The sink holds a pointer to this object, so it must stay where it was built. The destructor
// installs an empty sink, not the earlier one, so captures do not nest. Declare it before the
// store: the store reads its file while being constructed and may log then.
struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    tw::setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { tw::setLogSink({}); }
};

// Sets a variable for one scope, or unsets it when the value is null. An unset variable and an
// empty one are told apart, both when setting and when restoring. Only the name's pointer is kept,
// so pass a literal.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied, because the text getenv points to may change once setenv or unsetenv runs.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

TEST(PreferencesStore, EveryTypeSurvivesAFreshStoreWithoutFlush) {
  tw::test::TempDir dir;
  const std::string path = dir.file("sub/preferences.plist");  // folder made on first write
  {
    PreferencesStore s(path);
    s.setObject("s", Value::string("Ping <&> \"x\""));
    // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit an int
    // before the minus applies.
    s.setObject("i", Value::integer(-2147483647 - 1));
    s.setObject("f", Value::real(static_cast<float>(0.3f)));
    s.setObject("a", Value::array({Value::string("x"), Value::integer(2)}));
    s.setObject("d", Value::dict({{"red", Value::real(1.0f)}, {"alpha", Value::real(0.5f)}}));
    // The explicit length keeps the leading zero byte, which would otherwise end the string at
    // once.
    s.setObject("b", Value::data(std::string("\0\x01\xff", 3)));
  }
  PreferencesStore r(path);
  EXPECT_EQ(r.stringForKey("s"), "Ping <&> \"x\"");
  EXPECT_EQ(r.integerForKey("i"), -2147483647 - 1);
  ASSERT_TRUE(r.objectForKey("f"));
  // Narrowed back to float before comparing: 0.3f widened to double is not the double 0.3.
  EXPECT_EQ(static_cast<float>(r.objectForKey("f")->asReal()), 0.3f);
  EXPECT_EQ(*r.objectForKey("a"), Value::array({Value::string("x"), Value::integer(2)}));
  ASSERT_TRUE(r.objectForKey("d") && r.objectForKey("d")->isDict());
  EXPECT_EQ(r.objectForKey("d")->find("alpha")->asReal(), 0.5);
  EXPECT_EQ(r.objectForKey("b")->asData(), std::string("\0\x01\xff", 3));
}

TEST(PreferencesStore, ReplacingKeepsOneEntryPerKey) {
  tw::test::TempDir dir;
  const std::string path = dir.file("p.plist");
  PreferencesStore s(path);
  s.setObject("k", Value::string("one"));
  s.setObject("k", Value::integer(2));
  PreferencesStore r(path);
  // Read as a plist, since a lookup by key could not show a second entry for the same key.
  auto root = tw::plist::readFile(path);
  ASSERT_TRUE(root && root->isDict());
  EXPECT_EQ(root->asDict().size(), 1u);
  EXPECT_EQ(r.integerForKey("k"), 2);
  r.removeObjectForKey("k");
  EXPECT_FALSE(PreferencesStore(path).objectForKey("k"));
}

TEST(PreferencesStore, ABatchIsOneWriteOfTheFile) {
  tw::test::TempDir dir;
  const std::string path = dir.file("p.plist");
  PreferencesStore s(path);
  s.setObject("kept", Value::string("x"));
  s.setObject("b", Value::integer(1));
  tw::test::FileWrites writes(path);
  ASSERT_TRUE(writes.ok());
  s.setObject("a", Value::integer(0));
  EXPECT_EQ(writes.take(), 1) << "a single value is written at once";
  // The file holds kept, b, a at this point. b and a change in place, c is appended, and its
  // second value replaces the first, which gives kept, b, a, c.
  s.setObjects({{"b", Value::integer(2)}, {"c", Value::string("three")}, {"a", Value::integer(4)},
                {"c", Value::string("last")}});
  EXPECT_EQ(writes.take(), 1);
  // Replaced keys keep their place, new ones follow in the batch's order, the last value wins.
  auto root = tw::plist::readFile(path);
  ASSERT_TRUE(root && root->isDict());
  std::vector<std::string> keys;
  for (const auto& [k, v] : root->asDict()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"kept", "b", "a", "c"}));
  PreferencesStore r(path);
  EXPECT_EQ(r.integerForKey("b"), 2);
  EXPECT_EQ(r.integerForKey("a"), 4);
  EXPECT_EQ(r.stringForKey("c"), "last");
  EXPECT_EQ(r.stringForKey("kept"), "x");
}

TEST(PreferencesStore, OnlyAChangeIsWrittenAndABatchWritesAtItsEnd) {
  tw::test::TempDir dir;
  const std::string path = dir.file("p.plist");
  PreferencesStore s(path);
  s.setObject("a", Value::integer(1));
  s.setObject("d", Value::dict({{"red", Value::real(0.5)}}));
  tw::test::FileWrites writes(path);
  ASSERT_TRUE(writes.ok());
  s.setObject("a", Value::integer(1));
  s.setObject("d", Value::dict({{"red", Value::real(0.5)}}));
  s.setObjects({{"a", Value::integer(1)}});
  s.removeObjectForKey("absent");
  EXPECT_EQ(writes.take(), 0) << "equal values write nothing";
  s.setObject("a", Value::string("1"));  // another type is a change
  EXPECT_EQ(writes.take(), 1);
  {
    // Batches nest: the end of the inner one writes nothing while the outer is open. The two sets
    // and the removal then reach the file as one write.
    PreferencesStore::Batch outer(s);
    s.setObject("b", Value::integer(2));
    {
      PreferencesStore::Batch inner(s);
      s.setObject("c", Value::integer(3));
    }
    s.removeObjectForKey("d");
    EXPECT_EQ(writes.take(), 0) << "nothing before the last batch ends";
  }
  EXPECT_EQ(writes.take(), 1);
  {
    // A batch whose values all equal the stored ones ends without a write.
    PreferencesStore::Batch unchanged(s);
    s.setObject("b", Value::integer(2));
  }
  EXPECT_EQ(writes.take(), 0);
  PreferencesStore r(path);
  EXPECT_EQ(r.stringForKey("a"), "1");
  EXPECT_EQ(r.integerForKey("b"), 2);
  EXPECT_EQ(r.integerForKey("c"), 3);
  EXPECT_FALSE(r.objectForKey("d"));
}

TEST(PreferencesStore, TypeRulesOfTheReads) {
  tw::test::TempDir dir;
  PreferencesStore s(dir.file("p.plist"));
  s.setObject("int", Value::integer(55));
  s.setObject("str", Value::string("NO"));
  s.setObject("numtext", Value::string("  -12abc"));
  s.setObject("real", Value::real(-7.9));
  s.setObject("big", Value::integer(int64_t{1} << 40));
  s.setObject("dict", Value::dict({}));
  s.setObject("yes", Value::boolean(true));

  // A non-string under a string key reads as missing; objectForKey sees any type.
  EXPECT_FALSE(s.stringForKey("int"));
  EXPECT_FALSE(s.stringForKey("dict"));
  EXPECT_FALSE(s.stringForKey("absent"));
  EXPECT_EQ(s.stringForKey("str"), "NO");
  EXPECT_TRUE(s.objectForKey("int") && s.objectForKey("int")->isInteger());
  EXPECT_FALSE(s.objectForKey("absent"));

  // Text gives its leading number after any spaces, so "  -12abc" reads as -12 and "NO" as 0.
  // Reals are cut toward zero, -7.9 to -7, and 2^40 is clamped to the largest int32_t. True is 1;
  // a dict or an absent key is 0.
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {{"int", 55},       {"numtext", -12}, {"real", -7}, {"big", 2147483647},
               {"dict", 0},       {"str", 0},       {"yes", 1},   {"absent", 0}};
  for (const auto& c : cases) EXPECT_EQ(s.integerForKey(c.key), c.expected) << c.key;
}

TEST(PreferencesStore, UnreadableFileIsMovedAsideNeverOverwritten) {
  // Three ways to be unusable: not XML, a well-formed plist whose root is an array instead of a
  // dict, and an empty file.
  const char* bad[] = {"this is not xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
                       ""};
  for (const char* content : bad) {
    tw::test::TempDir dir;
    const std::string path = dir.file("preferences.plist");
    spit(path, content);
    LogCapture log;
    PreferencesStore s(path);
    EXPECT_FALSE(s.objectForKey("anything"));
    EXPECT_EQ(slurp(path + ".bad"), content);
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines[0].find(".bad"), std::string::npos) << log.lines[0];

    // With the bad file out of the way the store writes to the original path again, and the copy
    // set aside must not change.
    s.setObject("WEPSound", Value::string("Ping"));
    EXPECT_EQ(PreferencesStore(path).stringForKey("WEPSound"), "Ping");
    EXPECT_EQ(slurp(path + ".bad"), content);
  }
}

TEST(PreferencesStore, EarlierBadFileIsKept) {
  tw::test::TempDir dir;
  const std::string path = dir.file("preferences.plist");
  spit(path + ".bad", "first");
  spit(path, "second");
  LogCapture log;
  // Since .bad is taken, the file moves to the next name, .bad.1, and neither old content is lost.
  PreferencesStore s(path);
  EXPECT_EQ(slurp(path + ".bad"), "first");
  EXPECT_EQ(slurp(path + ".bad.1"), "second");
}

TEST(PreferencesStore, FileThatCannotBeMovedAsideIsLeftAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
  tw::test::TempDir dir;
  const std::string sub = dir.file("ro");
  std::filesystem::create_directory(sub);
  const std::string path = sub + "/preferences.plist";
  spit(path, "garbage");
  // Renaming needs write permission on the folder, so the move fails although the file itself
  // stays writable. The store must then not write over it either.
  chmod(sub.c_str(), 0555);
  {
    LogCapture log;
    PreferencesStore s(path);
    s.setObject("k", Value::string("v"));
    EXPECT_EQ(s.stringForKey("k"), "v");  // kept for this run
    EXPECT_FALSE(log.lines.empty());
  }
  // Write permission has to come back before the temporary folder can be emptied.
  chmod(sub.c_str(), 0755);
  EXPECT_EQ(slurp(path), "garbage");
}

TEST(PreferencesStore, FailedWriteIsLoggedAndValueKept) {
  tw::test::TempDir dir;
  const std::string blocker = dir.file("file");
  spit(blocker, "x");
  LogCapture log;
  // No folder can be made beneath a plain file, so the write fails for root too and no skip is
  // needed here.
  PreferencesStore s(blocker + "/preferences.plist");  // parent is a plain file
  s.setObject("k", Value::integer(3));
  EXPECT_EQ(s.integerForKey("k"), 3);
  EXPECT_FALSE(log.lines.empty());
}

TEST(PreferencesStore, DefaultPathFollowsXdgConfigHome) {
  {
    EnvVar xdg("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(PreferencesStore::defaultPath(), "/tmp/cfg/tarnwick/preferences.plist");
  }
  EnvVar home("HOME", "/home/someone");
  // Unset, empty and relative values all fall back to .config under HOME. The cast gives the list
  // one element type, as a bare nullptr would not match the literals.
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
    EnvVar xdg("XDG_CONFIG_HOME", unusable);
    EXPECT_EQ(PreferencesStore::defaultPath(), "/home/someone/.config/tarnwick/preferences.plist");
  }
}

TEST(UserFolders, XdgHomesWithOurFolderInside) {
  EnvVar home("HOME", "/home/someone");
  struct Case {
    const char* xdg;  // the value of both XDG_CONFIG_HOME and XDG_DATA_HOME
    const char* config;
    const char* data;
  } cases[] = {
      {"/srv/x", "/srv/x/tarnwick", "/srv/x/tarnwick"},
      {"/srv/x/", "/srv/x/tarnwick", "/srv/x/tarnwick"},
      {nullptr, "/home/someone/.config/tarnwick", "/home/someone/.local/share/tarnwick"},
      {"", "/home/someone/.config/tarnwick", "/home/someone/.local/share/tarnwick"},
      {"relative", "/home/someone/.config/tarnwick", "/home/someone/.local/share/tarnwick"},
  };
  // Both variables get the same value, so a mix-up shows only in the fallback rows, where the
  // config and data folders differ. The "/srv/x/" row checks that a trailing slash is not doubled.
  for (const Case& c : cases) {
    EnvVar config("XDG_CONFIG_HOME", c.xdg), data("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(tw::userConfigFolder(), c.config) << (c.xdg ? c.xdg : "unset");
    EXPECT_EQ(tw::userDataFolder(), c.data) << (c.xdg ? c.xdg : "unset");
  }
}
