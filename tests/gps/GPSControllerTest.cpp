#include "gps/GPSController.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "PtyHelpers.h"
#include "support/QtWait.h"
#include "core/Log.h"
#include "gps/GpsWindow.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::Pty;

// QApplication keeps referring to argc and argv for its whole life, so they are static. The object
// is created on the first call and not deleted, which keeps its destructor out of static teardown.
QApplication& app() {
  static int argc = 1;
  static char name[] = "gps_controller_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Settings kept in a map that the tests read and fill directly. A controller holds a plain pointer
// to it, so the store has to outlive the controller.
class FakeStore : public SettingsStore {
 public:
  std::optional<Value> objectForKey(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setObject(const std::string& key, Value value) override { values[key] = std::move(value); }
  std::map<std::string, Value> values;
};

// Log lines from any thread.
class LogCapture {
 public:
  // The sink may run on the reader's thread, hence the lock. The text is copied into a string
  // because a string_view need not stay valid after the call.
  LogCapture() {
    setLogSink([this](std::string_view m) {
      std::lock_guard<std::mutex> lock(m_);
      lines_.emplace_back(m);
    });
  }
  // The sink captures this, so it is taken out here, while the mutex and the vector still exist:
  // members are destroyed after the destructor's body.
  ~LogCapture() { setLogSink({}); }
  // Returns a copy made under the lock, so a caller can compare the lines while another thread
  // goes on logging.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

using test::processFor;
using test::processUntil;

constexpr auto kStep = 200ms;  // the controller's wait step in these tests

class GPSControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    ASSERT_TRUE(pty.ok());
    termios t = pty.settings();
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);
    gps = std::make_unique<GPSController>(&store, kStep);
    gps->startUp();
  }
  void startOnPty() {
    gps->startGPS(pty.path);
    ASSERT_TRUE(processUntil("gps->statusText() == \"Working...\"", [&] { return gps->statusText() == "Working..."; }))
      << "status: " << gps->statusText().toStdString();
    ASSERT_EQ(gps->line().stop.load(), 0);
  }
  // Asks the reader to stop and waits until it has left its loop.
  void stopAndWait(GPSController& g) {
    g.stopGPS();
    ASSERT_TRUE(processUntil("the reader to stop", [&] { return !g.line().running.load(); }));
  }
  speed_t lineSpeed() const {
    termios t = pty.settings();
    return cfgetospeed(&t);
  }

  // Members are destroyed in reverse order: the controller goes first and ends its threads while
  // the store and the pty it uses still exist.
  Pty pty;
  FakeStore store;
  std::unique_ptr<GPSController> gps;
};

TEST_F(GPSControllerTest, WakesUpInactiveAtZeroNorthEast) {
  // A controller without a store has an empty status until startUp. Its position texts are zeros
  // with the letters N and E, the same form a record gets when there is no position.
  GPSController fresh;
  EXPECT_EQ(fresh.statusText(), "");
  fresh.startUp();
  EXPECT_EQ(fresh.statusText(), "Inactive");
  GpsService& service = fresh;
  EXPECT_EQ(service.getLatitude(), "N 0.000000");
  EXPECT_EQ(service.getLongitude(), "E 0.000000");
  EXPECT_EQ(fresh.positionAsString(), "N 0.000000 E 0.000000");
}

TEST_F(GPSControllerTest, StartOnPathThatCannotBeOpenedFails) {
  LogCapture log;
  gps->startGPS("/nonexistent-tarnwick/ttyUSB0");
  EXPECT_EQ(gps->statusText(), "Opening serial port...");  // returned before the port was tried
  ASSERT_TRUE(processUntil("the error status", [&] { return gps->statusText() == "Error opening serial port"; }));
  EXPECT_EQ(gps->line().stop.load(), 1);
  EXPECT_EQ(gps->line().fd.load(), -1);
  // Comparing the whole vector pins the number and order of the lines as well as their texts: the
  // failed open reports first, then the start that gives up.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Error openSerialPort open", "Error opening serial port - aborting\n"}));
  EXPECT_EQ(gps->getLatitude(), "N 0.000000");
  // Nothing runs that could change the texts later.
  processFor(3 * kStep);
  EXPECT_EQ(gps->statusText(), "Error opening serial port");
}

