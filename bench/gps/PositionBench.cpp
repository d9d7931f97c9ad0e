// Cost of the sentence step per chunk and of the texts every record takes.
#include <benchmark/benchmark.h>

#include <string>

#include "core/Position.h"

namespace {

void BM_ScanFixSentence(benchmark::State& state) {
  const std::string chunk = "$GPGGA,030858.00,4907.85331,N,12243.19743,W,1,03,9.97,516.7,M,-";
  tw::Position p;
  for (auto _ : state) p.scanSentence(chunk.data(), chunk.size());
  benchmark::DoNotOptimize(p.lat());
}
BENCHMARK(BM_ScanFixSentence);

void BM_ScanOtherSentence(benchmark::State& state) {
  const std::string chunk = "$GPGSV,2,1,08,01,10,158,45,03,72,164,41,11,24,279,,14,30,119,48*76\r\n";
  tw::Position p;
  for (auto _ : state) p.scanSentence(chunk.data(), 64);
  benchmark::DoNotOptimize(p.lat());
}
BENCHMARK(BM_ScanOtherSentence);

void BM_RecordTexts(benchmark::State& state) {
  tw::Position p;
  const std::string chunk = "$GPGGA,030858.00,4907.85331,N,12243.19743,W,1,03";
  p.scanSentence(chunk.data(), chunk.size());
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
