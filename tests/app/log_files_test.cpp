// The log's files on their own, without a scan cycle: the one write entry
// point, each format by its own writer, and what counts as saved.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "scan/LogFiles.h"
#include "support/QtWait.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("log_files_test_" + std::to_string(::getpid()));
    fs::create_directories(root);
    NetworkRecord r;
    r.set(key::mac, Value::string("00:0A:FF:00:00:01"));
    r.set(key::ssid, Value::string("cafe"));
    r.set(key::maxsig, Value::integer(40));
    r.set(key::date, Value::date(1055599500.0));
    log.append(makeShared(std::move(r)));
    edit();
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path root;
  NetworkLog log;
  ScanView* view = nullptr;
  PrefsService* prefs = nullptr;
  LogPanels* panels = nullptr;
  std::chrono::microseconds sliceBudget{6000};
  ObservationStream stream;
  LogFiles files{{log, stream, view, prefs, panels, sliceBudget}};
  // The user edited the log: a change to be saved.
  void edit() {
    ObservationBatch b;
    b.origin = ObservationBatch::Origin::Edit;
    b.changes.push_back({LogChange::Kind::Changed, 0, 1, key::comments, nullptr, {}});
    files.noteBatch(b);
  }
};

// Each format comes out of its own writer, at once and in the background
// alike (the bytes the same), and only a property list counts as saved.
TEST_F(LogFilesTest, EachFormatIsWrittenByItsOwnWriterEitherWay) {
  struct Case {
    LogFormat format;
    const char* starts;  // what only this format's file begins with
    const char* holds;   // and a text it has further on
  } cases[] = {{LogFormat::Plist, "<?xml", "<plist"},
               {LogFormat::WiScan, "# $Creator: Tarnwick", "wi-scan summary"},
               {LogFormat::Wigle, "WigleWifi-", "MAC,SSID"},
               {LogFormat::Kml, "<?xml", "<kml"},
               {LogFormat::Gpx, "<?xml", "<gpx"}};
  for (const Case& k : cases) {
    const LogFormatInfo& info = logFormat(k.format);
    SCOPED_TRACE(info.name);
    EXPECT_EQ(info.format, k.format);
    const fs::path now = root / (std::string("now") + info.suffix);
    const fs::path later = root / (std::string("later") + info.suffix);
    EXPECT_TRUE(files.hasUnsavedChanges());
    ASSERT_TRUE(files.write(k.format, now.string(), LogFiles::When::Now));
    EXPECT_EQ(files.hasUnsavedChanges(), k.format != LogFormat::Plist);
    edit();
    ASSERT_TRUE(files.write(k.format, later.string(), LogFiles::When::Background));
    ASSERT_TRUE(test::processUntil("the background write", [&] { return files.writesInFlight() == 0; }));
    EXPECT_EQ(files.hasUnsavedChanges(), k.format != LogFormat::Plist);
    edit();
    const std::string text = contents(now);
    EXPECT_EQ(text.rfind(k.starts, 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find(k.holds), std::string::npos) << text.substr(0, 200);
    if (k.format != LogFormat::WiScan) {  // a summary is dated as written
      EXPECT_EQ(contents(later), text);
    }
  }
}

// A write at once that fails says so, and leaves the changes unsaved.
TEST_F(LogFilesTest, AFailedWriteAtOnceIsNotSaved) {
  const std::string path = (root / "missing" / "log.plist").string();
  EXPECT_FALSE(files.write(LogFormat::Plist, path, LogFiles::When::Now));
  EXPECT_TRUE(files.hasUnsavedChanges());
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace tw
