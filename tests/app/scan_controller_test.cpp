#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#include "core/Log.h"
#include "formats/Plist.h"
#include "platform/files/LogFile.h"
#include "app/Wiring.h"
#include "scan/ScanController.h"
#include "support/QtWait.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The source and the preferences write to the same list through references, which is what makes
// their relative order testable.
struct Calls {
  std::vector<std::string> order;  // what happened, in order, across all fakes
};

// Plays back queued scan results and notes the start-up calls. Each scan takes the front of the
// queue, so a test queues one result per cycle it cares about.
class FakeSource : public WirelessSource {
 public:
  explicit FakeSource(Calls& c) : calls(c) {}
  bool isAvailable() override {
    calls.order.push_back("available");
    return available;
  }
  AttachResult attach() override {
    calls.order.push_back("attach");
    // A successful result can still leave the source unattached, when attachGivesContext is false;
    // the error-state test needs the two apart.
    isAttached = attachResult.ok && attachGivesContext;
    return attachResult;
  }
  bool attached() const override { return isAttached; }
  std::optional<ScanLists> scan() override {
    ++scans;
    // An exhausted queue gives two present but empty lists. A scan without lists has to be queued
    // as nullopt.
    if (next.empty()) return ScanLists{};
    auto r = next.front();
    next.erase(next.begin());
    return r;
  }
  std::string describe() const override { return "fake"; }
  bool finished() const override { return replayDone; }

  Calls& calls;
  bool replayDone = false;
  bool available = true, isAttached = false, attachGivesContext = true;
  AttachResult attachResult = AttachResult::success();
  int scans = 0;
  std::vector<std::optional<ScanLists>> next;
};

// Answers from plain fields that a test may change between calls. setup and saveLogChecked also
// note themselves in the shared call list.
class FakePrefs : public PrefsService {
 public:
  explicit FakePrefs(Calls& c) : calls(c) {}
  void setup() override { calls.order.push_back("prefs.setup"); }
  bool saveLogChecked() override {
    calls.order.push_back("saveLogChecked");
    return saveLog;
  }
  bool GPSIsEnabled() override { return gps; }
  // The threshold of 70 lets a test tell from the colour which value was looked up last: 90 gives
  // blue, 10 gives red.
  Rgba colorForValue(const Value& v) override { return v.asNumber() > 70 ? Rgba{0, 0, 1, 1} : Rgba{1, 0, 0, 1}; }
  std::optional<std::string> WEPSound() override { return "Ping"; }
  std::optional<std::string> noWEPSound() override { return "Submarine"; }
  void speakText(const std::string& t) override { spoken.push_back(t); }

  Calls& calls;
  bool saveLog = false, gps = true;
  std::vector<std::string> spoken;
};

class FakeSound : public SoundPlayer {
 public:
  void play(const std::string& n) override { played.push_back(n); }
  std::vector<std::string> played;
};

class FakeView : public ScanView {
 public:
  void setStatusText(const std::string& t) override { status = t; }
  void setProgressAnimating(bool on) override { animating = on; }
  void setPauseMenuTitle(const std::string& t) override { pauseTitle = t; }
  void setFileProgress(const std::string& t, size_t done, size_t total) override {
    progress.push_back({t, done, total});
  }
  void endFileProgress() override { progress.push_back({"end", 0, 0}); }
  // What the stream's batches tell a table, in order.
  void take(const ObservationBatch& b) {
    for (const LogChange& c : b.changes) {
      switch (c.kind) {
        case LogChange::Kind::Entered: note("inserted", c.first, c.count); break;
        case LogChange::Kind::Removed: note("removed", c.first, c.count); break;
        case LogChange::Kind::Cleared: note("removed", 0, c.count); break;
        case LogChange::Kind::Changed:
          if (c.key) notes.push_back(std::to_string(c.first) + " " + std::string(keyName(*c.key)));
          else note("replaced", c.first, c.count);
          break;
        case LogChange::Kind::Loaded: break;
      }
    }
    if (b.scanListReplaced) notes.push_back("scan");
  }
  void note(const char* what, size_t first, size_t count) {
    notes.push_back(std::string(what) + " " + std::to_string(first) + "+" + std::to_string(count));
  }
  void setDetailText(DetailField f, const std::string& t) override { details[static_cast<int>(f)] = t; }
  void setCommentEnabled(bool on) override { commentEnabled = on; }
  int selectedLogRow() const override { return selected; }
  std::string commentText() const override { return comment; }
  void showAlert(const std::string& title, const std::string& message) override { alerts.push_back(title + "|" + message); }

  std::string status, pauseTitle, comment;
  bool animating = false, commentEnabled = false;
  // -1 means no row is selected.
  int selected = -1;
  std::vector<std::string> notes;  // what the tables were told, in order
  std::map<int, std::string> details;
  std::vector<std::string> alerts;
  struct Progress {
    std::string text;
    size_t done, total;
  };
  std::vector<Progress> progress;
};

