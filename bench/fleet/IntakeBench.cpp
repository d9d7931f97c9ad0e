// A headless collector taking in new networks as fast as a broker brings
// them: the real program (tarnwick --headless --source mqtt://...) under a
// local Mosquitto, fed N one-network messages, each a network not heard
// before, from a generator process. It prints how many networks per second
// entered the log (the JSON lines the run writes, one per new network) for
// each tenth of the way, then sends SIGTERM and prints how long the quit
// took and how many networks the saved log holds.
//
//   fleet_intake_bench TARNWICK [N]   (default 1000000)
//
// Needs mosquitto (Debian's package); it runs on a free port of 127.0.0.1
// and is stopped at the end, as are the generator and the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mosquitto.h>


#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/Records.h"
#include "formats/FleetMessage.h"
#include "support/FreePort.h"
#include "platform/files/LogFile.h"

extern char** environ;

namespace {

using namespace tw;
using Clock = std::chrono::steady_clock;

using bench::freePort;

std::atomic<int> sent{0};  // messages the library wrote to the broker

// The child: n messages of one new network each, as fast as the broker takes them.
[[noreturn]] void generate(int port, int n) {
  mosquitto_lib_init();
  mosquitto* m = mosquitto_new("intake-bench-load", true, nullptr);
  if (!m || mosquitto_connect(m, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) _exit(3);
  mosquitto_max_inflight_messages_set(m, 0);
  mosquitto_publish_callback_set(m, [](mosquitto*, void*, int) { ++sent; });
  mosquitto_loop_start(m);
  for (int i = 0; i < n; ++i) {
    FleetMessage msg;
    msg.sensor = "s" + std::to_string(i % 100);
    msg.time = currentTime();
    BssEntry e;
    const uint32_t k = static_cast<uint32_t>(i);
    e.bssid = {0x02, 0x01, static_cast<uint8_t>(k >> 24), static_cast<uint8_t>(k >> 16), static_cast<uint8_t>(k >> 8),
               static_cast<uint8_t>(k)};
    e.ssid = "n" + std::to_string(i);
    e.channel = static_cast<uint16_t>(1 + k % 11);
    e.signalDbm = -60;
    e.noiseDbm = -95;
    e.capability = kCapEss;
    msg.networks.push_back(makeRecord(e, "unknown", "N 0.000000", "E 0.000000", msg.time));
    const std::string p = formatFleetMessage(msg);
    const std::string topic = "intake/" + msg.sensor;
    // QoS 0: the library keeps every unacknowledged message in a list it walks at each publish.
    while (mosquitto_publish(m, nullptr, topic.c_str(), static_cast<int>(p.size()), p.data(), 0, false) ==
           MOSQ_ERR_NOMEM)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int waited = 0; sent.load() < n && waited < 600; ++waited)  // all out before the end
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  mosquitto_loop_stop(m, true);
  _exit(0);
}

pid_t spawn(std::vector<std::string> args, int outFd) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fleet_intake_bench TARNWICK [N]\n");
    return 2;
  }
  const std::string program = argv[1];
  const int n = argc > 2 ? std::atoi(argv[2]) : 1000000;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("tarnwick-intake-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const int port = freePort();
  {
    std::ofstream conf(dir / "mosquitto.conf");
    conf << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
         << "max_queued_messages 0\nmax_inflight_messages 0\n" << (geteuid() == 0 ? "user root\n" : "");
  }
  pid_t broker = spawn({"mosquitto", "-c", (dir / "mosquitto.conf").string()}, -1);
  if (!broker) broker = spawn({"/usr/sbin/mosquitto", "-c", (dir / "mosquitto.conf").string()}, -1);
  if (!broker) {
    std::fprintf(stderr, "fleet_intake_bench: cannot start mosquitto\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return 1;
  const std::string saved = (dir / "saved.plist").string();
  const pid_t app = spawn({program, "--headless", "--interval", "1", "--source",
                           "mqtt://127.0.0.1:" + std::to_string(port) + "/intake/#", "--save", saved},
                          pipeFds[1]);
  ::close(pipeFds[1]);
  if (!app) {
    std::fprintf(stderr, "fleet_intake_bench: cannot start %s\n", program.c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // subscribed
  const pid_t gen = fork();
  if (gen == 0) generate(port, n);

  // Each JSON line is a network entering the log.
  std::printf("%12s %12s %14s\n", "networks", "seconds", "networks/s");
  auto t0 = Clock::now();  // from the first network in: the generator's start is not the program's
  auto last = t0;
  long lines = 0, lastLines = 0;
  const long step = std::max(1, n / 10);
  char buf[1 << 16];
  bool stalled = false;
  while (lines < n) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) {
      stalled = true;
      break;
    }
    const ssize_t got = ::read(pipeFds[0], buf, sizeof buf);
    if (got <= 0) break;
    if (lines == 0) t0 = last = Clock::now();
    for (ssize_t i = 0; i < got; ++i) lines += buf[i] == '\n';
    if (lines - lastLines >= step || lines >= n) {
      const auto now = Clock::now();
      const double s = std::chrono::duration<double>(now - last).count();
      std::printf("%12ld %12.2f %14.0f\n", lines, std::chrono::duration<double>(now - t0).count(),
                  static_cast<double>(lines - lastLines) / s);
      std::fflush(stdout);
      last = now;
      lastLines = lines;
    }
  }
  if (stalled) std::printf("no new network for 60 s at %ld\n", lines);
  const auto term = Clock::now();
  ::kill(app, SIGTERM);
  // Drain what it still writes, or it blocks on a full pipe.
  std::thread drain([fd = pipeFds[0]] {
    char b[1 << 16];
    while (::read(fd, b, sizeof b) > 0) {
    }
  });
  int status = 0;
  waitpid(app, &status, 0);
  const double quit = std::chrono::duration<double>(Clock::now() - term).count();
  drain.join();
  ::kill(gen, SIGTERM);
  waitpid(gen, nullptr, 0);
  ::kill(broker, SIGTERM);
  waitpid(broker, nullptr, 0);
  auto log = readXmlLog(saved);
  std::printf("quit after SIGTERM: %.2f s, exit status %d; saved log: %zu networks\n", quit,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1, log ? log->size() : size_t{0});
  fs::remove_all(dir);
  return 0;
}
