// The files other tools read and write: our WiGLE CSV, KML and GPX read by
// Python's csv, GPSBabel and xmllint; WiGLE CSV and wi-scan summaries, ours
// and others', opened back. Positions are real receiver fixes played through
// the position step, names the hostile table's and real captures'.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "Support.h"
#include "core/Dates.h"
#include "core/Geo.h"
#include "core/Position.h"
#include "hardening/HostileSsid.h"
#include "platform/files/ExportFiles.h"
#include "platform/files/ImportFile.h"
#include "platform/files/LogFile.h"

namespace tw {
namespace {

using namespace tw::test;

// Builds one log with fieldLog and uses its snapshot twice: as the input of each export and as the
// answer expected back. The KML, GPX and CSV checks hand the written file to outside programs and
// compare the rows by index, so the order in the file counts. The round trip reads files with
// readAnyLog, merges them into an empty log and finds each network by its MAC. The remaining tests
// give readAnyLog fixtures and files made on the spot, and check what it takes, skips, reports or
// refuses.
const std::string kFixtures = TARNWICK_FIXTURES;

// A position in the text form of the records: "N 4221.403860" is 42 degrees and 21.40386 minutes
// north, or about 42.356731 degrees.
struct Fix {
  std::string lat, lon;
};

// Every distinct $GPGGA fix in the recorded NMEA logs, as records keep it.
std::vector<Fix> recordedFixes() {
  // Order of first appearance is kept, because fieldLog picks fixes by index.
  std::vector<Fix> out;
  for (const char* log : {"/nmea/gpsd_garmin25lp.log", "/nmea/gpsd_ublox-lea-4h.log"}) {
    std::ifstream in(kFixtures + log);
    EXPECT_TRUE(in) << log;
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("$GPGGA", 0) != 0) continue;
      // A new Position for each sentence, so that one without a fix cannot pass on the coordinates
      // of the line before.
      Position p;
      p.wake();
      line += "\r\n";  // the serial step takes whole lines
      p.scanSentence(line.data(), line.size());
      Fix f{p.getLatitude(), p.getLongitude()};
      // Texts that give no degrees are left out, so every fix returned can be placed on a map.
      if (!nmeaDegrees(f.lat) || !nmeaDegrees(f.lon)) continue;
      // Both coordinates must match to count as a repeat; a receiver standing still would
      // otherwise fill the list with one place.
      if (std::none_of(out.begin(), out.end(), [&](const Fix& o) { return o.lat == f.lat && o.lon == f.lon; }))
        out.push_back(f);
    }
  }
  return out;
}

// The flags become capability bits in fieldLog, while the security text is set on the record
// directly. An empty text with privacy means WEP, without privacy an open network.
struct Net {
  std::string ssid;  // as the card gave it
  std::string security;
  bool privacy = true, adhoc = false;
};

// Hostile names, then real ones from the captures; the security texts the decoder gives.
std::vector<Net> nets() {
  // The empty text stands at index 0 and at index 6. The privacy flag below is off only for index
  // 6, so the first gives WEP networks and the second open ones.
  static const char* const kSecurity[] = {"",         "WPA2", "WPA3", "WPA2/WPA3", "OWE", "WPA2-Enterprise", "",
                                          "WPA/WPA2", "WPA",  "WPA-Enterprise", "WPA/WPA2-Enterprise",
                                          "WPA3-Enterprise"};
  constexpr int kKinds = static_cast<int>(std::size(kSecurity));
  std::vector<Net> out;
  int i = 0;
  for (const auto& h : hardening::hostileSsids()) {
    // The security texts repeat every twelve names: name 13 gets index 1, WPA2. The ad-hoc test
    // uses i itself, so only the fourth name is ad-hoc.
    Net n{h.bytes, kSecurity[i % kKinds], i % kKinds != 6, i == 3};
    out.push_back(n);
    ++i;
  }
  // These three must stay last and in this order: fieldLog gives them their addresses by distance
  // from the end and leaves the very last one without a fix.
  out.push_back({"Lekonora", "WPA2", true, false});
  out.push_back({"teddy", "", true, false});
  out.push_back({"Pegasus", "", false, false});
  return out;
}

