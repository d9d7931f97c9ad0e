// Replaying the recorded captures. The expected values were read once with
// tshark 4.0 (Debian 12), independently of our parser:
//   tshark -r FILE -Y "wlan.fc.type_subtype==8 || wlan.fc.type_subtype==5" -T fields
//     -e frame.time_relative -e wlan.bssid -e wlan.ssid -e wlan.fixed.capabilities.privacy
//     -e wlan.fixed.capabilities.ibss -e wlan.ds.current_channel -e radiotap.dbm_antsignal
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "EntryText.h"
#include "core/Log.h"
#include "core/Records.h"
#include "formats/Dot11.h"
#include "formats/FrameParse.h"
#include "formats/JsonLines.h"
#include "platform/wireless/linux/CaptureSources.h"
#include "platform/wireless/linux/LinuxSources.h"

namespace tw {
namespace {

std::string fixture(const char* name) {
  std::string p = std::string(TARNWICK_FIXTURES) + "/pcap/" + name;
  return std::filesystem::exists(p) ? p : std::string();
}

#define REQUIRE_FIXTURE(var, name)                                        \
  std::string var = fixture(name);                                        \
  ASSERT_FALSE(var.empty()) << "fixture " << name << " missing from tests/data"

// Runs the source for some cycles; per cycle the managed and ad-hoc entries.
struct Replay {
  std::vector<std::vector<BssEntry>> managed, adhoc;
  std::map<std::string, BssEntry> last;  // managed ones by BSSID, over all cycles
};

// The source reads the capture on its thread; a scan that comes before the
// thread has read that far gives no lists, so each waits for its cycle.
std::optional<ScanLists> scanWhenRead(WirelessSource& s) {
  auto* replay = dynamic_cast<PcapSource*>(&s);
  EXPECT_TRUE(replay && replay->waitForCycle(std::chrono::seconds(20)))
      << "the replay's thread read no further cycle within 20 s";
  return s.scan();
}

Replay replay(WirelessSource& s, int cycles) {
  Replay r;
  for (int i = 0; i < cycles; ++i) {
    auto lists = scanWhenRead(s);
    EXPECT_TRUE(lists);
    if (!lists) break;
    for (const auto& e : lists->managed) r.last[test::mac(e)] = e;
    r.managed.push_back(std::move(lists->managed));
    r.adhoc.push_back(std::move(lists->adhoc));
  }
  return r;
}

std::set<std::string> macs(const std::vector<BssEntry>& v) {
  std::set<std::string> s;
  for (const auto& e : v) s.insert(test::mac(e));
  return s;
}

TEST(CaptureReplay, RadiotapProbeResponsesAndBeacon) {
  REQUIRE_FIXTURE(file, "aircrack-ng_test1.pcap");
  auto src = makePcapSource(file);
  ASSERT_TRUE(src->isAvailable());
  ASSERT_TRUE(src->attach().ok);
  Replay r = replay(*src, 16);

  const std::map<std::string, std::string> ssids = {
      {"f8:1a:67:e5:05:62", "Smile)"},   {"28:10:7b:94:bb:29", "ogogo"},
      {"00:0d:58:ef:88:09", "tmpAP"},    {"14:cc:20:c1:cb:2c", "Lekonora"},
      {"24:a4:3c:fe:22:36", "Intertelecom_FREE"}, {"00:0d:58:ef:88:0a", "Vodafone"},
      {"00:0d:58:ef:88:0b", "veles3"},
  };
  ASSERT_EQ(r.last.size(), ssids.size());
  for (const auto& [mac, ssid] : ssids) {
    ASSERT_TRUE(r.last.count(mac)) << mac;
    const BssEntry& e = r.last.at(mac);
    EXPECT_EQ(e.ssid, ssid) << mac;
    EXPECT_TRUE(e.capability & kCapPrivacy) << mac << " uses Privacy";
    EXPECT_FALSE(e.capability & kCapIbss) << mac;
    // The DS element says 7 for the beacon although the radio sat on 2437 MHz (6).
    EXPECT_EQ(e.channel, mac == "14:cc:20:c1:cb:2c" ? 7 : 6) << mac;
    // Three frames have a three-word radiotap header with channel and signal;
    // the others carry only the rate and two fields past bit 6.
    const bool full = mac == "f8:1a:67:e5:05:62" || mac == "28:10:7b:94:bb:29" || mac == "14:cc:20:c1:cb:2c";
    EXPECT_EQ(e.frequency, full ? 2437u : 0u) << mac;
    EXPECT_EQ(e.signalDbm.has_value(), full) << mac;
    // The elements are kept whole, the SSID element first.
    ASSERT_GE(e.ies.size(), 2 + ssid.size()) << mac;
    EXPECT_EQ(e.ies[0], 0) << mac;
    EXPECT_EQ(size_t{e.ies[1]}, ssid.size()) << mac;
  }
  // First antenna-signal field of the beacon: -83 dBm.
  EXPECT_EQ(r.last.at("14:cc:20:c1:cb:2c").signalDbm, -83);
  EXPECT_EQ(r.last.at("f8:1a:67:e5:05:62").signalDbm, -86);

  // 4 s of capture time per cycle: frames at 0.0 and 0.04 s, then 5.6 and 7.7 s, then 18.8 s.
  ASSERT_GE(r.managed.size(), 5u);
  EXPECT_EQ(macs(r.managed[0]), (std::set<std::string>{"f8:1a:67:e5:05:62", "28:10:7b:94:bb:29"}));
  EXPECT_EQ(macs(r.managed[1]), (std::set<std::string>{"00:0d:58:ef:88:09", "14:cc:20:c1:cb:2c"}));
  EXPECT_TRUE(r.managed[2].empty());
  EXPECT_TRUE(r.managed[3].empty());
  EXPECT_EQ(macs(r.managed[4]), (std::set<std::string>{"24:a4:3c:fe:22:36"}));
  // Past the end of the capture: present but empty lists.
  EXPECT_TRUE(r.managed.back().empty());
  for (const auto& a : r.adhoc) EXPECT_TRUE(a.empty());
}

TEST(CaptureReplay, PlainWepBeacon) {
  REQUIRE_FIXTURE(file, "aircrack-ng_wep.shared.key.authentication.cap");
  auto src = makePcapSource(file);
  ASSERT_TRUE(src->attach().ok);
  Replay r = replay(*src, 2);
  ASSERT_EQ(r.managed[0].size(), 1u);
  const BssEntry& e = r.managed[0][0];
  EXPECT_EQ(test::mac(e), "00:14:6c:7e:40:80");
  EXPECT_EQ(e.ssid, "teddy");
  EXPECT_EQ(e.channel, 9);
  EXPECT_TRUE(e.capability & kCapPrivacy);
  EXPECT_FALSE(e.signalDbm);  // no radio header, so no level
  EXPECT_FALSE(e.noiseDbm);
  EXPECT_EQ(e.frequency, 0u);
  EXPECT_TRUE(r.managed[1].empty());
}

TEST(CaptureReplay, PrismFramesCutShort) {
  REQUIRE_FIXTURE(file, "pypacker_packets_prism.pcap");
  auto src = makePcapSource(file);
  ASSERT_TRUE(src->attach().ok);
  Replay r = replay(*src, 1);  // the whole capture spans 1.4 s
  struct Want {
    const char* ssid;
    uint16_t channel;
    bool privacy;
  };
  const std::map<std::string, Want> want = {
      {"60:33:4b:e8:0a:49", {"Lovepoint", 1, true}},     {"00:24:fe:44:f2:04", {"ZEMS", 1, true}},
      {"00:0b:6b:30:5b:77", {"SPP-AP", 4, true}},        {"00:21:29:93:c6:55", {"SMART Showroom", 9, true}},
      {"00:15:fa:b3:14:a0", {"Pegasus", 11, false}},     {"00:15:fa:b3:15:60", {"Pegasus", 11, false}},
      {"00:15:fa:b3:15:c0", {"Pegasus", 11, false}},     {"00:15:0c:d6:c3:f6", {"De-Mail", 11, true}},
  };
  EXPECT_EQ(r.last.size(), want.size());
  for (const auto& [mac, w] : want) {
    ASSERT_TRUE(r.last.count(mac)) << mac;
    const BssEntry& e = r.last.at(mac);
    EXPECT_EQ(e.ssid, w.ssid) << mac;
    EXPECT_EQ(e.channel, w.channel) << mac;
    EXPECT_EQ(bool(e.capability & kCapPrivacy), w.privacy) << mac;
    // The Prism RSSI item carries dBm (-83 in the first beacon); noise is not supplied.
    ASSERT_TRUE(e.signalDbm) << mac;
    EXPECT_GT(*e.signalDbm, -110) << mac;
    EXPECT_LT(*e.signalDbm, 0) << mac;
    EXPECT_FALSE(e.noiseDbm) << mac;
  }
}

TEST(CaptureReplay, MissingFileIsReported) {
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  auto src = makePcapSource("/nonexistent/capture.pcap");
  setLogSink({});
  EXPECT_FALSE(src->isAvailable());
  AttachResult attached = src->attach();
  EXPECT_FALSE(attached.ok);
  EXPECT_NE(attached.message.find("/nonexistent/capture.pcap"), std::string::npos) << attached.message;
  EXPECT_FALSE(src->scan());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/nonexistent/capture.pcap"), std::string::npos);
}

TEST(CaptureReplay, NotWirelessFileIsReported) {
  // An Ethernet capture written on the spot.
  std::string path = std::string(TARNWICK_BINARY_DIR) + "/wireless_ethernet.pcap";
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 1500);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  ASSERT_TRUE(d);
  pcap_dump_close(d);
  pcap_close(dead);
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  PcapSource src(path);
  setLogSink({});
  EXPECT_FALSE(src.isAvailable());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("link type 1"), std::string::npos);
}

// The recorded captures give the frames and records they gave before the
// parsers learnt which values are plausible (figures taken with the parsers
// as they stood then): nothing a real capture holds is refused. One record
// differs on purpose since elements have lengths: the Prism capture's frame
// 61 sends HT capabilities of 77 bytes (26 is the only length), malformed,
// so that frame names no generation and counts one malformed element.
TEST(CaptureReplay, RecordedCapturesGiveWhatTheyGaveBefore) {
  static const struct {
    const char* file;
    size_t frames, heard;
    uint64_t sum;  // FNV-1a of each heard frame's record as a JSON line, the SSID's bytes after it
  } kCases[] = {
      {"aircrack-ng_test1.pcap", 192, 7, 0xf1e099f58e7d6fa6ull},
      {"aircrack-ng_wep.shared.key.authentication.cap", 13, 1, 0xb2f3b35b3d65fb34ull},
      {"pypacker_packets_prism.pcap", 80, 52, 0xd0ed3b29a9c6cbc8ull},
  };
  for (const auto& c : kCases) {
    REQUIRE_FIXTURE(file, c.file);
    CaptureReader reader(file);
    ASSERT_TRUE(reader.ok()) << reader.reason();
    uint64_t sum = 14695981039346656037ull;
    auto add = [&](std::string_view s) {
      for (char ch : s) sum = (sum ^ static_cast<uint8_t>(ch)) * 1099511628211ull;
    };
    size_t heard = 0;
    while (CaptureReader::Frame* f = reader.next()) {
      auto entry = parseFrame(reader.linkType(), f->bytes.data(), f->bytes.size());
      ASSERT_TRUE(entry) << c.file << ": a frame peekFrame took that parseFrame refuses";
      EXPECT_EQ(entry->bssid, f->head.bssid);
      EXPECT_EQ(entry->signalDbm, f->head.signalDbm);
      ++heard;
      add(toJson(makeRecord(*entry, "v", "", "", 0)));
      add(entry->ssid);
      add("\n");
    }
    EXPECT_EQ(reader.frames(), c.frames) << c.file;
    EXPECT_EQ(heard, c.heard) << c.file;
    EXPECT_EQ(sum, c.sum) << c.file << std::hex << " (0x" << sum << ")";
  }
}

// Every cut of each real frame: nothing throws or overreads, and a cut that
// keeps the SSID element still names the network.
TEST(FrameParse, EveryCutOfTheRecordedFrames) {
  for (const char* name : {"aircrack-ng_wep.shared.key.authentication.cap", "aircrack-ng_test1.pcap",
                           "pypacker_packets_prism.pcap"}) {
    std::string file = fixture(name);
    ASSERT_FALSE(file.empty()) << "fixture " << name << " missing from tests/data";
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(file.c_str(), err);
    ASSERT_TRUE(p) << err;
    int dlt = pcap_datalink(p);
    pcap_pkthdr* h;
    const u_char* bytes;
    int frames = 0;
    while (pcap_next_ex(p, &h, &bytes) == 1 && frames++ < 40) {
      auto whole = parseFrame(dlt, bytes, h->caplen);
      for (size_t n = 0; n < h->caplen; ++n) {
        std::vector<uint8_t> cut(bytes, bytes + n);
        auto e = parseFrame(dlt, cut.data(), cut.size());
        // A replay reads every frame through peekFrame and parses only the ones it keeps.
        auto head = peekFrame(dlt, cut.data(), cut.size());
        ASSERT_EQ(head.has_value(), e.has_value()) << name << " frame " << frames << " cut at " << n;
        if (e) {
          EXPECT_EQ(head->bssid, e->bssid);
          EXPECT_EQ(head->signalDbm, e->signalDbm);
        }
        if (e && whole) {
          EXPECT_EQ(e->bssid, whole->bssid);
          EXPECT_EQ(e->capability, whole->capability);
          EXPECT_EQ(e->beaconInterval, whole->beaconInterval);
          if (!e->ssid.empty()) {
            EXPECT_EQ(e->ssid, whole->ssid);
          }
        }
      }
    }
    pcap_close(p);
  }
}

TEST(FrameParse, OtherLinkTypesAndFramesGiveNothing) {
  const uint8_t data[40] = {0x40, 0};  // a probe request
  EXPECT_FALSE(parseFrame(kDltIeee80211, data, sizeof data));
  EXPECT_FALSE(parseFrame(1, data, sizeof data));
  EXPECT_FALSE(parseFrame(kDltRadiotap, nullptr, 0));
  uint8_t rt[8] = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0};  // radiotap length beyond the bytes
  EXPECT_FALSE(parseFrame(kDltRadiotap, rt, sizeof rt));
}

TEST(FrameParse, IbssBeaconIsAdhoc) {
  // A beacon with the IBSS bit, built by hand: no capture holds one.
  std::vector<uint8_t> f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 1, 2, 3, 4, 5,
                            2,    1, 2, 3, 4, 5, 0x10, 0};
  f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x12, 0x00});  // timestamp, interval, IBSS|Privacy
  f.insert(f.end(), {0, 4, 'c', 'a', 'f', 'e', 3, 1, 11});
  auto e = parseFrame(kDltIeee80211, f.data(), f.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->capability, 0x0012);
  EXPECT_EQ(e->channel, 11);
  EXPECT_EQ(e->ssid, "cafe");
  EXPECT_EQ(e->beaconInterval, 100);
  EXPECT_EQ(test::mac(*e), "02:01:02:03:04:05");
  EXPECT_EQ(e->ies, (std::vector<uint8_t>{0, 4, 'c', 'a', 'f', 'e', 3, 1, 11}));
  ScanLists l = splitByType({*e});
  EXPECT_TRUE(l.managed.empty());
  ASSERT_EQ(l.adhoc.size(), 1u);
}


using Bytes = std::vector<uint8_t>;

// A beacon from 02:01:02:03:04:05 named "rt", elements and all.
Bytes beacon() {
  Bytes f = {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 1, 2, 3, 4, 5, 2, 1, 2, 3, 4, 5, 0x10, 0};
  f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x11, 0x00});  // timestamp, interval, ESS|Privacy
  f.insert(f.end(), {0, 2, 'r', 't', 1, 1, 0x82});
  return f;
}

struct RadiotapCase {
  const char* what;
  Bytes header;  // the whole radiotap header, laid out by hand
  std::optional<int> signalDbm, noiseDbm;
  uint32_t frequency;
  bool fcs;  // the flags say a frame check sequence ends the frame
};

// Modern drivers write several present words: bit 31 chains another word,
// bit 29 starts the radiotap namespace again (per-antenna fields), bit 30 a
// vendor namespace. Fields are aligned to their size counted from the start
// of the header, and every field of the first word comes before those of
// the later ones.
TEST(FrameParse, RadiotapSignalBehindSeveralPresentWords) {
  const RadiotapCase cases[] = {
      {"one word: flags, rate, channel, signal",
       {0, 0, 15, 0, /*present*/ 0x2E, 0, 0, 0,
        /*8 flags*/ 0x00, /*9 rate*/ 0x02, /*10 channel*/ 0x85, 0x09, 0xA0, 0x00, /*14 signal*/ 0xBA},
       -70, std::nullopt, 2437, false},
      {"two words (iwlwifi): TSFT aligned to 16, not to 12; per-antenna signal after the first",
       {0, 0, 33, 0, /*present*/ 0x2F, 0, 0, 0xA0, /*radiotap ns again*/ 0x20, 0x08, 0, 0,
        /*12 pad*/ 0xEE, 0xEE, 0xEE, 0xEE, /*16 TSFT*/ 1, 2, 3, 4, 5, 6, 7, 8,
        /*24 flags*/ 0x00, /*25 rate*/ 0x0C, /*26 channel*/ 0x85, 0x09, 0xA0, 0x00, /*30 signal*/ 0xD8,
        /*31 chain 0 signal*/ 0xD6, /*32 antenna*/ 0x00},
       -40, std::nullopt, 2437, false},
      {"three words with a vendor namespace; FCS at the end",
       {0, 0, 33, 0, /*present*/ 0x6A, 0, 0, 0xC0, /*vendor word*/ 0x01, 0, 0, 0xA0, /*radiotap word*/ 0x20, 0, 0, 0,
        /*16 flags*/ 0x10, /*17 pad*/ 0xEE, /*18 channel*/ 0x3C, 0x14, 0x40, 0x01, /*22 signal*/ 0xC3,
        /*23 noise*/ 0xA1, /*24 vendor: OUI, sub-namespace, skip length 2*/ 0x00, 0x11, 0x22, 0x00, 0x02, 0x00,
        /*30 vendor data*/ 0x7F, 0x7F, /*32 signal again*/ 0xC1},
       -61, -95, 5180, true},
      {"three words, TSFT already aligned at 16",
       {0, 0, 25, 0, /*present*/ 0x21, 0, 0, 0x80, /*ext*/ 0, 0, 0, 0x80, 0, 0, 0, 0,
        /*16 TSFT*/ 1, 2, 3, 4, 5, 6, 7, 8, /*24 signal*/ 0xDF},
       -33, std::nullopt, 0, false},
      {"FHSS is two-byte aligned",
       {0, 0, 17, 0, /*present*/ 0x32, 0, 0, 0x80, /*ext*/ 0, 0, 0, 0,
        /*12 flags*/ 0x00, /*13 pad*/ 0xEE, /*14 FHSS*/ 0x01, 0x02, /*16 signal*/ 0xCE},
       -50, std::nullopt, 0, false},
      {"a chained word past the header's length: no fields, the frame still counts",
       {0, 0, 8, 0, 0x20, 0, 0, 0x80}, std::nullopt, std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(size_t{c.header[2]}, c.header.size());
    Bytes frame = c.header;
    Bytes body = beacon();
    frame.insert(frame.end(), body.begin(), body.end());
    if (c.fcs) frame.insert(frame.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    auto e = parseFrame(kDltRadiotap, frame.data(), frame.size());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->signalDbm, c.signalDbm);
    EXPECT_EQ(e->noiseDbm, c.noiseDbm);
    EXPECT_EQ(e->frequency, c.frequency);
    EXPECT_EQ(e->channel, channelFromFrequency(c.frequency));
    EXPECT_EQ(e->ssid, "rt");
    EXPECT_EQ(e->ies, (Bytes{0, 2, 'r', 't', 1, 1, 0x82}));  // the FCS is not an element
  }
}

struct BodyCase {
  const char* what;
  uint8_t frameControl[2];
  Bytes elements;
  std::optional<std::string> ssid;  // nullopt: no entry at all
  uint16_t channel;
};

// Beacon and probe-response bodies through the one element walker.
TEST(FrameParse, ManagementBodies) {
  auto ssidOf = [](size_t n) {
    Bytes b = {0, static_cast<uint8_t>(n)};
    b.insert(b.end(), n, 'x');
    return b;
  };
  const BodyCase cases[] = {
      {"beacon", {0x80, 0}, {0, 3, 'a', 'b', 'c', 3, 1, 6}, "abc", 6},
      {"probe response", {0x50, 0}, {0, 3, 'a', 'b', 'c', 3, 1, 6}, "abc", 6},
      {"probe request", {0x40, 0}, {0, 3, 'a', 'b', 'c'}, std::nullopt, 0},
      {"data frame", {0x08, 0}, {0, 3, 'a', 'b', 'c'}, std::nullopt, 0},
      {"repeated SSID: the first counts", {0x80, 0}, {0, 1, 'a', 0, 1, 'b', 3, 1, 6, 3, 1, 11}, "a", 6},
      {"SSID element cut by the frame's end", {0x80, 0}, {3, 1, 6, 0, 9, 'a', 'b'}, "", 6},
      {"elements after a cut one do not count", {0x80, 0}, {0, 2, 'o', 'k', 1, 200, 0x82, 3, 1, 6}, "ok", 0},
      {"a lone byte after the last element", {0x80, 0}, {0, 2, 'o', 'k', 3}, "ok", 0},
      {"empty DS element holds no channel", {0x80, 0}, {0, 0, 3, 0, 3, 1, 9}, "", 9},
      {"SSID of 32 bytes", {0x80, 0}, ssidOf(32), std::string(32, 'x'), 0},
      // At most 32 bytes on the air: a longer SSID element makes the frame malformed.
      {"SSID of 33 bytes: no entry", {0x80, 0}, ssidOf(33), std::nullopt, 0},
      {"probe response with an SSID of 255 bytes: no entry", {0x50, 0}, ssidOf(255), std::nullopt, 0},
      {"no elements", {0x80, 0}, {}, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f = {c.frameControl[0], c.frameControl[1], 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 1, 2, 3, 4, 5,
               2, 1, 2, 3, 4, 5, 0x10, 0};
    f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0, 0x01, 0x04});
    f.insert(f.end(), c.elements.begin(), c.elements.end());
    auto e = parseFrame(kDltIeee80211, f.data(), f.size());
    ASSERT_EQ(e.has_value(), c.ssid.has_value());
    EXPECT_EQ(peekFrame(kDltIeee80211, f.data(), f.size()).has_value(), c.ssid.has_value());
    if (!e) continue;
    EXPECT_EQ(e->ssid, *c.ssid);
    EXPECT_EQ(e->channel, c.channel);
    EXPECT_EQ(e->capability, 0x0401);
    EXPECT_EQ(e->beaconInterval, 100);
    EXPECT_EQ(e->ies, c.elements);  // kept as they came, for later decoders
  }
}

TEST(FrameParse, FourAddressHeaderMovesTheBody) {
  // To-DS and From-DS both set: address 4 sits before the fixed fields.
  Bytes f = {0x80, 0x03, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 1, 2, 3, 4, 5, 2, 1, 2, 3, 4, 5, 0x10, 0,
             9, 9, 9, 9, 9, 9};
  f.insert(f.end(), {0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x11, 0x00, 0, 2, 'd', 's'});
  auto e = parseFrame(kDltIeee80211, f.data(), f.size());
  ASSERT_TRUE(e);
  EXPECT_EQ(test::mac(*e), "02:01:02:03:04:05");
  EXPECT_EQ(e->capability, 0x0011);
  EXPECT_EQ(e->ssid, "ds");
  // Too short for the longer header: nothing.
  EXPECT_FALSE(parseFrame(kDltIeee80211, f.data(), 41));
}
// A capture merged from two: frames out of time-stamp order. Played in
// order, a window holds every BSS heard in it, with its strongest signal
// and the other fields of its last frame.
TEST(CaptureReplay, FramesPlayInTimeOrderAndAWindowKeepsTheStrongestSignal) {
  struct Frame {
    int64_t seconds;
    uint8_t last;  // of the BSSID 02:00:00:00:00:xx
    int8_t dbm;
    const char* ssid;
  };
  const Frame frames[] = {{0, 1, -70, "a"}, {100, 2, -40, "b"}, {1, 1, -50, "a"}, {2, 1, -60, "a2"}, {3, 3, -80, "c"}};
  const std::string path = std::string(TARNWICK_BINARY_DIR) + "/wireless_reordered.pcap";
  pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 4096);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  ASSERT_TRUE(d) << pcap_geterr(dead);
  for (const Frame& f : frames) {
    Bytes b = {0, 0, 9, 0, 0x20, 0, 0, 0, static_cast<uint8_t>(f.dbm)};  // radiotap: dBm signal only
    Bytes mac = {2, 0, 0, 0, 0, f.last};
    b.insert(b.end(), {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
    b.insert(b.end(), mac.begin(), mac.end());
    b.insert(b.end(), mac.begin(), mac.end());
    b.insert(b.end(), {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0x01, 0x00});
    b.insert(b.end(), {0, static_cast<uint8_t>(std::strlen(f.ssid))});
    b.insert(b.end(), f.ssid, f.ssid + std::strlen(f.ssid));
    pcap_pkthdr h{};
    h.ts.tv_sec = 1700000000 + f.seconds;
    h.caplen = h.len = static_cast<bpf_u_int32>(b.size());
    pcap_dump(reinterpret_cast<u_char*>(d), &h, b.data());
  }
  pcap_dump_close(d);
  pcap_close(dead);

  PcapSource src(path);
  ASSERT_TRUE(src.attach().ok);
  auto first = scanWhenRead(src);
  ASSERT_TRUE(first);
  std::map<uint8_t, BssEntry> heard;
  for (const BssEntry& e : first->managed) heard.emplace(e.bssid[5], e);
  ASSERT_EQ(heard.size(), 2u) << "the window of seconds 0-4 holds 02:..:01 and 02:..:03, not the one of second 100";
  EXPECT_EQ(heard.at(1).signalDbm, -50);
  EXPECT_EQ(heard.at(1).ssid, "a2");
  EXPECT_EQ(heard.at(3).signalDbm, -80);
}

// ---- streaming: a bounded look-ahead and cycles built on the source's thread ----

struct Beacon {
  int64_t us;  // capture time
  uint8_t net;  // of the BSSID 02:00:00:00:01:xx; 9 is an ad-hoc network
  std::optional<int8_t> dbm;
  std::string ssid;
  uint8_t channel;
};

Bytes radiotapBeacon(const Beacon& b) {
  Bytes f = b.dbm ? Bytes{0, 0, 9, 0, 0x20, 0, 0, 0, static_cast<uint8_t>(*b.dbm)} : Bytes{0, 0, 8, 0, 0, 0, 0, 0};
  const Bytes mac = {2, 0, 0, 0, 1, b.net};
  f.insert(f.end(), {0x80, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  f.insert(f.end(), mac.begin(), mac.end());
  f.insert(f.end(), mac.begin(), mac.end());
  const uint8_t cap = b.net == 9 ? 0x02 : 0x11;  // IBSS, or ESS with Privacy
  f.insert(f.end(), {0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0, cap, 0x00});
  f.insert(f.end(), {0, static_cast<uint8_t>(b.ssid.size())});
  f.insert(f.end(), b.ssid.begin(), b.ssid.end());
  f.insert(f.end(), {3, 1, b.channel});
  return f;
}

void writeCapture(const std::string& path, const std::vector<Beacon>& beacons) {
  pcap_t* dead = pcap_open_dead(DLT_IEEE802_11_RADIO, 4096);
  pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
  ASSERT_TRUE(d) << pcap_geterr(dead);
  for (const Beacon& b : beacons) {
    Bytes bytes = radiotapBeacon(b);
    pcap_pkthdr h{};
    h.ts.tv_sec = 1700000000 + b.us / 1'000'000;
    h.ts.tv_usec = b.us % 1'000'000;
    h.caplen = h.len = static_cast<bpf_u_int32>(bytes.size());
    pcap_dump(reinterpret_cast<u_char*>(d), &h, bytes.data());
  }
  pcap_dump_close(d);
  pcap_close(dead);
}

// 900 beacons of ten networks, two to each instant, some without a level,
// names and channels changing; a quiet half-minute in the middle.
std::vector<Beacon> neighbourhood() {
  std::mt19937 rng(30);
  std::vector<Beacon> v;
  for (int i = 0; i < 900; ++i) {
    Beacon b;
    b.us = int64_t(i / 2) * 150'000 + (i >= 450 ? 30'000'000 : 0);
    b.net = static_cast<uint8_t>(rng() % 10);
    if (rng() % 13) b.dbm = static_cast<int8_t>(-30 - int(rng() % 60));
    b.ssid = "net" + std::to_string(b.net) + (rng() % 3 ? "" : "'");
    b.channel = static_cast<uint8_t>(1 + rng() % 11);
    v.push_back(std::move(b));
  }
  return v;
}

// Each run of `span` + 1 beacons filed backwards: a frame comes after at
// most `span` later ones, as in a capture merged from two.
std::vector<Beacon> outOfOrder(std::vector<Beacon> v, size_t span) {
  for (size_t i = 0; i < v.size(); i += span + 1) std::reverse(v.begin() + i, v.begin() + std::min(v.size(), i + span + 1));
  return v;
}

std::vector<Beacon> sortedCopy(std::vector<Beacon> v) {
  std::stable_sort(v.begin(), v.end(), [](const Beacon& a, const Beacon& b) { return a.us < b.us; });
  return v;
}

// What a replay must give, by its definition: the whole capture in time
// order (frames of one instant as filed), each 4 s from the first frame one
// cycle, each network of a cycle with its last frame's fields and its
// strongest signal.
std::vector<ScanLists> cyclesOf(const std::vector<Beacon>& filed) {
  std::vector<ScanLists> cycles;
  const std::vector<Beacon> sorted = sortedCopy(filed);
  BssWindow w;
  int64_t end = sorted.front().us + PcapSource::kStepUs;
  for (const Beacon& b : sorted) {
    for (; b.us >= end; end += PcapSource::kStepUs) cycles.push_back(splitByType(w.take()));
    Bytes bytes = radiotapBeacon(b);
    w.add(*parseFrame(kDltRadiotap, bytes.data(), bytes.size()));
  }
  cycles.push_back(splitByType(w.take()));
  return cycles;
}

struct Played {
  std::vector<ScanLists> cycles;  // up to the one after which finished() said yes
  bool finished = false;
};

Played playToTheEnd(PcapSource& src, size_t most) {
  Played p;
  while (p.cycles.size() < most && !p.finished) {
    auto lists = scanWhenRead(src);
    if (!lists) {
      ADD_FAILURE() << "a scan gave no lists after its cycle was read (cycle " << p.cycles.size() << ")";
      break;
    }
    p.cycles.push_back(std::move(*lists));
    p.finished = src.finished();
  }
  return p;
}

void expectSameCycles(const std::vector<ScanLists>& got, const std::vector<ScanLists>& want) {
  ASSERT_EQ(got.size(), want.size()) << "cycles until finished()";
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].managed, want[i].managed) << "managed networks of cycle " << i;
    EXPECT_EQ(got[i].adhoc, want[i].adhoc) << "ad-hoc networks of cycle " << i;
  }
}

// The replay reads a few frames ahead at most, yet plays what the whole
// capture, sorted, holds: a capture out of order as its sorted copy, a
// capture hundreds of times its look-ahead as one that fits in it, and
// finished() after the cycle that holds the last frame, not before.
TEST(CaptureReplay, StreamedReplayGivesTheCyclesOfTheWholeCaptureSorted) {
  const std::vector<Beacon> inOrder = neighbourhood();
  const std::vector<Beacon> merged = outOfOrder(inOrder, 7);
  const std::vector<Beacon> mergedSorted = sortedCopy(merged);
  const struct {
    const char* what;
    const std::vector<Beacon>& filed;
    size_t lookAhead;
  } kCases[] = {
      {"in order, no look-ahead", inOrder, 0},
      {"in order, 300 times the look-ahead", inOrder, 3},
      {"in order, all of it within the look-ahead", inOrder, 100000},
      {"out of order by 7 frames, a look-ahead of 7", merged, 7},
      {"out of order by 7 frames, the default look-ahead", merged, CaptureReader::kLookAhead},
      {"the sorted copy of that, no look-ahead", mergedSorted, 0},
  };
  const std::vector<ScanLists> want = cyclesOf(inOrder);
  ASSERT_GT(want.size(), 15u);
  ASSERT_TRUE(std::any_of(want.begin(), want.end(), [](const ScanLists& l) { return l.managed.empty(); }))
      << "the capture has a quiet stretch";
  ASSERT_TRUE(std::any_of(want.begin(), want.end(), [](const ScanLists& l) { return !l.adhoc.empty(); }));
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string path = std::string(TARNWICK_BINARY_DIR) + "/wireless_stream_" + std::to_string(n++) + ".pcap";
    writeCapture(path, c.filed);
    // Frames of one instant play as filed: the merged capture's own order.
    const std::vector<ScanLists> expected = &c.filed == &inOrder ? want : cyclesOf(c.filed);
    PcapSource src(path, c.lookAhead);
    ASSERT_TRUE(src.attach().ok);
    Played p = playToTheEnd(src, expected.size() + 5);
    EXPECT_TRUE(p.finished);
    expectSameCycles(p.cycles, expected);
    // Past the end: lists, empty ones.
    for (int i = 0; i < 3; ++i) {
      auto after = src.scan();
      ASSERT_TRUE(after);
      EXPECT_TRUE(after->managed.empty() && after->adhoc.empty());
    }
  }
  // The merged capture and its sorted copy, side by side.
  const std::string a = std::string(TARNWICK_BINARY_DIR) + "/wireless_stream_merged.pcap";
  const std::string b = std::string(TARNWICK_BINARY_DIR) + "/wireless_stream_sorted.pcap";
  writeCapture(a, merged);
  writeCapture(b, mergedSorted);
  PcapSource fromMerged(a, 7), fromSorted(b, 7);
  ASSERT_TRUE(fromMerged.attach().ok);
  ASSERT_TRUE(fromSorted.attach().ok);
  expectSameCycles(playToTheEnd(fromMerged, 1000).cycles, playToTheEnd(fromSorted, 1000).cycles);
}

// A frame filed further after later ones than the look-ahead reaches comes
// in the cycle being played, not lost: every network keeps its strongest
// level, and the log says how many frames came late.
TEST(CaptureReplay, FramesFurtherOutOfOrderThanTheLookAheadPlayLate) {
  const std::vector<Beacon> merged = outOfOrder(neighbourhood(), 7);
  const std::string path = std::string(TARNWICK_BINARY_DIR) + "/wireless_stream_late.pcap";
  writeCapture(path, merged);
  std::map<uint8_t, std::optional<int>> want;  // strongest of all frames, per network
  for (const Beacon& b : merged) {
    std::optional<int>& s = want[b.net];
    if (b.dbm && (!s || *b.dbm > *s)) s = *b.dbm;
  }
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  PcapSource src(path, 2);
  ASSERT_TRUE(src.attach().ok);
  Played p = playToTheEnd(src, 1000);
  setLogSink({});  // the thread has logged all it will: finished() comes after
  EXPECT_TRUE(p.finished);
  std::map<uint8_t, std::optional<int>> got;
  for (const ScanLists& l : p.cycles)
    for (const auto* list : {&l.managed, &l.adhoc})
      for (const BssEntry& e : *list) {
        std::optional<int>& s = got[e.bssid[5]];
        if (e.signalDbm && (!s || *e.signalDbm > *s)) s = e.signalDbm;
      }
  EXPECT_EQ(got, want);
  const bool told = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(path) != std::string::npos && l.find("played late") != std::string::npos;
  });
  EXPECT_TRUE(told) << "no line says frames came late; " << lines.size() << " lines";
}

// A replay dropped while its thread waits for the scans to catch up, or
// before it is attached at all, ends at once.
TEST(CaptureReplay, ReplayDroppedMidwayStopsItsThread) {
  const std::string path = std::string(TARNWICK_BINARY_DIR) + "/wireless_stream_dropped.pcap";
  writeCapture(path, neighbourhood());
  {
    PcapSource src(path, 0);
    ASSERT_TRUE(src.attach().ok);
    ASSERT_TRUE(scanWhenRead(src));
    EXPECT_FALSE(src.finished());
  }
  PcapSource neverAttached(path);
  EXPECT_TRUE(neverAttached.isAvailable());
  EXPECT_FALSE(neverAttached.scan());
  EXPECT_FALSE(neverAttached.finished());
}

}  // namespace
}  // namespace tw