// A managed network; level is what the record shows (dBm + 110).
BssEntry netAt(uint32_t i, int level, bool wep, const std::string& ssid) {
  BssEntry e;
  // The index fills the last three bytes, high byte first: 70000 is 0x011170 and gives 01:11:70.
  // The fixed prefix 00:0A:FF is the one the scratch vendor table assigns to Acme.
  e.bssid = {0x00, 0x0A, 0xFF, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
  e.ssid = ssid;
  e.channel = 6;
  e.frequency = 2437;
  // The inverse of the record's conversion: a level of 50 is stored as -60 dBm and read back as
  // 50.
  e.signalDbm = level - 110;
  e.noiseDbm = 10 - 110;
  // The two values differ only in the privacy bit, 0x10.
  e.capability = wep ? 0x11 : 0x01;
  e.beaconInterval = 100;
  return e;
}

BssEntry net(uint8_t last, int level, bool wep, const std::string& ssid) { return netAt(last, level, wep, ssid); }

// The mac netAt(i) gives.
std::string macAt(uint32_t i) {
  // Seventeen characters and the closing zero.
  char buf[18];
  std::snprintf(buf, sizeof buf, "00:0A:FF:%02X:%02X:%02X", (i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF);
  return buf;
}

// A saved log of networks first .. first + n - 1, each heard long ago at maxsig 40.
std::vector<NetworkRecord> fileOf(uint32_t n, uint32_t first = 0) {
  std::vector<NetworkRecord> out;
  for (uint32_t i = first; i < first + n; ++i) {
    // No "firstseen" is set, so a test that merges these records sees how the controller deals
    // with an entry that lacks it.
    NetworkRecord r;
    r.set(key::signal, Value::integer(40));
    r.set(key::maxsig, Value::integer(40));
    r.set(key::mac, Value::string(macAt(i)));
    // One second apart, so no two records carry the same date.
    r.set(key::date, Value::date(1055599500.0 + i));
    r.set(key::ssid, Value::string("file " + std::to_string(i)));
    r.set(key::comments, Value::string("note " + std::to_string(i)));
    out.push_back(std::move(r));
  }
  return out;
}

BssEntry adhoc(BssEntry e) {
  // Swaps the ESS bit for the IBSS bit and leaves the others, so a network keeps its privacy bit
  // when turned ad-hoc.
  e.capability = static_cast<uint16_t>((e.capability & ~kCapEss) | kCapIbss);
  return e;
}

class ScanControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The data folder is computed once per process: point it at a scratch folder first.
    root = fs::temp_directory_path() / ("scan_controller_test_" + std::to_string(::getpid()));
    fs::create_directories(root);
    setenv("XDG_DATA_HOME", root.c_str(), 1);
    // The temporary stream is closed at the end of this statement, so the table is complete on
    // disk before a controller reads it.
    std::ofstream(root / "Vendor.plist") << plist::serialize(Value::dict({{"000AFF", Value::string("Acme")}}));
  }
  static void TearDownTestSuite() { fs::remove_all(root); }

  void SetUp() override {
    fs::remove(lastlog());
    c.attachWindow({&view, nullptr, [this] { calls.order.push_back("toolbar.setup"); }});
    c.stream().subscribe([this](const ObservationBatch& b) { view.take(b); });
    announceNewNetworks(c.stream(), prefs, sound);
    countChanges(c.stream(), c.files());
    c.vendors().vendorPath = (root / "Vendor.plist").string();
    c.files().checkpointSeconds = 0;
  }

  static fs::path lastlog() { return fs::path(LogFiles::applicationSupportPath()) / "lastlog.plist"; }

  // The controller's timers need a running event loop, so a plain sleep would let no cycle run.
  void runFor(int ms) { test::processFor(std::chrono::milliseconds(ms)); }

  static inline fs::path root;
  Calls calls;
  FakeSource source{calls};
  FakePrefs prefs{calls};
  FakeSound sound;
  FakeView view;
  ScanController c{{.source = &source, .prefs = &prefs, .scanInterval = 0.05}};
};

TEST_F(ScanControllerTest, NoCardAlertsBeforeAnythingElse) {
  source.available = false;
  const bool goesOn = c.startUp();
  calls.order.push_back("exit");  // what the program does next, told by the result
  EXPECT_FALSE(goesOn);
  EXPECT_EQ(calls.order, (std::vector<std::string>{"available", "exit"}));
  ASSERT_EQ(view.alerts.size(), 1u);
  // The texts as they always were, then why and how to go on.
  const std::string known =
      "Error opening airport|No airport card detected. Please make sure you have an airport card connected "
      "to your computer.\n\n";
  EXPECT_EQ(view.alerts[0].substr(0, known.size()), known);
  for (const char* way : {"--source sim", "--source pcap:", "--source nl80211:"})
    EXPECT_NE(view.alerts[0].find(way), std::string::npos) << way;
}

TEST_F(ScanControllerTest, AFinishedReplaySaysSoAndStopsTheIndicator) {
  ASSERT_TRUE(c.startUp());
  c.doScan();
  EXPECT_EQ(view.status, "Scanning...");
  EXPECT_TRUE(view.animating);
  source.replayDone = true;
  c.doScan();
  EXPECT_EQ(view.status, "Replay finished");
  EXPECT_FALSE(view.animating);
  // Paused and resumed: scanning again, until the next cycle finds it still over.
  c.pauseScan();
  // The first call pauses and this one resumes. Resuming shows the scanning status again although
  // the source is still finished; only the next cycle notices.
  c.pauseScan();
  EXPECT_EQ(view.status, "Scanning...");
  c.doScan();
  EXPECT_EQ(view.status, "Replay finished");
}

TEST_F(ScanControllerTest, StartUpOrderAndScanning) {
  prefs.saveLog = true;
  std::ofstream(lastlog()) << "not a plist";  // exists, so it is read
  EXPECT_TRUE(c.startUp());
  EXPECT_EQ(calls.order,
            (std::vector<std::string>{"available", "prefs.setup", "toolbar.setup", "saveLogChecked", "attach"}));
  EXPECT_EQ(view.status, "Scanning...");
  EXPECT_EQ(view.pauseTitle, "Pause Scan");
  EXPECT_TRUE(view.animating);
  EXPECT_EQ(source.scans, 0);  // not inside startUp: the first cycle comes from the event loop
  EXPECT_EQ(LogFiles::applicationSupportPath(), LogFiles::applicationSupportPath());
}