// The quarter second matters: the WiGLE file keeps whole seconds, so a first sighting at exactly
// this time must come back as 1551521701.
constexpr double kStart = 1551521701.25;  // 2019-03-02 10:15:01.25 UTC

// A log as a run with GPS builds it: each network heard through the real merge,
// twice, stronger the second time at the next fix. The last network never had a fix.
NetworkLog fieldLog() {
  const std::vector<Fix> fixes = recordedFixes();
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns a log.
  EXPECT_GE(fixes.size(), 15u);
  const std::vector<Net> all = nets();
  NetworkLog log;
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < all.size(); ++i) {
      BssEntry e = hardening::hostileEntry(all[i].ssid, static_cast<int>(i));
      if (i == all.size() - 1) e.bssid = {0x00, 0x25, 0x9C, 0xCF, 0x1C, 0xAC};
      if (i == all.size() - 2) e.bssid = {0x00, 0x14, 0x6C, 0x7E, 0x40, 0x80};
      if (i == all.size() - 3) e.bssid = {0x14, 0xCC, 0x20, 0xC1, 0xCB, 0x2C};
      // Capability bits of 802.11: 0x0001 is an access point, 0x0002 an ad-hoc network, 0x0010
      // privacy. An encrypted access point gets 0x0011, an open one 0x0001.
      e.capability = static_cast<uint16_t>((all[i].adhoc ? 0x0002 : 0x0001) | (all[i].privacy ? 0x0010 : 0));
      // Every third network is on 5 GHz and the rest on 2.4 GHz, which gives the KML its two band
      // folders.
      e.channel = i % 3 == 0 ? 36 : 6;
      // Network 5 is heard at -75 dBm in the first pass and at -55 in the second, so its best
      // position has to move to the later fix.
      e.signalDbm = -80 + pass * 20 + static_cast<int>(i);
      const bool noFix = i == all.size() - 1;
      // The second pass takes the next fix and wraps at the end: with 15 fixes, network 14 uses
      // fix 14 and then fix 0.
      const Fix& f = fixes[(i + pass) % fixes.size()];
      // Zero coordinates are how a record says it had no fix; placeOf must give no place for them.
      RecordPtr r = makeShared(makeRecord(e, "Apple Computer", noFix ? "N 0.000000" : f.lat,
                                          noFix ? "E 0.000000" : f.lon, kStart + i + pass * 60));
      if (!all[i].security.empty()) r->set("security", Value::string(all[i].security));
      // When mergeScanned returns false, the text set on r is not relied on: the log's own record
      // is looked up by MAC and given the security text there.
      if (mergeScanned(log, r, kStart + static_cast<double>(i) + pass * 60) || all[i].security.empty()) continue;
      log.setValue(log.findFirst(r->text(key::mac)), keyId("security"), Value::string(all[i].security));
    }
  return log;
}

// The cast keeps bytes above 0x7F from reaching tolower as negative values, which is undefined.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A failed command or output that is no array is reported here and still returns an array, then
// empty. Callers therefore assert the number of rows before they index them.
QJsonArray runJson(const std::string& cmd) {
  auto [rc, out] = run(cmd);
  EXPECT_EQ(rc, 0) << cmd << "\n" << out;
  auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(out));
  EXPECT_TRUE(doc.isArray()) << out;
  return doc.array();
}

// A name XML can carry as it is, and GPSBabel keeps as it is: no control
// characters (XML refuses them), no line breaks (GPSBabel folds them) and not empty.
bool plainName(const std::string& s) {
  // A space at either end also rules a name out.
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return false;
  // This is U+009B in UTF-8, a control character whose two bytes are both above 0x7F and so pass
  // the loop.
  return s.find("\xC2\x9B") == std::string::npos;
}

