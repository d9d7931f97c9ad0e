// A collector under a fleet's load, through a real local Mosquitto: a load
// generator (a child process) publishes from S simulated sensors, N networks
// each, every 4 s; the collector (this process: the MQTT source, the scan
// controller and the window, as the program wires them) merges them. Each
// 4 s cycle prints what waits unmerged when it starts (the backlog: it must
// not grow), the GUI thread's largest gap between ticks of a 1 ms timer, and
// at the end the collector's CPU time (the 1 ms timer's own included) and
// memory and the merge cost per observation, timed apart on the same blocks.
//
//   fleet_bench [--shown] [SENSORS [NETWORKS [SECONDS]]]   (default 1000 200 40)
//
// Needs mosquitto (Debian's package); it runs on a free port of 127.0.0.1
// and is stopped at the end, as is the generator.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mosquitto.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>


#include "app/Wiring.h"
#include "core/Log.h"
#include "core/Records.h"
#include "formats/FleetMessage.h"
#include "support/FreePort.h"
#include "platform/mqtt/MqttSource.h"
#include "scan/ScanController.h"
#include "ui/MainWindow.h"
#include "support/QuietPrefs.h"

extern char** environ;

namespace {

using namespace tw;
using Clock = std::chrono::steady_clock;

using bench::freePort;

// Sensor s hears networks s*N/2 .. s*N/2+N-1: every network by two sensors.
FleetMessage cycleOf(int s, int networks, int cycle) {
  FleetMessage m;
  m.sensor = "bench-" + std::to_string(s);
  m.time = currentTime();
  for (int i = 0; i < networks; ++i) {
    const uint32_t n = static_cast<uint32_t>(s * networks / 2 + i);
    BssEntry e;
    e.bssid = {0x02, 0x00, static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
               static_cast<uint8_t>(n)};
    e.ssid = "net-" + std::to_string(n);
    e.channel = static_cast<uint16_t>(1 + n % 11);
    e.signalDbm = -90 + static_cast<int>((n * 7 + static_cast<uint32_t>(cycle * 13 + s)) % 60);
    e.noiseDbm = -95;
    e.capability = kCapEss | ((n & 1) ? kCapPrivacy : 0);
    m.networks.push_back(makeRecord(e, "unknown", "N 0.000000", "E 0.000000", m.time));
  }
  return m;
}

// The child: publishes every sensor's cycle every 4 s, spread over the 4 s.
[[noreturn]] void generate(int port, int sensors, int networks, int seconds) {
  mosquitto_lib_init();
  mosquitto* m = mosquitto_new("fleet-bench-load", true, nullptr);
  if (!m || mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) _exit(3);
  mosquitto_max_inflight_messages_set(m, 0);
  mosquitto_loop_start(m);
  // Two cycles made beforehand, alternating: making them is not the collector's load.
  std::vector<std::string> msgs[2];
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < sensors; ++s) msgs[c].push_back(formatFleetMessage(cycleOf(s, networks, c)));
  const auto start = Clock::now();
  for (int cycle = 0; Clock::now() - start < std::chrono::seconds(seconds); ++cycle) {
    const auto cycleStart = start + std::chrono::seconds(4) * cycle;
    for (int s = 0; s < sensors; ++s) {
      std::this_thread::sleep_until(cycleStart + std::chrono::microseconds(4'000'000LL * s / sensors));
      const std::string& p = msgs[cycle & 1][static_cast<size_t>(s)];
      const std::string topic = "bench/bench-" + std::to_string(s);
      mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(p.size()), p.data(), 1, false);
    }
  }
  mosquitto_loop_stop(m, true);
  _exit(0);
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long rssMb() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, rss = 0;
  f >> pages >> rss;
  return rss * sysconf(_SC_PAGESIZE) / (1 << 20);
}

}  // namespace

