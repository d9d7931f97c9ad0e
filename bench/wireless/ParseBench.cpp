// Cost of turning captured frames into entries: the monitor thread does this
// for every frame it hears.
#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <string>
#include <vector>

#include "formats/FrameParse.h"

namespace {

struct Capture {
  int dlt = 0;
  std::vector<std::vector<uint8_t>> frames;
};

// Copies each packet out, because pcap reuses its buffer on the next read, and keeps only the
// caplen bytes that were captured. A file that does not open gives an empty Capture, which
// parseAll turns into a benchmark error.
Capture load(const char* name) {
  Capture c;
  std::string path = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/pcap/" + name;
  char err[PCAP_ERRBUF_SIZE];
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) return c;
  c.dlt = pcap_datalink(p);
  pcap_pkthdr* h;
  const u_char* b;
  while (pcap_next_ex(p, &h, &b) == 1) c.frames.emplace_back(b, b + h->caplen);
  pcap_close(p);
  return c;
}

void parseAll(benchmark::State& state, const char* name) {
  Capture c = load(name);
  if (c.frames.empty()) {
    state.SkipWithError("capture not found");
    return;
  }
  for (auto _ : state)
    for (const auto& f : c.frames) benchmark::DoNotOptimize(tw::parseFrame(c.dlt, f.data(), f.size()));
  // Counts frames rather than passes: 1000 iterations over 50 frames report 50000 items, so
  // captures of different lengths can be compared by rate.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.frames.size()));
}

BENCHMARK_CAPTURE(parseAll, radiotap, "aircrack-ng_test1.pcap");
BENCHMARK_CAPTURE(parseAll, prism_cut_frames, "pypacker_packets_prism.pcap");

}  // namespace

BENCHMARK_MAIN();