TEST(FieldFiles, GpsbabelReadsEveryNameAndPositionOfTheKmlAndGpx) {
  // A missing tool fails the test instead of skipping it, so the check cannot drop out unnoticed.
  ASSERT_TRUE(haveCommand("gpsbabel")) << "gpsbabel is needed (scripts/install-deps.sh)";
  TempDir dir;
  NetworkLog log = fieldLog();
  // The lists below hold pointers into this snapshot, so it has to outlive them.
  LogSnapshot snap = log.snapshot();
  // The map files list positioned networks in log order (KML: in band folders, in order within each).
  std::vector<const NetworkRecord*> placed;
  for (size_t i = 0; i < snap.size(); ++i)
    if (placeOf(snap.at(i))) placed.push_back(&snap.at(i));
  // Exactly one network, the one fieldLog left without a fix, may be missing.
  ASSERT_EQ(placed.size(), snap.size() - 1);
  // KML folders come in the order their bands first appear, the entries in log order within each.
  std::vector<std::string> bands;
  for (auto* r : placed)
    if (std::find(bands.begin(), bands.end(), bandOf(*r)) == bands.end()) bands.push_back(bandOf(*r));
  ASSERT_EQ(bands.size(), 2u);
  std::vector<const NetworkRecord*> byBand;
  // Networks on channels 36, 6, 6, 36 come out as first, fourth, second, third.
  for (const std::string& band : bands)
    for (auto* r : placed)
      if (bandOf(*r) == band) byBand.push_back(r);
  // Columns are taken by name, so the script does not depend on the order in which GPSBabel writes
  // them.
  writeText(dir / "unicsv.py",
            "import csv, json, sys\n"
            "rows = list(csv.DictReader(sys.stdin))\n"
            "print(json.dumps([[float(r['Latitude']), float(r['Longitude']), r['Name']] for r in rows]))\n");
  struct Case {
    const char* format;
    bool (*save)(const LogSnapshot&, const std::string&, std::string*);
    std::vector<const NetworkRecord*> order;
  } cases[] = {{"kml", saveKml, byBand}, {"gpx", saveGpx, placed}};
  for (const Case& c : cases) {
    const std::string file = dir / (std::string("log.") + c.format);
    LogCapture cap;
    ASSERT_TRUE(c.save(snap, file, nullptr)) << c.format;
    // The format is compared as a std::string, because comparing two char pointers would compare
    // addresses. The count is 1 for the network without a fix.
    EXPECT_TRUE(cap.has(std::string(c.format == std::string("kml") ? "KML" : "GPX") + " export to " + file +
                        ": 1 networks without a position left out"))
        << cap.all();
    // Without a schema this asks only for well-formed XML, which a raw control character from a
    // hostile name would already break.
    auto [lint, lintOut] = run("xmllint --noout '" + file + "'");
    EXPECT_EQ(lint, 0) << lintOut;
    // A shell pipeline normally ends with the status of its last command, here Python, so the row
    // count below is what shows that GPSBabel read everything. The slash binds tighter than the
    // plus signs, so the script's path is joined first.
    QJsonArray rows = runJson("gpsbabel -i " + std::string(c.format) + " -f '" + file + "' -o unicsv -F - | python3 '" +
                              dir / "unicsv.py" + "'");
    ASSERT_EQ(static_cast<size_t>(rows.size()), c.order.size()) << c.format;
    for (size_t i = 0; i < c.order.size(); ++i) {
      const NetworkRecord& r = *c.order[i];
      auto place = placeOf(r);
      QJsonArray row = rows[static_cast<int>(i)].toArray();
      // A millionth of a degree is about 11 cm of latitude.
      EXPECT_NEAR(row[0].toDouble(), place->latitude, 1e-6) << c.format << " " << i;
      EXPECT_NEAR(row[1].toDouble(), place->longitude, 1e-6) << c.format << " " << i;
      const std::string ssid(r.text(key::ssid));
      // Other names are checked by position only, since XML or GPSBabel changes them.
      if (plainName(ssid)) {
        EXPECT_EQ(row[2].toString().toStdString(), ssid) << c.format << " " << i;
      }
    }
  }
}

