// The tables with a sort and a filter on: what a scan cycle costs them, and
// one character typed into the filter field over a large log.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QThread>
#include <QToolButton>

#include "core/Records.h"
#include "scan/ScanController.h"
#include "ui/FilterBar.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"
#include "support/WidgetBenchMain.h"
#include "support/QuietPrefs.h"

namespace {

std::array<uint8_t, 6> bssid(int i) {
  return {0x00, static_cast<uint8_t>(i >> 24), static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
          static_cast<uint8_t>(i), 0x42};
}

tw::BssEntry bss(int i, int cycle) {
  tw::BssEntry e;
  e.bssid = bssid(i);
  e.ssid = "network " + std::to_string(i);
  e.channel = static_cast<uint16_t>(1 + i % 11);
  e.signalDbm = -90 + (i * 7 + cycle) % 60;
  e.noiseDbm = -95;
  e.capability = i % 2 ? 0x10 : 0;  // privacy on every other one
  return e;
}

// Hears `heard` networks of the log each cycle, and `fresh` new ones.
class Air : public tw::WirelessSource {
 public:
  int logSize = 0, heard = 0, fresh = 1, cycle = 0, added = 0;
  bool isAvailable() override { return true; }
  tw::AttachResult attach() override { return tw::AttachResult::success(); }
  bool attached() const override { return true; }
  std::optional<tw::ScanLists> scan() override {
    tw::ScanLists l;
    for (int k = 0; k < heard; ++k) l.managed.push_back(bss((k * 97 + cycle) % logSize, cycle));
    for (int k = 0; k < fresh; ++k) l.managed.push_back(bss(logSize + added++, cycle));
    ++cycle;
    return l;
  }
  std::string describe() const override { return "bench"; }
};

struct Fixture {
  Fixture(int logRows, int heard, bool sortAndFilter = true)
      : scan({.source = &air, .prefs = &prefs}), window(&scan, nullptr, {}, {}) {
    air.logSize = logRows;
    air.heard = heard;
    for (int i = 0; i < logRows; ++i) {
      tw::RecordPtr r = tw::makeShared(tw::makeRecord(bss(i, 0), "Gemtek Technology Co., Ltd.", "N 4807.038086",
                                                      "E 1131.000000", 1055599500.0 + i));
      scan.logrecords().insertTop(r);
    }
    window.resize(900, 600);  // the window as it opens
    window.show();
    window.logRowsInserted(0, logRows);
    scan.attachWindow({&window, nullptr, {}});
    scan.stream().subscribe([this](const tw::ObservationBatch& b) { window.showBatch(b); });
    if (!sortAndFilter) return;
    // Newest first by date in the log: every network heard moves to the top;
    // the scan table by signal. The filter: a text and a security toggle.
    window.logtable()->sortByColumn(window.model(tw::TableId::Log)->columnOf("date"), Qt::DescendingOrder);
    window.table()->sortByColumn(window.model(tw::TableId::Scan)->columnOf("signal"), Qt::DescendingOrder);
    window.actions().filter->trigger();
    window.filterBar()->field()->setText("network 1");
    window.filterBar()->toggle("WEP")->setChecked(true);
    QCoreApplication::processEvents();
  }
  tw::bench::QuietPrefs prefs{false};
  Air air;
  tw::ScanController scan;
  tw::MainWindow window;
};

// One cycle: the scan and the log taking in what was heard, through the
// proxies, and the events that follow (the count), and the tables' redraw.
void BM_SortedFilteredCycle(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
  // Where the time goes: the cycle itself, the events after it, the redraw.
  QElapsedTimer t;
  qint64 cycleNs = 0, eventsNs = 0, paintNs = 0;
  for (auto _ : state) {
    t.start();
    f.scan.doScan();
    cycleNs += t.nsecsElapsed();
    t.start();
    QCoreApplication::processEvents();
    eventsNs += t.nsecsElapsed();
    t.start();
    f.window.table()->viewport()->repaint();
    f.window.logtable()->viewport()->repaint();
    paintNs += t.nsecsElapsed();
  }
  const double n = double(state.iterations()) * 1e6;
  state.counters["cycle_ms"] = double(cycleNs) / n;
  state.counters["events_ms"] = double(eventsNs) / n;
  state.counters["paint_ms"] = double(paintNs) / n;
  state.counters["log_rows"] = f.window.model(tw::TableId::Log)->rowCount();
  state.counters["log_shown"] = f.window.logtable()->model()->rowCount();
}
// Arguments: log rows, networks heard a cycle, sort and filter on (1) or off (0).
BENCHMARK(BM_SortedFilteredCycle)
    ->Args({1000, 1000, 1})
    ->Args({1000, 1000, 0})
    ->Args({100000, 200, 1})
    ->Args({100000, 200, 0})
    ->Unit(benchmark::kMillisecond);

// One character more, or one less, in the filter field over the log.
void BM_FilterCharacter(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), 0);
  QLineEdit* field = f.window.filterBar()->field();
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    field->setText(longer ? QStringLiteral("network 12") : QStringLiteral("network 1"));
    QCoreApplication::processEvents();
    f.window.logtable()->viewport()->repaint();
  }
}
BENCHMARK(BM_FilterCharacter)->Arg(100000)->Unit(benchmark::kMillisecond);

