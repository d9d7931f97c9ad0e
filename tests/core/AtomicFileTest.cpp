// The one writer every save goes through, and the clean-up of what killed saves leave.
#include "core/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <vector>

#include "support/TempDir.h"
#include "support/Wait.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
  // Named by its writer, this process, for a later start to know when it is gone.
  const std::string prefix = std::string(".lastlog.plist") + kTemporaryMarker + temporaryWriter(::getpid()) + "-";
  EXPECT_EQ(temp.substr(0, prefix.size()), prefix);
  EXPECT_EQ(temp.size(), prefix.size() + 6) << temp;
  ASSERT_TRUE(f.write("<plist/>"));
  ASSERT_TRUE(f.commit());
  EXPECT_EQ(names(dir.path()), std::set<std::string>{"lastlog.plist"});

  // A name too long for the writer to fit beside it is saved all the same.
  const std::string longName(255 - 1 - std::strlen(kTemporaryMarker) - 6, 'n');
  ASSERT_TRUE(writeFileAtomic(dir / longName, "x"));
  EXPECT_EQ(slurp(dir / longName), "x");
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

// What the durable calls were made on, in order, with the folder, the
// temporary and the target named DIR, TEMP and TARGET; a call named in
// `failing` fails with EIO instead.
struct Watch {
  std::mutex m;
  std::vector<std::string> calls;
  std::atomic<int> datasyncs{0};
  std::string dir, target, failing;
  DurableCalls saved = durableCalls;

  static Watch*& current() {
    static Watch* w = nullptr;
    return w;
  }
  Watch(const std::string& folder, const std::string& name) : dir(fs::canonical(folder)), target(dir + "/" + name) {
    current() = this;
    durableCalls = {fsync, fdatasync, rename};
  }
  ~Watch() {
    durableCalls = saved;
    current() = nullptr;
  }
  std::string name(const std::string& path) {
    if (path == dir) return "DIR";
    if (path == target) return "TARGET";
    if (fs::path(path).parent_path() == dir && fs::path(path).filename().string().find(kTemporaryMarker) != std::string::npos)
      return "TEMP";
    return path;
  }
  std::string pathOf(int fd) {
    char buf[4096];
    ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), buf, sizeof buf);
    return name(n > 0 ? std::string(buf, size_t(n)) : "?");
  }
  bool note(const std::string& call) {
    std::lock_guard<std::mutex> lock(m);
    calls.push_back(call);
    return call == failing;
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> lock(m);
    return calls;
  }
  static int failed() {
    errno = EIO;
    return -1;
  }
  static int fsync(int fd) {
    Watch* w = current();
    return w->note("fsync " + w->pathOf(fd)) ? failed() : ::fsync(fd);
  }
  static int fdatasync(int fd) {
    Watch* w = current();
    bool fail = w->note("fdatasync " + w->pathOf(fd));
    int r = fail ? failed() : ::fdatasync(fd);
    w->note("fdatasync done");
    ++w->datasyncs;
    return r;
  }
  static int rename(const char* from, const char* to) {
    Watch* w = current();
    return w->note("rename " + w->name(from) + " " + w->name(to)) ? failed() : ::rename(from, to);
  }
};

