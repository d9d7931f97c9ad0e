// Cost of the sentence step per line, of a whole receiver log, and of the
// texts every record takes (which read the fix through its sequence lock).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/Nmea.h"
#include "core/Position.h"

namespace {

const std::string kFix = "$GPGGA,031518.00,4907.56818,N,12242.61064,W,1,09,1.13,98.5,M,-16.7,M,,*59\r\n";

void BM_ScanFixSentence(benchmark::State& state) {
  tw::Position p;
  for (auto _ : state) p.scanSentence(kFix.data(), kFix.size());
  benchmark::DoNotOptimize(p.lat());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFix.size()));
}
BENCHMARK(BM_ScanFixSentence);

void BM_ScanOtherSentence(benchmark::State& state) {
  const std::string line = "$GPGSV,2,1,08,01,10,158,45,03,72,164,41,11,24,279,,14,30,119,48*76\r\n";
  tw::Position p;
  for (auto _ : state) p.scanSentence(line.data(), line.size());
  benchmark::DoNotOptimize(p.lat());
}
BENCHMARK(BM_ScanOtherSentence);

void BM_ParseSentence(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(tw::nmea::parseSentence(kFix));
}
BENCHMARK(BM_ParseSentence);

// The BeiDou receiver's log in 64-byte reads, as the serial reader hands it over.
void BM_ReceiverLog(benchmark::State& state) {
  std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/tests/data/nmea/gpsd_beidou-bd.log", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (log.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  tw::Position p;
  for (auto _ : state)
    for (size_t at = 0; at < log.size(); at += 64) p.scanSentence(log.data() + at, std::min<size_t>(64, log.size() - at));
  benchmark::DoNotOptimize(p.lat());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_ReceiverLog);

void BM_RecordTexts(benchmark::State& state) {
  tw::Position p;
  p.scanSentence(kFix.data(), kFix.size());
  for (auto _ : state) {
    std::string lat = p.getLatitude();
    std::string lon = p.getLongitude();
    benchmark::DoNotOptimize(lat);
    benchmark::DoNotOptimize(lon);
  }
}
BENCHMARK(BM_RecordTexts);

}  // namespace

BENCHMARK_MAIN();