TEST_F(ScanControllerTest, FailedAttachOrMissingVendorTableIsTheErrorState) {
  struct Case {
    AttachResult attachResult;
    bool context;
    bool vendors;
  } cases[] = {{AttachResult::failure("fake: the card said no"), true, true},
               {AttachResult::success(), false, true},
               {AttachResult::success(), true, false}};
  for (const auto& k : cases) {
    Calls calls2;
    FakeSource src(calls2);
    FakeView v;
    ScanController s({.source = &src, .prefs = &prefs, .scanInterval = 0.02});
    s.attachWindow({&v, nullptr, {}});
    s.files().checkpointSeconds = 0;
    src.attachResult = k.attachResult;
    src.attachGivesContext = k.context;
    s.vendors().vendorPath = k.vendors ? (root / "Vendor.plist").string() : (root / "missing.plist").string();
    std::vector<std::string> lines;
    setLogSink([&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_TRUE(s.startUp());
    setLogSink({});
    EXPECT_EQ(v.status, "Error");
    EXPECT_TRUE(v.alerts.empty());
    // The source's reason reaches the log, once.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fake: the card said no"), k.attachResult.ok ? 0 : 1);
    EXPECT_FALSE(s.scanning());
    EXPECT_FALSE(s.paused());
    // The pause command toggles, but the status stays and nothing unattached is asked.
    s.pauseScan();
    s.pauseScan();
    EXPECT_EQ(v.status, "Error");
    runFor(60);
    if (!src.attached()) {
      EXPECT_EQ(src.scans, 0);
    }
  }
}

TEST_F(ScanControllerTest, MissingVendorTableStillShowsTheRestoredLog) {
  prefs.saveLog = true;
  NetworkRecord r;
  r.set(key::mac, Value::string("00:0A:FF:00:00:09"));
  ASSERT_TRUE(saveXmlLog(std::vector<NetworkRecord>{r}, lastlog().string()));
  c.vendors().vendorPath = (root / "missing.plist").string();
  c.startUp();
  EXPECT_EQ(view.status, "Error");
  ASSERT_TRUE(test::processUntil("the restore", [&] { return !c.files().loading(); }))
      << c.logrecords().size() << " entries in the log; alerts: " << view.alerts.size();
  EXPECT_EQ(c.logrecords().size(), 1u);
}

TEST_F(ScanControllerTest, CycleMergesManagedBeforeAdhocAndAnnounces) {
  c.startUp();
  // The first list holds managed networks and the second ad-hoc ones.
  source.next.push_back(ScanLists{{net(1, 50, true, "one"), net(2, 80, false, "two")}, {adhoc(net(3, 20, false, "ad"))}});
  ASSERT_TRUE(test::processUntil("the first scan", [&] { return source.scans > 0; }));
  // Stops the timer at once: a further cycle would take the empty result and replace the scan list
  // under test.
  c.pauseScan();
  ASSERT_EQ(source.scans, 1);
  ASSERT_EQ(c.records().size(), 3u);
  EXPECT_EQ(c.records()[2]->text(key::network), "Ad-hoc");  // the scan list in the order heard
  ASSERT_EQ(c.logrecords().size(), 3u);
  EXPECT_EQ(c.logrecords().at(0)->text(key::network), "Ad-hoc");  // merged last, so on top
  EXPECT_EQ(c.logrecords().at(2)->text(key::ssid), "one");
  EXPECT_EQ(c.logrecords().at(2)->text(key::vendor), "Acme");
  // "Ping" is for the one network with the privacy bit and "Submarine" for the two without. Sounds
  // follow the order of merging, as the spoken names do.
  EXPECT_EQ(sound.played, (std::vector<std::string>{"Ping", "Submarine", "Submarine"}));
  EXPECT_EQ(prefs.spoken, (std::vector<std::string>{"one", "two", "ad"}));
}

// A consumer of the stream of its own, as the store or the alerts register
// theirs: a cycle is one batch of what was heard and what it did to the
// log; a file's merge tells its new and replaced entries, then that it is in.
TEST_F(ScanControllerTest, AConsumerOfItsOwnSeesACycleAndAFileMerge) {
  c.setScanInterval(3600);
  c.startUp();
  c.pauseScan();
  std::vector<ObservationBatch> batches;
  c.stream().subscribe([&](const ObservationBatch& b) { batches.push_back(b); });

  source.next.push_back(ScanLists{{net(1, 50, true, "one"), net(2, 30, false, "two")}, {}});
  c.doScan();
  ASSERT_EQ(batches.size(), 1u);
  const ObservationBatch& cycle = batches[0];
  EXPECT_EQ(cycle.origin, ObservationBatch::Origin::Scan);
  EXPECT_EQ(cycle.cycleEnded, c.cycles());
  EXPECT_TRUE(cycle.scanListReplaced);
  ASSERT_EQ(cycle.heard.size(), 2u);
  EXPECT_EQ(cycle.heard[0].record->text(key::ssid), "one");
  EXPECT_EQ(cycle.heard[0].signal(), 50);
  EXPECT_EQ(cycle.heard[0].channel(), 6);
  EXPECT_EQ(cycle.heard[0].frequency(), 2437u);
  EXPECT_FALSE(cycle.heard[0].fix());
  EXPECT_EQ(cycle.heard[1].noise(), 10);
  EXPECT_EQ(cycle.enteredAtTop(), 2u);

  // A file with "one" and a network not heard yet.
  NetworkRecord known = *c.logrecords().at(1), unknown = known;
  unknown.set(key::mac, Value::string(macAt(9)));
  unknown.set(key::ssid, Value::string("nine"));
  const std::string file = (root / "consumer.plist").string();
  ASSERT_TRUE(saveXmlLog(std::vector<NetworkRecord>{known, unknown}, file));
  batches.clear();
  c.files().openXmlLog(file);
  ASSERT_TRUE(test::processUntil("the open", [&] { return !c.files().loading(); }));
  std::vector<std::string> entered, kinds;
  for (const ObservationBatch& b : batches) {
    EXPECT_EQ(b.origin, ObservationBatch::Origin::File);
    EXPECT_TRUE(b.heard.empty());
    b.forEachEntered(c.logrecords(), [&](const NetworkRecord& r) { entered.emplace_back(r.text(key::ssid)); });
    for (const LogChange& ch : b.changes) kinds.push_back(std::to_string(static_cast<int>(ch.kind)));
  }
  EXPECT_EQ(entered, std::vector<std::string>{"nine"});
  // Entered, changed (the row of "one" replaced whole), then loaded, last.
  EXPECT_EQ(kinds, (std::vector<std::string>{"0", "1", "4"}));
  ASSERT_FALSE(batches.empty());
  EXPECT_EQ(batches.back().changes.back().path, file);
}

TEST_F(ScanControllerTest, NullAndEmptyLists) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 50, true, "one")}, {}});
  c.doScan();
  ASSERT_EQ(c.records().size(), 1u);
  view.notes.clear();
  // A scan that gave no lists at all still empties the scan list, and the log keeps its entry.
  source.next.push_back(std::nullopt);
  c.doScan();
  EXPECT_EQ(c.records().size(), 0u);
  EXPECT_EQ(view.notes, (std::vector<std::string>{"scan"}));  // the log table is left alone
  EXPECT_EQ(c.logrecords().size(), 1u);
  view.notes.clear();
  c.doScan();  // both lists present and empty
  EXPECT_EQ(view.notes, (std::vector<std::string>{"scan"}));
}

