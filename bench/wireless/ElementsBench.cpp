// Cost of the information-element decoder: per element on the recorded
// captures' beacon and probe-response bodies, and a whole scan cycle of 200
// BSSes with today's full set of elements, from the kernel's nl80211
// messages to records merged into the log (what the nl80211 worker and the
// scan cycle do between them).
#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/Records.h"
#include "formats/FrameParse.h"
#include "formats/InfoElements.h"
#include "formats/Nl80211Parse.h"
#include "wireless/NlMessages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Collects an entry for each packet that parseFrame accepts, in file order. A capture that can't
// be opened is passed over, so the result may be short or empty and the caller has to check.
std::vector<tw::BssEntry> fixtureBodies() {
  std::vector<tw::BssEntry> out;
  for (const char* name : {"aircrack-ng_test1.pcap", "aircrack-ng_wep.shared.key.authentication.cap",
                           "pypacker_packets_prism.pcap"}) {
    std::string path = std::string(TARNWICK_SOURCE_DIR) + "/tests/data/pcap/" + name;
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(path.c_str(), err);
    if (!p) continue;
    pcap_pkthdr* h;
    const u_char* b;
    // Anything but 1 ends the file, whether end of data or a read error. The length passed on is
    // caplen, the bytes really stored, which can be fewer than were on the air.
    while (pcap_next_ex(p, &h, &b) == 1)
      if (auto e = tw::parseFrame(pcap_datalink(p), b, h->caplen)) out.push_back(std::move(*e));
    pcap_close(p);
  }
  return out;
}

void decodeFixtureElements(benchmark::State& state) {
  const auto bodies = fixtureBodies();
  if (bodies.empty()) {
    state.SkipWithError("captures not found");
    return;
  }
  // Counted once outside the timed loop; multiplied by the iterations below, it makes the reported
  // rate one per element, not per body.
  int64_t elements = 0;
  for (const auto& e : bodies) elements += int64_t(tw::countElements(e.ies));
  for (auto _ : state)
    for (const auto& e : bodies) benchmark::DoNotOptimize(tw::decodeElements(e.ies, e.capability, e.frequency));
  state.SetItemsProcessed(int64_t(state.iterations()) * elements);
  state.counters["bodies"] = double(bodies.size());
  state.counters["elements"] = double(elements);
}
BENCHMARK(decodeFixtureElements);

// Takes a by value and appends to that copy, so an element body can be written as a short prefix
// plus filler.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Writes id, length, body. The length is a single byte, so a body must not exceed 255 bytes or the
// elements after it would be misread.
void add(Bytes& b, uint8_t id, Bytes body) {
  b.push_back(id);
  b.push_back(uint8_t(body.size()));
  b.insert(b.end(), body.begin(), body.end());
}

// What a Wi-Fi 6 AP on 5 GHz sends today: about 240 bytes in 16 elements.
Bytes fullElements(int i) {
  Bytes b;
  std::string ssid = "network-" + std::to_string(i);
  add(b, 0, Bytes(ssid.begin(), ssid.end()));
  add(b, 1, {0x8c, 0x12, 0x98, 0x24, 0xb0, 0x48, 0x60, 0x6c});
  add(b, 3, {36});
  add(b, 7, {'D', 'E', ' ', 36, 4, 23});
  // The station count (i % 40) and the load byte vary with i, so the APs don't all send identical
  // bodies.
  add(b, 11, {uint8_t(i % 40), 0, uint8_t(i), 0, 0});
  add(b, 45, Bytes(26, 0x11));
  // RSN with little-endian fields: version 1, CCMP as group and sole pairwise cipher, then two key
  // managements, PSK (2) and SAE (8).
  add(b, 48, {1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 2, 0, 0x00, 0x0F, 0xAC, 2, 0x00, 0x0F, 0xAC, 8,
              0x80, 0});
  add(b, 61, Bytes{36, 0x05} + Bytes(20, 0));
  add(b, 127, Bytes(10, 0));
  add(b, 191, Bytes(12, 0x22));
  // An 80 MHz channel centred on 42, which contains the primary channel 36 given above.
  add(b, 192, {1, 42, 0, 0xFC, 0xFF});
  // Id 255 is the extension element: the first body byte is the real id, here 35 for HE
  // capabilities and 36 for HE operation below.
  add(b, 255, Bytes{35} + Bytes(30, 0x33));
  add(b, 255, {36, 0x00, 0x00, 0x00, 0x01, 0xFC, 0xFF});
  add(b, 221, {0x00, 0x50, 0xF2, 2, 1, 1, 0x80, 0, 3, 0xA4, 0, 0, 0x27, 0xA4, 0, 0, 0x42, 0x43, 0x5E, 0, 0x62, 0x32,
               0x2F, 0});
  add(b, 221, {0x00, 0x50, 0xF2, 4, 0x10, 0x4A, 0, 1, 0x10, 0x10, 0x44, 0, 1, 2, 0x10, 0x57, 0, 1, 1});
  return b;
}

