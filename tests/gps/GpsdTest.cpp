// gpsd as the source, end to end: a real gpsd of the test's own on a free
// port of 127.0.0.1 reads a pty that plays each receiver log, and the GPS on
// gpsd://127.0.0.1:PORT reaches the position gpsd itself reports to gpspipe.
// Each step waits for the one before it (gpsd answering, the device taken,
// both clients watching) before the log plays: gpsfake's own start-up, which
// adds its device as soon as gpsd's control socket exists, sometimes lost
// the device on a loaded machine, and nothing ever played.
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
  // `env`: NAME=VALUE entries added to the test's environment.
  explicit Spawned(std::vector<std::string> args, const std::string& out = {}, std::vector<std::string> env = {}) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (!out.empty()) posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, argv[0], &files, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
  ~Spawned() { kill(); }
  Spawned(const Spawned&) = delete;
  Spawned& operator=(const Spawned&) = delete;
  bool started() const { return pid_ > 0; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A gpsd as gpsfake runs one: read-only (-b, no probes written to the
// device), opening its devices when a client watches, its shared-memory
// export under a key of its port's so that it meets no other gpsd.
class Gpsd : public Spawned {
 public:
  Gpsd(const std::string& port, const std::string& controlSocket)
      : Spawned({"gpsd", "-N", "-b", "-S", port, "-F", controlSocket}, {}, {shmKey(port)}) {}

 private:
  static std::string shmKey(const std::string& port) {
    char key[32];
    std::snprintf(key, sizeof key, "GPSD_SHM_KEY=0x4770%04X", static_cast<unsigned>(std::stoi(port)));
    return key;
  }
};

// One request to gpsd on port: its reply line after the VERSION banner,
// or what went wrong; each step within `limit`.
std::string ask(const std::string& port, const std::string& request, std::chrono::milliseconds limit = 2s) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return "no socket";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  std::string got, reply = "no answer";
  auto line = [&]() -> std::optional<std::string> {
    for (;;) {
      const size_t end = got.find('\n');
      if (end != std::string::npos) {
        std::string l = got.substr(0, end);
        got.erase(0, end + 1);
        return l;
      }
      pollfd p{fd, POLLIN, 0};
      char buf[4096];
      if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      got.append(buf, static_cast<size_t>(n));
    }
  };
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    reply = std::string("connect: ") + std::strerror(errno);
  } else if (auto banner = line(); !banner || banner->find("\"class\":\"VERSION\"") == std::string::npos) {
    reply = "no VERSION banner: " + banner.value_or("(nothing)");
  } else if (const std::string r = request + "\n"; ::write(fd, r.data(), r.size()) != static_cast<ssize_t>(r.size())) {
    reply = "the request could not be sent";
  } else if (auto l = line()) {
    reply = *l;
  }
  ::close(fd);
  return reply;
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

// Waits for gpsd on port to answer as gpsd does.
::testing::AssertionResult gpsdUp(const std::string& port) {
  std::string last;
  auto r = processUntil("gpsd to answer ?DEVICES on " + port, [&] {
    last = ask(port, "?DEVICES;");
    return last.find("\"class\":\"DEVICES\"") != std::string::npos;
  }, 30s);
  return r ? r : r << "; last answer: " << last;
}

// Adds a device to gpsd through its control socket and waits until gpsd
// lists it (a control socket can exist a moment before it accepts).
::testing::AssertionResult addDevice(const std::string& port, const std::string& controlSocket,
                                     const std::string& path) {
  std::string last;
  auto r = processUntil("gpsd to list " + path, [&] {
    control(controlSocket, "+" + path);
    last = ask(port, "?DEVICES;");
    return last.find("\"path\":\"" + path + "\"") != std::string::npos;
  }, 30s);
  return r ? r : r << "; last ?DEVICES: " << last;
}

// A receiver: a pty playing a log's sentences, one every `step`, from play()
// on. Once: then the "# EOF" that has gpsd close the device, as gpsfake -1
// plays it; or round and round. Lines nobody reads are dropped, never
// waited on (the master does not block), so the receiver always stops.
class Receiver {
 public:
  explicit Receiver(const std::string& log) {
    std::ifstream in(std::string(TARNWICK_FIXTURES) + "/nmea/" + log, std::ios::binary);
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] != '#') lines_.push_back(l + "\n");
    // gpsd opens its devices after dropping root.
    ok_ = pty.ok() && !lines_.empty() && ::chmod(pty.path.c_str(), 0666) == 0 &&
          ::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK) == 0;
  }
  ~Receiver() {
    on_.store(false);
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return ok_; }
  void play(std::chrono::milliseconds step, bool once) {
    thread_ = std::thread([this, step, once] {
      for (size_t i = 0; on_.load() && (!once || i <= lines_.size()); ++i) {
        const std::string& l = once && i == lines_.size() ? kEof : lines_[i % lines_.size()];
        [[maybe_unused]] const ssize_t n = ::write(pty.master, l.data(), l.size());
        std::this_thread::sleep_for(step);
      }
    });
  }

  test::Pty pty;

 private:
  inline static const std::string kEof = "# EOF\n";
  std::vector<std::string> lines_;
  bool ok_ = false;
  // Declared ahead of the thread on purpose: members are initialised in this order, and the thread
  // reads the flag as soon as it starts.
  std::atomic<bool> on_{true};
  std::thread thread_;
};