TEST_F(ScanControllerTest, TheTablesAreToldWhatChangedInTheLog) {
  c.setScanInterval(3600);  // the cycles are the test's own: a timer's under load would add a "scan"
  c.startUp();
  view.notes.clear();
  source.next.push_back(ScanLists{{net(1, 50, true, "one"), net(2, 30, false, "two")}, {}});
  c.doScan();
  using Notes = std::vector<std::string>;
  EXPECT_EQ(view.notes, (Notes{"inserted 0+1", "inserted 0+1", "scan"}));

  // "one" is heard again, now at row 1, while a new network goes on top.
  view.notes.clear();
  source.next.push_back(ScanLists{{net(1, 70, true, "one"), net(3, 20, false, "three")}, {}});
  c.doScan();
  EXPECT_EQ(view.notes, (Notes{"1 date", "1 maxsig", "inserted 0+1", "scan"}));
  ASSERT_EQ(c.logrecords().at(2)->text(key::ssid), "one");  // pushed down by "three"

  // A comment edit names its row; a file merge replaces entries in place and appends the rest.
  // No scan meanwhile: at a 50 ms interval one may land while a slow (sanitized) run opens the file.
  c.pauseScan();
  view.notes.clear();
  view.selected = 2;
  view.comment = "gate";
  c.edits().commentChanged();
  NetworkRecord known = *c.logrecords().at(0), unknown = known;
  unknown.set(key::mac, Value::string("00:0A:FF:00:00:09"));
  const std::string file = (root / "merge.plist").string();
  ASSERT_TRUE(saveXmlLog(std::vector<NetworkRecord>{known, unknown}, file));
  c.files().openXmlLog(file);
  ASSERT_TRUE(test::processUntil("the open", [&] { return !c.files().loading(); }))
      << c.logrecords().size() << " entries in the log; alerts: " << view.alerts.size();
  EXPECT_EQ(view.notes, (Notes{"2 comments", "inserted 3+1", "replaced 0+1"}));
  EXPECT_EQ(c.logrecords().size(), 4u);

  view.notes.clear();
  c.edits().clearLog();
  c.edits().clearLog();  // nothing left to remove
  EXPECT_EQ(view.notes, (Notes{"removed 0+4"}));
}

TEST_F(ScanControllerTest, PauseStopsCyclesAndResumeScansAtOnceThenEachInterval) {
  c.startUp();
  ASSERT_TRUE(test::processUntil("a first cycle", [&] { return source.scans >= 1; }, 30s));
  int before = source.scans;
  c.pauseScan();
  EXPECT_EQ(view.status, "Paused");
  EXPECT_EQ(view.pauseTitle, "Resume Scan");
  EXPECT_FALSE(view.animating);
  runFor(120);
  EXPECT_EQ(source.scans, before);
  c.pauseScan();
  EXPECT_EQ(view.status, "Scanning...");
  EXPECT_EQ(source.scans, before);  // from the event loop, not inside the command
  EXPECT_TRUE(test::processUntil("a cycle after the resume", [&] { return source.scans > before; }, 30s));
  EXPECT_TRUE(test::processUntil("the cycles of each interval", [&] { return source.scans > before + 2; }, 30s));
}

// An interval of an hour: any cycle seen within the test is the one at once.
TEST_F(ScanControllerTest, TheFirstCycleComesAtOnceAtStartAndResume) {
  c.setScanInterval(3600);
  c.startUp();
  ASSERT_TRUE(test::processUntil("the cycle at start-up", [&] { return source.scans == 1; }, 30s));
  runFor(120);
  EXPECT_EQ(source.scans, 1) << "the next waits its interval";
  c.pauseScan();
  c.pauseScan();
  ASSERT_TRUE(test::processUntil("the cycle at the resume", [&] { return source.scans == 2; }, 30s));
  // Resumed and paused again before the loop ran: the pause wins.
  c.pauseScan();
  c.pauseScan();
  c.pauseScan();
  runFor(120);
  EXPECT_EQ(source.scans, 2);

  // A run of no cycles asks for none at once, and gets none.
  Calls calls2;
  FakeSource src(calls2);
  ScanController none({.source = &src, .prefs = &prefs, .scanInterval = 3600, .firstCycleAtOnce = false});
  none.vendors().vendorPath = c.vendors().vendorPath;  // the fixture's table: a build may have no other
  none.files().checkpointSeconds = 0;
  ASSERT_TRUE(none.startUp());
  runFor(120);
  EXPECT_TRUE(none.scanning());
  EXPECT_EQ(src.scans, 0);
}

TEST_F(ScanControllerTest, ClearEmptiesTheLogOnlyAndNetworksAreNewAgain) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 50, true, "one")}, {}});
  c.doScan();
  c.edits().clearLog();
  EXPECT_EQ(c.logrecords().size(), 0u);
  EXPECT_EQ(c.records().size(), 1u);
  source.next.push_back(ScanLists{{net(1, 50, true, "one")}, {}});
  c.doScan();
  EXPECT_EQ(c.logrecords().size(), 1u);
  EXPECT_EQ(sound.played.size(), 2u);
}

TEST_F(ScanControllerTest, QuitSavesOnlyWhenSaveLogIsOn) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 50, true, "one")}, {}});
  c.doScan();
  // Called twice on one controller, with only the preference changed between, so the file can only
  // come from the second call.
  c.aboutToQuit();
  EXPECT_FALSE(fs::exists(lastlog()));
  prefs.saveLog = true;
  c.aboutToQuit();
  auto back = readXmlLog(lastlog().string());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].text(key::ssid), "one");
}

