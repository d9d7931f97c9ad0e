// Writes the seed corpora of the fuzz targets:
//   fuzz_make_seeds FIXTURES OUT
// OUT/nmea: one file per line of the NMEA logs; OUT/plist: the property
// lists, plus a small log of our own; OUT/frame: one file per captured
// packet, its first byte naming the link type as fuzz_frame reads it;
// OUT/nl80211: scan, survey and interface replies built with libnl.
// FIXTURES may be missing: then only the built seeds are written.
#include <linux/nl80211.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>
#include <pcap/pcap.h>

#include "wireless/NlMessages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

int written = 0;

// Creates the directory on demand and replaces a file that already has the name, so names must be
// unique within one corpus directory. The callers manage that with running numbers, file stems and
// prefixes.
void put(const fs::path& dir, const std::string& name, const void* data, size_t len) {
  fs::create_directories(dir);
  std::ofstream f(dir / name, std::ios::binary);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(len));
  ++written;
}

void nmeaSeeds(const fs::path& fixtures, const fs::path& out) {
  // Runs on across all the logs, so the first line of the second log does not overwrite line0 of
  // the first.
  int n = 0;
  if (fs::is_directory(fixtures / "nmea"))
    for (auto& e : fs::directory_iterator(fixtures / "nmea")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // getline drops the newline, so it is put back to make the seed a complete line. In a log
        // with CRLF ends the \r is still there, and the seed ends in \r\n.
        line += '\n';
        put(out / "nmea", "line" + std::to_string(n++), line.data(), line.size());
      }
    }
  const std::string own = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  put(out / "nmea", "own", own.data(), own.size());
}

void plistSeeds(const fs::path& fixtures, const fs::path& out) {
  if (fs::is_directory(fixtures / "plist"))
    for (auto& e : fs::directory_iterator(fixtures / "plist")) {
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      std::string s = ss.str();
      put(out / "plist", e.path().filename().string(), s.data(), s.size());
    }
  // Besides an ordinary entry this holds the odd shapes a reader has to cope with: escaped text
  // that decodes to "a & <b>", an empty string, an empty dict and a string standing among the
  // dicts.
  const std::string log =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<array>\n\t<dict>\n"
      "\t\t<key>signal</key>\n\t\t<integer>57</integer>\n"
      "\t\t<key>maxsig</key>\n\t\t<integer>60</integer>\n"
      "\t\t<key>noise</key>\n\t\t<integer>0</integer>\n"
      "\t\t<key>network</key>\n\t\t<string>Managed</string>\n"
      "\t\t<key>channel</key>\n\t\t<integer>6</integer>\n"
      "\t\t<key>mac</key>\n\t\t<string>00:11:22:33:44:55</string>\n"
      "\t\t<key>date</key>\n\t\t<date>2003-06-14T12:05:00Z</date>\n"
      "\t\t<key>wep</key>\n\t\t<string>YES</string>\n"
      "\t\t<key>vendor</key>\n\t\t<string>unknown</string>\n"
      "\t\t<key>ssid</key>\n\t\t<string>a &amp; &lt;b&gt;</string>\n"
      "\t\t<key>latitude</key>\n\t\t<string>N 4807.038086</string>\n"
      "\t\t<key>longitude</key>\n\t\t<string>E 1131.000000</string>\n"
      "\t\t<key>comments</key>\n\t\t<string></string>\n"
      "\t</dict>\n\t<dict/>\n\t<string>stray</string>\n</array>\n</plist>\n";
  put(out / "plist", "own-log.plist", log.data(), log.size());
}

