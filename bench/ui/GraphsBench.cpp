// The graphs: one repaint of the signal graph with 50 networks over 15
// minutes and of a channel graph with 200 networks, offscreen; the dock's
// share of a cycle, hidden with a collector's 200k-network scan list and
// shown with 50 or 200; and what the signal history holds for 1,000
// networks over an hour.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineSeries>
#include <cstdio>
#include <malloc.h>
#include <string>

#include "core/Observations.h"
#include "core/Records.h"
#include "core/SignalHistory.h"
#include "scan/ScanController.h"
#include "ui/Graphs.h"
#include "ui/NetworkFilterProxy.h"
#include "support/WidgetBenchMain.h"

namespace {

// Writes the low 24 bits of i into the last three octets, so addresses stay distinct below 2^24:
// 300 is 0x12C and gives 00:11:22:00:01:2C. The buffer holds 17 characters and the terminator.
std::string mac(int i) {
  char b[18];
  std::snprintf(b, sizeof b, "00:11:22:%02X:%02X:%02X", (i >> 16) & 0xff, (i >> 8) & 0xff, i & 0xff);
  return b;
}

// History and curves are built once, before the timed loop, so an iteration measures nothing but
// painting unchanged data.
void BM_SignalGraphRepaint(benchmark::State& state) {
  const int nets = static_cast<int>(state.range(0));
  tw::SignalHistory h(4.0);
  const double now = 1.7e9;
  std::vector<tw::SignalGraph::Net> shown;
  for (int n = 0; n < nets; ++n) shown.push_back({mac(n), QStringLiteral("network %1").arg(n)});
  // Both ends are included: 900 / 4 + 1 = 226 samples per network. Levels run from -90 to -31 dBm,
  // shifted by n so the curves don't coincide.
  for (double t = now - 900; t <= now; t += 4)
    for (int n = 0; n < nets; ++n) h.add(mac(n), t, tw::levelFromDbm(-90 + (n * 13 + int(t)) % 60), 0);
  tw::SignalGraph g;
  g.resize(800, 420);
  g.show();
  g.setMinutes(15);
  g.plot(h, shown, now);
  // Handles the events pending from show() and plot() now, so the first iteration doesn't pay for
  // them.
  QCoreApplication::processEvents();
  for (auto _ : state) g.viewport()->repaint();
  // Multiplies the first curve's point count by nets, which works because every network got
  // samples at the same times.
  state.counters["points"] = g.series(mac(0))->count() * nets;
}
BENCHMARK(BM_SignalGraphRepaint)->Arg(50)->Unit(benchmark::kMillisecond);

// A cycle's new points for every curve, then the repaint.
void BM_SignalGraphCycle(benchmark::State& state) {
  const int nets = static_cast<int>(state.range(0));
  tw::SignalHistory h(4.0);
  double now = 1.7e9;
  std::vector<tw::SignalGraph::Net> shown;
  for (int n = 0; n < nets; ++n) shown.push_back({mac(n), QStringLiteral("network %1").arg(n)});
  for (double t = now - 900; t <= now; t += 4)
    for (int n = 0; n < nets; ++n) h.add(mac(n), t, 40, 0);
  tw::SignalGraph g;
  g.resize(800, 420);
  g.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    // Advances by the same 4 s step as the prefilled samples, so the curves continue without a
    // gap.
    now += 4;
    for (int n = 0; n < nets; ++n) h.add(mac(n), now, 40 + n % 20, 0);
    g.plot(h, shown, now);
    g.viewport()->repaint();
  }
}
BENCHMARK(BM_SignalGraphCycle)->Arg(50)->Unit(benchmark::kMillisecond);

// shift changes the levels alone; names, channels and widths stay put. With n = 10 and shift = 1:
// channel 11, width 40, level -90 + 71 % 60 = -79.
std::vector<tw::ChannelGraph::Net> channelNets(int nets, int shift) {
  std::vector<tw::ChannelGraph::Net> v;
  for (int n = 0; n < nets; ++n)
    v.push_back({mac(n), QStringLiteral("network %1").arg(n), double(1 + n % 13), n % 5 ? 20 : 40,
                 -90 + (n * 7 + shift) % 60});
  return v;
}

void BM_ChannelGraphRepaint(benchmark::State& state) {
  tw::ChannelGraph g(tw::Band24);
  g.resize(800, 420);
  g.show();
  g.plot(channelNets(static_cast<int>(state.range(0)), 0));
  QCoreApplication::processEvents();
  for (auto _ : state) g.viewport()->repaint();
}
BENCHMARK(BM_ChannelGraphRepaint)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ChannelGraphCycle(benchmark::State& state) {
  tw::ChannelGraph g(tw::Band24);
  g.resize(800, 420);
  g.show();
  QCoreApplication::processEvents();
  int shift = 0;
  for (auto _ : state) {
    // A new shift moves each level by 1 dB, or back to -90 after -31, so plot() gets changed data
    // each time. Building the vector is timed too.
    g.plot(channelNets(static_cast<int>(state.range(0)), ++shift));
    g.viewport()->repaint();
  }
}
BENCHMARK(BM_ChannelGraphCycle)->Arg(200)->Unit(benchmark::kMillisecond);