TEST_F(ScanControllerTest, AScanDuringTheRestoreEndsAsIfTheRestoreHadFinishedFirst) {
  prefs.saveLog = true;
  std::vector<NetworkRecord> file = fileOf(1500);
  file[3].set(key::maxsig, Value::integer(90));
  ASSERT_TRUE(saveXmlLog(file, lastlog().string()));
  // Heard: 3 weaker than its file maxsig, 5 and 1400 stronger, 70000 not in the file.
  const ScanLists heard{{netAt(3, 60, false, "a"), netAt(5, 80, false, "b"), netAt(1400, 70, false, "c"),
                         netAt(70000, 50, false, "d")},
                        {}};
  struct Window {
    double from = 0, to = 0;
  };
  auto scanNow = [&](ScanController& s, FakeSource& src) {
    src.next.push_back(heard);
    Window w{currentTime(), 0};
    s.doScan();
    w.to = currentTime();
    return w;
  };

  // As if the restore had finished first.
  Calls calls2;
  FakeSource src2(calls2);
  FakePrefs prefs2(calls2);
  ScanController first({.source = &src2, .prefs = &prefs2});
  first.vendors().vendorPath = c.vendors().vendorPath;
  first.files().checkpointSeconds = 0;
  prefs2.saveLog = true;
  first.startUp();
  first.files().finishLoads();
  first.pauseScan();
  scanNow(first, src2);

  // Here the scan comes once the first slice of the merge is in: 5 is merged, 1400 not yet.
  c.setSliceBudget(std::chrono::microseconds(0));
  c.startUp();
  c.pauseScan();
  Window during;
  size_t mergedWhenHeard = 0;
  c.stream().subscribe([&](const ObservationBatch& b) {
    if (b.origin != ObservationBatch::Origin::File || mergedWhenHeard || c.logrecords().size() == 0) return;
    mergedWhenHeard = c.logrecords().size();
    during = scanNow(c, source);
  });
  ASSERT_TRUE(test::processUntil("the restore", [&] { return !c.files().loading(); }))
      << c.logrecords().size() << " entries in the log; alerts: " << view.alerts.size();
  ASSERT_GT(mergedWhenHeard, 5u);
  ASSERT_LT(mergedWhenHeard, 1400u);

  ASSERT_EQ(c.logrecords().size(), first.logrecords().size()) << "a network entered the log twice";
  ASSERT_EQ(c.logrecords().size(), 1501u);
  for (uint32_t i : {3u, 5u, 1400u, 70000u}) {
    const std::string mac = macAt(i);
    size_t row = c.logrecords().findFirst(mac);
    ASSERT_NE(row, NetworkLog::npos) << mac;
    NetworkRecord got = *c.logrecords().at(row);
    NetworkRecord want = *first.logrecords().at(first.logrecords().findFirst(mac));
    const double date = got.get(key::date)->asDate();
    EXPECT_GE(date, std::floor(during.from)) << mac << ": the scan's date";
    EXPECT_LE(date, during.to) << mac;
    got.erase(key::date);
    want.erase(key::date);
    // A network only the scan knew was first seen by it, in each run at its own time.
    if (i == 70000u) {
      EXPECT_GE(got.get("firstseen")->asDate(), std::floor(during.from)) << mac;
      got.erase(keyId("firstseen"));
      want.erase(keyId("firstseen"));
    }
    EXPECT_EQ(got, want) << mac;
  }
  auto maxsigOf = [&](uint32_t i) { return c.logrecords().at(c.logrecords().findFirst(macAt(i)))->get(key::maxsig)->asInteger(); };
  EXPECT_EQ(maxsigOf(3), 90);
  EXPECT_EQ(maxsigOf(5), 80);
  EXPECT_EQ(maxsigOf(1400), 70);
  EXPECT_EQ(c.logrecords().at(c.logrecords().findFirst(macAt(1400)))->text(key::comments), "note 1400");
  // Where the entries stand: the merge replaces entries where they are, so
  // 1400 keeps the scan's place on top (with the new network); the rest in file order.
  EXPECT_EQ(c.logrecords().findFirst(macAt(70000)), 0u);
  EXPECT_EQ(c.logrecords().findFirst(macAt(1400)), 1u);
  EXPECT_EQ(c.logrecords().findFirst(macAt(0)), 2u);
  EXPECT_EQ(c.logrecords().findFirst(macAt(1499)), 1500u);
}

TEST_F(ScanControllerTest, EveryOpenNotTakenWholeIsAlertedWithTheFileAndTheCounts) {
  // The saved log of a run whose log was cleared is empty: restored quietly, not refused.
  prefs.saveLog = true;
  ASSERT_TRUE(saveXmlLog(std::vector<NetworkRecord>{}, lastlog().string()));
  c.startUp();
  c.files().finishLoads();
  EXPECT_TRUE(view.alerts.empty()) << view.alerts.front();
  EXPECT_TRUE(std::filesystem::exists(lastlog()));
  const std::string fixtures = TARNWICK_FIXTURES;
  struct Case {
    std::string path;
    size_t logAfter;
    const char* alert;  // the start of the one alert
    const char* counts;
  } cases[] = {
      {fixtures + "/plist/plaso_InstallHistory.plist", 0, "Error opening log|Nothing was taken from ",
       "no network in it (7 entries that are not Wi-Fi networks)"},
      {fixtures + "/wigle/wigle14_handwritten.csv", 4, "Log opened in part|Not everything in the file was taken. ",
       "4 networks taken, 4 skipped; 3 entries are not Wi-Fi networks; 1 broken lines."},
      {fixtures + "/wiscan/netstumbler_handwritten.txt", 7, "Log opened in part|", "3 networks taken, 1 skipped"},
  };
  // Then each again, read ahead as the program reads the file it is started
  // with: the same alerts, and the same networks, already in the log.
  for (bool ahead : {false, true}) {
    for (const Case& k : cases) {
      view.alerts.clear();
      if (ahead) c.files().keepReadAhead(LogFiles::readLogAhead(k.path));
      c.files().openXmlLog(k.path);
      c.files().finishLoads();
      ASSERT_EQ(view.alerts.size(), 1u) << k.path;
      EXPECT_EQ(view.alerts[0].rfind(k.alert, 0), 0u) << view.alerts[0];
      EXPECT_NE(view.alerts[0].find(k.path), std::string::npos) << view.alerts[0];
      EXPECT_NE(view.alerts[0].find(k.counts), std::string::npos) << view.alerts[0];
      EXPECT_EQ(c.logrecords().size(), ahead ? 7u : k.logAfter) << k.path;
    }
  }
  // One read ahead and never opened is waited for, not left running.
  c.files().keepReadAhead(LogFiles::readLogAhead(fixtures + "/wigle/wigle14_handwritten.csv"));
}