TEST(FieldFiles, TheGpxIsValidGpx11) {
  ASSERT_TRUE(haveCommand("xmllint")) << "xmllint is needed (scripts/install-deps.sh)";
  TempDir dir;
  NetworkLog log = fieldLog();
  ASSERT_TRUE(saveGpx(log.snapshot(), dir / "log.gpx"));
  // The schema is a local fixture. xmllint must both exit with 0 and say that the file validates.
  auto [rc, out] = run("xmllint --noout --schema '" + kFixtures + "/gpx/gpx11.xsd' '" + dir / "log.gpx" + "'");
  EXPECT_EQ(rc, 0) << out;
  EXPECT_NE(out.find("validates"), std::string::npos) << out;
}

TEST(FieldFiles, PythonCsvReadsTheWigleCsvWithWiglesHeaderAndTypes) {
  TempDir dir;
  NetworkLog log = fieldLog();
  ASSERT_TRUE(saveWigleCsv(log.snapshot(), dir / "log.csv"));
  // The file is opened with newline='' so that the csv module sees line breaks inside quoted names
  // as they are. A plain reader is used because the first row is WiGLE's preamble and the column
  // names come second. A failed assert makes Python exit with an error, which runJson reports.
  writeText(dir / "check.py",
            "import csv, json, sys, datetime\n"
            "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
            "  rows = list(csv.reader(f))\n"
            "pre = rows[0]\n"
            "assert pre[0] == 'WigleWifi-1.6', pre\n"
            "assert [p.split('=')[0] for p in pre[1:]] == ['appRelease','model','release','device','display','board',"
            "'brand','star','body','subBody'], pre\n"
            "assert pre[-3:] == ['star=Sol', 'body=3', 'subBody=0'], pre\n"
            "assert rows[1] == 'MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,CurrentLatitude,CurrentLongitude,"
            "AltitudeMeters,AccuracyMeters,RCOIs,MfgrId,Type'.split(','), rows[1]\n"
            "out = []\n"
            "for r in rows[2:]:\n"
            "  assert len(r) == 14, r\n"
            "  datetime.datetime.strptime(r[3], '%Y-%m-%d %H:%M:%S')\n"
            "  assert r[13] == 'WIFI'\n"
            "  out.append([r[0], r[1], r[2], r[3], int(r[4]), int(r[5]), int(r[6]), float(r[7]), float(r[8])])\n"
            "print(json.dumps(out))\n");
  QJsonArray rows = runJson("python3 '" + dir / "check.py" + "' '" + dir / "log.csv" + "'");
  LogSnapshot snap = log.snapshot();
  // Unlike the map files, the CSV lists the network without a position too.
  ASSERT_EQ(static_cast<size_t>(rows.size()), snap.size());
  for (size_t i = 0; i < snap.size(); ++i) {
    const NetworkRecord& r = snap.at(i);
    QJsonArray row = rows[static_cast<int>(i)].toArray();
    EXPECT_EQ(row[0].toString().toStdString(), lower(std::string(r.text(key::mac))));
    EXPECT_EQ(row[1].toString().toStdString(), r.text(key::ssid)) << "row " << i;  // quoting keeps every byte
    EXPECT_EQ(row[2].toString().toStdString(), wigleAuthMode(r));
    EXPECT_EQ(row[4].toInt(), r.get(key::channel)->asInteger());
    // Centre frequencies in MHz: 5000 + 5 * 36 = 5180 and 2407 + 5 * 6 = 2437.
    EXPECT_EQ(row[5].toInt(), r.get(key::channel)->asInteger() == 36 ? 5180 : 2437);
    // Records hold the signal raised by 110, so a stored 55 is written as -55 dBm.
    EXPECT_EQ(row[6].toInt(), r.get(key::maxsig)->asInteger() - 110);
    auto place = placeOf(r);
    // Without a place both coordinates are written as zero.
    EXPECT_NEAR(row[7].toDouble(), place ? place->latitude : 0.0, 1e-6);
    EXPECT_NEAR(row[8].toDouble(), place ? place->longitude : 0.0, 1e-6);
  }
}

