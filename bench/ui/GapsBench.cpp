// How long the GUI thread goes without turning its event loop while the log
// is restored, opened, saved and checkpointed, with the simulated scan cycle
// running: a 1 ms heartbeat timer on the GUI thread records the largest gap
// between two of its ticks in each phase. "idle" is two seconds of scanning
// alone, the baseline: with the window shown it is what painting the window
// costs (the busy indicator repaints it all the time).
//
//   gaps_bench [--hidden] [--trace] [--sorted] [N[:M] ...]   (default 10000 100000 1000000)
//
// Restores a lastlog.plist of N networks, opens a file of M others (M = N
// unless given), then saves and checkpoints the N + M entries. --hidden
// leaves the window unshown: the GUI thread's own work without painting.
// --trace also lists, per phase, the longest events the GUI thread handled
// (what fills a gap) and the longest row insertions told to the log table.
// --sorted sorts the log table by Max Sig and filters both tables by "Net-1"
// before the restore, as a user watching the strongest networks would.
// "cycle16" is one scan cycle in which 16 networks are new, told to the
// tables as the program tells them.
// The logs are made by our own writer in the shape Tarnwick saves (all
// thirteen keys), in $TARNWICK_BENCH_DIR (default /tmp/tarnwick-bench-gaps).
#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/Wiring.h"
#include "core/Log.h"
#include "core/Records.h"
#include "platform/files/LogFile.h"
#include "platform/wireless/SimSource.h"
#include "scan/ScanController.h"
#include "support/QuietPrefs.h"
#include "support/SyntheticLog.h"
#include "ui/FilterBar.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"
#include "ui/WindowActions.h"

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
      if (now - last_ > max_) {
        max_ = now - last_;
        if (onLongest) onLongest();
      }
      if (onTick) onTick();
      last_ = now;
    });
    timer_.start();
  }
  void begin() {
    last_ = Clock::now();
    max_ = {};
  }
  std::function<void()> onLongest;  // the gap just ended is the longest of the phase so far
  std::function<void()> onTick;
  double maxMs() const {
    return std::max(max_, Clock::now() - last_).count() / 1e6;  // a gap still open at the end counts
  }

 private:
  QTimer timer_;
  Clock::time_point last_ = Clock::now();
  Clock::duration max_{};
};

