// The information-element decoder. The capture cases are the beacons and
// probe responses of the recorded fixtures, read through the frame parser
// as the capture sources read them; their expected values were read once
// with tshark 4.0 (Debian 12), independently of our decoder:
//   tshark -r FILE -Y "wlan.fc.type_subtype==8 || wlan.fc.type_subtype==5" -T fields
//     -e frame.number -e wlan.bssid -e wlan.rsn.gcs.type -e wlan.rsn.pcs.type -e wlan.rsn.akms.type
//     -e wlan.rsn.capabilities.mfpr -e wlan.rsn.capabilities.mfpc -e wlan.wfa.ie.wpa.ucs.type
//     -e wlan.ht.info.primarychannel -e wlan.ht.info.chanwidth -e wlan.ht.info.secchanoffset
//     -e wlan.ds.current_channel -e wlan.country_info.code -e wps.wifi_protected_setup_state -e wlan.tag.number
// (tshark leaves wlan.wfa.ie.wpa.akms.type empty on these; their WPA AKM bytes are 00:50:F2:2, PSK.)
// The hand-built cases cover what no fixture holds: SAE, OWE, SAE-EXT-KEY,
// transition mode, Suite-B, HE and EHT operation, and cut or lying lengths.
#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "EntryText.h"
#include "core/Records.h"
#include "formats/FrameParse.h"
#include "formats/InfoElements.h"