int main(int argc, char** argv) {
  bool shown = false;
  std::vector<int> nums;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--shown") shown = true;
    else nums.push_back(std::atoi(argv[i]));
  }
  const int sensors = nums.size() > 0 ? nums[0] : 1000;
  const int networks = nums.size() > 1 ? nums[1] : 200;
  const int seconds = nums.size() > 2 ? nums[2] : 40;

  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tarnwick-fleet-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const int port = freePort();
  {
    std::ofstream conf(dir / "mosquitto.conf");
    conf << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
         << "max_queued_messages 0\nmax_inflight_messages 0\n" << (geteuid() == 0 ? "user root\n" : "");
  }
  const std::string confPath = (dir / "mosquitto.conf").string();
  char* brokerArgv[] = {const_cast<char*>("mosquitto"), const_cast<char*>("-c"), const_cast<char*>(confPath.c_str()),
                        nullptr};
  pid_t broker = 0;
  if (posix_spawnp(&broker, "mosquitto", nullptr, nullptr, brokerArgv, environ) != 0 &&
      posix_spawn(&broker, "/usr/sbin/mosquitto", nullptr, nullptr, brokerArgv, environ) != 0) {
    std::fprintf(stderr, "fleet_bench: cannot start mosquitto\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  setLogSink([](std::string_view) {});

  MqttLink link;
  link.host = "127.0.0.1";
  link.port = port;
  link.topic = "bench/#";
  link.clientId = "fleet-bench-collector";
  MqttSource source(link, nullptr);
  tw::bench::QuietPrefs prefs{false};
  ScanController scan({.source = &source, .prefs = &prefs, .scanInterval = 4.0});
  MainWindow window(&scan, nullptr, {}, {});
  WindowWiring wiring(scan, window);
  scan.files().checkpointSeconds = 0;
  window.resize(900, 600);
  if (shown) window.show();
  scan.startUp();
  while (!source.connected()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  const pid_t gen = fork();
  if (gen == 0) generate(port, sensors, networks, seconds);

  // The largest gap of the GUI thread per cycle.
  Clock::time_point last = Clock::now();
  Clock::duration maxGap{}, worstGap{};
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(1);
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    maxGap = std::max(maxGap, now - last);
    last = now;
  });
  beat.start();
  size_t prevObs = 0;
  std::printf("%d sensors x %d networks every 4 s (%d observations/s), window %s\n", sensors, networks,
              sensors * networks / 4, shown ? "shown" : "hidden");
  std::printf("%6s %10s %12s %10s %12s %8s\n", "cycle", "messages", "obs/s", "waiting", "max gap ms", "log");
  scan.stream().subscribe([&](const tw::ObservationBatch& b) {
    if (b.cycleEnded == 0) return;
    const int n = b.cycleEnded;
    const size_t obs = source.received() * static_cast<size_t>(networks);
    std::printf("%6d %10zu %12.0f %10zu %12.1f %8zu\n", n, source.received(), (obs - prevObs) / 4.0,
                scan.pendingBlocks(), std::chrono::duration<double, std::milli>(maxGap).count(),
                scan.logrecords().size());
    std::fflush(stdout);
    if (n > 1) worstGap = std::max(worstGap, maxGap);  // the first cycle includes start-up
    prevObs = obs;
    maxGap = {};
  });
  const double cpu0 = cpuSeconds();
  const auto t0 = Clock::now();
  // exit, not quit: quit closes the window first, which asks about the unsaved log.
  QTimer::singleShot(std::chrono::seconds(seconds + 4), &app, [] { QCoreApplication::exit(0); });
  app.exec();
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = cpuSeconds() - cpu0;
  kill(gen, SIGTERM);
  waitpid(gen, nullptr, 0);

  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("received %zu messages, dropped %zu; collector CPU %.1f s in %.1f s (%.0f%% of a core); "
              "RSS %ld MB now, %ld MB at most; worst GUI gap after the first cycle %.1f ms\n",
              source.received(), source.dropped(), cpu, wall, 100 * cpu / wall, rssMb(), u.ru_maxrss / 1024,
              std::chrono::duration<double, std::milli>(worstGap).count());

  // The cost per observation apart: parsing (on the source's thread) and the
  // merge (on the GUI thread), over one cycle of every sensor into this log.
  FleetKeyBudget budget;
  std::vector<std::string> payloads;
  for (int s = 0; s < sensors; ++s) payloads.push_back(formatFleetMessage(cycleOf(s, networks, 5)));
  auto p0 = Clock::now();
  std::vector<RecordBlock> blocks;
  for (int s = 0; s < sensors; ++s)
    blocks.push_back(*MqttSource::toBlock("bench/bench-" + std::to_string(s), payloads[static_cast<size_t>(s)],
                                          currentTime(), &budget, nullptr));
  const double parseNs = std::chrono::duration<double, std::nano>(Clock::now() - p0).count();
  const double obs = static_cast<double>(sensors) * networks;
  scan.setSliceBudget(std::chrono::hours(1));
  auto m0 = Clock::now();
  scan.mergeBlocks(std::move(blocks));
  const double mergeNs = std::chrono::duration<double, std::nano>(Clock::now() - m0).count();
  std::printf("per observation: parse %.0f ns, merge %.0f ns (%.0f observations into a log of %zu)\n",
              parseNs / obs, mergeNs / obs, obs, scan.logrecords().size());

  kill(broker, SIGTERM);
  waitpid(broker, nullptr, 0);
  std::filesystem::remove_all(dir);
  return 0;
}