// Times each event handed out by the event loop itself (not the nested ones
// it sends): the longest of them are what a gap is made of.
class TracingApp : public QApplication {
 public:
  using QApplication::QApplication;
  bool tracing = false;
  struct Item {
    double ms;
    std::string what;
  };
  std::vector<Item> items;
  std::string sinceTick;  // the events (ms type) since the heartbeat's last tick
  std::string longestGap;  // those of the longest gap
  void note(double ms, std::string what) {
    items.push_back({ms, std::move(what)});
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.ms > b.ms; });
    if (items.size() > 12) items.pop_back();
  }
  bool notify(QObject* receiver, QEvent* event) override {
    if (tracing && depth_ > 0 && event->type() == QEvent::Paint) {
      const auto t0 = Clock::now();
      const bool r = QApplication::notify(receiver, event);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      if (ms >= 0.3) {
        char b[32];
        std::snprintf(b, sizeof b, " %.1f", ms);
        painted_ += std::string(", ") + receiver->metaObject()->className() + "/" +
                    (receiver->objectName().isEmpty() && receiver->parent() ? receiver->parent()->objectName()
                                                                              : receiver->objectName())
                        .toStdString() +
                    b;
      }
      return r;
    }
    if (!tracing || depth_ > 0) return QApplication::notify(receiver, event);
    ++depth_;
    painted_.clear();
    const auto t0 = Clock::now();
    const bool r = QApplication::notify(receiver, event);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    --depth_;
    if (ms >= 0.5) {
      char b[48];
      std::snprintf(b, sizeof b, "%s%.1f %d", sinceTick.empty() ? "" : " + ", ms, int(event->type()));
      sinceTick += b;
      if (!painted_.empty()) sinceTick += " (" + painted_.substr(2) + ")";
    }
    if (ms >= 2 && (items.size() < 12 || ms > items.back().ms)) {
      std::string what = "event " + std::to_string(int(event->type())) + " to " + receiver->metaObject()->className();
      if (!receiver->objectName().isEmpty()) what += " " + receiver->objectName().toStdString();
      what += painted_;
      note(ms, std::move(what));
    }
    return r;
  }

 private:
  int depth_ = 0;
  std::string painted_;  // the widgets painted inside the event being timed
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
  bool hidden = false, sorted = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--hidden") {
      hidden = true;
      continue;
    }
    if (std::string(argv[i]) == "--trace") continue;
    if (std::string(argv[i]) == "--sorted") {
      sorted = true;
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
  bool trace = false;
  for (int i = 1; i < argc; ++i) trace |= std::string(argv[i]) == "--trace";
  TracingApp app(argc, argv);
  setLogSink([](std::string_view) {});  // the sim's and the reader's lines are not what is measured

  std::printf("window %s%s\n%10s  %-10s %10s %12s\n", hidden ? "hidden" : "shown",
              sorted ? ", log sorted by Max Sig, filter \"Net-1\"" : "", "entries", "phase", "wall ms", "max gap ms");
  for (auto [n, m] : sizes) {
    const std::string lastlog = LogFiles::applicationSupportPath() + "/lastlog.plist";
    const std::string other = (dir / ("other_" + std::to_string(m) + ".plist")).string();
    const std::string saved = (dir / "saved.plist").string();
    saveXmlLog(makeLog(n, 0), lastlog);
    saveXmlLog(makeLog(m, n), other);

    tw::bench::QuietPrefs prefs{true};
    SimSource source(1);
    ScanController scan({.source = &source, .prefs = &prefs, .scanInterval = 0.5});
    MainWindow window(&scan, nullptr, {}, {});
    WindowWiring wiring(scan, window);
    scan.files().checkpointSeconds = 0;
    window.resize(900, 600);
    if (!hidden) window.show();
    if (sorted) {
      QTableView* log = window.tableView(TableId::Log);
      log->sortByColumn(window.model(TableId::Log)->columnOf("maxsig"), Qt::DescendingOrder);
      window.actions().filter->trigger();
      window.filterBar()->field()->setText(QStringLiteral("Net-1"));
    }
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
    // The rows told to the log table, timed from the model's first signal
    // to its last handler (connected last, so after the proxy and the view).
    double insertMax = 0, insertSum = 0;
    int inserts = 0;
    Clock::time_point insertStart;
    QAbstractItemModel* logModel = nullptr;
    if (auto* v = window.findChild<QTableView*>(QStringLiteral("logtable")))
      if (auto* proxy = qobject_cast<QAbstractProxyModel*>(v->model())) logModel = proxy->sourceModel();
    if (trace && logModel) {
      QObject::connect(logModel, &QAbstractItemModel::rowsAboutToBeInserted, [&] { insertStart = Clock::now(); });
      QObject::connect(logModel, &QAbstractItemModel::rowsInserted, [&] {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - insertStart).count();
        insertMax = std::max(insertMax, ms);
        insertSum += ms;
        ++inserts;
      });
    }
    if (trace) {
      beat.onLongest = [&] { app.longestGap = app.sinceTick; };
      beat.onTick = [&] { app.sinceTick.clear(); };
    }
    const auto phase = [&](const char* name, auto start, auto done) {
      app.tracing = trace;
      phases.push_back(run(name, beat, start, done));
      app.tracing = false;
      if (!trace) return;
      std::printf("%s: %d inserts, longest %.1f ms, mean %.2f ms; longest events:\n", name, inserts, insertMax,
                  inserts ? insertSum / inserts : 0.0);
      for (const auto& it : app.items) std::printf("  %6.1f ms  %s\n", it.ms, it.what.c_str());
      std::printf("  longest gap: %s\n", app.longestGap.c_str());
      app.items.clear();
      app.longestGap.clear();
      insertMax = insertSum = 0;
      inserts = 0;
    };
    phase("restore", [] {}, [&] { return !scan.files().loading(); });
    const auto idleUntil = Clock::now() + std::chrono::seconds(2);
    phase("idle", [] {}, [&] { return Clock::now() >= idleUntil; });
    phase("open", [&] { scan.files().openXmlLog(other); }, [&] { return !scan.files().loading(); });
    phase("save", [&] { scan.files().write(LogFormat::Plist, saved, LogFiles::When::Background); },
          [&] { return scan.files().writesInFlight() == 0; });
    phase("checkpoint", [&] { scan.files().checkpoint(); }, [&] { return scan.files().writesInFlight() == 0; });
    // A cycle's 16 new networks, as a card's scan brings them.
    static size_t fresh = 0;
    const std::vector<NetworkRecord> cycle = makeLog(16, 10'000'000 + 16 * fresh++);
    bool cycled = false;
    phase("cycle16",
          [&] {
            QTimer::singleShot(0, [&] {
              for (const NetworkRecord& r : cycle) scan.addRecord(makeShared(NetworkRecord(r)));
              scan.stream().scanListReplaced();
              scan.stream().deliver(ObservationBatch::Origin::Scan);
              QTimer::singleShot(50, [&] { cycled = true; });  // and the repaint it caused
            });
          },
          [&] { return cycled; });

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