TEST_F(GPSControllerTest, RunsOnAPortAndStopRestoresTheLine) {
  startOnPty();
  EXPECT_EQ(lineSpeed(), B4800);
  ASSERT_TRUE(pty.send("$GPGGA,123519,3351.5000,S,15112.2500,W,1,08,0.9,545.4,M,46.9,M,,*4A\r\n"));
  ASSERT_TRUE(processUntil("gps->getLatitude() == \"S 3351.500000\"", [&] { return gps->getLatitude() == "S 3351.500000"; }));
  EXPECT_EQ(gps->getLongitude(), "W 15112.250000");
  // The updater hands the window texts over within a step or two.
  ASSERT_TRUE(processUntil("gps->latFieldText() == \"3351.500000 S\"", [&] { return gps->latFieldText() == "3351.500000 S"; }));
  EXPECT_EQ(gps->lonFieldText(), "15112.250000 W");

  gps->displayWin();
  GpsWindow* w = gps->gpsWin();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->latField->text(), "3351.500000 S");
  EXPECT_EQ(w->lonField->text(), "15112.250000 W");
  EXPECT_EQ(w->statusField->text(), "Working...");
  EXPECT_EQ(w->statusField->textFormat(), Qt::PlainText);

  gps->stopGPS();
  EXPECT_EQ(gps->statusText(), "Stopping GPS...");
  EXPECT_EQ(w->statusField->text(), "Stopping GPS...");
  ASSERT_TRUE(processUntil("gps->statusText() == \"GPS Stopped\"", [&] { return gps->statusText() == "GPS Stopped"; }));
  EXPECT_EQ(w->statusField->text(), "GPS Stopped");
  EXPECT_FALSE(gps->line().running.load());
  EXPECT_EQ(gps->getLatitude(), "N 0.000000");
  EXPECT_EQ(gps->getLongitude(), "E 0.000000");
  EXPECT_EQ(lineSpeed(), B9600);
}

TEST_F(GPSControllerTest, StartRightAfterStopWaitsForTheEarlierThreads) {
  startOnPty();
  gps->stopGPS();
  gps->startGPS(pty.path);  // the earlier reader has not seen its stop yet
  ASSERT_TRUE(processUntil("gps->statusText() == \"Working...\"", [&] { return gps->statusText() == "Working..."; }))
      << "status: " << gps->statusText().toStdString();
  EXPECT_TRUE(gps->line().running.load());
  // No late "GPS Stopped" from the earlier reader lands over the new run.
  processFor(2 * kStep);
  EXPECT_EQ(gps->statusText(), "Working...");
  ASSERT_TRUE(pty.send("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"));
  ASSERT_TRUE(processUntil("gps->getLatitude() == \"N 4807.038000\"", [&] { return gps->getLatitude() == "N 4807.038000"; }));

  stopAndWait(*gps);
  EXPECT_EQ(lineSpeed(), B9600);  // the settings found before the first start
}