// A click on a header of the log: the whole log sorted by another column.
void BM_SortClick(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), 0, false);
  QTableView* v = f.window.logtable();
  const int columns[] = {f.window.model(tw::TableId::Log)->columnOf("ssid"),
                         f.window.model(tw::TableId::Log)->columnOf("maxsig"),
                         f.window.model(tw::TableId::Log)->columnOf("mac")};
  int k = 0;
  for (auto _ : state) {
    v->sortByColumn(columns[k++ % 3], Qt::AscendingOrder);
    QCoreApplication::processEvents();
    v->viewport()->repaint();
  }
}
BENCHMARK(BM_SortClick)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

// ---------------------------------------------------------------- a large log, sorted by Max Sig, filtered
//
// What the GUI thread is blocked for: each call that runs on it (the cycle,
// the setText of a keystroke, a toggle's click) and each turn of the event
// loop after it until the full result is shown (the status bar no longer
// says "Filtering…" or "Sorting…"), the longest of them; and the time until
// that full result. The filter is a text and the WEP toggle, as a user's.

// Turns of the event loop until the window shows the full result: the longest turn, in ns.
qint64 untilShown(tw::MainWindow& w, QElapsedTimer& sinceStart, qint64* doneNs) {
  qint64 longest = 0;
  QElapsedTimer turn;
  for (;;) {
    turn.start();
    QCoreApplication::processEvents();
    const qint64 events = turn.nsecsElapsed();
    w.logtable()->viewport()->repaint();
    longest = std::max(longest, turn.nsecsElapsed());
    if (qEnvironmentVariableIsSet("TW_BENCH_TRACE"))
      std::fprintf(stderr, "  events %.2f ms, paint %.2f ms\n", events / 1e6, (turn.nsecsElapsed() - events) / 1e6);
    if (!w.filterCount()->text().contains(QStringLiteral("…"))) break;
    if (sinceStart.elapsed() > 120000) break;  // reported as it is: over two minutes
    QThread::usleep(200);
  }
  *doneNs = sinceStart.nsecsElapsed();
  return longest;
}

struct LargeFixture {
  explicit LargeFixture(int logRows, int fresh, const char* text = "network 1", bool wep = true)
      : scan({.source = &air, .prefs = &prefs}), window(&scan, nullptr, {}, {}) {
    air.logSize = logRows;
    air.heard = 20;
    air.fresh = fresh;
    window.resize(900, 600);
    window.show();
    // The sort and the filter first, then the log told in one insert, as a restore ends.
    window.logtable()->sortByColumn(window.model(tw::TableId::Log)->columnOf("maxsig"), Qt::DescendingOrder);
    window.actions().filter->trigger();
    window.filterBar()->field()->setText(QString::fromLatin1(text));
    window.filterBar()->toggle("WEP")->setChecked(wep);
    for (int i = 0; i < logRows; ++i)
      scan.logrecords().insertTop(tw::makeShared(tw::makeRecord(bss(i, 0), "Gemtek Technology Co., Ltd.",
                                                                "N 4807.038086", "E 1131.000000", 1055599500.0 + i)));
    window.logRowsInserted(0, logRows);
    scan.attachWindow({&window, nullptr, {}});
    scan.stream().subscribe([this](const tw::ObservationBatch& b) { window.showBatch(b); });
    QElapsedTimer t;
    t.start();
    qint64 done = 0;
    untilShown(window, t, &done);
  }
  tw::bench::QuietPrefs prefs{false};
  Air air;
  tw::ScanController scan;
  tw::MainWindow window;
};

