/*
 * Checks the wi-scan text export byte for byte: the header, the columns of a line, and what
 * becomes of values the format cannot hold. Records are built in memory by full or rec, turned
 * into text by saveWiScanLog for a whole file or wiScanLine for one entry, and compared with the
 * expected text. The time passed to saveWiScanLog gives the date in the header, so tests pass a
 * fixed one. Other tests cover replacing an earlier file, failing without harm to it, and staying
 * independent of the process locale.
 */
#include <clocale>

#include "Support.h"
#include "platform/files/ExportFiles.h"
#include "platform/files/LogFile.h"
#include "support/Locale.h"

namespace tw {
namespace {

using namespace tw::test;

constexpr double kJune14 = 1055599500;  // 2003-06-14T14:05:00Z
const std::string kHeader =
    "# $Creator: Tarnwick 0.75b\n"
    "# $Format: wi-scan summary with extensions\n"
    "# Latitude\tLongitude\t( SSID )\tType\t( BSSID )\tTime (GMT)\t[ SNR Sig Noise ]\t# ( Name )\tFlags\t"
    "Channelbits\tBcnIntvl\n"
    "# $DateGMT: 2003-06-14\n";

// A record with the keys a scan gives. The levels are passed as Value so that a test can supply
// text or reals. "signal" stays at 1 and differs from maxsig in most rows, which shows that the
// exported level comes from maxsig.
NetworkRecord full(const char* net, const char* mac, const char* wep, Value maxsig, Value noise, const char* ssid,
                   double date = kJune14) {
  return rec({{"signal", I(1)}, {"maxsig", maxsig}, {"noise", noise}, {"network", S(net)}, {"channel", I(11)},
              {"mac", S(mac)}, {"date", D(date)}, {"wep", S(wep)}, {"vendor", S("unknown")}, {"ssid", S(ssid)},
              {"latitude", S("N 5130.123400")}, {"longitude", S("W 00007.567800")}, {"comments", S("")}});
}

TEST(WiScanExport, EmptyLogIsTheFourHeaderLines) {
  TempDir dir;
  // 9.9 hours after 14:05 is 23:59, still the same day in GMT, so the header's date must not move
  // on.
  ASSERT_TRUE(saveWiScanLog(std::vector<NetworkRecord>{}, dir / "e.txt", kJune14 + 3600 * 9.9));
  EXPECT_EQ(readText(dir / "e.txt"), kHeader);
}

TEST(WiScanExport, LineForLine) {
  // Rows for the exact comparisons and conversions. "managed" in lower case counts as IBSS and
  // "yes" does not set the 0010 flag. Text levels give their leading number, so "  42abc" is 42
  // and "x7" is 0. The literal is split after \x7f because the following "e" would otherwise be
  // read as another hex digit.
  std::vector<NetworkRecord> log{
      full("Managed", "00:0A:FF:01:B2:3C", "Yes", I(46), I(8), "home"),
      full("Ad-hoc", "aa:bb:cc:dd:ee:ff", "No", I(20), I(5), "", kJune14 + 3600 * 10 + 7),
      full("managed", "AA:00:00:00:00:01", "yes", I(-1), I(-95), "neg", kJune14 + 59),
      full("Managed", "AA:00:00:00:00:02", "No", I(10), I(30), "snr below zero"),
      full("Managed", "AA:00:00:00:00:03", "No", S("  42abc"), S("x7"), "edited levels"),
      full("Managed", "AA:00:00:00:00:04", "No", Value::real(-3.9), I(int64_t{1} << 40), "wide"),
      full("Managed", "AA:00:00:00:00:05", "No", I(3), I(1), "tab\there\nnew\rline\x7f" "end"),
      rec({{"latitude", S("N\t1")}, {"ssid", S("caf\xC3\xA9")}}),
      rec({}),
  };
  TempDir dir;
  ASSERT_TRUE(saveWiScanLog(log, dir / "w.txt", kJune14));
  // SNR is maxsig minus noise before negatives are cut to 0: -1 and -95 give 94 although both
  // levels print as 0, while 10 and 30 give 0. Noise of 2^40 is held at 2147483647. Control
  // characters become spaces, and a record without a date leaves its time column empty.
  EXPECT_EQ(readText(dir / "w.txt"),
            kHeader +
                "N 5130.123400\tW 00007.567800\t( home ) BSS ( 00:0a:ff:01:b2:3c )\t14:05:00 (GMT)\t"
                "[ 38 46 8 ] # (   )\t0011\t0040\t0\n"
                "N 5130.123400\tW 00007.567800\t(  ) IBSS ( aa:bb:cc:dd:ee:ff )\t00:05:07 (GMT)\t"
                "[ 15 20 5 ] # (   )\t0001\t0040\t0\n"
                "N 5130.123400\tW 00007.567800\t( neg ) IBSS ( aa:00:00:00:00:01 )\t14:05:59 (GMT)\t"
                "[ 94 0 0 ] # (   )\t0001\t0040\t0\n"
                "N 5130.123400\tW 00007.567800\t( snr below zero ) BSS ( aa:00:00:00:00:02 )\t14:05:00 (GMT)\t"
                "[ 0 10 30 ] # (   )\t0001\t0040\t0\n"
                "N 5130.123400\tW 00007.567800\t( edited levels ) BSS ( aa:00:00:00:00:03 )\t14:05:00 (GMT)\t"
                "[ 42 42 0 ] # (   )\t0001\t0040\t0\n"
                "N 5130.123400\tW 00007.567800\t( wide ) BSS ( aa:00:00:00:00:04 )\t14:05:00 (GMT)\t"
                "[ 0 0 2147483647 ] # (   )\t0001\t0040\t0\n"
                "N 5130.123400\tW 00007.567800\t( tab here new line end ) BSS ( aa:00:00:00:00:05 )\t"
                "14:05:00 (GMT)\t[ 2 3 1 ] # (   )\t0001\t0040\t0\n"
                "N 1\t\t( caf\xC3\xA9 ) IBSS (  )\t\t[ 0 0 0 ] # (   )\t0001\t0040\t0\n"
                "\t\t(  ) IBSS (  )\t\t[ 0 0 0 ] # (   )\t0001\t0040\t0\n");
}

TEST(WiScanExport, EveryEntryIsOneLineOfElevenColumns) {
  std::string hostile;
  // Starts at 1 because a zero byte would end the C string passed to full.
  for (int c = 1; c < 0x20; ++c) hostile += static_cast<char>(c);
  auto line = wiScanLine(full("Managed", "A\tB\nC", "No", I(1), I(1), hostile.c_str()));
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  EXPECT_EQ(line.back(), '\n');
  // Seven tabs make eight fields; SSID, type and BSSID share one, and the levels share another
  // with the name, which gives the eleven columns.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 7);  // the seven of the format
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST(WiScanExport, SecondExportReplacesFirst) {
  TempDir dir;
  auto three = full("Managed", "C", "No", I(1), I(1), "three");
  ASSERT_TRUE(saveWiScanLog({full("Managed", "A", "No", I(1), I(1), "one"),
                             full("Managed", "B", "No", I(1), I(1), "two")},
                            dir / "w.txt", kJune14));
  // The second log is shorter than the first, so leftover lines of the earlier file would show.
  ASSERT_TRUE(saveWiScanLog({three}, dir / "w.txt", kJune14));
  EXPECT_EQ(readText(dir / "w.txt"), kHeader + wiScanLine(three));
}

TEST(WiScanExport, LoadedRecordsExportLikeScannedOnes) {
  TempDir dir;
  std::vector<NetworkRecord> log{full("Managed", "00:0A:FF:01:B2:3C", "Yes", I(46), I(8), "home"),
                                 full("Ad-hoc", "02:00:00:00:00:01", "No", I(-20), I(-90), "adhoc")};
  ASSERT_TRUE(saveXmlLog(log, dir / "l.plist"));
  auto loaded = readXmlLog(dir / "l.plist");
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(saveWiScanLog(log, dir / "a.txt", kJune14));
  ASSERT_TRUE(saveWiScanLog(*loaded, dir / "b.txt", kJune14));
  EXPECT_EQ(readText(dir / "a.txt"), readText(dir / "b.txt"));
}

TEST(WiScanExport, UnwritableTargetLogsOneLineAndKeepsEarlierFile) {
  TempDir dir;
  std::vector<NetworkRecord> log{full("Managed", "A", "No", I(1), I(1), "x")};
  {
    LogCapture cap;
    EXPECT_FALSE(saveWiScanLog(log, dir / "missing/w.txt", kJune14));
    EXPECT_EQ(cap.lines.size(), 1u) << cap.all();
    // Saving must not create the folder that is missing.
    EXPECT_FALSE(exists(dir / "missing"));
  }
  writeText(dir / "w.txt", "earlier");
  ::mkdir((dir / "w.txt.d").c_str(), 0755);
  {
    // A folder in the way of the rename: the write fails at the end.
    LogCapture cap;
    EXPECT_FALSE(saveWiScanLog(log, dir / "w.txt.d", kJune14));
    EXPECT_EQ(cap.lines.size(), 1u) << cap.all();
  }
  EXPECT_EQ(readText(dir / "w.txt"), "earlier");
  // The listing also shows that the failed save left no temporary file.
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"w.txt", "w.txt.d"}));
}

TEST(WiScanExport, NumbersIgnoreTheProcessLocale) {
  const char* found = test::setCommaLocale();
  ASSERT_TRUE(found) << "no locale with another number format, and localedef could not make one (package locales)";
  auto line = wiScanLine(full("Managed", "A", "No", I(1234567), I(1000), "x"));
  // Set back before the check, so that a failure does not leave the comma locale to the tests that
  // follow.
  std::setlocale(LC_ALL, "C");
  // 1234567 - 1000 is 1233567; numbers this long would show a locale's thousands separators.
  EXPECT_NE(line.find("[ 1233567 1234567 1000 ]"), std::string::npos) << found << ": " << line;
}

}  // namespace
}  // namespace tw
