// Values no network can have, in each file Tarnwick opens: the line or entry
// that holds one is named as broken and left out, the rest of the file is
// taken. And nothing Tarnwick writes itself is ever refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Support.h"
#include "core/Records.h"
#include "hardening/HostileSsid.h"
#include "platform/files/ImportFile.h"
#include "platform/files/LogFile.h"
#include "platform/wireless/SimSource.h"
#include "support/PlausibleCases.h"

namespace tw {
namespace {

using test::TempDir;
using test::writeText;

// Opens `text` as a file: the records' macs, and the broken lines.
struct Opened {
  // Mac text of the records taken, in the order the reader gives them, so comparing the whole list
  // checks both which entries survived and their order.
  std::vector<std::string> macs;
  // What the reader said about the entries it left out; empty when it took everything.
  std::vector<std::string> problems;
};

// Reads the file through readAnyLog, which finds out the format itself. A null result is reported
// as a failure with its reason and comes back as an empty Opened, so the caller's own comparisons
// still run without touching a missing result.
Opened open(const std::string& path) {
  Opened o;
  std::string why;
  auto got = readAnyLog(path, &why);
  EXPECT_TRUE(got) << path << ": " << why;
  if (!got) return o;
  for (const RecordPtr& r : got->records) o.macs.emplace_back(r->text(key::mac));
  o.problems = got->problems;
  return o;
}

// True only for exactly one problem holding `part`. The count matters: a good neighbour that is
// refused too, or one line reported twice, fails the check even when the expected words are there.
bool mentions(const std::vector<std::string>& problems, const std::string& part) {
  return problems.size() == 1 && problems[0].find(part) != std::string::npos;
}

// Each case writes three entries with these macs and puts the value under test in the middle one.
// kOuter is what must be left when that one is refused: the entry after it shows that reading went
// on past the broken one.
const std::vector<std::string> kAll = {"00:0C:41:00:00:01", "00:0C:41:00:00:02", "00:0C:41:00:00:03"};
const std::vector<std::string> kOuter = {"00:0C:41:00:00:01", "00:0C:41:00:00:03"};

// Puts a tested row between two good ones in a WiGLE CSV. The cases stand on both sides of a
// limit: 32 and 33 bytes, latitude 90 and 90.000001. Eleven three-byte characters make 33 bytes,
// so the SSID limit counts bytes, not characters. A channel is judged with its frequency: 15 at
// 2437 MHz is refused for 2.4 GHz, while 196 at 4980 MHz passes.
TEST(PlausibleFiles, WigleRowsOutOfRangeAreBrokenLines) {
  const struct {
    const char* what;
    // Kept as text so that the file holds the digits exactly as given here, with no number
    // formatting in between.
    std::string ssid, channel, frequency, lat, lon;
    const char* reason;  // "" when the row is taken
  } cases[] = {
      {"32-byte SSID", std::string(32, 'x'), "6", "2437", "52.1", "4.3", ""},
      {"33-byte SSID", std::string(33, 'x'), "6", "2437", "52.1", "4.3", "the SSID is longer than 32 bytes"},
      {"10 MB SSID", std::string(10 << 20, 'x'), "6", "2437", "52.1", "4.3", "the SSID is longer than 32 bytes"},
      {"33 bytes of UTF-8", test::repeat("\xE2\x82\xAC", 11), "6", "2437", "52.1", "4.3", "the SSID is longer than 32 bytes"},
      {"channel 0 (unknown)", "a", "0", "0", "52.1", "4.3", ""},
      {"channel 1", "a", "1", "2412", "52.1", "4.3", ""},
      {"channel 14", "a", "14", "2484", "52.1", "4.3", ""},
      {"channel 15 at 2.4 GHz", "a", "15", "2437", "52.1", "4.3", "Channel: 15 is not a channel of 2.4 GHz"},
      {"channel -5", "a", "-5", "0", "52.1", "4.3", "Channel: -5 is not"},
      {"channel 196 at 5 GHz", "a", "196", "4980", "52.1", "4.3", ""},
      {"channel 197 at 5 GHz", "a", "197", "5180", "52.1", "4.3", "Channel: 197 is not a channel of 5 GHz"},
      {"channel 233 at 6 GHz", "a", "233", "7115", "52.1", "4.3", ""},
      {"frequency -1", "a", "6", "-1", "52.1", "4.3", "Frequency: -1 MHz"},
      {"frequency 2399", "a", "6", "2399", "52.1", "4.3", "Frequency: 2399 MHz"},
      {"frequency 7126", "a", "6", "7126", "52.1", "4.3", "Frequency: 7126 MHz"},
      {"latitude 90", "a", "6", "2437", "90", "4.3", ""},
      {"latitude 90.000001", "a", "6", "2437", "90.000001", "4.3", "the position is not in decimal degrees"},
      {"longitude -180", "a", "6", "2437", "52.1", "-180", ""},
      {"longitude 180.5", "a", "6", "2437", "52.1", "180.5", "the position is not in decimal degrees"},
  };
  TempDir dir;
  // Builds one row of the fourteen columns named in the header. The SSID is put between quotes
  // unescaped, so a case whose SSID holds a quote would need it doubled first.
  auto row = [](const std::string& mac, const std::string& ssid, const std::string& ch, const std::string& mhz,
                const std::string& lat, const std::string& lon) {
    return mac + ",\"" + ssid + "\",[ESS],2026-03-26 03:15:18," + ch + "," + mhz + ",-60," + lat + "," + lon +
           ",10,5,,,WIFI\n";
  };
  for (const auto& c : cases) {
    std::string text =
        "WigleWifi-1.6,appRelease=1,model=x,release=1,device=x,display=x,board=x,brand=x,star=Sol,body=3,subBody=0\n"
        "MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,CurrentLatitude,CurrentLongitude,AltitudeMeters,"
        "AccuracyMeters,RCOIs,MfgrId,Type\n";
    text += row(kAll[0], "first", "6", "2437", "52.1", "4.3");
    text += row(kAll[1], c.ssid, c.channel, c.frequency, c.lat, c.lon);
    text += row(kAll[2], "last", "36", "5180", "52.1", "4.3");
    writeText(dir / "w.csv", text);
    Opened o = open(dir / "w.csv");
    // An empty reason marks a row that must be taken, so looking at its first character is enough.
    if (*c.reason) {
      EXPECT_EQ(o.macs, kOuter) << c.what;
      // The message names the file without its folder. The reason need only be contained in it, so
      // a case can give just the beginning, as "Channel: -5 is not" does.
      EXPECT_TRUE(mentions(o.problems, "w.csv line 4: " + std::string(c.reason)))
          << c.what << ": " << (o.problems.empty() ? "no problem" : o.problems[0]);
    } else {
      EXPECT_EQ(o.macs, kAll) << c.what;
      // The streamed text is evaluated only when the check fails, that is when there is a problem,
      // so problems[0] is not read from an empty list.
      EXPECT_TRUE(o.problems.empty()) << c.what << ": " << o.problems[0];
    }
  }
}

// The same three-entry scheme for wi-scan text. The creator line decides how positions are read:
// "N 4807.038000" is 48 degrees and 7.038 minutes in our own files, while NetStumbler's "N
// 91.0000000" is plain degrees and past the pole. "E 1160.500000" is refused because its minutes,
// 60.5, run past a full degree.
TEST(PlausibleFiles, WiScanLinesOutOfRangeAreBrokenLines) {
  const struct {
    const char* what;
    const char* creator;  // ours keeps degrees and minutes, NetStumbler's decimal degrees
    std::string ssid, lat, lon;
    const char* reason;
  } cases[] = {
      {"32-byte SSID", "Tarnwick 0.75b", std::string(32, 'x'), "N 4807.038000", "E 1131.000000", ""},
      {"33-byte SSID", "Tarnwick 0.75b", std::string(33, 'x'), "N 4807.038000", "E 1131.000000",
       "the SSID is longer than 32 bytes"},
      {"no position", "Tarnwick 0.75b", "a", "N 0.000000", "E 0.000000", ""},
      {"empty position", "Tarnwick 0.75b", "a", "", "", ""},
      {"latitude 90", "Tarnwick 0.75b", "a", "S 9000.000000", "W 18000.000000", ""},
      {"latitude N 99999.0<b>", "Tarnwick 0.75b", "a", "N 99999.0<b>", "E 1131.000000", "the position is not"},
      {"minutes past 60", "Tarnwick 0.75b", "a", "N 4807.038000", "E 1160.500000", "the position is not"},
      {"decimal latitude 91", "Network Stumbler 0.4.0", "a", "N 91.0000000", "E 4.3000000", "the position is not"},
      {"decimal longitude 180", "Network Stumbler 0.4.0", "a", "N 52.1000000", "W 180.0000000", ""},
  };
  TempDir dir;
  // Tabs stand around the type here, where our own export has spaces, so the reader is also shown
  // to take that spacing.
  auto line = [](const std::string& mac, const std::string& ssid, const std::string& lat, const std::string& lon) {
    return lat + "\t" + lon + "\t( " + ssid + " )\tBSS\t( " + mac + " )\t03:15:18 (GMT)\t[ 40 60 20 ] # (   )\t0011\t0040\t0\n";
  };
  for (const auto& c : cases) {
    std::string text = std::string("# $Creator: ") + c.creator + "\n# $Format: wi-scan summary with extensions\n";
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    const bool ours = std::string_view(c.creator).rfind("Tarnwick", 0) == 0;
    // Both notations give the same place: 7.038 / 60 is 0.1173, so 4807.038 is 48.1173 degrees,
    // and 1131 is 11 degrees 31 minutes, or 11.5166667. The macs are written in lower case and
    // expected back in upper case.
    text += line("00:0c:41:00:00:01", "first", ours ? "N 4807.038000" : "N 48.1173000", ours ? "E 1131.000000" : "E 11.5166667");
    text += line("00:0c:41:00:00:02", c.ssid, c.lat, c.lon);
    // The last line has no position at all, which must not make it a broken one.
    text += line("00:0c:41:00:00:03", "last", "", "");
    writeText(dir / "s.txt", text);
    Opened o = open(dir / "s.txt");
    if (*c.reason) {
      EXPECT_EQ(o.macs, kOuter) << c.what;
      EXPECT_TRUE(mentions(o.problems, "s.txt line 4: " + std::string(c.reason)))
          << c.what << ": " << (o.problems.empty() ? "no problem" : o.problems[0]);
    } else {
      EXPECT_EQ(o.macs, kAll) << c.what;
      EXPECT_TRUE(o.problems.empty()) << c.what << ": " << o.problems[0];
    }
  }
}

// A plausible scanned entry with the given keys set on top, so that a case spells out just the
// values it is about.
NetworkRecord entry(const std::string& mac, const std::vector<std::pair<std::string, Value>>& keys = {}) {
  NetworkRecord r = test::scanned(mac, "net", 50, 15, 1766115600);
  for (const auto& [k, v] : keys) r.set(k, v);
  return r;
}

TEST(PlausibleFiles, LogEntriesOutOfRangeAreBrokenEntries) {
  TempDir dir;
  for (const test::PlausibleCase& c : test::plausibleCases()) {
    // The writer saves implausible values as they are; it is the reading that refuses them.
    ASSERT_TRUE(saveXmlLog({entry(kAll[0]), entry(kAll[1], c.keys), entry(kAll[2])}, dir / "log.plist"));
    Opened o = open(dir / "log.plist");
    if (c.taken) {
      EXPECT_EQ(o.macs, kAll) << c.what;
      EXPECT_TRUE(o.problems.empty()) << c.what << ": " << o.problems[0];
    } else {
      EXPECT_EQ(o.macs, kOuter) << c.what;
      // A log entry has no line number, so it is named by its mac and then the key at fault. That
      // key is taken from the front of the case's list: a refused case must put the offending key
      // first.
      EXPECT_TRUE(mentions(o.problems, "the entry of " + kAll[1] + ": " + c.keys.front().first + ": "))
          << c.what << ": " << (o.problems.empty() ? "no problem" : o.problems[0]);
    }
  }
  // Broken entries only: none is a network, and the file is refused saying why.
  ASSERT_TRUE(saveXmlLog({entry(kAll[0], {{"ssid", Value::string(std::string(33, 'x'))}})}, dir / "log.plist"));
  std::string why;
  EXPECT_FALSE(readAnyLog(dir / "log.plist", &why));
  EXPECT_NE(why.find("1 broken lines"), std::string::npos) << why;
}

// A log large enough to be read in parts side by side: its entries are
// checked on the threads that read them, and the broken one is still named.
TEST(PlausibleFiles, ALogReadInPartsNamesItsBrokenEntry) {
  std::vector<NetworkRecord> entries;
  for (int i = 0; i < 8000; ++i) {
    char mac[18];
    // The row number goes into the last two bytes, which keeps the macs distinct. Entry 5000 is
    // 0x1388 and so ends in 13:88, the mac expected below.
    std::snprintf(mac, sizeof mac, "00:0C:41:00:%02X:%02X", i >> 8, i & 0xFF);
    entries.push_back(entry(mac));
  }
  entries[5000].set(key::channel, Value::integer(-5));
  TempDir dir;
  ASSERT_TRUE(saveXmlLog(entries, dir / "large.plist"));
  // Guards the point of the test: at 2 MiB the 8000 entries must average about 262 bytes. Should
  // entries become shorter, this fails instead of quietly testing a read in one pass.
  ASSERT_GE(std::filesystem::file_size(dir / "large.plist"), 2u << 20) << "small enough for one pass";
  Opened o = open(dir / "large.plist");
  EXPECT_EQ(o.macs.size(), entries.size() - 1);
  EXPECT_TRUE(mentions(o.problems, "the entry of 00:0C:41:00:13:88: channel: -5 is not"))
      << (o.problems.empty() ? "no problem" : o.problems[0]);
}

// Every record the simulated neighbourhood and the hostile names give, saved
// and opened again: all of them back, nothing broken.
TEST(PlausibleFiles, WhatTarnwickWritesIsNeverRefused) {
  std::vector<NetworkRecord> written;
  SimSource sim(7);
  sim.attach();
  for (int cycle = 0; cycle < 200; ++cycle) {
    auto lists = sim.scan();
    ASSERT_TRUE(lists);
    for (const auto* list : {&lists->managed, &lists->adhoc})
      for (const BssEntry& e : *list) written.push_back(makeRecord(e, "v", "N 4807.038000", "W 12218.123400", cycle));
  }
  int row = 0;
  for (const auto& h : hardening::hostileSsids()) written.push_back(hardening::hostileRecord(h.bytes, ++row));
  // Without a minimum, a simulation that gave next to nothing would let the checks below pass on
  // an almost empty file.
  ASSERT_GT(written.size(), 1000u);
  TempDir dir;
  ASSERT_TRUE(saveXmlLog(written, dir / "all.plist"));
  std::string why;
  auto got = readAnyLog(dir / "all.plist", &why);
  ASSERT_TRUE(got) << why;
  EXPECT_TRUE(got->problems.empty()) << got->problems.front();
  EXPECT_EQ(got->records.size(), written.size());
}

}  // namespace
}  // namespace tw