void report(benchmark::State& state, qint64 blockedNs, qint64 resultNs, const tw::MainWindow& w) {
  state.counters["blocked_max_ms"] = double(blockedNs) / 1e6;
  state.counters["result_max_ms"] = double(resultNs) / 1e6;
  state.counters["log_rows"] = w.model(tw::TableId::Log)->rowCount();
  state.counters["log_shown"] = w.logtable()->model()->rowCount();
}

// A cycle with 16 new networks (and 20 heard again) into the log.
void BM_LargeCycle16(benchmark::State& state) {
  LargeFixture f(static_cast<int>(state.range(0)), 16);
  qint64 blocked = 0, result = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    f.scan.doScan();
    const qint64 cycle = t.nsecsElapsed();
    qint64 done = 0;
    const qint64 turn = untilShown(f.window, t, &done);
    if (qEnvironmentVariableIsSet("TW_BENCH_TRACE")) std::fprintf(stderr, "cycle %.2f ms, longest turn %.2f ms\n", cycle / 1e6, turn / 1e6);
    blocked = std::max(blocked, std::max(cycle, turn));
    result = std::max(result, done);
  }
  report(state, blocked, result, f.window);
}
BENCHMARK(BM_LargeCycle16)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(20)->Unit(benchmark::kMillisecond);

// One keystroke with the WEP toggle on: the first ("" to "network 1"),
// one narrowing ("network 1" to "network 12") and one widening (back).
void BM_LargeKeystroke(benchmark::State& state) {
  static const char* kFrom[] = {"", "network 1", "network 12"};
  static const char* kTo[] = {"network 1", "network 12", "network 1"};
  const auto c = static_cast<size_t>(state.range(1));
  LargeFixture f(static_cast<int>(state.range(0)), 0, kFrom[c]);
  QLineEdit* field = f.window.filterBar()->field();
  qint64 blocked = 0, result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    field->setText(QString::fromLatin1(kFrom[c]));
    QElapsedTimer settle;
    settle.start();
    qint64 ignored = 0;
    untilShown(f.window, settle, &ignored);
    state.ResumeTiming();
    QElapsedTimer t;
    t.start();
    field->setText(QString::fromLatin1(kTo[c]));
    const qint64 typed = t.nsecsElapsed();
    qint64 done = 0;
    blocked = std::max(blocked, std::max(typed, untilShown(f.window, t, &done)));
    result = std::max(result, done);
  }
  report(state, blocked, result, f.window);
}
// Arguments: log rows, the keystroke (0 first, 1 narrowing, 2 widening).
BENCHMARK(BM_LargeKeystroke)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2}})
    ->Iterations(3)->Unit(benchmark::kMillisecond);

// The WEP toggle alone, on (half the log goes) and off again (it comes back).
void BM_LargeToggle(benchmark::State& state) {
  LargeFixture f(static_cast<int>(state.range(0)), 0, "", false);
  QToolButton* wep = f.window.filterBar()->toggle("WEP");
  qint64 blocked = 0, result = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    wep->setChecked(!wep->isChecked());
    const qint64 clicked = t.nsecsElapsed();
    if (qEnvironmentVariableIsSet("TW_BENCH_TRACE")) std::fprintf(stderr, "click %.2f ms\n", clicked / 1e6);
    qint64 done = 0;
    blocked = std::max(blocked, std::max(clicked, untilShown(f.window, t, &done)));
    result = std::max(result, done);
  }
  report(state, blocked, result, f.window);
}
BENCHMARK(BM_LargeToggle)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(4)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return tw::bench::runWidgetBenchmarks(argc, argv); }
