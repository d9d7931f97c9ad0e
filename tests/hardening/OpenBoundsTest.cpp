// Open refuses what is not a log of ours without reading it into memory:
// a huge file, bytes that are not a property list, other roots, things that
// are not files. Each refusal leaves a log line and the log as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "ProcStatus.h"
#include "core/Log.h"
#include "core/NetworkLog.h"
#include "formats/Plist.h"
#include "scan/ScanController.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

class OpenBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tw-open-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    setLogSink([this](std::string_view l) { lines_ += l; });
    NetworkRecord r;
    r.set(key::mac, Value::string("00:11:22:33:44:55"));
    r.set(key::ssid, Value::string("kept"));
    scan_.logrecords().insertTop(makeShared(r));
  }
  void TearDown() override {
    setLogSink({});
    fs::remove_all(dir_);
  }
  std::string file(const char* name) { return (dir_ / name).string(); }
  void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

  fs::path dir_;
  std::string lines_;
  ScanController scan_;
};

TEST_F(OpenBounds, RefusesWithALogLineAndKeepsTheLog) {
  // Sparse: the size is there, the disk blocks are not.
  const std::string huge = file("huge.plist");
  {
    int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{600} << 20), 0);  // over any size a log once could not pass
    const char head[] = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    ASSERT_EQ(::pwrite(fd, head, sizeof head - 1, 0), static_cast<ssize_t>(sizeof head - 1));
    ::close(fd);
  }
  std::string noise(1 << 20, '\0');
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());
  write(file("noise.plist"), noise);
  write(file("text.plist"), "ssid\tmac\nfree wifi\t00:11:22:33:44:55\n");
  write(file("dict.plist"), plist::serialize(Value::dict({{"mac", Value::string("00:11:22:33:44:66")}})));
  write(file("cut.plist"), "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>mac</key><string>00:");
  write(file("bomb.plist"),
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
        "<plist version=\"1.0\"><array><dict><key>ssid</key><string>&c;&c;&c;&c;</string></dict></array></plist>");
  fs::create_directories(file("folder.plist"));
  ASSERT_EQ(::mkfifo(file("fifo.plist").c_str(), 0644), 0);

  struct Case {
    const char* what;
    std::string path;
  } cases[] = {
      {"huge, with zeros after the head", huge},
      {"random bytes", file("noise.plist")},
      {"plain text", file("text.plist")},
      {"a dictionary root", file("dict.plist")},
      {"cut short", file("cut.plist")},
      {"a folder", file("folder.plist")},
      {"a pipe nobody writes to", file("fifo.plist")},
      {"a device", "/dev/zero"},
      {"missing", file("missing.plist")},
  };
  const long peakBefore = hardening::peakRssKb();
  for (const Case& c : cases) {
    lines_.clear();
    scan_.files().openXmlLog(c.path);
    scan_.files().finishLoads();
    EXPECT_NE(lines_.find("File read " + c.path + " failed\n"), std::string::npos) << c.what << ": " << lines_;
    ASSERT_EQ(scan_.logrecords().size(), 1u) << c.what;
    EXPECT_EQ(scan_.logrecords().at(0)->text(key::ssid), "kept") << c.what;
  }
  const long peakAfter = hardening::peakRssKb();
  std::printf("peak RSS before the refusals %ld kB, after %ld kB\n", peakBefore, peakAfter);
  EXPECT_LT(peakAfter - peakBefore, 64 * 1024) << "a refused file was read into memory";

  // The entity file is no log either, but it may be read; what matters is that
  // the entities were not expanded into megabytes.
  lines_.clear();
  scan_.files().openXmlLog(file("bomb.plist"));
  scan_.files().finishLoads();
  EXPECT_LT(hardening::peakRssKb() - peakAfter, 64 * 1024);
  for (size_t i = 0; i < scan_.logrecords().size(); ++i)
    EXPECT_LT(scan_.logrecords().at(i)->text(key::ssid).size(), 4096u);
}

}  // namespace
}  // namespace tw