// Shows what fills in for missing details: WPA2 alone becomes PSK with CCMP, WPA alone PSK with
// TKIP, and WPA3 alone SAE with CCMP. A mixed text gives one bracket for each generation, and two
// ciphers are joined with a plus sign.
TEST(FieldFiles, AuthModeInWiglesBracketForm) {
  struct Case {
    const char* security;
    const char* akm;
    const char* pairwise;
    bool privacy, adhoc;
    const char* auth;
  } cases[] = {
      {"", "", "", false, false, "[ESS]"},
      {"", "", "", true, false, "[WEP][ESS]"},
      {"", "", "", false, true, "[IBSS]"},
      {"WPA2", "", "", true, false, "[WPA2-PSK-CCMP][ESS]"},
      {"WPA2", "PSK", "CCMP-128, TKIP", true, false, "[WPA2-PSK-CCMP+TKIP][ESS]"},
      {"WPA/WPA2", "PSK", "", true, false, "[WPA-PSK-CCMP][WPA2-PSK-CCMP][ESS]"},
      {"WPA/WPA2-Enterprise", "802.1X", "", true, false, "[WPA-EAP-CCMP][WPA2-EAP-CCMP][ESS]"},
      {"WPA3-Enterprise 192-bit", "802.1X-Suite-B-192", "GCMP-256", true, false, "[WPA3-EAP-GCMP-256][ESS]"},
      {"WEP", "", "", true, false, "[WEP][ESS]"},
      {"Open", "", "", false, false, "[ESS]"},
      {"WPA3", "", "", true, false, "[WPA3-SAE-CCMP][ESS]"},
      {"WPA2/WPA3", "", "", true, false, "[WPA2-PSK-CCMP][WPA3-SAE-CCMP][ESS]"},
      {"WPA2-Enterprise", "", "", true, false, "[WPA2-EAP-CCMP][ESS]"},
      {"OWE", "", "", true, false, "[OWE][ESS]"},
      {"WPA", "", "", true, false, "[WPA-PSK-TKIP][ESS]"},
      {"WPA-Enterprise", "802.1X", "TKIP", true, false, "[WPA-EAP-TKIP][ESS]"},
  };
  for (const Case& c : cases) {
    // The wep field decides only when there is no security text: "Yes" then gives [WEP], "No"
    // nothing. OWE has it set as well and still must not be called WEP.
    NetworkRecord r = rec({{"wep", S(c.privacy ? "Yes" : "No")}, {"network", S(c.adhoc ? "Ad-hoc" : "Managed")}});
    // Empty texts leave the key out of the record altogether, which is the case the defaults are
    // for.
    if (*c.security) r.set("security", S(c.security));
    if (*c.akm) r.set("akm", S(c.akm));
    if (*c.pairwise) r.set("pairwise", S(c.pairwise));
    EXPECT_EQ(wigleAuthMode(r), c.auth) << c.security;
  }
}

// What an export must bring back: the network, its name, where it was, since when, how protected.
void expectSameNetworks(const NetworkLog& back, const LogSnapshot& want, bool exactNames, bool firstSeen,
                        const char* what) {
  // Equal sizes, together with finding every wanted MAC below, leave no room for a lost or an
  // extra network.
  ASSERT_EQ(back.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    const NetworkRecord& w = want.at(i);
    // Looked up by MAC, so the order of the networks in the log read back is not checked here.
    const size_t row = back.findFirst(w.text(key::mac));
    ASSERT_NE(row, NetworkLog::npos) << what << " " << w.text(key::mac);
    const NetworkRecord& g = *back.at(row);
    std::string name(w.text(key::ssid));
    // For formats that cannot hold control characters, each such byte is expected as one space: a
    // tab between two letters comes back as a space.
    if (!exactNames)
      for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    EXPECT_EQ(g.text(key::ssid), name) << what << " " << i;
    // A wi-scan summary holds where the network was last heard, the WiGLE CSV where it was heard best.
    auto wp = placeOf(w), gp = placeOf(g);
    if (!firstSeen && wp) {
      wp->latitude = *fixDegrees(w.get(key::latitude));
      wp->longitude = *fixDegrees(w.get(key::longitude));
    }
    // Fatal, because gp is dereferenced below whenever wp has a value.
    ASSERT_EQ(gp.has_value(), wp.has_value()) << what << " " << i;
    if (wp) {
      EXPECT_NEAR(gp->latitude, wp->latitude, 1e-6) << what << " " << i;
      EXPECT_NEAR(gp->longitude, wp->longitude, 1e-6) << what << " " << i;
    }
    EXPECT_EQ(g.text(key::wep), w.text(key::wep)) << what << " " << i;
    EXPECT_EQ(g.text(key::network), w.text(key::network)) << what << " " << i;
    if (firstSeen) {
      // The CSV's eight places give the record's text back exactly.
      EXPECT_EQ(positionText(g.get(keyId("bestlatitude"))), positionText(w.get(keyId("bestlatitude")))) << what << " " << i;
      EXPECT_EQ(positionText(g.get(keyId("bestlongitude"))), positionText(w.get(keyId("bestlongitude")))) << what << " " << i;
      EXPECT_EQ(g.get("firstseen")->asDate(), std::floor(w.get("firstseen")->asDate())) << what << " " << i;
      EXPECT_EQ(g.text(keyId("security")), w.text(keyId("security"))) << what << " " << i;
    }
  }
}

TEST(FieldFiles, AWigleCsvAndAWiScanSummaryOpenBackIntoAnEmptyLogUnchanged) {
  TempDir dir;
  NetworkLog log = fieldLog();
  LogSnapshot snap = log.snapshot();
  ASSERT_TRUE(saveWigleCsv(snap, dir / "log.csv"));
  ASSERT_TRUE(saveWiScanLog(snap, dir / "log.txt", kStart + 3600));
  struct Case {
    const char* file;
    const char* format;
    bool exactNames, firstSeen;
  } cases[] = {{"log.csv", "WiGLE CSV", true, true}, {"log.txt", "wi-scan summary", false, false}};
  for (const Case& c : cases) {
    std::string why;
    auto got = readAnyLog(dir / c.file, &why);
    ASSERT_TRUE(got) << c.file << ": " << why;
    EXPECT_EQ(got->format, c.format);
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(got->problems.empty()) << got->problems.front();
    EXPECT_EQ(got->skipped, 0u);
    NetworkLog back;
    // The records are moved into the log, so checks on them have to come before this loop.
    for (RecordPtr& r : got->records) mergeLoaded(back, std::move(r));
    expectSameNetworks(back, snap, c.exactNames, c.firstSeen, c.file);
  }
}

TEST(FieldFiles, OtherToolsFilesMergeWithBrokenLinesNamedAndOtherRadiosCounted) {
  // Expected values after the merge. The signal is in record form, 110 above the dBm value, so 62
  // stands for -48 dBm.
  struct Want {
    const char* mac;
    const char* ssid;
    const char* lat;  // record form, "" without a fix
    const char* lon;
    const char* firstSeen;  // UTC
    int64_t maxsig;
    const char* wep;
    const char* network;
  };
  struct Case {
    const char* file;
    const char* format;
    size_t skipped;
    std::vector<std::string> problems;
    std::vector<Want> networks;
  } cases[] = {
      {"wigle/wigle14_handwritten.csv", "WiGLE CSV", 3, {"line 10: expected 11 fields, found 10"},
       {{"14:CC:20:C1:CB:2C", "Lekonora", "N 4221.403860", "E 1322.077300", "2019-03-02 10:15:01", 62, "Yes", "Managed"},
        {"00:14:6C:7E:40:80", "teddy", "N 4221.390720", "E 1322.086060", "2019-03-02 10:15:03", 40, "Yes", "Managed"},
        {"00:25:9C:CF:1C:AC", "Cafe, \"Pegasus\"", "N 4221.396000", "E 1322.092000", "2019-03-02 10:15:09", 30, "No",
         "Managed"},
        {"02:1A:11:F0:00:02", "adhoc", "", "", "2019-03-02 10:15:13", 20, "No", "Ad-hoc"}}},
      {"wiscan/netstumbler_handwritten.txt", "wi-scan summary", 0, {"line 7: no \"( SSID )\" and \"( BSSID )\" columns"},
       {{"00:06:25:A1:B2:C3", "linksys", "N 4742.667098", "W 12218.123402", "2004-05-01 18:02:11", 80, "No", "Managed"},
        {"00:40:05:DE:AD:01", "home ) net", "N 4742.672000", "W 12218.126000", "2004-05-01 18:02:15", 67, "Yes",
         "Managed"},
        {"02:00:00:00:00:07", "nofix", "", "", "2004-05-02 01:00:00", 55, "No", "Ad-hoc"}}},
  };
  for (const Case& c : cases) {
    const std::string path = kFixtures + "/" + c.file;
    std::string why;
    auto got = readAnyLog(path, &why);
    ASSERT_TRUE(got) << c.file << ": " << why;
    EXPECT_EQ(got->format, c.format);
    EXPECT_EQ(got->skipped, c.skipped) << c.file;
    std::vector<std::string> want;
    // Each problem is expected to begin with the file's path, then the line number and the reason.
    for (auto& p : c.problems) want.push_back(path + " " + p);
    EXPECT_EQ(got->problems, want) << c.file;
    // Into a log that knows one of them already, with a comment: the file's entry replaces it where it stands.
    NetworkLog log;
    // The second network of the file is already in the log, with a first sighting one second after
    // 1970 that is earlier than any in the files.
    NetworkRecord known = rec({{"mac", S(c.networks[1].mac)}, {"comments", S("kept?")}, {"firstseen", D(1)}});
    log.append(makeShared(known));
    for (RecordPtr& r : got->records) mergeLoaded(log, std::move(r));
    // The known network must not be counted twice, so the size is that of the file's own list.
    ASSERT_EQ(log.size(), c.networks.size()) << c.file;
    EXPECT_EQ(log.at(0)->text(key::mac), c.networks[1].mac);
    for (const Want& w : c.networks) {
      const size_t row = log.findFirst(w.mac);
      ASSERT_NE(row, NetworkLog::npos) << w.mac;
      const NetworkRecord& r = *log.at(row);
      EXPECT_EQ(r.text(key::ssid), w.ssid);
      EXPECT_EQ(positionText(r.get(keyId("bestlatitude"))), w.lat) << w.mac;
      EXPECT_EQ(positionText(r.get(keyId("bestlongitude"))), w.lon) << w.mac;
      const double first = r.get("firstseen")->asDate();
      // Compared as strings, since both sides are char pointers in the tables.
      if (w.mac == std::string(c.networks[1].mac)) {
        EXPECT_EQ(first, 1) << "the log's earlier first sighting stays";
      } else {
        auto t = civilUtc(first);
        ASSERT_TRUE(t);
        EXPECT_EQ(dayText(*t) + ' ' + clockText(*t), w.firstSeen) << w.mac;
      }
      EXPECT_EQ(r.get(key::maxsig)->asInteger(), w.maxsig) << w.mac;
      EXPECT_EQ(r.text(key::wep), w.wep) << w.mac;
      EXPECT_EQ(r.text(key::network), w.network) << w.mac;
    }
    EXPECT_NE(importReport(path, *got).find(path), std::string::npos);
  }
}

