// What a scan cycle costs the window with a large log: twenty networks
// heard (one of them new), the tables told, and the redraw of the log.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QThread>

#include "scan/ScanController.h"
#include "ui/FilterBar.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"
#include "support/WidgetBenchMain.h"
#include "support/QuietPrefs.h"

namespace {

tw::RecordPtr entry(int i) {
  tw::NetworkRecord r;
  char mac[18];
  std::snprintf(mac, sizeof mac, "00:%02X:%02X:%02X:%02X:%02X", (i >> 24) & 0xff, (i >> 16) & 0xff, (i >> 8) & 0xff,
                i & 0xff, 0x42);
  r.set(tw::key::signal, tw::Value::integer(i % 100));
  r.set(tw::key::maxsig, tw::Value::integer(i % 100));
  r.set(tw::key::noise, tw::Value::integer(5));
  r.set(tw::key::network, tw::Value::string("Managed"));
  r.set(tw::key::channel, tw::Value::integer(1 + i % 11));
  r.set(tw::key::mac, tw::Value::string(mac));
  r.set(tw::key::date, tw::Value::date(1055599500.0 + i));
  r.set(tw::key::wep, tw::Value::string(i % 2 ? "Yes" : "No"));
  r.set(tw::key::vendor, tw::Value::string("Gemtek Technology Co., Ltd."));
  r.set(tw::key::ssid, tw::Value::string("network " + std::to_string(i)));
  r.set(tw::key::latitude, tw::Value::string("N 4807.038086"));
  r.set(tw::key::longitude, tw::Value::string("E 1131.000000"));
  r.set(tw::key::comments, tw::Value::string(""));
  return tw::makeShared(std::move(r));
}

struct Fixture {
  // sorted: by Max Sig, with a filter, set before the log is told (as a restore ends).
  explicit Fixture(int n, bool sorted = false) : size(n), scan({.prefs = &prefs}), window(&scan, nullptr, {}, {}) {
    for (int i = 0; i < n; ++i) scan.logrecords().insertTop(entry(i));
    window.resize(900, 600);
    window.show();
    if (sorted) {
      window.logtable()->sortByColumn(window.model(tw::TableId::Log)->columnOf("maxsig"), Qt::DescendingOrder);
      window.actions().filter->trigger();
      window.filterBar()->field()->setText("network 1");
    }
    window.logRowsInserted(0, n);
    scan.attachWindow({&window, nullptr, {}});
    scan.stream().subscribe([this](const tw::ObservationBatch& b) { window.showBatch(b); });
    // Until the whole result is shown (a large log's is the worker's).
    QElapsedTimer t;
    t.start();
    do {
      QCoreApplication::processEvents();
      QThread::usleep(200);
    } while (window.filterCount()->text().contains(QStringLiteral("…")) && t.elapsed() < 120000);
  }
  // One cycle: nineteen networks already in the log heard again, and new ones.
  void cycle(int fresh = 1) {
    for (int k = 0; k < 19; ++k) scan.addRecord(entry(size - 1 - k));
    for (int k = 0; k < fresh; ++k) scan.addRecord(entry(size + added++));
    scan.stream().deliver(tw::ObservationBatch::Origin::Scan);
  }
  int size;
  int added = 0;
  tw::bench::QuietPrefs prefs{false};
  tw::ScanController scan;
  tw::MainWindow window;
};

// The cycle alone: the models and views taking in the changes.
void BM_LogCycle(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  for (auto _ : state) f.cycle();
}
BENCHMARK(BM_LogCycle)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The cycle and the redraw of the log table.
void BM_LogCycleAndPaint(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  QTableView* v = f.window.logtable();
  for (auto _ : state) {
    f.cycle();
    v->viewport()->repaint();
  }
  state.counters["rows"] = static_cast<double>(f.window.model(tw::TableId::Log)->rowCount());
}
BENCHMARK(BM_LogCycleAndPaint)->Arg(1000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A cycle with sixteen new networks into the log sorted by Max Sig with a
// filter on, the events after it and the redraw: all of it on the GUI
// thread, the longest of the cycles as max_ms.
void BM_SortedLogCycle16(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)), true);
  QTableView* v = f.window.logtable();
  qint64 longest = 0;
  QElapsedTimer t;
  for (auto _ : state) {
    t.start();
    f.cycle(16);
    QCoreApplication::processEvents();
    v->viewport()->repaint();
    longest = std::max(longest, t.nsecsElapsed());
  }
  state.counters["max_ms"] = double(longest) / 1e6;
  state.counters["shown"] = v->model()->rowCount();
}
BENCHMARK(BM_SortedLogCycle16)->Arg(10000)->Arg(100000)->Arg(1000000)->Iterations(30)->Unit(benchmark::kMillisecond);

// The same with the view scrolled to the middle of the log.
void BM_LogCycleAndPaintScrolled(benchmark::State& state) {
  Fixture f(static_cast<int>(state.range(0)));
  QTableView* v = f.window.logtable();
  v->scrollTo(f.window.model(tw::TableId::Log)->index(static_cast<int>(state.range(0) / 2), 0));
  for (auto _ : state) {
    f.cycle();
    v->viewport()->repaint();
  }
}
BENCHMARK(BM_LogCycleAndPaintScrolled)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tw::bench::runWidgetBenchmarks(argc, argv); }
