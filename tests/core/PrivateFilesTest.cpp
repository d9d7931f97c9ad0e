// Folders 0700 and files 0600, whatever the umask; secrets others may read refused.
#include "core/PrivateFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/TempDir.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

unsigned modeOf(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 01000000;
}

// Sets the umask for a scope.
struct Umask {
  mode_t before;
  explicit Umask(mode_t m) : before(::umask(m)) {}
  ~Umask() { ::umask(before); }
};

TEST(PrivateFiles, FoldersMadeAre0700AndFoldersThereKeepTheirMode) {
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    test::TempDir dir;
    fs::create_directory(dir / "home");
    ::chmod((dir / "home").c_str(), 0751);
    std::string why;
    {
      Umask m(mask);
      ASSERT_TRUE(makePrivateFolder(dir / "home/.local/share/tarnwick", &why)) << why;
      ASSERT_TRUE(makePrivateFolder(dir / "home/.local/share/tarnwick", &why)) << why;  // once there
    }
    EXPECT_EQ(modeOf(dir / "home"), 0751u);
    for (const char* made : {"home/.local", "home/.local/share", "home/.local/share/tarnwick"})
      EXPECT_EQ(modeOf(dir / made), 0700u) << made;
  }
  test::TempDir dir;
  std::ofstream(dir / "file") << "x";
  std::string why;
  EXPECT_FALSE(makePrivateFolder(dir / "file/sub", &why));
  EXPECT_NE(why.find(dir / "file"), std::string::npos) << why;
  EXPECT_FALSE(makePrivateFolder(dir / "file", &why));
}

TEST(PrivateFiles, OwnFilesAre0600NewOrLeftOpenBefore) {
  test::TempDir dir;
  Umask m(0);
  int fd = openPrivateFile(dir / "spool.bin", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(modeOf(dir / "spool.bin"), 0600u);
  ::chmod((dir / "spool.bin").c_str(), 0644);
  fd = openPrivateFile(dir / "spool.bin", O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(modeOf(dir / "spool.bin"), 0600u);
  std::string why;
  EXPECT_LT(openPrivateFile(dir / "missing/spool.bin", O_WRONLY, &why), 0);
  EXPECT_NE(why.find("missing/spool.bin"), std::string::npos) << why;

  // Taken up again: a log of an earlier version loses what others could do; its owner's bits stay.
  for (auto [before, after] : {std::pair{0644u, 0600u}, {0755u, 0700u}, {0400u, 0400u}, {0600u, 0600u}}) {
    std::ofstream(dir / "lastlog.plist") << "x";
    ::chmod((dir / "lastlog.plist").c_str(), before);
    EXPECT_TRUE(makeOwnerOnly(dir / "lastlog.plist"));
    EXPECT_EQ(modeOf(dir / "lastlog.plist"), after) << std::oct << before;
  }
  EXPECT_TRUE(makeOwnerOnly(dir / "nothing-here"));
}

// As ssh does: a secret of ours that group or others may read or change is
// refused, with the command that mends it. Certificates are not secrets, and
// are not checked.
TEST(PrivateFiles, SecretsOthersMayUseAreRefusedWithTheMend) {
  test::TempDir dir;
  const std::string file = dir / "credentials";
  std::ofstream(file) << "user:password\n";
  const struct {
    unsigned mode;
    bool taken;
  } cases[] = {{0600, true}, {0400, true}, {0700, true}, {0640, false}, {0644, false}, {0604, false}, {0620, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ::chmod(file.c_str(), c.mode);
    std::string why;
    EXPECT_EQ(checkSecretFile(file, &why), c.taken) << why;
    if (!c.taken) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", c.mode);
      EXPECT_EQ(why, std::string("permissions ") + mode + " for '" + file +
                         "' are too open, others may read it; run chmod 600 '" + file + "'");
    }
  }
  std::string why;
  EXPECT_FALSE(checkSecretFile(dir / "missing", &why));
  EXPECT_NE(why.find("cannot read " + (dir / "missing")), std::string::npos) << why;
}

}  // namespace
}  // namespace tw
