// The one writer every save goes through, and the clean-up of what killed saves leave.
#include "core/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "support/TempDir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(AtomicFile, FailedSaveKeepsTheEarlierFileAndLeavesNoTemporary) {
  test::TempDir dir;
  const std::string target = dir / "x.plist";
  ASSERT_TRUE(writeFileAtomic(target, "old"));
  std::string why;
  EXPECT_FALSE(writeFileAtomic(dir / "missing/x.plist", "new", &why));
  EXPECT_EQ(why, std::strerror(ENOENT));
  {
    AtomicFile abandoned(target);
    ASSERT_TRUE(abandoned.open());
    ASSERT_TRUE(abandoned.write("half"));
  }  // never committed
  EXPECT_EQ(slurp(target), "old");
  ASSERT_TRUE(writeFileAtomic(target, "new"));
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"x.plist"});
}

TEST(AtomicFile, TemporaryIsHiddenAndMarkedBesideTheTarget) {
  test::TempDir dir;
  AtomicFile f(dir / "lastlog.plist");
  ASSERT_TRUE(f.open());
  auto during = names(dir.path());
  ASSERT_EQ(during.size(), 1u);
  const std::string temp = *during.begin();
  const std::string prefix = std::string(".lastlog.plist") + kTemporaryMarker;
  EXPECT_EQ(temp.substr(0, prefix.size()), prefix);
  EXPECT_EQ(temp.size(), prefix.size() + 6) << temp;
  ASSERT_TRUE(f.write("<plist/>"));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"lastlog.plist"});
}

// Files of several MiB are synced as they grow, on a thread of their own:
// committed, they hold every byte in order; abandoned, the earlier file stays.
TEST(AtomicFile, LargeFilesWrittenInPiecesCommitWholeOrNotAtAll) {
  test::TempDir dir;
  const fs::path target = dir / "lastlog.plist";
  ASSERT_TRUE(writeFileAtomic(target, "old"));
  std::string text;
  for (size_t i = 0; text.size() < (9u << 20); ++i) text += std::to_string(i * 2654435761u) + (i % 7 ? "," : "\n");
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    {
      AtomicFile f(target);
      ASSERT_TRUE(f.open());
      for (size_t at = 0, piece = 1; at < text.size(); at += piece, piece = piece * 3 % 700001 + 1)
        ASSERT_TRUE(f.write(std::string_view(text).substr(at, piece)));
      if (commit) {
        ASSERT_TRUE(f.commit());
      }
    }
    const std::string got = slurp(target);
    EXPECT_TRUE(got == (commit ? text : "old")) << got.size() << " bytes";
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"lastlog.plist"});
  }
}

TEST(AtomicFile, RelativeTargetAndEarlierModeAreKept) {
  test::TempDir dir;
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  ASSERT_TRUE(writeFileAtomic("r.txt", "1"));
  ::chmod("r.txt", 0600);
  ASSERT_TRUE(writeFileAtomic("r.txt", "2"));
  struct stat st {};
  ASSERT_EQ(::stat("r.txt", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(slurp("r.txt"), "2");
  fs::current_path(before);
}

TEST(AtomicFile, StaleCleanupRemovesOnlyOurOldTemporaries) {
  test::TempDir dir;
  const fs::path d = dir.path();
  struct Case {
    const char* name;
    int ageMinutes;
    bool survives;
  } cases[] = {
      {"lastlog.plist", 600, true},
      {"lastlog.plist.backup", 600, true},      // the user's: six characters after the name
      {"preferences.plist.bad.10", 600, true},  // set aside by the preferences store
      {"preferences.plist.bad.42", 600, true},
      {"lastlog.plist.Ab3xYz", 600, true},      // not our marker
      {".lastlog.plist.tarnwick-tmp-abcdef", 0, true},   // a save under way
      {".lastlog.plist.tarnwick-tmp-ghijkl", 59, true},
      {".lastlog.plist.tarnwick-tmp-Ab3xY9", 61, false},  // left by a killed save
      {".lastlog.plist.tarnwick-tmp-abcdefg", 600, true},
      {".lastlog.plist.tarnwick-tmp-abc.ef", 600, true},
      {".preferences.plist.tarnwick-tmp-Qw9rTy", 600, false},
      {".other.plist.tarnwick-tmp-abcdef", 600, true},
  };
  for (const Case& c : cases) {
    std::ofstream(d / c.name) << "x";
    fs::last_write_time(d / c.name, fs::file_time_type::clock::now() - std::chrono::minutes(c.ageMinutes));
  }
  // A folder with our name is never ours to remove.
  fs::create_directory(d / ".lastlog.plist.tarnwick-tmp-dir000");
  fs::last_write_time(d / ".lastlog.plist.tarnwick-tmp-dir000", fs::file_time_type::clock::now() - std::chrono::hours(5));

  EXPECT_EQ(removeStaleTemporaries((d / "lastlog.plist").string()), 1);
  EXPECT_EQ(removeStaleTemporaries((d / "preferences.plist").string()), 1);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(d / c.name), c.survives) << c.name;
  EXPECT_TRUE(fs::is_directory(d / ".lastlog.plist.tarnwick-tmp-dir000"));
  EXPECT_EQ(removeStaleTemporaries((d / "nowhere/lastlog.plist").string()), 0);
}

// Whichever step fails, the save says why as the system does: the reason a
// message shows is the errno of the step, not a word of ours.
TEST(AtomicFile, AFailureCarriesTheSystemsReason) {
  test::TempDir dir;
  std::ofstream(dir / "file") << "x";
  fs::create_directory(dir / "folder.plist");
  // A file limit makes a write fail as a full disk does, without root or a
  // disk to fill: EFBIG rather than ENOSPC, from the same write.
  auto limitedWrite = [](AtomicFile& f) {
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    auto* sigBefore = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool ok = f.write(std::string(16384, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, sigBefore);
    return ok;
  };
  struct Case {
    const char* name;
    std::string path;
    bool limitWrites;
    int err;
  } cases[] = {
      {"missing folder", dir / "missing/x.plist", false, ENOENT},
      {"through a file", dir / "file/x.plist", false, ENOTDIR},
      {"over a folder", dir / "folder.plist", false, EISDIR},
      {"write past the limit", dir / "big.plist", true, EFBIG},
  };
  for (const Case& c : cases) {
    AtomicFile f(c.path);
    std::string why = "unset";
    if (f.open(&why)) {
      EXPECT_EQ(c.limitWrites ? limitedWrite(f) : f.write("bytes"), !c.limitWrites) << c.name;
      EXPECT_FALSE(f.commit(&why)) << c.name;
    }
    EXPECT_EQ(why, std::strerror(c.err)) << c.name;
    EXPECT_EQ(f.failure(), std::strerror(c.err)) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "big.plist"));
  std::string why;
  EXPECT_FALSE(writeFileAtomic(dir / "file/y.plist", "new", &why));
  EXPECT_EQ(why, std::strerror(ENOTDIR));
}

}  // namespace
}  // namespace tw
