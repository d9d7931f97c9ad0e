// Saving and opening realistic logs of 1k, 10k and 100k networks.
// The files stay in $TARNWICK_BENCH_DIR (default /tmp/tarnwick-bench-logfiles)
// so that plistlib_compare.py can time another reader on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "core/Log.h"
#include "core/NetworkLog.h"
#include "core/Records.h"
#include "formats/JsonLines.h"
#include "platform/files/ExportFiles.h"
#include "platform/files/LogFile.h"
#include "support/SyntheticLog.h"

namespace {

using namespace tw;
using tw::bench::makeLog;

// An unset or empty variable gives the default. The error_code overload keeps a failed creation
// from throwing.
std::string benchDir() {
  const char* d = std::getenv("TARNWICK_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/tarnwick-bench-logfiles";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

// Writes the log on the first call for each n in this process, even if an earlier run left one,
// and after that just returns the path. The library may call a benchmark function several times to
// settle its iteration count, and the open and read benchmarks share sizes such as 10000. The list
// has no lock, so call this from one thread.
std::string logFile(size_t n) {
  static std::vector<size_t> made;
  std::string path = benchDir() + "/log_" + std::to_string(n) + ".plist";
  bool done = false;
  for (size_t m : made) done = done || m == n;
  if (!done) {
    saveXmlLog(makeLog(n), path);
    made.push_back(n);
  }
  return path;
}

// Peak resident memory since the last reset, in MiB.
void resetPeak() {
  // On Linux, writing 5 sets the high-water mark back to the present resident size, so peakMiB()
  // right after it gives a baseline.
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}
double peakMiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  // The value follows the six characters of "VmHWM:" in kB; atof skips the blanks and stops at the
  // unit, so 204800 kB gives 200. Without such a line the result is 0.
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

void BM_SaveXmlLog(benchmark::State& state) {
  auto log = makeLog(static_cast<size_t>(state.range(0)));
  // A name apart from logFile()'s, so that saving does not overwrite the files the open benchmarks
  // read.
  std::string path = benchDir() + "/save_" + std::to_string(state.range(0)) + ".plist";
  for (auto _ : state) benchmark::DoNotOptimize(saveXmlLog(log, path));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveXmlLog)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_OpenXmlLog(benchmark::State& state) {
  std::string path = logFile(static_cast<size_t>(state.range(0)));
  double peak = 0, base = 0;
  // The log is freed at the end of the body, after timing resumes, so its destruction counts in
  // the time. The counters keep the last iteration's values: a peak of 300 over a start of 120
  // gives aboveStartMiB 180.
  for (auto _ : state) {
    state.PauseTiming();
    resetPeak();
    base = peakMiB();
    state.ResumeTiming();
    NetworkLog log;
    openXmlLog(log, path);
    benchmark::DoNotOptimize(log.size());
    state.PauseTiming();
    peak = peakMiB();
    state.ResumeTiming();
  }
  state.counters["peakMiB"] = peak;
  state.counters["aboveStartMiB"] = peak - base;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OpenXmlLog)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The read alone: the file into records, without the log's merge.
void BM_ReadXmlLog(benchmark::State& state) {
  std::string path = logFile(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto records = readXmlLog(path);
    benchmark::DoNotOptimize(records ? records->size() : 0);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadXmlLog)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Start-up restore of 100k, then opening another 100k of which half are known, then saving.
void BM_RestoreOpenSave(benchmark::State& state) {
  std::string first = logFile(100000);
  std::string second = benchDir() + "/log_100000_half_known.plist";
  saveXmlLog(makeLog(100000, 50000), second);
  std::string out = benchDir() + "/merged.plist";
  size_t size = 0;
  for (auto _ : state) {
    NetworkLog log;
    openXmlLog(log, first);
    openXmlLog(log, second);
    saveXmlLog(log, out);
    size = log.size();
  }
  // Shows the overlap: if the first file gives 100000 entries, 150000 here means that half of the
  // second went into known ones.
  state.counters["entries"] = static_cast<double>(size);
}
BENCHMARK(BM_RestoreOpenSave)->Unit(benchmark::kMillisecond);

// What the GUI thread pays before a checkpoint is written on another thread.
void BM_Snapshot(benchmark::State& state) {
  NetworkLog log;
  // Built before the loop, so the timing covers taking a snapshot and letting it go, not making
  // the records.
  for (auto& r : makeLog(static_cast<size_t>(state.range(0)))) log.append(makeShared(std::move(r)));
  for (auto _ : state) benchmark::DoNotOptimize(log.snapshot());
}
BENCHMARK(BM_Snapshot)->Arg(100000)->Unit(benchmark::kMillisecond);

// The headless JSON lines of 100k records, gathered as main's JsonOut does:
// 0 a text per record (toJson), 1 appended into the one buffer.
void BM_JsonLines(benchmark::State& state) {
  const auto log = makeLog(100000);
  const bool append = state.range(0) == 1;
  std::string buf;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& r : log) {
      if (append) tw::appendJson(buf, r);
      else buf += toJson(r);
      buf += '\n';
      // A part-filled buffer carries over into the next iteration, and bytes counts a buffer when
      // it is emptied here.
      if (buf.size() >= (size_t{1} << 20)) {
        bytes += buf.size();
        benchmark::DoNotOptimize(buf.data());
        buf.clear();
      }
    }
  }
  state.SetLabel(append ? "appendJson" : "toJson");
  state.SetItemsProcessed(state.iterations() * 100000);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_JsonLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SaveWiScanLog(benchmark::State& state) {
  auto log = makeLog(static_cast<size_t>(state.range(0)));
  std::string path = benchDir() + "/export_" + std::to_string(state.range(0)) + ".txt";
  for (auto _ : state) benchmark::DoNotOptimize(saveWiScanLog(log, path, 1055599500.0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveWiScanLog)->Arg(100000)->Unit(benchmark::kMillisecond);

// The exports other tools read, from the snapshot a Save writes: 0 WiGLE CSV, 1 KML, 2 GPX.
void BM_ExportForOtherTools(benchmark::State& state) {
  NetworkLog log;
  for (auto& r : makeLog(100000)) log.append(makeShared(std::move(r)));
  const LogSnapshot snap = log.snapshot();
  // Indexed by the benchmark's argument, so the order must match the choice of saver in the loop;
  // an argument above 2 would read past the end.
  static const char* const kSuffix[] = {".csv", ".kml", ".gpx"};
  const int64_t f = state.range(0);
  const std::string path = benchDir() + "/export_100000" + kSuffix[f];
  for (auto _ : state)
    benchmark::DoNotOptimize(f == 0 ? saveWigleCsv(snap, path) : f == 1 ? saveKml(snap, path) : saveGpx(snap, path));
  // The + 1 skips the dot: ".kml" gives "kml, 100000 networks".
  state.SetLabel(std::string(kSuffix[f] + 1) + ", 100000 networks");
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ExportForOtherTools)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

// Written out instead of BENCHMARK_MAIN() so that the sink is set before the benchmarks run.
// Messages go to stderr, apart from the report on stdout, with an explicit length because a
// string_view need not end in a null. Initialize() takes the flags it knows out of argv; anything
// left over ends the run with 1.
int main(int argc, char** argv) {
  tw::setLogSink([](std::string_view m) { std::fprintf(stderr, "%.*s\n", static_cast<int>(m.size()), m.data()); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