// The kernel messages are built up front; the timed loop parses them, splits them by type, makes
// records and merges those.
void wholeCycle(benchmark::State& state) {
  const int kBss = 200;
  std::vector<Bytes> messages;
  for (int i = 0; i < kBss; ++i) {
    const Bytes ie = fullElements(i);
    const uint8_t mac[6] = {0x00, 0x0A, 0xFF, 0x00, uint8_t(i >> 8), uint8_t(i)};
    messages.push_back(tw::nltest::build(NL80211_CMD_NEW_SCAN_RESULTS, [&](nl_msg* m) {
      nla_put_u32(m, NL80211_ATTR_GENERATION, 7);
      nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
      nlattr* nest = nla_nest_start(m, NL80211_ATTR_BSS);
      nla_put(m, NL80211_BSS_BSSID, 6, mac);
      // Channel 36, matching the elements: 5000 + 5 * 36 = 5180 MHz.
      nla_put_u32(m, NL80211_BSS_FREQUENCY, 5180);
      nla_put_u16(m, NL80211_BSS_BEACON_INTERVAL, 100);
      nla_put_u16(m, NL80211_BSS_CAPABILITY, 0x0411);
      // Signal in hundredths of a dBm, its negative value carried as unsigned bits: i = 0 gives
      // -60 dBm, i = 199 gives -79.9 dBm.
      nla_put_u32(m, NL80211_BSS_SIGNAL_MBM, uint32_t(-6000 - 10 * i));
      nla_put_u32(m, NL80211_BSS_SEEN_MS_AGO, 100);
      nla_put(m, NL80211_BSS_INFORMATION_ELEMENTS, int(ie.size()), ie.data());
      nla_put(m, NL80211_BSS_BEACON_IES, int(ie.size()), ie.data());
      // Closes the nest after its last attribute, which sets the nest's length.
      nla_nest_end(m, nest);
    }));
  }
  // Outlives the iterations: the first meets an empty log, later ones bring the same 200 BSSIDs
  // again.
  tw::NetworkLog log;
  const tw::Value vendor = tw::Value::string("Acme"), lat = tw::Value::string("N 0.000000"),
                  lon = tw::Value::string("E 0.000000");
  double now = 1.0;
  for (auto _ : state) {
    std::vector<tw::BssEntry> entries;
    entries.reserve(messages.size());
    for (const Bytes& m : messages)
      if (auto e = tw::parseBssMessage(m.data(), m.size())) entries.push_back(std::move(*e));
    tw::ScanLists lists = tw::splitByType(std::move(entries));
    for (const tw::BssEntry& e : lists.managed)
      tw::mergeScanned(log, tw::makeShared(tw::makeRecord(e, vendor, lat, lon, now)), now);
    now += 4;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBss);
  state.counters["bss"] = kBss;
  // Size for i = 0, whose SSID is the shortest; three-digit numbers add two bytes.
  state.counters["ie_bytes"] = double(fullElements(0).size());
}
BENCHMARK(wholeCycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