// The GUI thread never waits for the earlier threads: here the earlier
// reader sits in a minute-long wait for a line when the new start returns.
TEST_F(GPSControllerTest, StartReturnsWhileTheEarlierReaderStillRuns) {
  constexpr char kFix[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  // With a step of one minute the reader wakes in time only when a line arrives, so the test
  // decides when it notices its stop.
  GPSController slow(&store, std::chrono::minutes(1));
  slow.startUp();
  slow.startGPS(pty.path);
  ASSERT_TRUE(processUntil("the first run working", [&] { return slow.statusText() == "Working..."; }));
  ASSERT_TRUE(slow.line().running.load());

  slow.startGPS(pty.path);
  EXPECT_TRUE(slow.line().running.load()) << "startGPS waited for the earlier reader";
  EXPECT_EQ(slow.statusText(), "Opening serial port...");
  EXPECT_EQ(slow.line().stop.load(), 1);  // the earlier run is asked to end

  // A line wakes the earlier reader: it sees its stop, and the new run goes on.
  ASSERT_TRUE(pty.send(kFix));
  // The three conditions belong together: running can still be true from the earlier reader, but
  // stop is 1 until the new run takes over and sets it back to 0.
  ASSERT_TRUE(processUntil("the second run working", [&] {
    return slow.statusText() == "Working..." && slow.line().running.load() && slow.line().stop.load() == 0;
  }));
  // The line before went to waking the earlier reader, so the new run needs one of its own to get
  // a position.
  ASSERT_TRUE(pty.send(kFix));
  ASSERT_TRUE(processUntil("the second run reading", [&] { return slow.getLatitude() == "N 4807.038000"; }));
  slow.stopGPS();
  ASSERT_TRUE(pty.send(kFix));  // wakes the reader for its stop
  ASSERT_TRUE(processUntil("the reader to stop", [&] { return !slow.line().running.load(); }));
  EXPECT_EQ(lineSpeed(), B9600);
}

TEST_F(GPSControllerTest, StopRightAfterStartCallsItOff) {
  startOnPty();
  gps->startGPS(pty.path);  // waits for the running reader first
  gps->stopGPS();
  ASSERT_TRUE(processUntil("the reader to end", [&] { return !gps->line().running.load(); }));
  EXPECT_EQ(gps->line().stop.load(), 1);
  EXPECT_EQ(lineSpeed(), B9600);
}

TEST_F(GPSControllerTest, StopWithoutReaderOnlySaysSo) {
  // "GPS Stopped" is reported by a reader on its way out. With no reader the text stays at
  // "Stopping GPS...", though the stop flag is set all the same.
  gps->stopGPS();
  EXPECT_EQ(gps->statusText(), "Stopping GPS...");
  EXPECT_EQ(gps->line().stop.load(), 1);
  processFor(kStep);
  EXPECT_EQ(gps->statusText(), "Stopping GPS...");
}

TEST_F(GPSControllerTest, UnpluggedReceiverKeepsTheLastPosition) {
  startOnPty();
  ASSERT_TRUE(pty.send("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"));
  ASSERT_TRUE(processUntil("gps->getLatitude() == \"N 4807.038000\"", [&] { return gps->getLatitude() == "N 4807.038000"; }));
  // Closing the master end hangs up the slave, and the reader leaves its loop on its own. Nobody
  // asked for a stop, so stop stays 0, the status stays "Working..." and the position is not
  // cleared.
  pty.closeMaster();
  ASSERT_TRUE(processUntil("!gps->line().running.load()", [&] { return !gps->line().running.load(); }));
  EXPECT_EQ(gps->line().fd.load(), -1);  // closed, not leaked
  // The window texts may still be on their way when the reader has gone, so this waits for the
  // updater and does not assume they are there.
  ASSERT_TRUE(processUntil("gps->latFieldText() == \"4807.038000 N\"", [&] { return gps->latFieldText() == "4807.038000 N"; }));
  processFor(2 * kStep);
  EXPECT_EQ(gps->statusText(), "Working...");
  EXPECT_EQ(gps->getLatitude(), "N 4807.038000");
  EXPECT_EQ(gps->line().stop.load(), 0);
}

TEST_F(GPSControllerTest, DestroyingARunningControllerEndsItsThreads) {
  startOnPty();
  gps.reset();
  EXPECT_EQ(lineSpeed(), B9600);  // the reader had ended and restored the line
  processFor(kStep);  // queued texts of the gone controller are dropped
}

TEST_F(GPSControllerTest, WindowFrameIsKeptUnderGpsWin) {
  gps->displayWin();
  GpsWindow* w = gps->gpsWin();
  ASSERT_NE(w, nullptr);
  w->setGeometry(120, 130, 560, 480);  // above the window's minimum size
  ASSERT_TRUE(processUntil("store.values.count(\"gpsWin\") > 0", [&] { return store.values.count("gpsWin") > 0; }));
  // The first wait can end on a frame stored before the resize, so this one waits for the exact
  // numbers. Only the start of the text is compared, because the numbers after it depend on the
  // machine's screen.
  ASSERT_TRUE(processUntil("the frame 120 130 560 480 under gpsWin", [&] {
    auto v = store.objectForKey("gpsWin");
    return v && v->asString().rfind("120 130 560 480 ", 0) == 0;
  }));
  // The first controller is gone before the second one starts, so the geometry can reach the new
  // window only through the store.
  gps.reset();

  GPSController again(&store, kStep);
  again.startUp();
  again.displayWin();
  ASSERT_NE(again.gpsWin(), nullptr);
  EXPECT_EQ(again.gpsWin()->geometry(), QRect(120, 130, 560, 480));
}

TEST_F(GPSControllerTest, UnreadableFrameIsIgnored) {
  // A stored text that is no frame must not keep the window from opening. It costs one log line,
  // which names the key.
  store.setObject("gpsWin", Value::string("left of the door"));
  LogCapture log;
  gps->displayWin();
  ASSERT_NE(gps->gpsWin(), nullptr);
  EXPECT_TRUE(gps->gpsWin()->isVisible());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("gpsWin"), std::string::npos);
}