TEST_F(ScanControllerTest, TheRestoreAndAnOpenShowTheirProgressApartFromTheScan) {
  prefs.saveLog = true;
  ASSERT_TRUE(saveXmlLog(fileOf(1500), lastlog().string()));
  c.setSliceBudget(std::chrono::microseconds(0));
  c.startUp();
  ASSERT_FALSE(view.progress.empty());
  EXPECT_EQ(view.progress[0].text, "Restoring networks…");
  EXPECT_EQ(view.progress[0].total, 0u);
  std::vector<std::string> statuses;
  ASSERT_TRUE(test::processUntil("the restore", [&] {
    statuses.push_back(view.status);
    return !c.files().loading();
  }));
  ASSERT_GE(view.progress.size(), 3u);
  size_t last = 0;
  for (size_t i = 1; i + 1 < view.progress.size(); ++i) {
    EXPECT_EQ(view.progress[i].text, "Restoring 1,500 networks…");
    EXPECT_EQ(view.progress[i].total, 1500u);
    EXPECT_GE(view.progress[i].done, last);
    last = view.progress[i].done;
  }
  EXPECT_GT(last, 0u) << "the bar never moved";
  EXPECT_EQ(view.progress.back().text, "end");
  EXPECT_EQ(c.logrecords().size(), 1500u);
  // The scan's own status and indicator never changed meanwhile.
  for (const std::string& st : statuses) EXPECT_EQ(st, "Scanning...");
  EXPECT_TRUE(view.animating);

  view.progress.clear();
  const std::string one = (root / "one.plist").string();
  ASSERT_TRUE(saveXmlLog(fileOf(1, 9000), one));
  c.files().openXmlLog(one);
  ASSERT_TRUE(test::processUntil("the open", [&] { return !c.files().loading(); }))
      << c.logrecords().size() << " entries in the log; alerts: " << view.alerts.size();
  ASSERT_EQ(view.progress.size(), 3u);
  EXPECT_EQ(view.progress[0].text, "Opening networks…");
  EXPECT_EQ(view.progress[1].text, "Opening 1 network…");
  EXPECT_EQ(view.progress[2].text, "end");
}

// A timer that falls due while a slice of a merge runs (the window's
// timers, input) gets its turn before the next slice, in the event loop
// the program runs. However fast the machine: a zero budget makes each
// slice a fixed count of records, and the first network a slice enters
// waits until the beat is due.
TEST_F(ScanControllerTest, ATimerDueDuringAMergeSliceRunsBeforeTheNextSlice) {
  using Clock = std::chrono::steady_clock;
  c.startUp();
  c.pauseScan();
  const std::string file = (root / "many.plist").string();
  ASSERT_TRUE(saveXmlLog(fileOf(2000, 100000), file));
  c.setSliceBudget(std::chrono::microseconds(0));
  std::string order;  // S: a slice, T: the timer
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(1);
  // A precise timer is next due at most its interval after it ran (or
  // started): past that and a millisecond more, it is surely due.
  Clock::time_point beatRan;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    order += 'T';
    beatRan = Clock::now();
  });
  bool stuck = false;
  // Each slice's batch waits until the beat is due: the timer is surely due
  // before the next slice may start.
  c.stream().subscribe([&](const ObservationBatch& b) {
    if (b.origin != ObservationBatch::Origin::File) return;
    order += 'S';
    stuck = stuck || !test::waitFor("the beat to fall due", [&] { return Clock::now() >= beatRan + 2ms; }, 10s);
  });

  QEventLoop loop;
  QTimer done, deadline;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (!c.files().loading()) loop.quit();
  });
  bool late = false;
  QObject::connect(&deadline, &QTimer::timeout, [&] {
    late = true;
    loop.quit();
  });
  deadline.setSingleShot(true);
  deadline.start(60000);
  done.start(20);
  beatRan = Clock::now();
  beat.start();
  c.files().openXmlLog(file);
  loop.exec();
  ASSERT_FALSE(stuck) << "the clock stood still";
  ASSERT_FALSE(late) << "the open did not end in 60 s: " << c.logrecords().size() << " networks in, order " << order;
  ASSERT_EQ(c.logrecords().size(), 2000u);
  ASSERT_GE(std::count(order.begin(), order.end(), 'S'), 3) << "a zero budget no longer makes short slices: " << order;
  EXPECT_EQ(order.find("SS"), std::string::npos) << "two slices with no turn of the timer between: " << order;
}

TEST_F(ScanControllerTest, QuitDuringARestoreAndAnOpenLosesNothing) {
  prefs.saveLog = true;
  ASSERT_TRUE(saveXmlLog(fileOf(1500), lastlog().string()));
  const std::string other = (root / "other.plist").string();
  ASSERT_TRUE(saveXmlLog(fileOf(10, 5000), other));
  c.startUp();
  c.files().openXmlLog(other);
  source.next.push_back(ScanLists{{netAt(90000, 50, false, "heard")}, {}});
  c.doScan();
  ASSERT_TRUE(c.files().loading());
  std::vector<std::string> told;
  c.stream().subscribe([&](const ObservationBatch& b) {
    b.forEachEntered(c.logrecords(), [&](const NetworkRecord& r) { told.emplace_back(r.text(key::mac)); });
  });
  // The lastlog and another file, written side by side; the entries the
  // quit's merge adds are told while they are written.
  const std::string also = (root / "also.plist").string();
  c.aboutToQuit([&] { return std::vector<std::string>{also}; });  // no event has run: nothing is merged yet
  auto saved = readXmlLog(lastlog().string());
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u + 1500u + 10u);
  EXPECT_EQ((*saved)[0].text(key::mac), macAt(90000));
  for (uint32_t i = 0; i < 1500; ++i) ASSERT_EQ((*saved)[1 + i].text(key::mac), macAt(i));
  for (uint32_t i = 0; i < 10; ++i) ASSERT_EQ((*saved)[1501 + i].text(key::mac), macAt(5000 + i));
  std::ifstream a(lastlog(), std::ios::binary), b(also, std::ios::binary);
  const std::string bytesA((std::istreambuf_iterator<char>(a)), {}), bytesB((std::istreambuf_iterator<char>(b)), {});
  EXPECT_TRUE(bytesA == bytesB) << "lastlog " << bytesA.size() << " bytes, the other " << bytesB.size();
  // The scan's entry was told when heard; the files' entries once each, in log order.
  ASSERT_EQ(told.size(), 1500u + 10u);
  for (size_t i = 0; i < told.size(); ++i) ASSERT_EQ(told[i], (*saved)[1 + i].text(key::mac)) << i;
}