namespace tw {
namespace {

using Bytes = std::vector<uint8_t>;

// What a case expects; empty texts and 0 mean "absent".
struct Want {
  std::string security, akm, pairwise, group, wpaPairwise, mfp, generation;
  uint32_t width = 0, center = 0;
  std::string country, wpsState;
};

void expectInfo(const WirelessInfo& w, const Want& want, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(w.security, want.security);
  EXPECT_EQ(w.akm, want.akm);
  EXPECT_EQ(w.pairwise, want.pairwise);
  EXPECT_EQ(w.group, want.group);
  EXPECT_EQ(w.wpaPairwise, want.wpaPairwise);
  EXPECT_EQ(w.mfp, want.mfp);
  EXPECT_EQ(w.generation, want.generation);
  EXPECT_EQ(w.width.value_or(0), want.width);
  EXPECT_EQ(w.centerFreq.value_or(0), want.center);
  EXPECT_EQ(w.country, want.country);
  EXPECT_EQ(w.wpsState, want.wpsState);
}

// frame number -> entry, for one capture.
std::map<int, BssEntry> framesOf(const std::string& name) {
  std::map<int, BssEntry> out;
  const std::string path = std::string(TARNWICK_FIXTURES) + "/pcap/" + name;
  if (!std::filesystem::exists(path)) return out;
  char err[PCAP_ERRBUF_SIZE] = {};
  pcap_t* p = pcap_open_offline(path.c_str(), err);
  if (!p) return out;
  pcap_pkthdr* h;
  const u_char* bytes;
  for (int n = 1; pcap_next_ex(p, &h, &bytes) == 1; ++n)
    if (auto e = parseFrame(pcap_datalink(p), bytes, h->caplen)) out.emplace(n, std::move(*e));
  pcap_close(p);
  return out;
}

TEST(InfoElements, CaptureFixturesDecodeAsTsharkReadsThem) {
  struct Case {
    const char* file;
    int frame;
    const char* bssid;
    Want want;
  };
  const char* radiotap = "aircrack-ng_test1.pcap";
  const char* prism = "pypacker_packets_prism.pcap";
  // WPA + RSN PSK: "WPA/WPA2". HT width 1 with the secondary channel above (1) or below (3): 40 MHz.
  const Case cases[] = {
      {radiotap, 1, "f8:1a:67:e5:05:62",
       {"WPA/WPA2", "PSK", "CCMP-128", "CCMP-128", "CCMP-128", "No", "Wi-Fi 4", 40, 2427, "UA", "Configured"}},
      {radiotap, 2, "28:10:7b:94:bb:29",
       {"WPA2", "PSK", "CCMP-128", "CCMP-128", "", "No", "Wi-Fi 4", 20, 2437, "", "Configured"}},
      {radiotap, 19, "00:0d:58:ef:88:09",
       {"WPA2", "PSK", "CCMP-128", "CCMP-128", "", "No", "Wi-Fi 4", 40, 2442, "", "Configured"}},
      {radiotap, 21, "14:cc:20:c1:cb:2c",
       {"WPA/WPA2", "PSK", "CCMP-128", "CCMP-128", "CCMP-128", "No", "Wi-Fi 4", 40, 2432, "", "Configured"}},
      {"aircrack-ng_wep.shared.key.authentication.cap", 1, "00:14:6c:7e:40:80",
       {"WEP", "", "", "", "", "", "", 20, 2452, "", ""}},
      // The Prism capture's frames are cut by the snap length: each gives what it holds, and a cut
      // frame without an operation element says nothing of its width.
      {prism, 2, "60:33:4b:e8:0a:49",
       {"WPA2", "PSK", "CCMP-128", "CCMP-128", "", "No", "Wi-Fi 4", 20, 2412, "DE", ""}},
      {prism, 3, "00:24:fe:44:f2:04",
       {"WPA/WPA2", "PSK", "CCMP-128", "TKIP", "TKIP", "No", "", 0, 0, "", ""}},
      {prism, 13, "00:0b:6b:30:5b:77",
       {"WPA/WPA2", "PSK", "TKIP, CCMP-128", "TKIP", "TKIP, CCMP-128", "No", "", 0, 0, "DE", ""}},
      {prism, 43, "00:21:29:93:c6:55",
       {"WPA/WPA2", "PSK", "CCMP-128, TKIP", "TKIP", "CCMP-128, TKIP", "No", "", 0, 0, "", "Configured"}},
      {prism, 52, "00:15:fa:b3:14:a0", {"Open", "", "", "", "", "", "", 0, 0, "", ""}},
      {prism, 60, "00:15:0c:d6:c3:f6",
       {"WPA2", "PSK", "CCMP-128", "CCMP-128", "", "No", "", 0, 0, "", ""}},
  };
  std::map<std::string, std::map<int, BssEntry>> files;
  for (const Case& c : cases) {
    auto [it, fresh] = files.try_emplace(c.file);
    if (fresh) it->second = framesOf(c.file);
    ASSERT_FALSE(it->second.empty()) << "fixture " << c.file << " missing from tests/data or unreadable";
    auto f = it->second.find(c.frame);
    ASSERT_NE(f, it->second.end()) << c.file << " frame " << c.frame << " is no beacon or probe response";
    EXPECT_EQ(test::mac(f->second), c.bssid);
    expectInfo(f->second.info, c.want, std::string(c.file) + " frame " + std::to_string(c.frame));
    EXPECT_EQ(f->second.info.hidden, false);
  }
  // Elements of a length their kind cannot have: one in all the fixtures, Prism frame 61's HT
  // capabilities of 77 bytes (tshark: "HT Capabilities IE length 77 wrong, must be = 26").
  for (const auto& [file, frames] : files)
    for (const auto& [n, e] : frames)
      EXPECT_EQ(e.info.malformedElements, file == prism && n == 61 ? 1u : 0u) << file << " frame " << n;
}

// ---- hand-built elements ----

Bytes element(uint8_t id, Bytes body) {
  // Sized up front: growing a two-byte vector trips GCC 12's -Warray-bounds at -O3 (a false positive).
  Bytes b(2 + body.size());
  b[0] = id;
  b[1] = static_cast<uint8_t>(body.size());
  std::copy(body.begin(), body.end(), b.begin() + 2);
  return b;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// RSN: group and pairwise cipher, the AKMs, the capabilities' low byte (0x80 MFP capable, 0x40 required).
Bytes rsn(uint8_t group, uint8_t pairwise, Bytes akms, uint8_t caps) {
  Bytes b = {1, 0, 0x00, 0x0F, 0xAC, group, 1, 0, 0x00, 0x0F, 0xAC, pairwise, static_cast<uint8_t>(akms.size()), 0};
  for (uint8_t a : akms) b = b + Bytes{0x00, 0x0F, 0xAC, a};
  return element(48, b + Bytes{caps, 0});
}

const Bytes kSsid = element(0, {'n', 'e', 't'});
const Bytes kHt6 = element(61, Bytes{6, 0} + Bytes(20, 0));  // primary 6, 20 MHz

TEST(InfoElements, HandBuiltSecurityAndRadio) {
  struct Case {
    const char* what;
    Bytes ies;
    uint32_t frequency;
    Want want;
  };
  const Case cases[] = {
      {"open, legacy", kSsid + element(3, {1}), 2412, {"Open", "", "", "", "", "", "", 20, 2412, "", ""}},
      {"WPA3-SAE", kSsid + rsn(4, 4, {8}, 0xC0) + kHt6, 2437,
       {"WPA3", "SAE", "CCMP-128", "CCMP-128", "", "Required", "Wi-Fi 4", 20, 2437, "", ""}},
      {"transition", kSsid + rsn(4, 4, {2, 8}, 0x80) + kHt6, 2437,
       {"WPA2/WPA3", "PSK, SAE", "CCMP-128", "CCMP-128", "", "Capable", "Wi-Fi 4", 20, 2437, "", ""}},
      {"SAE-EXT-KEY", kSsid + rsn(9, 9, {24}, 0xC0), 0,
       {"WPA3", "SAE-EXT-KEY", "GCMP-256", "GCMP-256", "", "Required", "", 20, 0, "", ""}},
      {"OWE", kSsid + rsn(4, 4, {18}, 0xC0), 0,
       {"OWE", "OWE", "CCMP-128", "CCMP-128", "", "Required", "", 20, 0, "", ""}},
      {"WPA2-Enterprise", kSsid + rsn(4, 4, {1, 3}, 0x00), 0,
       {"WPA2-Enterprise", "802.1X, FT-802.1X", "CCMP-128", "CCMP-128", "", "No", "", 20, 0, "", ""}},
      {"WPA3-Enterprise", kSsid + rsn(4, 4, {5}, 0xC0), 0,
       {"WPA3-Enterprise", "802.1X-SHA256", "CCMP-128", "CCMP-128", "", "Required", "", 20, 0, "", ""}},
      {"Suite-B 192", kSsid + rsn(9, 9, {12}, 0xC0), 0,
       {"WPA3-Enterprise 192-bit", "802.1X-Suite-B-192", "GCMP-256", "GCMP-256", "", "Required", "", 20, 0, "",
        ""}},
      {"unknown suites by their bytes", kSsid + rsn(0x63, 4, {0x63}, 0), 0,
       {"WPA2", "00-0F-AC:99", "CCMP-128", "00-0F-AC:99", "", "No", "", 20, 0, "", ""}},
      {"VHT 80 on 5 GHz", kSsid + element(61, Bytes{36, 0x05} + Bytes(20, 0)) + element(192, {1, 42, 0, 0xFC, 0xFF}),
       5180, {"Open", "", "", "", "", "", "Wi-Fi 5", 80, 5210, "", ""}},
      {"VHT 160", kSsid + element(192, {1, 42, 50, 0, 0}), 5180, {"Open", "", "", "", "", "", "Wi-Fi 5", 160, 5250, "", ""}},
      // HE: parameters with the 6 GHz information present (bit 17), colour, basic MCS; primary 37, 160 MHz at 47.
      {"HE 6 GHz 160", kSsid + element(255, {36, 0x00, 0x00, 0x02, 0x01, 0xFC, 0xFF, 37, 0x03, 39, 47, 0x10}), 6135,
       {"Open", "", "", "", "", "", "Wi-Fi 6", 160, 6185, "", ""}},
      {"HE 6 GHz without a frequency", kSsid + element(255, {36, 0x00, 0x00, 0x02, 0x01, 0xFC, 0xFF, 37, 0x02, 39, 0, 0}),
       0, {"Open", "", "", "", "", "", "Wi-Fi 6", 80, 6145, "", ""}},
      // EHT: information present, basic MCS, 320 MHz with segment 1 at 63.
      {"EHT 320", kSsid + element(255, {36, 0x00, 0x00, 0x02, 0x01, 0xFC, 0xFF, 37, 0x03, 39, 47, 0x10}) +
                      element(255, {106, 0x01, 0xFC, 0xFF, 0xFF, 0xFF, 0x04, 47, 63}),
       6135, {"Open", "", "", "", "", "", "Wi-Fi 7", 320, 6265, "", ""}},
      {"country and load", kSsid + element(7, {'U', 'S', 'O'}) + element(11, {12, 0, 128, 0, 0}), 0,
       {"Open", "", "", "", "", "", "", 20, 0, "US", ""}},
      {"WPS not configured", kSsid + element(221, {0x00, 0x50, 0xF2, 4, 0x10, 0x4A, 0, 1, 0x10, 0x10, 0x44, 0, 1, 1}), 0,
       {"Open", "", "", "", "", "", "", 20, 0, "", "Not configured"}},
      {"WPA only, TKIP", kSsid + element(221, {0x00, 0x50, 0xF2, 1, 1, 0, 0x00, 0x50, 0xF2, 2, 1, 0, 0x00, 0x50, 0xF2, 2,
                                               1, 0, 0x00, 0x50, 0xF2, 2}),
       0, {"WPA", "", "", "", "TKIP", "", "", 20, 0, "", ""}},
      // The first of a repeated element counts.
      {"repeated RSN", kSsid + rsn(4, 4, {8}, 0xC0) + rsn(2, 2, {2}, 0), 0,
       {"WPA3", "SAE", "CCMP-128", "CCMP-128", "", "Required", "", 20, 0, "", ""}},
      // A cut RSN gives its group and pairwise suites; no AKM, no capabilities.
      {"RSN cut after the pairwise list", kSsid + Bytes{48, 30, 1, 0, 0x00, 0x0F, 0xAC, 4, 1, 0, 0x00, 0x0F, 0xAC, 4, 2},
       0, {"WPA2", "", "CCMP-128", "CCMP-128", "", "", "", 0, 0, "", ""}},
      // A pairwise count larger than its list: the suites there are count.
      {"RSN with a lying count", kSsid + element(48, {1, 0, 0x00, 0x0F, 0xAC, 4, 9, 0, 0x00, 0x0F, 0xAC, 4}), 0,
       {"WPA2", "", "CCMP-128", "CCMP-128", "", "", "", 20, 0, "", ""}},
      {"HT cut after its primary channel", kSsid + Bytes{61, 22, 11}, 0,
       {"Open", "", "", "", "", "", "Wi-Fi 4", 0, 0, "", ""}},
      // Privacy, cut before any suite: WEP or WPA2, nobody can tell.
      {"cut before any suite", kSsid + Bytes{1, 8, 0x82}, 0, {"", "", "", "", "", "", "", 0, 0, "", ""}},
  };
  for (const Case& c : cases) {
    const bool privacy = std::string(c.want.security) != "Open";
    expectInfo(decodeElements(c.ies, privacy ? kCapPrivacy : 0, c.frequency), c.want, c.what);
  }
}

// The lengths each element may have, as 802.11 gives them (and iw checks
// them): at its least and most lengths an element is sound, one byte
// shorter or longer it is malformed. Lengths are the body's, after the
// extension id of an element with id 255.
TEST(InfoElements, EachElementIsMalformedOutsideItsLengths) {
  struct Case {
    uint8_t id, ext;
    const char* name;
    size_t least, most;
  } cases[] = {
      {0, 0, "SSID", 0, 32},
      {3, 0, "DS Parameter set", 1, 1},
      {7, 0, "Country", 3, 255},
      {11, 0, "BSS Load", 5, 5},
      {45, 0, "HT capabilities", 26, 26},
      {48, 0, "RSN", 2, 255},
      {61, 0, "HT operation", 22, 22},
      {191, 0, "VHT capabilities", 12, 255},
      {192, 0, "VHT operation", 5, 255},
      {221, 0, "Vendor specific", 3, 255},
      {255, 35, "HE capabilities", 21, 54},
      {255, 36, "HE operation", 6, 15},
      {255, 106, "EHT operation", 5, 10},
      {255, 108, "EHT capabilities", 13, 30},
  };
  const size_t room = 255;  // an element's length byte
  for (const Case& c : cases) {
    EXPECT_EQ(elementName(c.id, c.ext), c.name);
    const size_t head = c.id == 255 ? 1 : 0;
    std::vector<std::pair<size_t, uint32_t>> lengths = {{c.least, 0}, {c.most, 0}};
    if (c.least > 0) lengths.push_back({c.least - 1, 1});
    if (c.most + head < room) lengths.push_back({c.most + 1, 1});
    for (auto [length, malformed] : lengths) {
      Bytes body(length, 0);
      if (head) body.insert(body.begin(), c.ext);
      // A sound SSID first, but not before an SSID case: only the first SSID element counts.
      const Bytes ies = (c.id == 0 ? Bytes{} : kSsid) + element(c.id, body);
      EXPECT_EQ(decodeElements(ies, 0, 2412).malformedElements, malformed) << c.name << " of " << length << " bytes";
    }
  }
  EXPECT_EQ(elementName(50), "");  // not one the decoder reads: never malformed
  EXPECT_EQ(decodeElements(element(50, {}) + element(50, Bytes(255, 0)), 0, 0).malformedElements, 0u);
}

TEST(InfoElements, AMalformedElementTellsNothingAndTheNextOfItsKindCounts) {
  const Bytes shortHt = element(61, {36, 0x05});  // primary 36, 40 MHz above: but 2 bytes of 22
  const Bytes shortLoad = element(11, {12, 0, 128, 0});
  WirelessInfo w = decodeElements(kSsid + shortHt + shortLoad, 0, 5180);
  EXPECT_EQ(w.malformedElements, 2u);
  EXPECT_EQ(w.generation, "");
  EXPECT_EQ(w.width, 20u);
  EXPECT_EQ(w.stations, std::nullopt);
  w = decodeElements(kSsid + shortHt + element(61, Bytes{36, 0x05} + Bytes(20, 0)), 0, 5180);
  EXPECT_EQ(w.malformedElements, 1u);
  EXPECT_EQ(w.width, 40u);
  EXPECT_EQ(w.centerFreq, 5190u);
  // Cut by the end of the bytes is not malformed: the element's own length is sound.
  EXPECT_EQ(decodeElements(kSsid + Bytes{61, 22, 11}, 0, 0).malformedElements, 0u);
  // An SSID element over 32 bytes is malformed too: it tells nothing of a hidden name.
  Bytes zeros33 = {0, 33};
  zeros33.resize(35, 0);
  EXPECT_EQ(decodeElements(zeros33, 0, 0).malformedElements, 1u);

  // The record counts them; a network without any has no such key.
  BssEntry e;
  e.frequency = 5180;
  e.ies = kSsid + shortHt + shortLoad + element(221, {0x00, 0x50});
  decodeEntry(e);
  NetworkRecord r = makeRecord(e, "unknown", "N 0.000000", "E 0.000000", 0);
  ASSERT_NE(r.get(key::malformed_ies), nullptr);
  EXPECT_EQ(r.get(key::malformed_ies)->asInteger(), 3);
  EXPECT_EQ(keyName(key::malformed_ies), "malformed_ies");
}

TEST(InfoElements, LoadHiddenAndNothingAtAll) {
  WirelessInfo w = decodeElements(kSsid + element(11, {12, 0, 128, 0, 0}), 0, 0);
  EXPECT_EQ(w.stations, 12u);
  EXPECT_EQ(w.utilisation, 50u);  // 128 of 255
  EXPECT_EQ(w.hidden, false);
  EXPECT_EQ(w.wps, false);
  for (const Bytes& name : {Bytes{0, 0}, Bytes{0, 3, 0, 0, 0}})
    EXPECT_EQ(decodeElements(name, 0, 0).hidden, true);
  // 32 zero bytes hide the name; 33 are no SSID element at all and tell nothing.
  Bytes zeros32 = {0, 32}, zeros33 = {0, 33};
  zeros32.resize(34, 0);
  zeros33.resize(35, 0);
  EXPECT_EQ(decodeElements(zeros32, 0, 0).hidden, true);
  EXPECT_EQ(decodeElements(zeros33, 0, 0).hidden, std::nullopt);
  // No elements: nothing is known, not even the width.
  EXPECT_EQ(decodeElements({}, kCapPrivacy, 2412), WirelessInfo{});
  EXPECT_EQ(decodeElements(Bytes{48}, kCapPrivacy, 2412), WirelessInfo{});
  EXPECT_EQ(countElements(kSsid + Bytes{48, 30, 1}), 2u);
}

TEST(InfoElements, RecordKeysAreAbsentWhenUnknownAndTypedWhenKnown) {
  BssEntry e;
  e.bssid = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};  // locally administered
  e.frequency = 5180;
  e.capability = kCapPrivacy;
  e.ies = kSsid + rsn(4, 4, {2, 8}, 0x80) + element(192, {1, 42, 0, 0, 0});
  decodeEntry(e);
  NetworkRecord r = makeRecord(e, "unknown", "N 0.000000", "E 0.000000", 0);
  EXPECT_EQ(r.text(key::security), "WPA2/WPA3");
  EXPECT_EQ(r.text(key::band), "5 GHz");
  EXPECT_EQ(r.get(key::freq)->asInteger(), 5180);
  EXPECT_EQ(r.get(key::width)->asInteger(), 80);
  EXPECT_EQ(r.get(key::center_freq)->asInteger(), 5210);
  EXPECT_EQ(r.text(key::generation), "Wi-Fi 5");
  EXPECT_EQ(r.text(key::local_mac), "Yes");
  EXPECT_EQ(r.text(key::hidden), "No");
  for (KeyId k : {key::wpa_akm, key::wpa_pairwise, key::stations, key::utilisation, key::country, key::wps_state,
                  key::malformed_ies})
    EXPECT_EQ(r.get(k), nullptr) << keyName(k);
  for (size_t i = 0; i < r.size(); ++i) {
    if (!r.valueAt(i).isString() || r.keyAt(i) < key::security) continue;
    EXPECT_NE(r.valueAt(i).asString(), "") << keyName(r.keyAt(i));
  }
}

}  // namespace
}  // namespace tw
