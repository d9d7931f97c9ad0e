/*
 * Drives the save and open actions of LogCommands without a real window. Each test puts the user's
 * answers into a fake set of panels, calls an action, and then looks at the files in a temporary
 * directory, the log, the count of table reloads and what the panels were asked. The fixture
 * starts with one network in the log, so a merge, an untouched log and a written file can be told
 * apart. Answers stay in the fake until they are changed, so a test that runs several actions sets
 * them anew before each one.
 */
#include <deque>
#include <fstream>

#include "Support.h"
#include "platform/files/LogFile.h"
#include "scan/LogCommands.h"

namespace tw {
namespace {

using namespace tw::test;

// Answers from its fields and records each request. An empty save or open stands for a cancelled
// panel.
class FakePanels : public LogPanels {
 public:
  std::optional<SaveChoice> save;
  std::optional<std::string> open;
  // Filled by both the save and the open panel, in the order they were shown.
  std::vector<std::string> directories;
  std::vector<std::vector<std::string>> alerts;

  std::optional<SaveChoice> runSavePanel(const std::string& directory) override {
    directories.push_back(directory);
    return save;
  }
  std::optional<std::string> runOpenPanel(const std::string& directory) override {
    directories.push_back(directory);
    return open;
  }
  // Stored as title, message, button, so index 0 is the title and index 1 the message.
  void runAlert(const std::string& title, const std::string& message, const std::string& button) override {
    alerts.push_back({title, message, button});
  }
  // Asked before an existing file is replaced; a "no" brings the panel back,
  // which the user then cancels.
  bool replace = true;
  std::vector<std::string> replaceAsked;
  bool confirmReplace(const std::string& path) override {
    replaceAsked.push_back(path);
    // Clearing the choice makes the next save panel return nothing. If it stayed, the panel would
    // offer the same path again and the question would never end.
    if (!replace) save.reset();
    return replace;
  }
};

class Commands : public ::testing::Test {
 protected:
  // The callback only counts, so a test can tell whether an action asked for the table to be
  // reloaded. The directory is just what the panels should be shown; files go to the temporary
  // directory through full paths.
  Commands() : commands(log, panels, [this] { ++reloads; }, "/home/someone") {
    log.append(makeShared(scanned("00:0A:FF:01:B2:3C", "home", -40, -90, 1055599500)));
  }
  TempDir dir;
  NetworkLog log;
  FakePanels panels;
  int reloads = 0;
  // Declared last because members are built in this order, and it is handed the log and the
  // panels, which must exist by then.
  LogCommands commands;
};

struct SaveCase {
  const char* name;
  const char* typed;   // file name typed into the panel
  const char* format;  // selected pop-up title
  const char* written;  // file that appears, or "" for none
};

class SaveCommand : public Commands, public ::testing::WithParamInterface<SaveCase> {};

// The suffix is compared without regard to case, but the format title must match exactly:
// "MyLog.PList" with "plist" keeps its name, while "mylog" with "Plist" writes nothing.
TEST_P(SaveCommand, AppendsTheFormatSuffixWhenMissing) {
  const SaveCase& c = GetParam();
  panels.save = SaveChoice{dir / c.typed, c.format};
  commands.saveLogAction();
  EXPECT_EQ(panels.directories, std::vector<std::string>{"/home/someone"});
  std::vector<std::string> expected;
  // With no file expected the list stays empty, so the check below demands an empty directory.
  if (*c.written) expected.push_back(c.written);
  EXPECT_EQ(listDir(dir.path()), expected);
  if (*c.written) {
    std::string text = readText(dir / c.written);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the XML declaration.
    bool isPlist = text.rfind("<?xml", 0) == 0;
    EXPECT_EQ(isPlist, std::string(c.format) == "plist");
    // The property list keeps the MAC in upper case and the WiScan text has it in lower case, so
    // the search differs by format.
    EXPECT_NE(text.find(isPlist ? "00:0A:FF:01:B2:3C" : "00:0a:ff:01:b2:3c"), std::string::npos);
  }
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(log.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveCommand,
    ::testing::Values(SaveCase{"Plist", "mylog", "plist", "mylog.plist"},
                      SaveCase{"WiScan", "mylog", "wiscan", "mylog.txt"},
                      SaveCase{"PlistSuffixKept", "mylog.plist", "plist", "mylog.plist"},
                      SaveCase{"TxtSuffixKept", "mylog.txt", "wiscan", "mylog.txt"},
                      SaveCase{"SuffixInAnyCase", "MyLog.PList", "plist", "MyLog.PList"},
                      SaveCase{"SuffixAloneIsAName", "mylog.plis", "plist", "mylog.plis.plist"},
                      SaveCase{"OtherSuffixKept", "mylog.txt", "plist", "mylog.txt.plist"},
                      SaveCase{"TitleIsLiteral", "mylog", "Plist", ""},
                      SaveCase{"UnknownTitle", "mylog", "csv", ""},
                      SaveCase{"EmptyTitle", "mylog", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Commands, AnExistingFileIsReplacedOnlyWhenTheUserAgrees) {
  for (bool agree : {false, true}) {
    SCOPED_TRACE(agree);
    { std::ofstream(dir / "kept.plist") << "earlier"; }
    panels.replace = agree;
    panels.replaceAsked.clear();
    // Set on each pass, because a refusal empties the choice.
    panels.save = SaveChoice{dir / "kept", "plist"};  // the final name is the one asked about
    commands.saveLogAction();
    EXPECT_EQ(panels.replaceAsked, std::vector<std::string>{dir / "kept.plist"});
    // The old content must remain exactly when the user refused: equal for false, different for
    // true.
    EXPECT_EQ(readText(dir / "kept.plist") == "earlier", !agree);
  }
  // A new name asks nothing.
  panels.replaceAsked.clear();
  panels.save = SaveChoice{dir / "fresh", "plist"};
  commands.saveLogAction();
  EXPECT_TRUE(panels.replaceAsked.empty());
}

TEST_F(Commands, SaveCancelledWritesNothing) {
  panels.save.reset();
  commands.saveLogAction();
  EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST_F(Commands, SameNameInBothFormatsGivesTwoFiles) {
  panels.save = SaveChoice{dir / "both", "plist"};
  commands.saveLogAction();
  panels.save = SaveChoice{dir / "both", "wiscan"};
  commands.saveLogAction();
  EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"both.plist", "both.txt"}));
}

TEST_F(Commands, TheFormatsForOtherToolsGetTheirSuffixAndGoToTheExporter) {
  std::vector<std::pair<LogFormat, std::string>> asked;
  // The callback stands in for the exporter and notes the format and the final path it is given.
  commands.exportingWith([&](LogFormat f, const std::string& p) { asked.emplace_back(f, p); });
  for (const char* title : {"WiGLE CSV", "KML", "GPX", "Shapefile"}) {
    panels.save = SaveChoice{dir / "map", title};
    commands.saveLogAction();
  }
  // Four titles are tried but three calls expected: "Shapefile" is no known title and must not
  // reach the exporter.
  EXPECT_EQ(asked, (std::vector<std::pair<LogFormat, std::string>>{
                       {LogFormat::Wigle, dir / "map.csv"}, {LogFormat::Kml, dir / "map.kml"},
                       {LogFormat::Gpx, dir / "map.gpx"}}));
}

// The file repeats the MAC already in the log and adds a new one. The known network keeps its
// place and takes the comment from the file, the new one follows it, and the table is reloaded
// once for the whole file.
TEST_F(Commands, OpenPlistMergesAndReloads) {
  ASSERT_TRUE(saveXmlLog({scanned("00:0A:FF:01:B2:3C", "home", -30, -90, 1055599600, "from file"),
                          scanned("11:22:33:44:55:66", "other", -60, -90, 1055599600)},
                         dir / "saved.plist"));
  panels.open = dir / "saved.plist";
  commands.openLogAction();
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(macs(log), (std::vector<std::string>{"00:0A:FF:01:B2:3C", "11:22:33:44:55:66"}));
  EXPECT_EQ(log.at(0)->text(key::comments), "from file");
  EXPECT_TRUE(panels.alerts.empty());
}

TEST_F(Commands, AnyNameIsOpenedByWhatTheFileHolds) {
  const size_t before = log.size();
  int n = 0;
  for (const char* name : {"saved.PLIST", "saved.txt", "plist", "saved.plist.bak"}) {
    std::string path = dir / name;
    char mac[18];
    // Each file gets its own MAC, ending in 00 to 03, so finding it proves that this very file was
    // read. The buffer holds 17 characters and the terminator.
    std::snprintf(mac, sizeof mac, "99:99:99:99:99:%02X", n++);
    ASSERT_TRUE(saveXmlLog({scanned(mac, "x", 1, 1, 0)}, path));
    panels.open = path;
    commands.openLogAction();
    EXPECT_TRUE(panels.alerts.empty()) << name;
    EXPECT_NE(log.findFirst(mac), NetworkLog::npos) << name;
  }
  EXPECT_EQ(log.size(), before + 4);
  // Not a log, whatever its name says: the alert names the file, the log is untouched.
  const std::string text = dir / "notes.plist";
  std::ofstream(text) << "shopping list\n";
  panels.open = text;
  commands.openLogAction();
  ASSERT_EQ(panels.alerts.size(), 1u);
  EXPECT_EQ(panels.alerts[0][0], "Error opening log");
  EXPECT_NE(panels.alerts[0][1].find(text), std::string::npos) << panels.alerts[0][1];
  EXPECT_EQ(log.size(), before + 4);
}

TEST_F(Commands, OpenCancelledChangesNothing) {
  panels.open.reset();
  commands.openLogAction();
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(panels.alerts.empty());
  EXPECT_EQ(log.size(), 1u);
}

// Calls the open step directly with a path that was never created, so no panel takes part. The
// failure goes to the log lines, and the table is still reloaded once.
TEST_F(Commands, UnreadableLogStillReloadsTable) {
  LogCapture cap;
  commands.openXmlLog(dir / "gone.plist");
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(cap.has("File read " + dir / "gone.plist" + " failed\n"));
  EXPECT_EQ(log.size(), 1u);
}

TEST(HomeDirectory, FollowsHome) {
  const char* old = std::getenv("HOME");
  // Copied before HOME is changed, since setenv may invalidate the text that getenv pointed to.
  std::string saved = old ? old : "";
  ::setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(homeDirectory(), "/somewhere/else");
  ::unsetenv("HOME");
  // With HOME unset there must still be some directory to start from.
  EXPECT_FALSE(homeDirectory().empty());
  if (old) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace tw