TEST(GpsWindowFrame, StringRoundTripAndRejects) {
  // The text is x, y, width and height, followed by the four numbers of the second rectangle.
  // Reading needs the first four only.
  EXPECT_EQ(GpsWindow::frameString(QRect(1, 2, 3, 4), QRect(0, 0, 1920, 1080)), "1 2 3 4 0 0 1920 1080");
  EXPECT_EQ(GpsWindow::parseFrameString("1 2 3 4 0 0 1920 1080"), QRect(1, 2, 3, 4));
  EXPECT_EQ(GpsWindow::parseFrameString("-5 7 300 120"), QRect(-5, 7, 300, 120));
  // Refused are too few numbers, a width of 0, a height of -4, trailing junk as in "4x", and
  // separators other than blanks.
  for (const char* bad : {"", "1 2 3", "1 2 0 4", "1 2 3 -4", "1 2 3 4x", "a b c d", "1,2,3,4"})
    EXPECT_FALSE(GpsWindow::parseFrameString(bad).has_value()) << bad;
}

// The receiver logs played into the port line by line: the records reach
// gpsd's last fix of each log (see PositionTest.cpp for how it was taken),
// also from the receiver that sends no $GPGGA at all.
struct SerialLog {
  const char* file;
  const char* latitude;
  const char* longitude;
};
// Without this, gtest would print the struct as raw bytes when a case fails.
void PrintTo(const SerialLog& c, std::ostream* os) { *os << c.file; }

class SerialLogs : public GPSControllerTest, public ::testing::WithParamInterface<SerialLog> {};