// A neighbourhood of n networks, half on 2.4 GHz and half on 5 GHz, whose
// levels wander from cycle to cycle.
class Neighbourhood : public tw::WirelessSource {
 public:
  explicit Neighbourhood(int n) : n_(n) {}
  bool isAvailable() override { return true; }
  tw::AttachResult attach() override { return tw::AttachResult::success(); }
  bool attached() const override { return true; }
  std::optional<tw::ScanLists> scan() override {
    tw::ScanLists l;
    l.managed.reserve(static_cast<size_t>(n_));
    ++cycle_;
    for (int i = 0; i < n_; ++i) {
      tw::BssEntry e;
      e.bssid = {0x02, 0x11, 0x22, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
      e.ssid = "network " + std::to_string(i);
      e.channel = i % 2 ? 1 + i % 13 : 36 + 4 * (i % 8);
      e.signalDbm = -90 + (i * 7 + (i % 3 ? cycle_ : 0)) % 60;  // two in three move
      l.managed.push_back(e);
    }
    return l;
  }
  std::string describe() const override { return "bench"; }

 private:
  int n_;
  int cycle_ = 0;
};

// What the program's stream hands the dock at a cycle's end.
void noteCycle(tw::GraphsDock& dock, const tw::ObservationBatch& cycle, double) { dock.noteBatch(cycle); }

void stamp(tw::ObservationBatch& b, double now) {
  for (tw::Observation& o : b.heard) o.time = now;
}

// A collector's cycle, 200k networks heard, with the dock hidden: the
// history takes their levels, nothing is drawn.
void BM_DockCycleHidden(benchmark::State& state) {
  Neighbourhood air(static_cast<int>(state.range(0)));
  tw::ScanController scan({.source = &air});
  tw::ObservationBatch cycle;
  scan.stream().subscribe([&](const tw::ObservationBatch& b) { cycle = b; });
  scan.doScan();
  tw::GraphsDock dock(&scan);
  double now = 1.7e9;
  for (auto _ : state) {
    state.PauseTiming();
    stamp(cycle, now += 4);
    state.ResumeTiming();
    noteCycle(dock, cycle, now);
  }
  state.counters["heard"] = double(cycle.heard.size());
}
BENCHMARK(BM_DockCycleHidden)->Arg(200000)->Unit(benchmark::kMillisecond);

// A cycle with the dock shown: every network heard (and selected: the
// signal graph draws 50), after 15 minutes of them; the dock repainted.
void BM_DockCycleShown(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Neighbourhood air(n);
  tw::ScanController scan({.source = &air});
  tw::ObservationBatch cycle;
  scan.stream().subscribe([&](const tw::ObservationBatch& b) { cycle = b; });
  tw::GraphsDock dock(&scan);
  dock.resize(600, 900);
  double now = 1.7e9;
  for (int c = 0; c < 225; ++c) {
    scan.doScan();
    stamp(cycle, now += 4);
    noteCycle(dock, cycle, now);
  }
  std::vector<std::string> all;
  for (const tw::RecordPtr& r : scan.records()) all.emplace_back(r->text(tw::key::mac));
  dock.setSelected(all, false);
  dock.show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    state.PauseTiming();
    scan.doScan();
    stamp(cycle, now += 4);
    state.ResumeTiming();
    noteCycle(dock, cycle, now);
    dock.repaint();
  }
  state.counters["curves"] = dock.signalGraph()->seriesCount();
}
BENCHMARK(BM_DockCycleShown)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

size_t heapInUse() { return mallinfo2().uordblks; }

// 1,000 networks heard every 4 s for an hour: the rings' own count of their
// bytes, and what malloc hands out more while they filled.
void BM_HistoryHour(benchmark::State& state) {
  for (auto _ : state) {
    const size_t before = heapInUse();
    auto* h = new tw::SignalHistory(4.0);
    std::vector<std::string> macs;
    for (int n = 0; n < 1000; ++n) macs.push_back(mac(n));
    // 900 rounds of 1,000 networks, 900,000 samples in all.
    for (double t = 0; t < 3600; t += 4)
      for (const std::string& m : macs) h->add(m, 1.7e9 + t, 40, 10);
    state.counters["heap_MB"] = double(h->heapBytes()) / 1e6;
    // Has to be read before the delete below, while the history still holds its memory.
    state.counters["malloc_MB"] = double(heapInUse() - before) / 1e6;
    benchmark::DoNotOptimize(h);
    delete h;
  }
}
BENCHMARK(BM_HistoryHour)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tw::bench::runWidgetBenchmarks(argc, argv); }