TEST_F(ScanControllerTest, BackgroundSavesWriteTheSnapshotAndReportFailures) {
  c.startUp();
  c.pauseScan();
  source.next.push_back(ScanLists{{net(1, 50, true, "one"), net(2, 30, false, "two")}, {}});
  c.doScan();
  auto idle = [&] { return test::processUntil("the saves", [&] { return c.files().writesInFlight() == 0 && !c.files().loading(); }); };

  // An edit made right after the snapshot is not in the file.
  const std::string saved = (root / "saved.plist").string();
  c.files().write(LogFormat::Plist, saved, LogFiles::When::Background);
  c.edits().editLogValue(0, key::comments, Value::string("edited"));
  ASSERT_TRUE(idle());
  auto back = readXmlLog(saved);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].text(key::comments), "");
  EXPECT_EQ(c.logrecords().at(0)->text(key::comments), "edited");
  EXPECT_EQ(c.records()[1], c.logrecords().at(0)) << "the scan list and the log still share the record";

  // Asked while a file is being opened, a save waits for it.
  const std::string other = (root / "other.plist").string();
  ASSERT_TRUE(saveXmlLog(fileOf(3, 7000), other));
  c.files().openXmlLog(other);
  c.files().write(LogFormat::Plist, saved, LogFiles::When::Background);
  ASSERT_TRUE(idle());
  back = readXmlLog(saved);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), 5u);

  EXPECT_TRUE(view.alerts.empty());
  struct Case {
    LogFormat format;
    const char* title;
  } cases[] = {{LogFormat::Plist, "Error saving log"}, {LogFormat::WiScan, "Error exporting log"}};
  for (const Case& k : cases) {
    view.alerts.clear();
    const std::string bad = (root / "no such folder" / "log").string();
    c.files().write(k.format, bad, LogFiles::When::Background);
    ASSERT_TRUE(idle());
    ASSERT_EQ(view.alerts.size(), 1u) << k.title;
    EXPECT_EQ(view.alerts[0].rfind(std::string(k.title) + "|The log could not be written to " + bad + " (", 0), 0u)
        << view.alerts[0];
  }
}

TEST_F(ScanControllerTest, AFailingCheckpointIsAlertedOnce) {
  prefs.saveLog = true;
  std::atomic<int> failures{0};
  setLogSink([&](std::string_view l) {
    if (l == "write array failed\n") ++failures;
  });
  c.files().checkpointSeconds = 1;
  c.startUp();
  // Made after start-up, or the restore would find it unreadable and move it aside.
  fs::create_directories(lastlog());  // nothing can be renamed over a folder
  EXPECT_TRUE(test::processUntil("two failed checkpoints", [&] { return failures >= 2 && c.files().writesInFlight() == 0; }));
  setLogSink({});
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_NE(view.alerts[0].find("Error saving log|The log could not be written to " + lastlog().string()),
            std::string::npos)
      << view.alerts[0];
  c.aboutToQuit();
  fs::remove(lastlog());
}

// The drawer's comment field edits the selected log row; without a
// selection it edits nothing.
TEST_F(ScanControllerTest, TheCommentGoesToTheSelectedLogRow) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 90, true, "one"), net(2, 10, false, "two")}, {}});
  c.doScan();
  view.comment = "typed";
  view.selected = -1;
  c.edits().commentChanged();
  EXPECT_TRUE(c.files().hasUnsavedChanges());
  EXPECT_EQ(c.logrecords().at(0)->text(key::comments), "");
  view.selected = 1;
  c.edits().commentChanged();
  EXPECT_EQ(c.logrecords().at(1)->text(key::comments), "typed");
}

// A lastlog.plist that cannot be read is never lost: it is moved aside, the
// user is told where, and the quit save writes a new file beside it.
TEST_F(ScanControllerTest, UnreadableLastLogIsKeptAsideAndNeverOverwritten) {
  for (auto& e : fs::directory_iterator(lastlog().parent_path()))
    if (e.path().filename().string().rfind("lastlog.plist.bad", 0) == 0) fs::remove(e.path());
  const std::string path = lastlog().string();
  const std::string cut = plist::serialize(Value::array({Value::dict({{"mac", Value::string("00:0A:FF:00:00:01")}})}));
  struct Case {
    const char* what;
    std::string bytes;
    off_t sparseSize;  // > 0: the bytes, then a hole up to this size
    const char* memory;   // TARNWICK_MEMAVAILABLE_BYTES, or nullptr
    const char* reason;
    const char* aside;
  } cases[] = {
      {"too large for memory", std::string(plist::kHeader) + "<array>\n", off_t{600} << 20, "100000000",
       "too large for the memory available", ".bad"},
      {"damaged", cut.substr(0, cut.size() / 2), 0, nullptr, "unexpected end of file", ".bad.1"},
      {"not a log", plist::serialize(Value::dict({})), 0, nullptr, "root is not an array", ".bad.2"},
  };
  prefs.saveLog = true;
  // A second controller on the same folder, started up until its restore ended.
  auto startAndRestore = [&](ScanController& s, FakeView& v) {
    s.attachWindow({&v, nullptr, {}});
    s.vendors().vendorPath = c.vendors().vendorPath;
    s.files().checkpointSeconds = 0;
    s.startUp();
    return test::processUntil("the restore to end", [&] { return !s.files().loading(); });
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    {
      std::ofstream(path, std::ios::binary) << k.bytes;
    }
    if (k.sparseSize) fs::resize_file(path, static_cast<uintmax_t>(k.sparseSize));
    if (k.memory) setenv("TARNWICK_MEMAVAILABLE_BYTES", k.memory, 1);
    FakeView v;
    ScanController s({.source = &source, .prefs = &prefs});
    ASSERT_TRUE(startAndRestore(s, v));
    unsetenv("TARNWICK_MEMAVAILABLE_BYTES");
    ASSERT_EQ(v.alerts.size(), 1u);
    EXPECT_EQ(v.alerts[0].substr(0, v.alerts[0].find('|')), "Saved log not restored");
    EXPECT_NE(v.alerts[0].find(k.reason), std::string::npos) << v.alerts[0];
    EXPECT_NE(v.alerts[0].find(path + k.aside), std::string::npos) << v.alerts[0];
    EXPECT_EQ(s.logrecords().size(), 0u);
    ASSERT_TRUE(fs::exists(path + k.aside));
    EXPECT_EQ(fs::file_size(path + k.aside), k.sparseSize ? static_cast<uintmax_t>(k.sparseSize) : k.bytes.size());
    source.next.push_back(ScanLists{{net(7, 50, true, "this run")}, {}});
    s.doScan();
    s.aboutToQuit();
    auto fresh = readXmlLog(path);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->size(), 1u);
    EXPECT_EQ((*fresh)[0].text(key::ssid), "this run");
    std::ifstream in(path + k.aside, std::ios::binary);
    std::string head(k.bytes.size(), '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, k.bytes);
  }

  // With no free name to move it to, the file stays and nothing writes over it.
  for (int n = 3; n < 1000; ++n) std::ofstream(path + ".bad." + std::to_string(n));
  std::ofstream(path, std::ios::binary) << "not a log";
  FakeView v;
  ScanController s({.source = &source, .prefs = &prefs});
  ASSERT_TRUE(startAndRestore(s, v));
  ASSERT_EQ(v.alerts.size(), 1u);
  EXPECT_NE(v.alerts[0].find("could not be moved aside"), std::string::npos) << v.alerts[0];
  source.next.push_back(ScanLists{{net(8, 50, true, "lost run")}, {}});
  s.doScan();
  s.aboutToQuit();
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a log");
  for (auto& e : fs::directory_iterator(lastlog().parent_path()))
    if (e.path().filename().string().rfind("lastlog.plist.bad", 0) == 0) fs::remove(e.path());
}