void frameSeeds(const fs::path& fixtures, const fs::path& out) {
  if (!fs::is_directory(fixtures / "pcap")) return;
  for (auto& e : fs::directory_iterator(fixtures / "pcap")) {
    char err[PCAP_ERRBUF_SIZE];
    pcap_t* p = pcap_open_offline(e.path().c_str(), err);
    if (!p) {
      std::cerr << e.path() << ": " << err << "\n";
      continue;
    }
    int dlt = pcap_datalink(p);
    // The selector is an index into kTypes of fuzz_frame, so the two must keep the same order: 0
    // for plain 802.11 (105), 1 for Prism (119), 2 for radiotap (127). 255 marks any other link
    // type, whose capture is skipped whole.
    uint8_t sel = dlt == 105 ? 0 : dlt == 119 ? 1 : dlt == 127 ? 2 : 255;
    if (sel == 255) {
      pcap_close(p);
      continue;
    }
    pcap_pkthdr* h;
    const u_char* d;
    int n = 0;
    while (pcap_next_ex(p, &h, &d) == 1) {
      // The selector goes in front of the packet because fuzz_frame takes its first byte off
      // before parsing the rest.
      Bytes b{sel};
      b.insert(b.end(), d, d + h->caplen);
      put(out / "frame", e.path().stem().string() + "-" + std::to_string(n), b.data(), b.size());
      // The elements of beacons and probe responses, for fuzz_elements: after
      // the radio header, the 24-byte management header and 12 fixed bytes.
      size_t radio = 0;
      // Radiotap keeps its header length in bytes 2 and 3, low byte first: 0x18 0x00 means the
      // 802.11 frame starts at offset 24. Plain 802.11 has no such header, so radio stays 0.
      if (dlt == 127 && h->caplen >= 4) radio = size_t(d[2] | d[3] << 8);
      // Prism keeps a four-byte length at offset 4, also low byte first. The top byte is widened
      // before the shift, since moving it up 24 bits as an int could overflow.
      if (dlt == 119 && h->caplen >= 8) radio = size_t(d[4] | d[5] << 8 | d[6] << 16 | size_t(d[7]) << 24);
      // At least one byte must follow the fixed part: with a 24-byte radio header, 60 captured
      // bytes give no seed and 61 give one element byte. A header length beyond the captured data
      // fails here too, which keeps f inside the packet.
      if (radio + 36 < h->caplen) {
        const u_char* f = d + radio;
        const unsigned subtype = f[0] >> 4;
        // The low four bits of the first frame byte are version and type, all zero for management
        // frames; the high four are the subtype. So 0x80 is a beacon and 0x50 a probe response.
        if ((f[0] & 0x0F) == 0 && (subtype == 8 || subtype == 5)) {
          // fuzz_elements reads bit 0 as privacy and the next two bits as the frequency index, so
          // eight packets in a row can cover every combination. Packet 5 gives 5: privacy on,
          // index 2, 5180 MHz.
          Bytes ies{static_cast<uint8_t>(n % 8)};
          ies.insert(ies.end(), f + 36, d + h->caplen);
          put(out / "elements", e.path().stem().string() + "-" + std::to_string(n), ies.data(), ies.size());
        }
      }
      // Counts every packet, whether or not it had elements, so a seed in elements carries the
      // same number as its frame seed.
      ++n;
    }
    pcap_close(p);
  }
}

// What no fixture holds: RSN with SAE, OWE and Suite-B, HE with its 6 GHz
// information and EHT operation.
void elementSeeds(const fs::path& out) {
  // Each set starts with the selector byte of fuzz_elements, then elements as id, length and body.
  // 3 means privacy at 2437 MHz, 7 privacy at 6135 MHz. Whoever edits a body must fix its length
  // byte as well: the 20 after 48 counts the twenty bytes behind it.
  const Bytes sets[] = {
      {3, 0, 3, 'n', 'e', 't', 48, 20, 1, 0, 0, 15, 172, 4, 1, 0, 0, 15, 172, 4, 1, 0, 0, 15, 172, 8, 192, 0},
      {1, 48, 24, 1, 0, 0, 15, 172, 4, 1, 0, 0, 15, 172, 4, 2, 0, 0, 15, 172, 18, 0, 15, 172, 24, 192, 0},
      {7, 255, 12, 36, 0, 0, 2, 1, 252, 255, 37, 3, 39, 47, 16, 255, 9, 106, 1, 252, 255, 255, 255, 4, 47, 63},
      {5, 61, 22, 36, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 5, 1, 42, 50, 252, 255},
  };
  int n = 0;
  for (const Bytes& b : sets) put(out / "elements", "built-" + std::to_string(n++), b.data(), b.size());
}

