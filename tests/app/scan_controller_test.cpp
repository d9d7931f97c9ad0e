#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "support/QtWait.h"
#include "core/Log.h"
#include "formats/Plist.h"
#include "formats/XmlLog.h"
#include "scan/ScanController.h"

namespace tw {
namespace {

namespace fs = std::filesystem;

struct Calls {
  std::vector<std::string> order;  // what happened, in order, across all fakes
};

class FakeSource : public WirelessSource {
 public:
  explicit FakeSource(Calls& c) : calls(c) {}
  bool isAvailable() override {
    calls.order.push_back("available");
    return available;
  }
  AttachResult attach() override {
    calls.order.push_back("attach");
    isAttached = attachResult.ok && attachGivesContext;
    return attachResult;
  }
  bool attached() const override { return isAttached; }
  std::optional<ScanLists> scan() override {
    ++scans;
    if (next.empty()) return ScanLists{};
    auto r = next.front();
    next.erase(next.begin());
    return r;
  }
  std::string describe() const override { return "fake"; }

  Calls& calls;
  bool available = true, isAttached = false, attachGivesContext = true;
  AttachResult attachResult = AttachResult::success();
  int scans = 0;
  std::vector<std::optional<ScanLists>> next;
};

class FakePrefs : public PrefsService {
 public:
  explicit FakePrefs(Calls& c) : calls(c) {}
  void setup() override { calls.order.push_back("prefs.setup"); }
  bool saveLogChecked() override {
    calls.order.push_back("saveLogChecked");
    return saveLog;
  }
  bool GPSIsEnabled() override { return gps; }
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
  void scanListReplaced() override { notes.push_back("scan"); }
  void logRowsInserted(int first, int count) override { note("inserted", first, count); }
  void logRowsRemoved(int first, int count) override { note("removed", first, count); }
  void logRowsChanged(int first, int count) override { note("replaced", first, count); }
  void logValueChanged(int row, KeyId key) override { notes.push_back(std::to_string(row) + " " + std::string(keyName(key))); }
  void note(const char* what, int first, int count) {
    notes.push_back(std::string(what) + " " + std::to_string(first) + "+" + std::to_string(count));
  }
  void setDetailText(DetailField f, const std::string& t) override { details[static_cast<int>(f)] = t; }
  void setCommentEnabled(bool on) override { commentEnabled = on; }
  int selectedLogRow() const override { return selected; }
  std::string commentText() const override { return comment; }
  void showAlert(const std::string& title, const std::string& message) override { alerts.push_back(title + "|" + message); }

  std::string status, pauseTitle, comment;
  bool animating = false, commentEnabled = false;
  int selected = -1;
  std::vector<std::string> notes;  // what the tables were told, in order
  std::map<int, std::string> details;
  std::vector<std::string> alerts;
};

// A managed network; level is what the record shows (dBm + 110).
BssEntry net(uint8_t last, int level, bool wep, const std::string& ssid) {
  BssEntry e;
  e.bssid = {0x00, 0x0A, 0xFF, 0, 0, last};
  e.ssid = ssid;
  e.channel = 6;
  e.frequency = 2437;
  e.signalDbm = level - 110;
  e.noiseDbm = 10 - 110;
  e.capability = wep ? 0x11 : 0x01;
  e.beaconInterval = 100;
  return e;
}

BssEntry adhoc(BssEntry e) {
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
    std::ofstream(root / "Vendor.plist") << plist::serialize(Value::dict({{"000AFF", Value::string("Acme")}}));
  }
  static void TearDownTestSuite() { fs::remove_all(root); }

  void SetUp() override {
    fs::remove(lastlog());
    c.source = &source;
    c.prefs = &prefs;
    c.sound = &sound;
    c.view = &view;
    c.vendorPath = (root / "Vendor.plist").string();
    c.scanInterval = 0.05;
    c.checkpointSeconds = 0;
    c.onNoCard = [this] { calls.order.push_back("exit"); };
    c.toolControlSetup = [this] { calls.order.push_back("toolbar.setup"); };
  }

