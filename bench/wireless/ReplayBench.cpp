// Capture replay at scale. `make` writes a capture of beacons (radiotap,
// what a monitor interface records): NETWORKS access points beaconing every
// 102.4 ms, in time order but for one frame in a thousand filed a few frames
// late, as in a capture merged from two radios. `play` replays one through
// the real source, in process, as fast as its thread reads, and prints the
// time to the first cycle, the total, the peak RSS and what was heard: the
// BSSIDs and each one's strongest level, to compare with tshark's.
//   replay_bench make FILE FRAMES [NETWORKS]
//   replay_bench play FILE [LOOKAHEAD]
#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/wireless/linux/CaptureSources.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// An access point's beacon: radiotap with flags, rate, channel and signal,
// then the elements of a WPA2 802.11n network.
Bytes beacon(uint32_t ap, uint16_t freq, uint8_t channel, int8_t dbm, uint64_t tsf) {
  Bytes f = {0, 0, 15, 0, 0x2E, 0, 0, 0, 0x00, 0x02, uint8_t(freq), uint8_t(freq >> 8), 0xA0, 0x00,
             static_cast<uint8_t>(dbm)};
  const Bytes mac = {0x02, 0x5e, 0x10, uint8_t(ap >> 16), uint8_t(ap >> 8), uint8_t(ap)};
  f.insert(f.end(), {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  f.insert(f.end(), mac.begin(), mac.end());
  f.insert(f.end(), mac.begin(), mac.end());
  f.insert(f.end(), {0x10, 0});
  for (int i = 0; i < 8; ++i) f.push_back(uint8_t(tsf >> (8 * i)));
  f.insert(f.end(), {100, 0, 0x11, 0x04});  // interval, ESS|Privacy|short slot
  char ssid[32];
  const int n = std::snprintf(ssid, sizeof ssid, "bench-%u", ap);
  f.insert(f.end(), {0, uint8_t(n)});
  f.insert(f.end(), ssid, ssid + n);
  f.insert(f.end(), {1, 8, 0x82, 0x84, 0x8b, 0x96, 0x0c, 0x12, 0x18, 0x24});  // rates
  f.insert(f.end(), {3, 1, channel});
  f.insert(f.end(), {5, 4, 0, 1, 0, 0});  // TIM
  f.insert(f.end(), {0x30, 20, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2,
                     0x0c, 0});  // RSN: CCMP, PSK
  f.insert(f.end(), {45, 26, 0xef, 0x11, 0x1b, 0xff, 0xff, 0xff, 0});  // HT capabilities
  f.insert(f.end(), 26 - 7, 0);
  f.insert(f.end(), {61, 22, channel, 0, 0});  // HT operation
  f.insert(f.end(), 22 - 3, 0);
  return f;
}

int make(const char* file, long frames, int networks) {
  pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 4096);
  pcap_dumper_t* d = pcap_dump_open(dead, file);
  if (!d) {
    std::fprintf(stderr, "replay_bench: cannot write %s: %s\n", file, pcap_geterr(dead));
    return 1;
  }
  std::mt19937 rng(30);
  struct Ap {
    int64_t phaseUs;
    uint16_t freq;
    uint8_t channel;
    int meanDbm;
  };
  std::vector<Ap> aps(static_cast<size_t>(networks));
  for (int i = 0; i < networks; ++i) {
    static const uint8_t kChannels[] = {1, 6, 11, 36, 44, 149};
    const uint8_t ch = kChannels[rng() % 6];
    aps[size_t(i)] = {int64_t(i) * 102'400 / networks, uint16_t(ch < 15 ? 2407 + 5 * ch : 5000 + 5 * ch), ch,
                      -40 - int(rng() % 50)};
  }
  const int64_t start = 1'700'000'000'000'000;
  struct Held {
    int64_t us;
    Bytes bytes;
  };
  std::vector<Held> late;  // frames filed a few frames after their time
  long written = 0;
  auto dump = [&](int64_t us, const Bytes& b) {
    pcap_pkthdr h{};
    h.ts.tv_sec = us / 1'000'000;
    h.ts.tv_usec = us % 1'000'000;
    h.caplen = h.len = static_cast<bpf_u_int32>(b.size());
    pcap_dump(reinterpret_cast<u_char*>(d), &h, b.data());
    ++written;
  };
  for (long round = 0; written < frames; ++round) {
    for (int i = 0; i < networks && written + long(late.size()) < frames; ++i) {
      const Ap& ap = aps[size_t(i)];
      const int64_t us = start + round * 102'400 + ap.phaseUs;
      const int dbm = std::max(-100, std::min(-10, ap.meanDbm + int(rng() % 13) - 6));
      Bytes b = beacon(uint32_t(i), ap.freq, ap.channel, int8_t(dbm), uint64_t(us - start));
      if (rng() % 1000 == 0) {
        late.push_back({us, std::move(b)});
        continue;
      }
      dump(us, b);
      if (!late.empty() && rng() % 4 == 0) {
        dump(late.front().us, late.front().bytes);
        late.erase(late.begin());
      }
    }
  }
  for (const Held& h : late) dump(h.us, h.bytes);
  pcap_dump_close(d);
  pcap_close(dead);
  std::printf("%s: %ld frames of %d networks\n", file, written, networks);
  return 0;
}

long vmHwmKiB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

int play(const char* file, size_t lookAhead) {
  const auto t0 = Clock::now();
  tw::PcapSource src(file, lookAhead);
  if (!src.isAvailable() || !src.attach().ok) {
    std::fprintf(stderr, "replay_bench: %s\n", src.unavailableReason().c_str());
    return 1;
  }
  double firstMs = -1;
  size_t cycles = 0;
  std::map<std::array<uint8_t, 6>, int> strongest;
  while (!src.finished()) {
    if (!src.waitForCycle(std::chrono::seconds(60))) {
      std::fprintf(stderr, "replay_bench: no cycle within 60 s\n");
      return 1;
    }
    auto lists = src.scan();
    if (!lists) continue;
    ++cycles;
    for (const tw::BssEntry& e : lists->managed) {
      if (firstMs < 0) firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      auto [it, fresh] = strongest.try_emplace(e.bssid, e.signalDbm.value_or(-128));
      if (!fresh && e.signalDbm && *e.signalDbm > it->second) it->second = *e.signalDbm;
    }
  }
  const double totalS = std::chrono::duration<double>(Clock::now() - t0).count();
  uint64_t sum = 0;  // of each BSSID's strongest level, to match tshark's
  for (const auto& [mac, dbm] : strongest) sum += uint64_t(mac[5] + 256 * mac[4]) * uint64_t(dbm + 200);
  std::printf("first_cycle_ms %.1f total_s %.3f peak_rss_mib %.1f cycles %zu bssids %zu level_sum %llu\n", firstMs,
              totalS, double(vmHwmKiB()) / 1024, cycles, strongest.size(), static_cast<unsigned long long>(sum));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc >= 4) return make(argv[2], std::atol(argv[3]), argc > 4 ? std::atoi(argv[4]) : 300);
  if (mode == "play" && argc >= 3)
    return play(argv[2], argc > 3 ? size_t(std::atol(argv[3])) : tw::CaptureReader::kLookAhead);
  std::fprintf(stderr, "usage: replay_bench make FILE FRAMES [NETWORKS]\n       replay_bench play FILE [LOOKAHEAD]\n");
  return 2;
}
