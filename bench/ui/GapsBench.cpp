// How long the GUI thread goes without turning its event loop while the log
// is restored, opened, saved and checkpointed, with the simulated scan cycle
// running: a 1 ms heartbeat timer on the GUI thread records the largest gap
// between two of its ticks in each phase. "idle" is two seconds of scanning
// alone, the baseline: with the window shown it is what painting the window
// costs (the busy indicator repaints it all the time).
//
//   gaps_bench [--hidden] [N[:M] ...]   (default 10000 100000 1000000)
//
// Restores a lastlog.plist of N networks, opens a file of M others (M = N
// unless given), then saves and checkpoints the N + M entries. --hidden
// leaves the window unshown: the GUI thread's own work without painting.
// The logs are made by our own writer in the shape Tarnwick saves (all
// thirteen keys), in $TARNWICK_BENCH_DIR (default /tmp/tarnwick-bench-gaps).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Wiring.h"
#include "core/Log.h"
#include "core/Records.h"
#include "support/SyntheticLog.h"
#include "formats/XmlLog.h"
#include "platform/wireless/SimSource.h"
#include "scan/ScanController.h"
#include "ui/MainWindow.h"
#include "support/QuietPrefs.h"

namespace {

using namespace tw;
using tw::bench::makeLog;
using Clock = std::chrono::steady_clock;

// The largest gap between ticks of a 1 ms timer while a phase runs.
class Heartbeat {
 public:
  Heartbeat() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      max_ = std::max(max_, now - last_);
      last_ = now;
    });
    timer_.start();
  }
  void begin() {
    last_ = Clock::now();
    max_ = {};
  }
  double maxMs() const {
    return std::max(max_, Clock::now() - last_).count() / 1e6;  // a gap still open at the end counts
  }

 private:
  QTimer timer_;
  Clock::time_point last_ = Clock::now();
  Clock::duration max_{};
};

struct Phase {
  const char* name;
  double wallMs, gapMs;
};

template <class Start, class Done>
Phase run(const char* name, Heartbeat& beat, Start start, Done done) {
  beat.begin();
  const auto t0 = Clock::now();
  start();
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  return {name, wall, beat.maxMs()};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<size_t, size_t>> sizes;
  bool hidden = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--hidden") {
      hidden = true;
      continue;
    }
    char* end = nullptr;
    size_t n = std::strtoull(argv[i], &end, 10);
    sizes.emplace_back(n, *end == ':' ? std::strtoull(end + 1, nullptr, 10) : n);
  }
  if (sizes.empty()) sizes = {{10000, 10000}, {100000, 100000}, {1000000, 1000000}};
  const char* d = std::getenv("TARNWICK_BENCH_DIR");
  const std::filesystem::path dir = d && *d ? d : "/tmp/tarnwick-bench-gaps";
  std::filesystem::create_directories(dir / "data");
  // Before the first use of the data folder: lastlog.plist goes here.
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  setLogSink([](std::string_view) {});  // the sim's and the reader's lines are not what is measured

  std::printf("window %s\n%10s  %-10s %10s %12s\n", hidden ? "hidden" : "shown", "entries", "phase", "wall ms",
              "max gap ms");
  for (auto [n, m] : sizes) {
    const std::string lastlog = ScanController::applicationSupportPath() + "/lastlog.plist";
    const std::string other = (dir / ("other_" + std::to_string(m) + ".plist")).string();
    const std::string saved = (dir / "saved.plist").string();
    saveXmlLog(makeLog(n, 0), lastlog);
    saveXmlLog(makeLog(m, n), other);

    tw::bench::QuietPrefs prefs{true};
    SimSource source(1);
    ScanController scan;
    MainWindow window(&scan, nullptr, {}, {});
    WindowWiring wiring(scan, window);
    scan.prefs = &prefs;
    scan.source = &source;
    scan.scanInterval = 0.5;
    scan.checkpointSeconds = 0;
    window.resize(900, 600);
    if (!hidden) window.show();
    Heartbeat beat;
    QCoreApplication::processEvents();

    // Start-up itself (the vendor table is read here) and the first paint of
    // the window with its toolbar are not the restore's.
    std::vector<Phase> phases;
    const auto s0 = Clock::now();
    scan.startUp();
    QCoreApplication::processEvents();
    phases.push_back({"start-up", std::chrono::duration<double, std::milli>(Clock::now() - s0).count(), 0});
    phases.back().gapMs = phases.back().wallMs;
    phases.push_back(run("restore", beat, [] {}, [&] { return !scan.loading(); }));
    const auto idleUntil = Clock::now() + std::chrono::seconds(2);
    phases.push_back(run("idle", beat, [] {}, [&] { return Clock::now() >= idleUntil; }));
    phases.push_back(run("open", beat, [&] { scan.openXmlLog(other); }, [&] { return !scan.loading(); }));
    phases.push_back(run("save", beat, [&] { scan.saveInBackground(ScanController::Format::Plist, saved); },
                         [&] { return scan.writesInFlight() == 0; }));
    phases.push_back(run("checkpoint", beat, [&] { scan.checkpoint(); }, [&] { return scan.writesInFlight() == 0; }));

    // The snapshot alone, as the checkpoint and Save take it.
    const auto t0 = Clock::now();
    LogSnapshot snap = scan.logrecords().snapshot();
    const double snapMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    const size_t entries = scan.logrecords().size();
    for (const Phase& p : phases)
      std::printf("%10zu  %-10s %10.1f %12.1f\n", std::string(p.name) == "restore" ? n : entries, p.name, p.wallMs,
                  p.gapMs);
    std::printf("%10zu  %-10s %10.3f\n", snap.size(), "snapshot", snapMs);
    std::fflush(stdout);
    scan.aboutToQuit();
  }
  return 0;
}