// The bytes reach the disk before the rename puts them in place, and the
// rename reaches it after: a crash leaves the old file or the new one, whole.
// A large file is synced as it grows too, each sync over before the rename.
TEST(AtomicFile, SyncsTheFileThenRenamesThenSyncsTheFolder) {
  test::TempDir dir;
  {
    Watch watch(dir.path(), "small.plist");
    ASSERT_TRUE(writeFileAtomic(dir / "small.plist", "<plist/>"));
    EXPECT_EQ(watch.seen(), (std::vector<std::string>{"fsync TEMP", "rename TEMP TARGET", "fsync DIR"}));
  }
  Watch watch(dir.path(), "large.plist");
  AtomicFile f(dir / "large.plist");
  ASSERT_TRUE(f.open());
  const std::string piece(64 << 10, 'x');
  for (int i = 0; i < 48; ++i) ASSERT_TRUE(f.write(piece));  // 3 MiB: past the first early sync
  ASSERT_TRUE(test::waitFor("an early sync of the file being written", [&] { return watch.datasyncs > 0; }, 60s));
  ASSERT_TRUE(f.write(piece));
  ASSERT_TRUE(f.commit());
  const std::vector<std::string> calls = watch.seen();
  auto rename = std::find(calls.begin(), calls.end(), "rename TEMP TARGET");
  ASSERT_NE(rename, calls.end()) << ::testing::PrintToString(calls);
  EXPECT_EQ(std::vector<std::string>(rename + 1, calls.end()), std::vector<std::string>{"fsync DIR"});
  const std::vector<std::string> before(calls.begin(), rename);
  auto count = [&](const char* c) { return std::count(before.begin(), before.end(), c); };
  EXPECT_EQ(count("fsync TEMP"), 1) << ::testing::PrintToString(calls);
  EXPECT_GE(count("fdatasync TEMP"), 1) << ::testing::PrintToString(calls);
  EXPECT_EQ(count("fdatasync done"), count("fdatasync TEMP")) << "a sync still running at the rename";
  EXPECT_EQ(count("fsync TEMP") + count("fdatasync TEMP") + count("fdatasync done"), long(before.size()))
      << ::testing::PrintToString(calls);
}

// A sync or rename that fails fails the save, which leaves the earlier file
// and no temporary; the folder's sync, after the rename, changes nothing.
TEST(AtomicFile, AFailedSyncOrRenameFailsTheSave) {
  const struct {
    const char* failing;
    size_t bytes;
    bool saved;
  } cases[] = {
      {"fsync TEMP", 10, false},
      {"rename TEMP TARGET", 10, false},
      {"fdatasync TEMP", 3 << 20, false},
      {"fsync DIR", 10, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    test::TempDir dir;
    const std::string target = dir / "x.plist";
    ASSERT_TRUE(writeFileAtomic(target, "old"));
    Watch watch(dir.path(), "x.plist");
    watch.failing = c.failing;
    std::string why;
    {
      AtomicFile f(target);
      ASSERT_TRUE(f.open());
      ASSERT_TRUE(f.write(std::string(c.bytes, 'n')));
      if (c.bytes > (2u << 20)) {
        ASSERT_TRUE(test::waitFor("an early sync", [&] { return watch.datasyncs > 0; }, 60s));
      }
      EXPECT_EQ(f.commit(&why), c.saved);
    }
    if (!c.saved) {
      EXPECT_EQ(why, std::strerror(EIO));
    }
    EXPECT_EQ(slurp(target).size(), c.saved ? c.bytes : 3u);
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"x.plist"});
  }
}