  static fs::path lastlog() { return fs::path(ScanController::applicationSupportPath()) / "lastlog.plist"; }

  void runFor(int ms) { test::processFor(std::chrono::milliseconds(ms)); }

  static inline fs::path root;
  Calls calls;
  FakeSource source{calls};
  FakePrefs prefs{calls};
  FakeSound sound;
  FakeView view;
  ScanController c;
};

TEST_F(ScanControllerTest, NoCardAlertsBeforeAnythingElse) {
  source.available = false;
  EXPECT_FALSE(c.startUp());
  EXPECT_EQ(calls.order, (std::vector<std::string>{"available", "exit"}));
  ASSERT_EQ(view.alerts.size(), 1u);
  EXPECT_EQ(view.alerts[0],
            "Error opening airport|No airport card detected. Please make sure you have an airport card connected "
            "to your computer.");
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
  EXPECT_EQ(c.colorCell(), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(source.scans, 0);  // never at once
  EXPECT_EQ(ScanController::applicationSupportPath(), ScanController::applicationSupportPath());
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
    ScanController s;
    s.source = &src;
    s.view = &v;
    s.prefs = &prefs;
    s.scanInterval = 0.02;
    s.checkpointSeconds = 0;
    src.attachResult = k.attachResult;
    src.attachGivesContext = k.context;
    s.vendorPath = k.vendors ? (root / "Vendor.plist").string() : (root / "missing.plist").string();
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
  c.vendorPath = (root / "missing.plist").string();
  c.startUp();
  EXPECT_EQ(view.status, "Error");
  EXPECT_EQ(c.rowCount(TableId::Log), 1);
}

TEST_F(ScanControllerTest, CycleMergesManagedBeforeAdhocAndAnnounces) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 50, true, "one"), net(2, 80, false, "two")}, {adhoc(net(3, 20, false, "ad"))}});
  ASSERT_TRUE(test::processUntil("the first scan", [&] { return source.scans > 0; }));
  c.pauseScan();
  ASSERT_EQ(source.scans, 1);
  ASSERT_EQ(c.records().size(), 3u);
  EXPECT_EQ(c.records()[2]->text(key::network), "Ad-hoc");  // the scan list in the order heard
  ASSERT_EQ(c.logrecords().size(), 3u);
  EXPECT_EQ(c.logrecords().at(0)->text(key::network), "Ad-hoc");  // merged last, so on top
  EXPECT_EQ(c.logrecords().at(2)->text(key::ssid), "one");
  EXPECT_EQ(c.logrecords().at(2)->text(key::vendor), "Acme");
  EXPECT_EQ(sound.played, (std::vector<std::string>{"Ping", "Submarine", "Submarine"}));
  EXPECT_EQ(prefs.spoken, (std::vector<std::string>{"one", "two", "ad"}));
}

TEST_F(ScanControllerTest, NullAndEmptyLists) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 50, true, "one")}, {}});
  c.doScan();
  ASSERT_EQ(c.records().size(), 1u);
  view.notes.clear();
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
  view.notes.clear();
  view.selected = 2;
  view.comment = "gate";
  c.commentChanged();
  NetworkRecord known = *c.logrecords().at(0), unknown = known;
  unknown.set(key::mac, Value::string("00:0A:FF:00:00:09"));
  const std::string file = (root / "merge.plist").string();
  ASSERT_TRUE(saveXmlLog(std::vector<NetworkRecord>{known, unknown}, file));
  c.openXmlLog(file);
  EXPECT_EQ(view.notes, (Notes{"2 comments", "replaced 0+3", "inserted 3+1"}));
  EXPECT_EQ(c.logrecords().size(), 4u);

  view.notes.clear();
  c.clearLog();
  c.clearLog();  // nothing left to remove
  EXPECT_EQ(view.notes, (Notes{"removed 0+4"}));
}