TEST_P(SerialLogs, ReachGpsdsLastFix) {
  const std::string path = std::string(TARNWICK_FIXTURES) + "/nmea/" + GetParam().file;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "fixture missing: " << path;
  startOnPty();
  GpsService& service = *gps;
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and the log's own "#" lines are not receiver output. getline takes the newline
    // off, so it is put back when sending.
    if (line.empty() || line[0] == '#') continue;
    ASSERT_TRUE(pty.send(line + "\n"));
  }
  // Latitude and longitude are tested in one condition, so a passing fix that shares just one of
  // them with the last fix does not end the wait.
  ASSERT_TRUE(processUntil(std::string("the latitude ") + GetParam().latitude, [&] {
    return service.getLatitude() == GetParam().latitude && service.getLongitude() == GetParam().longitude;
  })) << service.getLatitude() << " " << service.getLongitude();
  ASSERT_TRUE(processUntil("the window's fix", [&] { return gps->fieldTexts().fix != "No fix"; }));
  // A sentence whose checksum does not fit would be counted here, so 0 also shows that nothing was
  // damaged on its way through the pty.
  EXPECT_EQ(gps->position().droppedSentences(), 0u);
  stopAndWait(*gps);
  EXPECT_EQ(lineSpeed(), B9600);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SerialLogs,
                         ::testing::Values(SerialLog{"gpsd_garmin25lp.log", "N 4221.389800", "E 1322.078000"},
                                           SerialLog{"gpsd_ublox-lea-4h.log", "N 4907.568180", "W 12242.610640"},
                                           SerialLog{"gpsd_beidou-bd.log", "N 3114.894300", "E 12135.244400"}),
                         [](const ::testing::TestParamInfo<SerialLog>& i) {
                           // gtest takes only letters, digits and underscores in these names:
                           // "gpsd_ublox-lea-4h.log" becomes "gpsd_ublox_lea_4h_log". The cast
                           // matters because isalnum is undefined for negative values.
                           std::string n = i.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The window shows the whole fix, and no numbers that look live once it is
// old: records built then carry no position.
TEST_F(GPSControllerTest, WindowShowsTheFixAndItsAge) {
  startOnPty();
  ASSERT_TRUE(pty.send("$GPGGA,031518.00,4907.56818,N,12242.61064,W,1,09,1.13,98.5,M,-16.7,M,,*59\r\n"
                       "$GPRMC,031518.00,A,4907.56818,N,12242.61064,W,0.084,39.58,100806,,,A*4C\r\n"));
  // GGA supplies the satellites, 1.13 and the altitude; RMC supplies speed, course and date. 0.084
  // rounds to "0.1 kn", 39.58 to "39.6 deg", and 100806 with 031518 gives 2006-08-10 03:15:18. The
  // "-" after 9 stands because no GSV sentence told how many satellites are in view.
  const GpsTexts want{"4907.568180 N", "12242.610640 W", "3D", "9 / -", "1.13", "98.5 m", "0.1 kn", "39.6 deg",
                      "2006-08-10 03:15:18 UTC"};
  ASSERT_TRUE(processUntil("the window texts", [&] { return gps->fieldTexts() == want; }))
      << gps->fieldTexts().lat.toStdString() << " | " << gps->fieldTexts().satellites.toStdString() << " | "
      << gps->fieldTexts().utc.toStdString();
  gps->displayWin();
  ASSERT_NE(gps->gpsWin(), nullptr);
  EXPECT_EQ(gps->gpsWin()->utcField->text(), want.utc);
  EXPECT_EQ(gps->gpsWin()->hdopField->textFormat(), Qt::PlainText);

  // The controller's threads call this clock, so the value is atomic. It is static because the
  // fixture destroys the controller after the test body has returned.
  static std::atomic<int64_t> later{0};
  // The new clock stands still 12.5 s ahead of now, beyond the 10 s after which a fix counts as
  // old.
  later.store(Position().nowMs() + 12'500);
  const_cast<Position&>(gps->position()).setClock([] { return later.load(); });
  ASSERT_TRUE(processUntil("the stale texts", [&] { return gps->fieldTexts().lat.startsWith("Stale ("); }));
  const GpsTexts stale = gps->fieldTexts();
  // Once the fix is old, these fields carry the same "Stale (" text as the latitude. The satellite
  // count stays as it was.
  for (const QString& shown : {stale.fix, stale.hdop, stale.altitude, stale.speed, stale.course, stale.utc})
    EXPECT_EQ(shown, stale.lat);
  EXPECT_EQ(stale.satellites, want.satellites);
  EXPECT_EQ(gps->getLatitude(), "N 0.000000");
  EXPECT_EQ(gps->getLongitude(), "E 0.000000");
  stopAndWait(*gps);
}

}  // namespace
}  // namespace tw