// A log says where someone went: a new file is the owner's alone, whatever
// the umask. A file replaced keeps its mode (next test).
TEST(AtomicFile, NewFilesAreOwnerOnlyWhateverTheUmask) {
  test::TempDir dir;
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    const std::string target = dir / ("new" + std::to_string(mask));
    const mode_t before = ::umask(mask);
    const bool ok = writeFileAtomic(target, "x");
    ::umask(before);
    ASSERT_TRUE(ok);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// A symbolic link the user put in place stays, and what it points at is
// written: whole, through a temporary beside the target, the link's own
// folder left as it was.
TEST(AtomicFile, SavingThroughASymbolicLinkWritesItsTarget) {
  const struct {
    const char* name;
    const char* linkTo;  // where "saves/lastlog.plist" points; "ABS" is the target's full path
    bool chain;          // through a second link in saves/
  } cases[] = {
      {"absolute", "ABS", false},
      {"relative", "../elsewhere/log.plist", false},
      {"chain", "../elsewhere/log.plist", true},
  };
  for (const auto& c : cases) {
    for (bool targetExists : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (targetExists ? "" : ", dangling"));
      test::TempDir dir;
      fs::create_directory(dir / "saves");
      fs::create_directory(dir / "elsewhere");
      const std::string target = dir / "elsewhere/log.plist";
      if (targetExists) {
        ASSERT_TRUE(writeFileAtomic(target, "old"));
        ::chmod(target.c_str(), 0640);
      }
      const std::string to = std::string(c.linkTo) == "ABS" ? target : c.linkTo;
      if (c.chain) {
        fs::create_symlink(to, dir / "saves/middle");
        fs::create_symlink("middle", dir / "saves/lastlog.plist");
      } else {
        fs::create_symlink(to, dir / "saves/lastlog.plist");
      }
      const auto savesBefore = names(dir / "saves");
      {
        AtomicFile f(dir / "saves/lastlog.plist");
        ASSERT_TRUE(f.open());
        EXPECT_EQ(names(dir / "elsewhere").size(), targetExists ? 2u : 1u) << "the temporary beside the target";
        ASSERT_TRUE(f.write("new"));
        ASSERT_TRUE(f.commit());
      }
      EXPECT_TRUE(fs::is_symlink(dir / "saves/lastlog.plist"));
      EXPECT_EQ(names(dir / "saves"), savesBefore);
      EXPECT_EQ(names(dir / "elsewhere"), std::set<std::string>{"log.plist"});
      EXPECT_EQ(slurp(target), "new");
      struct stat st {};
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, targetExists ? 0640u : 0600u);
    }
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

// A temporary whose writer is gone goes at the next start, however young;
// one of a writer that may be alive waits the hour: this process, one on
// another machine or in another container (another host tag), or one
// without a writer.
TEST(AtomicFile, StaleCleanupRemovesTemporariesOfGoneWritersAtOnce) {
  // A process that is gone, named while it ran.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    ::close(gate[1]);
    (void)!::read(gate[0], &c, 1);
    ::_exit(0);
  }
  ::close(gate[0]);
  const std::string gone = temporaryWriter(child);
  ::close(gate[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::string self = temporaryWriter(::getpid());
  ASSERT_FALSE(gone.empty());
  ASSERT_FALSE(self.empty());
  ASSERT_EQ(temporaryWriter(child), "");

  // Our pid, another start time: the pid was taken again since.
  const size_t a = self.find('-'), b = self.find('-', a + 1);
  const std::string reused = self.substr(0, a + 1) + "1" + self.substr(a + 1);
  std::string otherHost = gone;
  otherHost.back() = otherHost.back() == '0' ? '1' : '0';
  ASSERT_NE(b, std::string::npos);

  test::TempDir dir;
  const fs::path d = dir.path();
  const std::string prefix = std::string(".lastlog.plist") + kTemporaryMarker;
  const struct {
    std::string writer;
    int ageMinutes;
    bool survives;
  } cases[] = {
      {gone, 0, false},
      {reused, 0, false},
      {self, 0, true},
      {self, 61, false},
      {otherHost, 0, true},
      {otherHost, 61, false},
      {"", 0, true},
      {"", 61, false},
      {"12-34-abcdefgh", 600, true},  // not hex: no temporary of ours
      {"12-34", 600, true},
  };
  std::vector<std::string> files;
  for (const auto& c : cases) {
    files.push_back(prefix + (c.writer.empty() ? "" : c.writer + "-") + "Ab3xY" + std::to_string(files.size()));
    std::ofstream(d / files.back()) << "x";
    fs::last_write_time(d / files.back(), fs::file_time_type::clock::now() - std::chrono::minutes(c.ageMinutes));
  }
  EXPECT_EQ(removeStaleTemporaries((d / "lastlog.plist").string()), 5);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(fs::exists(d / files[i]), cases[i].survives) << files[i];
}

// A symbolic link's temporaries lie beside its target; that is where they are looked for.
TEST(AtomicFile, StaleCleanupFollowsASymbolicLink) {
  test::TempDir dir;
  fs::create_directory(dir / "elsewhere");
  fs::create_symlink("elsewhere/log.plist", dir / "lastlog.plist");
  const std::string left = dir / ("elsewhere/.log.plist" + std::string(kTemporaryMarker) + "Qw9rTy");
  std::ofstream(left) << "x";
  fs::last_write_time(left, fs::file_time_type::clock::now() - std::chrono::hours(2));
  EXPECT_EQ(removeStaleTemporaries(dir / "lastlog.plist"), 1);
  EXPECT_FALSE(fs::exists(left));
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