TEST_F(ScanControllerTest, PauseStopsCyclesAndResumeWaitsAFullInterval) {
  c.startUp();
  runFor(300);
  int before = source.scans;
  EXPECT_GE(before, 1);
  c.pauseScan();
  EXPECT_EQ(view.status, "Paused");
  EXPECT_EQ(view.pauseTitle, "Resume Scan");
  EXPECT_FALSE(view.animating);
  runFor(120);
  EXPECT_EQ(source.scans, before);
  c.pauseScan();
  EXPECT_EQ(view.status, "Scanning...");
  EXPECT_EQ(source.scans, before);  // no cycle at once
  runFor(300);
  EXPECT_GT(source.scans, before);
}

TEST_F(ScanControllerTest, ClearEmptiesTheLogOnlyAndNetworksAreNewAgain) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 50, true, "one")}, {}});
  c.doScan();
  c.clearLog();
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
  c.aboutToQuit();
  EXPECT_FALSE(fs::exists(lastlog()));
  prefs.saveLog = true;
  c.aboutToQuit();
  auto back = readXmlLog(lastlog().string());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0].text(key::ssid), "one");
}

TEST_F(ScanControllerTest, TableDataSourceAndDrawer) {
  c.startUp();
  source.next.push_back(ScanLists{{net(1, 90, true, "one"), net(2, 10, false, "two")}, {}});
  c.doScan();
  EXPECT_EQ(c.data(TableId::Scan, "signal", 0).asInteger(), 90);
  EXPECT_EQ(c.colorCell(), (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(c.data(TableId::Log, "maxsig", 0).asInteger(), 10);
  EXPECT_EQ(c.colorCell(), (Rgba{1, 0, 0, 1}));
  EXPECT_TRUE(c.data(TableId::Log, "nosuchkey", 0).isNone());

  c.setData(TableId::Log, Value::string("(null)"), "comments", 0);
  EXPECT_EQ(c.data(TableId::Log, "comments", 0).asString(), "");
  c.setData(TableId::Scan, Value::string("x"), "comments", 0);  // read-only
  EXPECT_EQ(c.records()[0]->text(key::comments), "");

  view.details[static_cast<int>(DetailField::Lat)] = "kept";
  prefs.gps = false;
  c.rowClicked(TableId::Log, 0);
  EXPECT_EQ(view.details[static_cast<int>(DetailField::GPSText)], "GPS Disabled");
  EXPECT_EQ(view.details[static_cast<int>(DetailField::Lat)], "kept");
  EXPECT_EQ(view.details[static_cast<int>(DetailField::Comments)], "(null)");
  EXPECT_TRUE(view.commentEnabled);
  c.rowClicked(TableId::Scan, 0);
  EXPECT_FALSE(view.commentEnabled);
  prefs.gps = true;
  c.rowClicked(TableId::Scan, -1);  // header click: nothing
  EXPECT_EQ(view.details[static_cast<int>(DetailField::GPSText)], "GPS Disabled");
  c.rowClicked(TableId::Scan, 1);
  EXPECT_EQ(view.details[static_cast<int>(DetailField::Lat)], "N 0.000000");

  view.comment = "typed";
  view.selected = -1;
  c.commentChanged();
  view.selected = 1;
  c.commentChanged();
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
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    {
      std::ofstream(path, std::ios::binary) << k.bytes;
    }
    if (k.sparseSize) fs::resize_file(path, static_cast<uintmax_t>(k.sparseSize));
    if (k.memory) setenv("TARNWICK_MEMAVAILABLE_BYTES", k.memory, 1);
    FakeView v;
    ScanController s;
    s.source = &source;
    s.prefs = &prefs;
    s.view = &v;
    s.vendorPath = c.vendorPath;
    s.checkpointSeconds = 0;
    s.startUp();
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
  ScanController s;
  s.source = &source;
  s.prefs = &prefs;
  s.view = &v;
  s.vendorPath = c.vendorPath;
  s.checkpointSeconds = 0;
  s.startUp();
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

TEST_F(ScanControllerTest, LogDatesUseTheTwelveHourClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    double t;
    const char* text;
  } cases[] = {{1055599500, "02:05PM 06/14/03"}, {1055548800, "12:00AM 06/14/03"}, {1055592000, "12:00PM 06/14/03"}};
  for (auto k : cases) EXPECT_EQ(ScanController::logDateText(k.t), k.text);
}

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
