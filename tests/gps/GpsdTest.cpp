// gpsd as the source, end to end: a real gpsd started through gpsfake on a
// free port of 127.0.0.1 replays each receiver log, and the GPS on
// gpsd://127.0.0.1:PORT reaches the position gpsd itself reports to gpspipe.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PtyHelpers.h"
#include "gps/GPSController.h"
#include "platform/gpsd/GpsdSource.h"
#include "support/QtWait.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawnp so that the
// children run with the test's own environment.
extern char** environ;

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::processUntil;

// No window is shown in these tests, so the application without a GUI is enough. It still has to
// exist, because status texts reach the controller through the event loop.
QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "gps_gpsd_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = new QCoreApplication(argc, argv);
  return *a;
}

// A port nothing listens on right now.
std::string freePort() {
  // The address is zeroed, so bind asks for port 0 and the kernel picks a free one, which
  // getsockname then reads back. If a step fails the result is an empty string, which callers
  // check for before they start a program.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  ::close(fd);
  return std::to_string(ntohs(a.sin_port));
}

// A program (gpsfake and the gpsd it runs, or gpsd) in a process group of
// its own, ended by the group's id when the test is done with it.
class Spawned {
 public:
  // `out`: a file for its standard output (empty: the test's own).
  explicit Spawned(std::vector<std::string> args, const std::string& out = {}) {
    // execve-style argument lists need writable pointers and a null at the end. args is the
    // constructor's own copy, so the pointers stay valid until the spawn is done.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child the leader of a new group whose id is its own pid. Programs it
    // starts join that group, which lets one signal reach gpsfake and its gpsd together.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The file is opened as descriptor 1 in the child only; the test's own standard output stays
    // where it is.
    if (!out.empty()) posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawnp returns an error number and then leaves the pid unspecified, so it is set to -1
    // here for started() and kill() to go by.
    if (posix_spawnp(&pid_, argv[0], &files, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
  ~Spawned() { kill(); }
  // Two copies would share one pid, and the second would signal a group that may by then belong to
  // something else.
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  bool started() const { return pid_ > 0; }
  void kill() {
    // This guard makes a second call harmless, and the destructor relies on that after an explicit
    // kill. It is also needed for the sign: with pid_ at -1, the negated value would aim the
    // signal at process 1.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    // Collects the group's leader so that it does not stay behind as a zombie.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// `once` adds "-1", which plays the log a single time. Without it gpsfake starts over at the end
// of the log, so positions keep coming however long a test takes.
class Gpsfake : public Spawned {
 public:
  Gpsfake(const std::string& port, const std::string& log, bool once)
      : Spawned(once ? std::vector<std::string>{"gpsfake", "-q", "-P", port, "-c", "0.05", "-1", log}
                     : std::vector<std::string>{"gpsfake", "-q", "-P", port, "-c", "0.05", log}) {}
};

bool answers(const std::string& port) { return gpsdAnswers({"127.0.0.1", port}, 200ms); }

// The last TPV with a position in gpspipe -w output, as record texts.
std::string lastTpvPosition(const std::string& path) {
  std::ifstream in(path);
  std::string line, found = "no TPV with a position";
  // Finds a key as plain text, quotes and colon included, and reads the number behind it. When the
  // key is absent it returns false and leaves `out` alone.
  auto number = [](const std::string& l, const char* key, double& out) {
    const size_t at = l.find(key);
    if (at == std::string::npos) return false;
    out = std::strtod(l.c_str() + at + std::strlen(key), nullptr);
    return true;
  };
  // The whole file is read again on each call, because gpspipe is still adding to it while the
  // test polls. Reports without lat and lon, as before the first fix, are skipped, so the last
  // line with both wins.
  while (std::getline(in, line)) {
    double lat = 0, lon = 0;
    if (line.find("\"class\":\"TPV\"") == std::string::npos || !number(line, "\"lat\":", lat) ||
        !number(line, "\"lon\":", lon))
      continue;
    // The conversions return the number first and the letter second, while letterNumber wants the
    // letter first. Going through the same formatting as the controller lets the two results be
    // compared as strings.
    const auto [la, ns] = nmeaLatitude(lat);
    const auto [lo, ew] = nmeaLongitude(lon);
    found = Position::letterNumber(ns, la) + ' ' + Position::letterNumber(ew, lo);
  }
  return found;
}

struct LogCase {
  const char* file;
  const char* position;  // gpsd's last TPV (see PositionTest.cpp for how it was taken)
};
// Names the case by its log file in a failure message, in place of a dump of the struct.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.file; }

class GpsdLogs : public ::testing::TestWithParam<LogCase> {};

TEST_P(GpsdLogs, ReachesGpsdsPosition) {
  app();
  const std::string port = freePort();
  ASSERT_FALSE(port.empty());
  Gpsfake fake(port, std::string(TARNWICK_FIXTURES) + "/nmea/" + GetParam().file, true);
  ASSERT_TRUE(fake.started()) << "gpsfake did not start (package gpsd-clients)";
  // gpsfake needs a moment to bring its gpsd up. Connecting before that would test the retry and
  // not the replay.
  ASSERT_TRUE(processUntil("gpsd to listen on " + port, [&] { return answers(port); }, 15s));

  // gpsd's own client beside ours.
  char dir[] = "/tmp/tarnwick-gpspipe-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so dir has to be a writable array.
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string reports = std::string(dir) + "/reports.json";
  Spawned pipe({"gpspipe", "-w", "127.0.0.1:" + port}, reports);
  ASSERT_TRUE(pipe.started());

  // No settings store is given, as no window is opened here whose frame would be kept.
  GPSController gps(nullptr, 200ms);
  gps.startUp();
  gps.startGPS("gpsd://127.0.0.1:" + port);
  // Checked before any event is processed: startGPS sets this text itself, ahead of the
  // connection.
  EXPECT_EQ(gps.statusText(), "Connecting to gpsd...");
  ASSERT_TRUE(processUntil(std::string("the position ") + GetParam().position,
                           [&] { return gps.positionAsString() == GetParam().position; }, 20s))
      << "last: " << gps.positionAsString() << ", status " << gps.statusText().toStdString();
  // Record texts change as soon as the fix is in, while the window texts follow with the updater,
  // so they get a wait of their own.
  ASSERT_TRUE(processUntil("the window's fix", [&] { return gps.fieldTexts().fix == "3D"; }));
  EXPECT_NE(gps.fieldTexts().utc, "-");
  gps.stopGPS();
  ASSERT_TRUE(processUntil("GPS Stopped", [&] { return gps.statusText() == "GPS Stopped"; }));
  EXPECT_EQ(gps.positionAsString(), "N 0.000000 E 0.000000");
  // gpspipe has seen the same last fix (it stays connected: gpsfake ends
  // only when its clients have gone).
  ASSERT_TRUE(processUntil("gpspipe's last TPV at the same position",
                           [&] { return lastTpvPosition(reports) == GetParam().position; }, 20s))
      << lastTpvPosition(reports);
  // gpspipe still has its report file open in this directory, so it is ended before the directory
  // is removed.
  pipe.kill();
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GpsdLogs,
                         ::testing::Values(LogCase{"gpsd_garmin25lp.log", "N 4221.389800 E 1322.078000"},
                                           LogCase{"gpsd_ublox-lea-4h.log", "N 4907.568180 W 12242.610640"},
                                           LogCase{"gpsd_beidou-bd.log", "N 3114.894300 E 12135.244400"}),
                         [](const ::testing::TestParamInfo<LogCase>& i) {
                           // gtest refuses dots and dashes in these names, so "gpsd_beidou-bd.log"
                           // turns into "gpsd_beidou_bd_log".
                           std::string n = i.param.file;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// gpsd killed mid-run: the status says so, the reader tries again without
// spinning, and takes up the position once gpsd is back on the same port.
TEST(GpsdSource, KilledGpsdGivesStatusAndReconnects) {
  app();
  const std::string port = freePort();
  ASSERT_FALSE(port.empty());
  const std::string log = std::string(TARNWICK_FIXTURES) + "/nmea/gpsd_ublox-lea-4h.log";
  // The log is replayed round and round, so there is a position to find both before the kill and
  // after the restart.
  auto fake = std::make_unique<Gpsfake>(port, log, false);
  ASSERT_TRUE(fake->started());
  ASSERT_TRUE(processUntil("gpsd to listen on " + port, [&] { return answers(port); }, 15s));

  GPSController gps(nullptr, 200ms);
  gps.startUp();
  gps.startGPS("gpsd://127.0.0.1:" + port);
  ASSERT_TRUE(processUntil("Working...", [&] { return gps.statusText() == "Working..."; }, 20s))
      << gps.statusText().toStdString();
  ASSERT_TRUE(processUntil("a position", [&] { return gps.positionAsString() != "N 0.000000 E 0.000000"; }, 20s));

  // The signal goes to the whole group, so the gpsd under gpsfake dies as well and the controller
  // loses its connection.
  fake->kill();
  ASSERT_TRUE(processUntil("the lost status", [&] { return gps.statusText() == "gpsd not answering, retrying"; }, 10s))
      << gps.statusText().toStdString();
  // A lost gpsd does not end the run: the reader stays in its loop and goes on trying the same
  // address.
  EXPECT_TRUE(gps.line().running.load());
  // Retrying must not spin: the process stays almost idle meanwhile.
  const clock_t cpu = std::clock();
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, 0.5) << "the retry loop spins";

  // The new process is started before the assignment destroys the old object. That works because
  // the explicit kill has already freed the port and set the old pid to -1.
  fake = std::make_unique<Gpsfake>(port, log, false);
  ASSERT_TRUE(fake->started());
  ASSERT_TRUE(processUntil("Working... again", [&] { return gps.statusText() == "Working..."; }, 30s))
      << gps.statusText().toStdString();
  // The log loops and its fixes differ slightly, so the start of the latitude is enough to tell
  // that its positions are coming in again.
  ASSERT_TRUE(processUntil("the log's position again", [&] {
    return gps.positionAsString().rfind("N 4907.", 0) == 0;
  }, 20s)) << gps.positionAsString();
  gps.stopGPS();
  ASSERT_TRUE(processUntil("the reader to stop", [&] { return !gps.line().running.load(); }));
}

// One line to gpsd's control socket ("+PATH" adds a device, "-PATH" removes
// it, as hotplug scripts do); true when gpsd says OK.
bool control(const std::string& socketPath, const std::string& command) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // sun_path is a short fixed array; snprintf keeps within it and ends it with a zero.
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", socketPath.c_str());
  // From here on `ok` carries the result, and a step runs only if those before it worked. The
  // socket is closed at the end in either case.
  bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  const std::string line = command + "\r\n";
  ok = ok && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // One byte is kept back from the read, so the zeroed buffer still ends the text. The poll gives
  // up after 3 s, which turns a silent gpsd into false and not into a hang.
  char reply[16] = {};
  pollfd p{fd, POLLIN, 0};
  ok = ok && ::poll(&p, 1, 3000) == 1 && ::read(fd, reply, sizeof reply - 1) > 0;
  if (fd >= 0) ::close(fd);
  return ok && std::string(reply).rfind("OK", 0) == 0;
}

// Plays lines into a pty, one every 10 ms, round and round, until it goes.
class Feeder {
 public:
  // The thread works on references, so the pty and the lines must outlive the Feeder. The list
  // must not be empty either, since the index is taken modulo its size.
  Feeder(const test::Pty& pty, const std::vector<std::string>& lines)
      : thread_([this, &pty, &lines] {
          for (size_t i = 0; on_.load(); ++i) {
            if (!pty.send(lines[i % lines.size()])) break;
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  ~Feeder() {
    // The flag is cleared before the join; the other way round, the join would wait for a loop
    // that has no reason to end.
    on_.store(false);
    thread_.join();
  }

 private:
  // Declared ahead of the thread on purpose: members are initialised in this order, and the thread
  // reads the flag as soon as it starts.
  std::atomic<bool> on_{true};
  std::thread thread_;
};

// A receiver unplugged behind gpsd: a real gpsd reads a pty that plays a
// log; removing the device gives the status, and the position goes stale.
TEST(GpsdSource, ReceiverUnpluggedBehindGpsd) {
  app();
  const std::string port = freePort();
  ASSERT_FALSE(port.empty());
  char dir[] = "/tmp/tarnwick-gpsd-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string sock = std::string(dir) + "/control";
  // gpsd starts without a device, so the test decides when one appears. "-N" keeps it in the
  // foreground and thereby in the group that Spawned signals; "-F" names the socket that control()
  // writes to.
  Spawned gpsd({"gpsd", "-N", "-n", "-S", port, "-F", sock});
  ASSERT_TRUE(gpsd.started()) << "gpsd did not start (package gpsd)";
  ASSERT_TRUE(processUntil("gpsd to listen on " + port, [&] { return answers(port); }, 15s));

  test::Pty pty;
  ASSERT_TRUE(pty.ok());
  std::ifstream in(std::string(TARNWICK_FIXTURES) + "/nmea/gpsd_ublox-lea-4h.log", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);)
    if (!l.empty() && l[0] != '#') lines.push_back(l + "\n");
  ASSERT_FALSE(lines.empty());
  // gpsd opens its devices after dropping root.
  ASSERT_EQ(::chmod(pty.path.c_str(), 0666), 0);
  // Declared after the pty and the lines, so it is destroyed before them and its thread has ended
  // by the time they go.
  Feeder feeder(pty, lines);

  GPSController gps(nullptr, 200ms);
  gps.startUp();
  gps.startGPS("gpsd://127.0.0.1:" + port);
  // Connected to a gpsd that has no device yet. The same text has to come back later, when the
  // device is removed.
  ASSERT_TRUE(processUntil("no receiver yet", [&] { return gps.statusText() == "gpsd: no receiver"; }, 10s))
      << gps.statusText().toStdString();
  EXPECT_TRUE(control(sock, "+" + pty.path));
  ASSERT_TRUE(processUntil("a position", [&] { return gps.positionAsString().rfind("N 4907.", 0) == 0; }, 20s))
      << gps.positionAsString() << ", " << gps.statusText().toStdString();
  EXPECT_EQ(gps.statusText(), "Working...");

  // The feeder goes on playing into the pty, so the change of status comes from gpsd's report
  // about its devices and not from the lines drying up.
  EXPECT_TRUE(control(sock, "-" + pty.path));
  ASSERT_TRUE(processUntil("the unplugged status", [&] { return gps.statusText() == "gpsd: no receiver"; }, 10s))
      << gps.statusText().toStdString();
  gps.stopGPS();
  ASSERT_TRUE(processUntil("the reader to stop", [&] { return !gps.line().running.load(); }));
  std::filesystem::remove_all(dir);
}

TEST(GpsdSource, NamesOfAGpsd) {
  struct Case {
    const char* name;
    std::optional<GpsdAddress> want;
  };
  const Case cases[] = {
      {"gpsd (localhost:2947)", GpsdAddress{"localhost", "2947"}},
      {"gpsd://127.0.0.1:2948", GpsdAddress{"127.0.0.1", "2948"}},
      {"gpsd://gps.example.org:2947", GpsdAddress{"gps.example.org", "2947"}},
      {"gpsd://[::1]:2947", GpsdAddress{"::1", "2947"}},
      {"gpsd://host:0", std::nullopt},
      {"gpsd://host:65536", std::nullopt},
      {"gpsd://host", std::nullopt},
      {"gpsd://:2947", std::nullopt},
      {"gpsd://host:29x", std::nullopt},
      {"gpsd://ho st:2947", std::nullopt},
      {"gpsd://h;rm -rf:2947", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"gpsd (localhost:2948)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseGpsdName(c.name), c.want) << c.name;
}

TEST(GpsdSource, DegreesInNmeaForm) {
  // The whole degrees stay in front and the rest becomes minutes: 33.8583333333 is 33 degrees and
  // 0.8583333333 * 60 = 51.5 minutes, so 3351.5, and the minus sign turns into S. In the same way
  // 121.587406667 gives 121 degrees and 35.2444 minutes, so 12135.2444 E.
  EXPECT_EQ(Position::letterNumber(nmeaLatitude(-33.8583333333).second, nmeaLatitude(-33.8583333333).first),
            "S 3351.500000");
  EXPECT_EQ(Position::letterNumber(nmeaLongitude(121.587406667).second, nmeaLongitude(121.587406667).first),
            "E 12135.244400");
}

TEST(GpsdSource, PortListOffersAnAnsweringGpsdFirst) {
  app();
  const std::string port = freePort();
  GPSController gps;
  // Reports an empty list of devices, so that serial ports of the machine running the test do not
  // get into the result.
  struct NoPorts : DeviceRegistry {
    std::optional<std::vector<TtyDevice>> ttyDevices() override { return std::vector<TtyDevice>{}; }
  };
  gps.setRegistry(std::make_unique<NoPorts>());
  gps.setLocalGpsd({"127.0.0.1", port});
  // Nothing listens on the port yet, so the list is empty. This shows that the entry below comes
  // from a gpsd that answers.
  EXPECT_EQ(gps.getPorts(), std::vector<std::string>{});
  Gpsfake fake(port, std::string(TARNWICK_FIXTURES) + "/nmea/gpsd_garmin25lp.log", false);
  ASSERT_TRUE(processUntil("gpsd to listen on " + port, [&] { return answers(port); }, 15s));
  // The entry keeps its fixed text although the probe was pointed at another port.
  EXPECT_EQ(gps.getPorts(), std::vector<std::string>{"gpsd (localhost:2947)"});
}

}  // namespace
}  // namespace tw