// A log large enough to be read in parts: the networks are tested and the
// others counted on the threads that read, and what comes back is in file order.
TEST(FieldFiles, ALargeLogIsSortedIntoNetworksPartByPart) {
  TempDir dir;
  std::vector<NetworkRecord> entries;
  std::vector<std::string> kept;
  size_t others = 0;
  const std::string padding(500, 'x');  // about 3 MiB in all, over the size read in parts
  for (int i = 0; i < 6000; ++i) {
    char mac[18];
    // The counter fills the last three bytes, so every address differs: 5999 is 0x176F and gives
    // 00:11:22:00:17:6F.
    std::snprintf(mac, sizeof mac, "00:11:22:%02X:%02X:%02X", i >> 16, (i >> 8) & 0xFF, i & 0xFF);
    // Entries 3, 10, 17 and so on are no networks: 857 of the 6000, spread evenly so that they
    // turn up throughout the file.
    const bool network = i % 7 != 3;
    NetworkRecord r = rec({{"mac", S(network ? mac : "not a bssid")}, {"date", D(1000 + i)}, {"comments", S(padding)}});
    // Only odd entries have a first sighting of their own; even ones must get it from their date
    // when read.
    if (i % 2) r.set("firstseen", D(i));
    entries.push_back(r);
    if (network) kept.push_back(mac);
    else ++others;
  }
  ASSERT_TRUE(saveXmlLog(entries, dir / "large.plist"));
  std::string why;
  auto got = readAnyLog(dir / "large.plist", &why);
  ASSERT_TRUE(got) << why;
  // The total must come out right whichever part each skipped entry was in.
  EXPECT_EQ(got->skipped, others);
  ASSERT_EQ(got->records.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    const NetworkRecord& r = *got->records[i];
    ASSERT_EQ(r.text(key::mac), kept[i]) << "entry " << i;
    // The date gives back the entry's number, as kept has gaps and i is only the place among the
    // networks. Entry 5 must have first sighting 5, entry 4 its date, 1004.
    const int n = static_cast<int>(r.get(key::date)->asDate()) - 1000;
    EXPECT_EQ(r.get("firstseen")->asDate(), n % 2 ? n : 1000 + n) << "entry " << i;
  }
}

