// Start-up as the program does it: the stored settings ask for the GPS on a
// port, the preferences controller starts it, records carry its position,
// and a stop gives the line its settings back.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <thread>

#include "PtyHelpers.h"
#include "support/QtWait.h"
#include "core/Geo.h"
#include "core/NetworkRecord.h"
#include "core/Records.h"
#include "gps/GPSController.h"
#include "gps/GpsWindow.h"
#include "platform/prefstore/PreferencesStore.h"
#include "prefs/PrefController.h"

#include <QLabel>

namespace tw {
namespace {

using namespace std::chrono_literals;

// Lists the pseudo-terminal next to an ordinary port, so the device path in the stored settings is
// one the registry knows.
class ListedPorts : public DeviceRegistry {
 public:
  explicit ListedPorts(std::string path) : path_(std::move(path)) {}
  std::optional<std::vector<TtyDevice>> ttyDevices() override {
    return std::vector<TtyDevice>{{"/dev/ttyS0", true, "0"}, {path_, true, {}}};
  }

 private:
  std::string path_;
};

using test::processUntil;

std::string text(const NetworkRecord& r, std::string_view key) { return positionText(r.get(key)); }

TEST(GpsStartupTest, StoredPortStartsTheGpsAndRecordsCarryItsPosition) {
  // QApplication keeps references to argc and argv, so they are static and live as long as the
  // application object, which is never deleted.
  static int argc = 1;
  static char name[] = "gps_startup_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;

  test::Pty pty;
  ASSERT_TRUE(pty.ok());
  termios t = pty.settings();
  // Differs from the 4800 baud the GPS line uses, so both the switch and the later restoration are
  // visible.
  cfsetospeed(&t, B9600);
  cfsetispeed(&t, B9600);
  ASSERT_EQ(tcsetattr(pty.slave, TCSANOW, &t), 0);

  char dirTemplate[] = "/tmp/tarnwick-gps-startup-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::filesystem::create_directory(dir + "/sounds");
  {
    PreferencesStore store(dir + "/preferences.plist");
    store.setObject("useGPS", Value::string("YES"));
    store.setObject("gpsDevice", Value::string(pty.path));

    GPSController gps(&store, 200ms);
    // The port list has to be in place before prefs.setup() acts on the stored settings.
    gps.setRegistry(std::make_unique<ListedPorts>(pty.path));
    gps.startUp();
    // Deps holds plain pointers to store and gps. Both are declared before prefs and so are
    // destroyed after it.
    PrefController::Deps deps;
    deps.defaults = &store;
    deps.gpsControl = &gps;
    deps.soundFolder = dir + "/sounds";
    PrefController prefs(std::move(deps));
    prefs.setup();

    ASSERT_TRUE(processUntil("gps.statusText() == \"Working...\"", [&] { return gps.statusText() == "Working..."; }));
    EXPECT_TRUE(gps.line().running.load());
    t = pty.settings();
    EXPECT_EQ(cfgetospeed(&t), B4800);

    // 4807.038,N in the sentence becomes "N 4807.038000": hemisphere first, then six decimals. The
    // window shows the same value with the letter last.
    ASSERT_TRUE(pty.send("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"));
    ASSERT_TRUE(processUntil("gps.getLatitude() == \"N 4807.038000\"", [&] { return gps.getLatitude() == "N 4807.038000"; }));
    GpsService& service = gps;
    BssEntry heard;
    heard.bssid = {0x00, 0x14, 0x6c, 0x7e, 0x40, 0x80};
    // The scan entry has no position of its own; the record gets the texts the GPS service returns
    // at this moment.
    const NetworkRecord r = makeRecord(heard, "unknown", service.getLatitude(), service.getLongitude(), 0);
    EXPECT_EQ(text(r, "latitude"), "N 4807.038000");
    EXPECT_EQ(text(r, "longitude"), "E 1131.000000");

    gps.displayWin();
    ASSERT_NE(gps.gpsWin(), nullptr);
    ASSERT_TRUE(processUntil("gps.gpsWin()->latField->text() == \"4807.038000 N\"", [&] { return gps.gpsWin()->latField->text() == "4807.038000 N"; }));
    EXPECT_EQ(gps.gpsWin()->lonField->text(), "1131.000000 E");
    EXPECT_EQ(gps.gpsWin()->statusField->text(), "Working...");

    gps.stopGPS();
    // The reader puts the old settings back as it ends, so the speed is read only after running
    // has cleared.
    ASSERT_TRUE(processUntil("the reader to stop", [&] { return !gps.line().running.load(); }));
    t = pty.settings();
    EXPECT_EQ(cfgetospeed(&t), B9600);
    ASSERT_TRUE(processUntil("gps.statusText() == \"GPS Stopped\"", [&] { return gps.statusText() == "GPS Stopped"; }));
    // Stopping also drops the last position, so later records cannot carry a stale one.
    EXPECT_EQ(gps.getLatitude(), "N 0.000000");
  }
  // The block above has ended, so the store and the controllers are gone before their directory is
  // removed.
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw
