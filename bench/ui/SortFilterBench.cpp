// The tables with a sort and a filter on: what a scan cycle costs them, and
// one character typed into the filter field over a large log.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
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

// Hears `heard` networks of the log each cycle, and one new one.
class Air : public tw::WirelessSource {
 public:
  int logSize = 0, heard = 0, cycle = 0;
  bool isAvailable() override { return true; }
  tw::AttachResult attach() override { return tw::AttachResult::success(); }
  bool attached() const override { return true; }
  std::optional<tw::ScanLists> scan() override {
    tw::ScanLists l;
    for (int k = 0; k < heard; ++k) l.managed.push_back(bss((k * 97 + cycle) % logSize, cycle));
    l.managed.push_back(bss(logSize + cycle, cycle));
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

int main(int argc, char** argv) { return tw::bench::runWidgetBenchmarks(argc, argv); }