TEST(FieldFiles, OpenRefusesWhatIsNoLogAndCountsEntriesThatAreNoNetwork) {
  TempDir dir;
  // One good network and three entries that are none: no MAC, a text that is no address, and a
  // number in place of the text.
  ASSERT_TRUE(saveXmlLog({rec({{"mac", S("00:11:22:33:44:55")}, {"ssid", S("net")}}), rec({{"ssid", S("no mac")}}),
                          rec({{"mac", S("not a bssid")}}), rec({{"mac", I(7)}})},
                         dir / "mixed.plist"));
  // A well-formed file whose only entry is another radio. Such entries are merely counted beside a
  // network, but a file with nothing else is refused.
  writeText(dir / "wigle-gsm-only.csv",
            "WigleWifi-1.6,appRelease=1,model=x,release=1,device=x,display=x,board=x,brand=x,star=Sol,body=3,subBody=0\n"
            "MAC,SSID,AuthMode,FirstSeen,Channel,Frequency,RSSI,CurrentLatitude,CurrentLongitude,AltitudeMeters,"
            "AccuracyMeters,RCOIs,MfgrId,Type\n"
            "310260_1_2,T-Mobile,GSM;310260,2019-03-02 10:15:04,12,0,-89,42.3,13.3,0,0,,,GSM\n");
  writeText(dir / "header-only.txt", "# $Creator: Tarnwick 0.75b\n# $Format: wi-scan summary with extensions\n");
  writeText(dir / "csv-no-header.csv", "MAC,SSID\n00:11:22:33:44:55,x\n");
  struct Case {
    std::string path;
    bool opens;
    const char* why;  // part of the reason
    size_t skipped;
  } cases[] = {
      {dir / "mixed.plist", true, "", 3},
      {kFixtures + "/plist/plaso_InstallHistory.plist", false, "no network in it (7 entries", 0},
      {dir / "wigle-gsm-only.csv", false, "no network in it (1 entries", 0},
      {dir / "header-only.txt", false, "no network in it", 0},
      {dir / "csv-no-header.csv", false, "the header has no AuthMode column", 0},
  };
  for (const Case& c : cases) {
    std::string why;
    LogCapture cap;
    auto got = readAnyLog(c.path, &why);
    // Fatal, so that got can be dereferenced for the cases that open.
    ASSERT_EQ(got.has_value(), c.opens) << c.path << ": " << why;
    if (!got) {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.path << ": " << why;
      // A refusal has to reach both the caller, through why, and the log.
      EXPECT_TRUE(cap.has("File read " + c.path + " failed\n")) << cap.all();
      continue;
    }
    // The counts here and in the report belong to mixed.plist, the one case that opens.
    EXPECT_EQ(got->records.size(), 1u);
    EXPECT_EQ(got->skipped, c.skipped);
    EXPECT_NE(importReport(c.path, *got).find("1 networks taken, 3 skipped"), std::string::npos)
        << importReport(c.path, *got);
  }
}

}  // namespace
}  // namespace tw
