// Merge cost, memory per record and vendor-table load.
// Run: build/release/bin/bench_records
#include <benchmark/benchmark.h>

#include <random>

#include "core/NetworkLog.h"
#include "core/Records.h"
#include "formats/IeeeRegistry.h"
#include "formats/InfoElements.h"
#include "platform/files/PlistFile.h"

#include <malloc.h>

namespace tw {
namespace {

BssEntry entry(uint32_t i) {
  BssEntry e;
  e.bssid = {0x00, 0x14, 0x6C, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
  e.ssid = "network-" + std::to_string(i);
  e.channel = uint16_t(1 + i % 11);
  e.signalDbm = int(20 + i % 60) - 110;
  e.noiseDbm = -90 - 110;
  e.capability = (i % 3) ? 0x11 : 0x01;
  e.beaconInterval = 100;
  return e;
}

// Records of one cycle share the position and vendor texts, as the scan cycle builds them.
// With elements: what a WPA2 802.11n beacon with WPS and BSS Load tells.
RecordPtr record(uint32_t i, double now, bool elements = false) {
  static const Value vendor = Value::string("NETGEAR, Inc. of America");
  static const Value lat = Value::string("N 4807.038086"), lon = Value::string("E 11131.000000");
  BssEntry e = entry(i);
  if (elements) {
    e.ies = {0, 4, 'h', 'o', 'm', 'e', 3, 1, uint8_t(e.channel), 11, 5, uint8_t(i % 20), 0, 40, 0, 0,
             48, 20, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 2, 0x80, 0,
             61, 22, uint8_t(e.channel), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
             221, 14, 0x00, 0x50, 0xF2, 4, 0x10, 0x4A, 0, 1, 0x10, 0x10, 0x44, 0, 1, 2};
    e.capability = 0x11;
    decodeEntry(e);
    e.ies.clear();
  }
  return makeShared(makeRecord(e, vendor, lat, lon, now));
}

// The merge as a walk from the top, for comparison.
bool mergeLinear(std::vector<RecordPtr>& log, const RecordPtr& r, double now) {
  std::string_view mac = r->text(key::mac);
  for (auto& e : log) {
    const Value* m = e->get(key::mac);
    if (m && m->isString() && m->asString() == mac) {
      e->set(key::date, Value::date(now));
      if (e->get(key::maxsig)->asNumber() < r->get(key::maxsig)->asNumber()) e->set(key::maxsig, *r->get(key::maxsig));
      return false;
    }
  }
  log.insert(log.begin(), r);
  return true;
}

// One 200-network cycle, half of it already in the log (the older half: the walk's worst case).
std::vector<RecordPtr> cycle(size_t logSize) {
  std::vector<RecordPtr> c;
  for (uint32_t i = 0; i < 100; ++i) c.push_back(record(i, 1));                                  // oldest entries
  for (uint32_t i = 0; i < 100; ++i) c.push_back(record(static_cast<uint32_t>(logSize) + 1000 + i, 1));  // new
  return c;
}

void BM_MergeIndexed(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  NetworkLog base;
  for (uint32_t i = 0; i < n; ++i) mergeScanned(base, record(i, 0), 0);
  auto scan = cycle(n);
  auto log = std::make_unique<NetworkLog>();
  for (auto _ : state) {
    state.PauseTiming();
    log = std::make_unique<NetworkLog>();  // the old copy is freed outside the timing
    for (size_t i = base.size(); i-- > 0;) log->insertTop(makeShared(*base.at(i)));
    state.ResumeTiming();
    for (auto& r : scan) benchmark::DoNotOptimize(mergeScanned(*log, r, 2));
  }
  state.SetLabel("200 networks into " + std::to_string(n));
}

void BM_MergeLinear(benchmark::State& state) {
  size_t n = static_cast<size_t>(state.range(0));
  std::vector<RecordPtr> base;  // newest first, as the merge leaves it
  for (uint32_t i = static_cast<uint32_t>(n); i-- > 0;) base.push_back(record(i, 0));
  auto scan = cycle(n);
  std::vector<RecordPtr> log;
  for (auto _ : state) {
    state.PauseTiming();
    log.clear();
    for (const auto& r : base) log.push_back(makeShared(*r));
    state.ResumeTiming();
    for (auto& r : scan) benchmark::DoNotOptimize(mergeLinear(log, r, 2));
  }
  state.SetLabel("200 networks into " + std::to_string(n));
}

// Each iteration rebuilds the log untimed, so the counts are kept small.
BENCHMARK(BM_MergeIndexed)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MergeLinear)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMicrosecond);

// Heap bytes of a scan-built record (malloc's own accounting, chunk headers
// included), without its string contents; and the same once it is in the
// log, with its deque slot and index entry.
void BM_BytesPerRecord(benchmark::State& state) {
  const size_t n = 10000;
  size_t perRecord = 0, inLog = 0, contents = 0;
  for (auto _ : state) {
    size_t before = mallinfo2().uordblks;
    {
      std::vector<RecordPtr> built;
      built.reserve(n);
      size_t start = mallinfo2().uordblks;
      for (uint32_t i = 0; i < n; ++i) built.push_back(record(i, 0, state.range(0) != 0));
      size_t records = mallinfo2().uordblks - start;
      NetworkLog log;
      for (auto& r : built) mergeScanned(log, r, 0);
      built = {};
      size_t used = mallinfo2().uordblks - before;
      size_t text = 0;
      // Only mac and ssid are texts of each record's own; the rest are shared or inline.
      for (size_t i = 0; i < log.size(); ++i) text += log.at(i)->text(key::mac).size() + log.at(i)->text(key::ssid).size();
      contents = text / n;
      perRecord = (records - text) / n;
      inLog = (used - text) / n;
      benchmark::DoNotOptimize(log.size());
    }
  }
  state.counters["bytes_per_record"] = static_cast<double>(perRecord);
  state.counters["bytes_per_log_entry"] = static_cast<double>(inLog);
  state.counters["string_bytes_per_record"] = static_cast<double>(contents);
}
// Arg 1: with the wireless keys of a WPA2 802.11n network (all inline texts).
BENCHMARK(BM_BytesPerRecord)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_VendorTableLoad(benchmark::State& state) {
  std::string path = std::string(TARNWICK_BINARY_DIR) + "/share/tarnwick/Vendor.plist";
  size_t entries = 0;
  for (auto _ : state) {
    auto v = plist::readFile(path);
    if (!v) {
      state.SkipWithError("no Vendor.plist in the build tree");
      return;
    }
    IeeeRegistry t;  // as start-up holds it
    for (const auto& [k, name] : v->asDict())
      if (name.isString()) t.add(k, name.asString());
    entries = t.size();
    benchmark::DoNotOptimize(t);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_VendorTableLoad)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tw

BENCHMARK_MAIN();