// A lastlog.plist of an older version with an entry no network can have
// restores the rest, and is kept whole aside before the quit save leaves the
// entry out.
TEST_F(ScanControllerTest, LastLogWithABrokenEntryIsKeptWholeAside) {
  for (auto& e : fs::directory_iterator(lastlog().parent_path()))
    if (e.path().filename().string().rfind("lastlog.plist.bad", 0) == 0) fs::remove(e.path());
  const std::string path = lastlog().string();
  auto entry = [](const char* mac, std::string ssid) {
    return Value::dict({{"mac", Value::string(mac)}, {"ssid", Value::string(std::move(ssid))}});
  };
  const std::string bytes = plist::serialize(
      Value::array({entry("00:0A:FF:00:00:01", "kept"), entry("00:0A:FF:00:00:02", std::string(33, 'x'))}));
  std::ofstream(path, std::ios::binary) << bytes;
  prefs.saveLog = true;
  FakeView v;
  ScanController s({.source = &source, .prefs = &prefs});
  s.attachWindow({&v, nullptr, {}});
  s.vendors().vendorPath = c.vendors().vendorPath;
  s.files().checkpointSeconds = 0;
  s.startUp();
  ASSERT_TRUE(test::processUntil("the restore to end", [&] { return !s.files().loading(); }));
  ASSERT_EQ(v.alerts.size(), 1u);
  EXPECT_EQ(v.alerts[0].substr(0, v.alerts[0].find('|')), "Saved log restored in part");
  EXPECT_NE(v.alerts[0].find("the entry of 00:0A:FF:00:00:02: ssid: longer than 32 bytes"), std::string::npos)
      << v.alerts[0];
  EXPECT_NE(v.alerts[0].find(path + ".bad"), std::string::npos) << v.alerts[0];
  ASSERT_EQ(s.logrecords().size(), 1u);
  EXPECT_EQ(s.logrecords().at(0)->text(key::ssid), "kept");
  s.aboutToQuit();
  std::ifstream aside(path + ".bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bytes);
  auto fresh = readXmlLog(path);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size(), 1u);
  for (auto& e : fs::directory_iterator(lastlog().parent_path()))
    if (e.path().filename().string().rfind("lastlog.plist.bad", 0) == 0) fs::remove(e.path());
}

// A row past either end of the log takes nothing out, and nobody hears of it:
// no change to save, no table told. The last row itself still goes.
TEST_F(ScanControllerTest, RemovingARowOutsideTheLogChangesNothing) {
  c.setScanInterval(3600);  // the cycles are the test's own
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 50, true, "one"), net(2, 30, false, "two")}, {}});
  c.doScan();
  c.pauseScan();
  ASSERT_EQ(c.logrecords().size(), 2u);
  ASSERT_TRUE(c.files().write(LogFormat::Plist, (root / "removed.plist").string(), LogFiles::When::Now));
  ASSERT_FALSE(c.files().hasUnsavedChanges());
  view.notes.clear();
  for (int row : {2, 3, -1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    SCOPED_TRACE("row " + std::to_string(row));
    c.edits().removeLogRow(row);
    ASSERT_EQ(c.logrecords().size(), 2u);
    EXPECT_EQ(c.logrecords().at(0)->text(key::ssid), "two");
    EXPECT_EQ(c.logrecords().at(1)->text(key::ssid), "one");
    EXPECT_FALSE(c.files().hasUnsavedChanges());
    EXPECT_EQ(view.notes, std::vector<std::string>{});
  }
  c.edits().removeLogRow(1);
  ASSERT_EQ(c.logrecords().size(), 1u);
  EXPECT_EQ(c.logrecords().at(0)->text(key::ssid), "two");
  EXPECT_TRUE(c.files().hasUnsavedChanges());
  EXPECT_EQ(view.notes, std::vector<std::string>{"removed 1+1"});
}

// The quit's and the command line's writes: each failure is told once on
// stderr with its file and the system's reason, fails the result, and stops
// none of the others.
TEST_F(ScanControllerTest, WritesAtOnceTellEachFailureAndWriteTheRest) {
  prefs.saveLog = true;
  c.startUp();
  c.pauseScan();
  source.next.push_back(ScanLists{{net(1, 50, false, "one")}, {}});
  c.doScan();
  std::ofstream(root / "a-file") << "x";
  const std::string good = (root / "good.plist").string(), missing = (root / "missing" / "x.plist").string(),
                    notDir = (root / "a-file" / "x.txt").string();
  std::mutex m;
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) {
    std::lock_guard lock(m);
    lines.emplace_back(l);
  });
  const bool quitOk = c.aboutToQuit([&] { return std::vector<std::string>{missing, good}; });
  const bool exportOk = c.files().write(LogFormat::WiScan, notDir, LogFiles::When::Now);
  const bool goodExport = c.files().write(LogFormat::Gpx, (root / "good.gpx").string(), LogFiles::When::Now);
  setLogSink({});
  EXPECT_FALSE(quitOk);
  EXPECT_FALSE(exportOk);
  EXPECT_TRUE(goodExport);
  EXPECT_TRUE(readXmlLog(good));
  EXPECT_TRUE(readXmlLog(lastlog().string()));
  const std::vector<std::string> told = {
      "Error saving log: The log could not be written to " + missing + " (" + std::strerror(ENOENT) + ").",
      "Error exporting log: The log could not be written to " + notDir + " (" + std::strerror(ENOTDIR) + ")."};
  std::vector<std::string> naming;  // the lines that name a failed file
  for (const std::string& l : lines)
    if (l.find(missing) != std::string::npos || l.find(notDir) != std::string::npos) naming.push_back(l);
  EXPECT_EQ(naming, told);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "write array failed\n"), 1);
}

}  // namespace
}  // namespace tw