using tw::nltest::build;
using tw::nltest::ies;
using tw::nltest::survey;

void nlSeeds(const fs::path& out) {
  const uint8_t mac[6] = {0x00, 0x0A, 0xFF, 0x01, 0xB2, 0x3C};
  struct Bss {
    const char* name;
    std::string ssid;
    int channel;
    uint32_t freq;
    uint16_t cap;
    bool mbm, beaconIes;
  };
  // Only bss-ibss takes the other branch of both choices below, the beacon elements attribute and
  // the unspecified signal. The 32-character name is the longest SSID 802.11 allows, and
  // fuzz_nl80211 aborts on anything longer.
  const Bss cases[] = {
      {"bss-full", "HomeNet", -1, 5180, 0x0411, true, false},
      {"bss-ibss", "adhoc", 6, 2437, 0x0002, false, true},
      {"bss-32", std::string(32, 'x'), 11, 2462, 0x0011, true, false},
      {"bss-hidden", "", 1, 2412, 0x0001, true, false},
      {"bss-6ghz", "six", -1, 5955, 0x0001, true, false},
  };
  for (const Bss& c : cases) {
    Bytes b = build(NL80211_CMD_NEW_SCAN_RESULTS, [&](nl_msg* m) {
      nla_put_u32(m, NL80211_ATTR_GENERATION, 7);
      nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
      // Everything put from here to nla_nest_end lands inside the BSS attribute. The end call
      // fills in the nest's length, so a new BSS field has to go before it.
      nlattr* nest = nla_nest_start(m, NL80211_ATTR_BSS);
      nla_put(m, NL80211_BSS_BSSID, 6, mac);
      nla_put_u32(m, NL80211_BSS_FREQUENCY, c.freq);
      nla_put_u64(m, NL80211_BSS_TSF, 123456789);
      nla_put_u16(m, NL80211_BSS_BEACON_INTERVAL, 100);
      nla_put_u16(m, NL80211_BSS_CAPABILITY, c.cap);
      Bytes ie = ies(c.ssid, c.channel);
      nla_put(m, c.beaconIes ? NL80211_BSS_BEACON_IES : NL80211_BSS_INFORMATION_ELEMENTS, int(ie.size()),
              ie.data());
      if (c.mbm)
        nla_put_u32(m, NL80211_BSS_SIGNAL_MBM, uint32_t(-5250));
      else
        nla_put_u8(m, NL80211_BSS_SIGNAL_UNSPEC, 60);
      nla_put_u32(m, NL80211_BSS_SEEN_MS_AGO, 1200);
      nla_put_u32(m, NL80211_BSS_STATUS, NL80211_BSS_STATUS_ASSOCIATED);
      nla_nest_end(m, nest);
    });
    put(out / "nl80211", c.name, b.data(), b.size());
  }
  Bytes s = survey(2437, -95);
  put(out / "nl80211", "survey", s.data(), s.size());
  Bytes i = build(NL80211_CMD_NEW_INTERFACE, [](nl_msg* m) {
    nla_put_u32(m, NL80211_ATTR_IFINDEX, 3);
    nla_put_string(m, NL80211_ATTR_IFNAME, "wlan0");
    nla_put_u32(m, NL80211_ATTR_IFTYPE, NL80211_IFTYPE_STATION);
  });
  put(out / "nl80211", "interface", i.data(), i.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_make_seeds FIXTURES OUT\n";
    return 2;
  }
  fs::path fixtures = argv[1], out = argv[2];
  // Only a warning, since each fixture reader checks for its own subdirectory and goes on without
  // it. The built seeds are written either way.
  if (!fs::is_directory(fixtures)) std::cerr << "no fixtures at " << fixtures << ": built seeds only\n";
  nmeaSeeds(fixtures, out);
  plistSeeds(fixtures, out);
  frameSeeds(fixtures, out);
  nlSeeds(out);
  elementSeeds(out);
  std::cout << written << " seed files in " << out << "\n";
  return 0;
}