// What a wait saw of the GPS: the statuses it showed, in order, and its position.
struct Trail {
  explicit Trail(const GPSController& g) : gps(g) {}
  const GPSController& gps;
  std::vector<std::string> statuses;
  void look() {
    const std::string s = gps.statusText().toStdString();
    if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
  }
  std::string said() const {
    std::string out = "statuses:";
    for (const std::string& s : statuses) out += " [" + s + "]";
    return out + ", position " + gps.positionAsString();
  }
};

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

// What gpspipe has had from gpsd: its reports but TPV and SKY, which are counted.
std::string gpspipeSaw(const std::string& path) {
  std::ifstream in(path);
  std::string out;
  int tpv = 0, sky = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"class\":\"TPV\"") != std::string::npos) ++tpv;
    else if (line.find("\"class\":\"SKY\"") != std::string::npos) ++sky;
    else out += "\n  " + line.substr(0, 200);
  }
  return out + "\n  and " + std::to_string(tpv) + " TPV, " + std::to_string(sky) + " SKY";
}

bool watching(const std::string& gpspipeReports) {
  std::ifstream in(gpspipeReports);
  const std::string all((std::istreambuf_iterator<char>(in)), {});
  return all.find("\"class\":\"WATCH\"") != std::string::npos;
}

// A scratch folder for gpsd's control socket and gpspipe's reports.
struct Scratch {
  std::string dir;
  Scratch() {
    char name[] = "/tmp/tarnwick-gpsd-XXXXXX";
    if (mkdtemp(name)) dir = name;
  }
  ~Scratch() {
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
};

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
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  Receiver receiver(GetParam().file);
  ASSERT_TRUE(receiver.ok());
  Gpsd gpsd(port, scratch.dir + "/control");
  ASSERT_TRUE(gpsd.started()) << "gpsd did not start (package gpsd)";
  ASSERT_TRUE(gpsdUp(port));
  ASSERT_TRUE(addDevice(port, scratch.dir + "/control", receiver.pty.path));

  // gpsd's own client beside ours; the log plays once both watch.
  const std::string reports = scratch.dir + "/reports.json";
  Spawned pipe({"gpspipe", "-w", "127.0.0.1:" + port}, reports);
  ASSERT_TRUE(pipe.started()) << "gpspipe did not start (package gpsd-clients)";
  GPSController gps(nullptr, 200ms);
  gps.startUp();
  gps.startGPS("gpsd://127.0.0.1:" + port);
  EXPECT_EQ(gps.statusText(), "Connecting to gpsd...");
  Trail trail{gps};
  ASSERT_TRUE(processUntil("gpspipe to watch", [&] { return watching(reports); }, 30s)) << gpspipeSaw(reports);
  ASSERT_TRUE(processUntil("Working...", [&] {
    trail.look();
    return gps.statusText() == "Working...";
  }, 30s)) << trail.said();
  receiver.play(50ms, true);

  ASSERT_TRUE(processUntil(std::string("the position ") + GetParam().position, [&] {
    trail.look();
    return gps.positionAsString() == GetParam().position;
  }, 60s)) << trail.said() << "; gpspipe saw:" << gpspipeSaw(reports);
  ASSERT_TRUE(processUntil("the window's fix", [&] { return gps.fieldTexts().fix == "3D"; }, 30s))
      << "fix " << gps.fieldTexts().fix.toStdString();
  EXPECT_NE(gps.fieldTexts().utc, "-");
  gps.stopGPS();
  ASSERT_TRUE(processUntil("GPS Stopped", [&] { return gps.statusText() == "GPS Stopped"; }, 30s))
      << gps.statusText().toStdString();
  EXPECT_EQ(gps.positionAsString(), "N 0.000000 E 0.000000");
  // gpspipe has seen the same last fix.
  ASSERT_TRUE(processUntil("gpspipe's last TPV at the same position",
                           [&] { return lastTpvPosition(reports) == GetParam().position; }, 30s))
      << "its last: " << lastTpvPosition(reports) << "; it saw:" << gpspipeSaw(reports);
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
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  Receiver receiver("gpsd_ublox-lea-4h.log");
  ASSERT_TRUE(receiver.ok());
  auto gpsd = std::make_unique<Gpsd>(port, scratch.dir + "/control");
  ASSERT_TRUE(gpsd->started());
  ASSERT_TRUE(gpsdUp(port));
  ASSERT_TRUE(addDevice(port, scratch.dir + "/control", receiver.pty.path));

  GPSController gps(nullptr, 200ms);
  gps.startUp();
  gps.startGPS("gpsd://127.0.0.1:" + port);
  Trail trail{gps};
  ASSERT_TRUE(processUntil("Working...", [&] {
    trail.look();
    return gps.statusText() == "Working...";
  }, 30s)) << trail.said();
  receiver.play(10ms, false);
  ASSERT_TRUE(processUntil("a position", [&] {
    trail.look();
    return gps.positionAsString() != "N 0.000000 E 0.000000";
  }, 60s)) << trail.said();

  gpsd->kill();
  ASSERT_TRUE(processUntil("the lost status", [&] {
    trail.look();
    return gps.statusText() == "gpsd not answering, retrying";
  }, 30s)) << trail.said();
  EXPECT_TRUE(gps.line().running.load());
  // Retrying must not spin: the process stays almost idle meanwhile (time
  // on the processor, which a loaded machine does not add to).
  const clock_t cpu = std::clock();
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC, 0.5) << "the retry loop spins";

  // Back on the same port (a control socket of its own: the killed one left its file).
  gpsd = std::make_unique<Gpsd>(port, scratch.dir + "/control2");
  ASSERT_TRUE(gpsd->started());
  ASSERT_TRUE(gpsdUp(port));
  ASSERT_TRUE(addDevice(port, scratch.dir + "/control2", receiver.pty.path));
  trail.statuses.clear();
  ASSERT_TRUE(processUntil("Working... again", [&] {
    trail.look();
    return gps.statusText() == "Working...";
  }, 30s)) << trail.said();
  ASSERT_TRUE(processUntil("the log's position again", [&] {
    trail.look();
    return gps.positionAsString().rfind("N 4907.", 0) == 0;
  }, 60s)) << trail.said();
  gps.stopGPS();
  ASSERT_TRUE(processUntil("the reader to stop", [&] { return !gps.line().running.load(); }, 30s));
}

// A receiver unplugged behind gpsd: a real gpsd reads a pty that plays a
// log; removing the device gives the status, and the position goes stale.
TEST(GpsdSource, ReceiverUnpluggedBehindGpsd) {
  app();
  const std::string port = freePort();
  ASSERT_FALSE(port.empty());
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  const std::string sock = scratch.dir + "/control";
  Gpsd gpsd(port, sock);
  ASSERT_TRUE(gpsd.started()) << "gpsd did not start (package gpsd)";
  ASSERT_TRUE(gpsdUp(port));
  Receiver receiver("gpsd_ublox-lea-4h.log");
  ASSERT_TRUE(receiver.ok());

  GPSController gps(nullptr, 200ms);
  gps.startUp();
  gps.startGPS("gpsd://127.0.0.1:" + port);
  Trail trail{gps};
  ASSERT_TRUE(processUntil("no receiver yet", [&] {
    trail.look();
    return gps.statusText() == "gpsd: no receiver";
  }, 30s)) << trail.said();
  // Plugged in while our client watches: gpsd opens it at once.
  ASSERT_TRUE(addDevice(port, sock, receiver.pty.path));
  receiver.play(10ms, false);
  ASSERT_TRUE(processUntil("a position", [&] {
    trail.look();
    return gps.positionAsString().rfind("N 4907.", 0) == 0;
  }, 60s)) << trail.said();
  EXPECT_EQ(gps.statusText(), "Working...");

  EXPECT_TRUE(control(sock, "-" + receiver.pty.path));
  ASSERT_TRUE(processUntil("the unplugged status", [&] {
    trail.look();
    return gps.statusText() == "gpsd: no receiver";
  }, 30s)) << trail.said();
  gps.stopGPS();
  ASSERT_TRUE(processUntil("the reader to stop", [&] { return !gps.line().running.load(); }, 30s));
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
  struct NoPorts : DeviceRegistry {
    std::optional<std::vector<TtyDevice>> ttyDevices() override { return std::vector<TtyDevice>{}; }
  };
  gps.setRegistry(std::make_unique<NoPorts>());
  gps.setLocalGpsd({"127.0.0.1", port});
  EXPECT_EQ(gps.getPorts(), std::vector<std::string>{});
  Scratch scratch;
  ASSERT_FALSE(scratch.dir.empty());
  Gpsd gpsd(port, scratch.dir + "/control");
  ASSERT_TRUE(gpsd.started()) << "gpsd did not start (package gpsd)";
  ASSERT_TRUE(gpsdUp(port));
  EXPECT_EQ(gps.getPorts(), std::vector<std::string>{"gpsd (localhost:2947)"});
}

}  // namespace
}  // namespace tw
