/*
 * Tests PrefController from start-up to OK and Cancel, with a real preferences file in a temporary
 * folder and fakes for the speaker, the GPS and the sound player. A typical test puts texts into
 * the store, starts a controller on it, drives the sheet's widgets, and then compares the live
 * settings, the calls the fakes recorded and the store. To see what really reached the disk, a
 * test calls reopen() before it reads the store, or counts file writes with FileWrites. Widgets
 * need a QApplication, so one is set up through a GoogleTest environment before the first test
 * runs.
 */
#include "prefs/PrefController.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "FileWrites.h"
#include "SheetFits.h"
#include "support/TempDir.h"
#include "app/SUSpeakerFactory.h"
#include "core/Log.h"
#include "platform/prefstore/PreferencesStore.h"
#include "prefs/ColorWell.h"
#include "prefs/PrefRules.h"

using namespace tw;

// Checked by the compiler, since the tests below run on FakeSpeaker alone and would not notice if
// SUSpeaker stopped deriving from the interface that PrefController's factory returns.
static_assert(std::is_base_of_v<Speaker, SUSpeaker>, "the real speaker fits the preferences");

namespace {

// One application for the whole program, gone before static destruction begins.
class QtEnvironment : public ::testing::Environment {
 public:
  // GoogleTest calls this inside RUN_ALL_TESTS, before the first test. A QWidget built without a
  // QApplication aborts the program, so no fixture or static object may create one earlier.
  void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication takes argc by reference and keeps using argv, so both are members that live as
  // long as app_ and not locals of SetUp().
  int argc_ = 1;
  char name_[16] = "prefs_test";
  // Ends with a null pointer, as argv does by convention: argc_ is 1, so argv_[1] is the
  // terminator.
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};
// Registered during static initialization, before RUN_ALL_TESTS starts. GoogleTest takes ownership
// of the environment and deletes it, so this pointer must not be deleted; it exists to give the
// call a place at namespace scope.
[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Kept apart from FakeSpeaker because the controller owns the speakers it creates: the log belongs
// to the fixture and can still be read when a speaker is gone.
struct SpeakerLog {
  std::vector<int> voices;  // every setVoice
  std::vector<std::pair<int, std::string>> spoken;  // voice at the time, text
};

// Pairs each spoken text with the voice set last on this speaker, so a test can tell who said it.
// Voices are numbered from 1 in the order of Prefs::voices, 0 stands for no voice, and -1 in the
// log would mean that setVoice had not been called before speaking.
class FakeSpeaker : public Speaker {
 public:
  explicit FakeSpeaker(SpeakerLog& log) : log_(log) {}
  void setVoice(int index) override {
    voice_ = index;
    log_.voices.push_back(index);
  }
  void speakText(const std::string& text) override { log_.spoken.emplace_back(voice_, text); }
  void stopSpeaking() override {}

 private:
  SpeakerLog& log_;
  int voice_ = -1;
};

// Records starts and stops in one list, so their order can be checked too. The tests pick ports by
// position: 0 is /dev/ttyS0, 1 is /dev/ttyUSB0 and 2 is /dev/ttyUSB1.
class FakeGps : public GpsService {
 public:
  std::vector<std::string> ports{"/dev/ttyS0", "/dev/ttyUSB0", "/dev/ttyUSB1"};
  std::vector<std::string> calls;
  std::string getLatitude() override { return "N 0.000000"; }
  std::string getLongitude() override { return "E 0.000000"; }
  std::vector<std::string> getPorts() override { return ports; }
  void startGPS(const std::string& port) override { calls.push_back("start " + port); }
  void stopGPS() override { calls.push_back("stop"); }
};

class FakeSounds : public SoundPlayer {
 public:
  std::vector<std::string> played;
  void play(const std::string& name) override { played.push_back(name); }
};

std::vector<std::string> items(const QComboBox* c) {
  std::vector<std::string> out;
  for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i).toStdString());
  return out;
}

// The controllers hold pointers and references into this fixture, so a test's controller must be
// gone before the fixture is. A test's local variable meets that by itself, because the fixture is
// destroyed after the test body.
class Prefs : public ::testing::Test {
 protected:
  // The members, the store among them, are ready before this body runs. The files hold one byte,
  // since just their names matter here. With "None" in front, the sound lists read None, Glass,
  // Ping, Submarine, which are the positions 0 to 3 that the tests select.
  Prefs() {
    soundDir = dir.file("sounds");
    std::filesystem::create_directory(soundDir);
    for (const char* n : {"Ping.aiff", "Submarine.aiff", "Glass.aiff"}) std::ofstream(soundDir + "/" + n) << "x";
  }

  // The controller gets the raw pointer of the current store, and reopen() destroys that store.
  // After reopen(), make a new controller instead of loading or saving through the old one. The
  // voice names are read when the controller asks for them, so a test may replace voices before it
  // calls this.
  std::unique_ptr<PrefController> make(QWidget* mainWindow = nullptr) {
    PrefController::Deps d;
    d.defaults = store.get();
    d.gpsControl = &gps;
    d.sounds = &sounds;
    d.speakers.voiceNames = [this] { return voices; };
    d.speakers.create = [this] { return std::make_unique<FakeSpeaker>(speech); };
    d.soundFolder = soundDir;
    d.mainWindow = mainWindow;
    return std::make_unique<PrefController>(std::move(d));
  }
  // Runs setup() as well, so whatever a test wants to be found at start-up must be in the store or
  // the fakes before this call.
  std::unique_ptr<PrefController> started() {
    auto p = make();
    p->setup();
    return p;
  }
  void set(const char* key, const char* text) { store->setObject(key, Value::string(text)); }
  // The store as a later run sees it.
  void reopen() { store = std::make_unique<PreferencesStore>(path()); }
  // The config/tarnwick folders are not created by the fixture. A test that watches the file
  // before the first start has to create them itself, because FileWrites needs an existing folder.
  std::string path() const { return dir.file("config/tarnwick/preferences.plist"); }

  // Must stay the first member: the initializer of store calls path(), which uses dir, and members
  // are initialized in the order of their declaration. It is also destroyed last, after the store
  // that works inside it.
  tw::test::TempDir dir;
  std::string soundDir;
  std::unique_ptr<PreferencesStore> store = std::make_unique<PreferencesStore>(path());
  std::vector<std::string> voices{"Alex", "Bruce", "Victoria"};
  SpeakerLog speech;
  FakeGps gps;
  FakeSounds sounds;
};

}  // namespace

// Reads the file with another plist implementation, so an error shared by the store's reader and
// writer cannot hide. The whole dump is compared, so an extra key fails as surely as a missing
// one; gpsDevice and scanInterval are absent from it for that reason.
TEST_F(Prefs, FirstStartLeavesExactlyTheDefaultsOnDisk) {
  if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 with plistlib is not installed";
  auto p = started();
  EXPECT_TRUE(p->doneLoading());
  EXPECT_FALSE(p->GPSIsEnabled());
  const std::string out = dir.file("dump.txt");
  // Prints the keys in sorted order with the Python type of each value, which tells the text NO
  // from a boolean and 40 from 40.0. Capitals sort first, so Voice and WEPSound lead. Colour
  // components are printed in file order, which pins red, green, blue, alpha.
  const std::string cmd =
      "python3 -c \"import plistlib,sys\n"
      "d=plistlib.load(open(sys.argv[1],'rb'))\n"
      "for k in sorted(d):\n"
      "  v=d[k]\n"
      "  if isinstance(v,dict): v=','.join('%s=%s:%s'%(c,type(v[c]).__name__,v[c]) for c in v)\n"
      "  print(k, type(d[k]).__name__, v)\" '" +
      path() + "' > '" + out + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(out);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all,
            "Voice str Fred\n"
            "WEPSound str Ping\n"
            "mediumColor dict red=float:0.0,green=float:1.0,blue=float:0.0,alpha=float:1.0\n"
            "mediumThreshold int 40\n"
            "noWEPSound str Submarine\n"
            "saveLog str NO\n"
            "strongColor dict red=float:0.0,green=float:0.0,blue=float:1.0,alpha=float:1.0\n"
            "strongThreshold int 70\n"
            "useGPS str NO\n"
            "useVoice str NO\n"
            "weakColor dict red=float:1.0,green=float:0.0,blue=float:0.0,alpha=float:1.0\n");
}

TEST_F(Prefs, FirstStartControlsAndDefaultVoiceNotInstalled) {
  auto p = started();
  const PrefWidgets& w = p->widgets();
  EXPECT_EQ(p->WEPSound(), "Ping");
  EXPECT_EQ(p->noWEPSound(), "Submarine");
  // "Fred" is stored but not installed: nothing selected, the speaker gets no voice.
  EXPECT_EQ(store->stringForKey("Voice"), "Fred");
  EXPECT_EQ(w.voicesList->currentIndex(), -1);
  // Exactly one setVoice by now, with 0, because Fred is not among the three installed names.
  EXPECT_EQ(speech.voices, std::vector<int>{0});
  EXPECT_FALSE(w.speakCheck->isChecked());
  EXPECT_FALSE(w.voicesList->isEnabled());
  EXPECT_FALSE(w.saveLogCheck->isChecked());
  EXPECT_FALSE(w.gpsCheck->isChecked());
  EXPECT_FALSE(w.portList->isEnabled());
  EXPECT_EQ(items(w.portList), gps.ports);
  EXPECT_TRUE(gps.calls.empty());
  EXPECT_EQ(w.strongThresholdField->value(), 70);
  EXPECT_EQ(w.mediumThresholdField->value(), 40);
}

// Covers how a file name becomes a title, and what happens to a stored name that has no file.
TEST_F(Prefs, SoundFolderEntriesBecomeTitles) {
  std::filesystem::remove_all(soundDir);
  std::filesystem::create_directory(soundDir);
  // The first ".aiff" in a name is cut out, wherever it stands and in that case only: Ping.aiff
  // gives Ping, a.aiffb.aiff gives ab.aiff, while Basso.AIFF and Glass.wav stay whole. The titles
  // sort with capitals before small letters, so ab.aiff comes last.
  for (const char* n : {"Ping.aiff", "Glass.wav", "Basso.AIFF", "a.aiffb.aiff"})
    std::ofstream(soundDir + "/" + n) << "x";
  set("WEPSound", "ab.aiff");
  set("noWEPSound", "Gone");  // no longer in the folder
  auto p = started();
  // "None" first: an alert that plays nothing.
  const std::vector<std::string> titles{"None", "Basso.AIFF", "Glass.wav", "Ping", "ab.aiff"};
  EXPECT_EQ(items(p->widgets().soundList1), titles);
  EXPECT_EQ(items(p->widgets().soundList2), titles);
  EXPECT_EQ(p->WEPSound(), "ab.aiff");
  // A stored sound without a file selects nothing, which differs from "None" at position 0: that
  // one is a choice the user made.
  EXPECT_EQ(p->widgets().soundList2->currentIndex(), -1);
  EXPECT_EQ(p->noWEPSound(), std::nullopt);
  EXPECT_EQ(store->stringForKey("noWEPSound"), "Gone");  // not corrected in the store
}

TEST_F(Prefs, MissingSoundFolderGivesNoSounds) {
  std::filesystem::remove_all(soundDir);
  std::vector<std::string> lines;
  setLogSink([&](std::string_view l) { lines.emplace_back(l); });
  auto p = started();
  // The sink refers to the local vector, so it is taken out before the test ends; a later log line
  // would otherwise write to a destroyed object.
  setLogSink({});
  EXPECT_EQ(p->widgets().soundList1->count(), 1);  // "None" alone
  EXPECT_EQ(p->WEPSound(), std::nullopt);
  EXPECT_EQ(p->noWEPSound(), std::nullopt);
  p->widgets().speakCheck->setChecked(true);
  p->speakText("net");  // announced without a sound
  EXPECT_EQ(speech.spoken.size(), 1u);
  p->okButton();  // nothing selected: the stored names stay
  reopen();
  EXPECT_EQ(store->stringForKey("WEPSound"), "Ping");
}

// Of the texts tried here, just the exact NO loads as off. "no" and "No" count as on, so the
// comparison is one of case and not of meaning.
TEST_F(Prefs, StoredTruthValuesLoad) {
  struct Case {
    const char* useVoice;
    const char* saveLog;
    bool speak, save;
  } cases[] = {{"YES", "NO", true, false}, {"no", "No", true, true}, {"NO", "", false, true}};
  for (const auto& c : cases) {
    set("useVoice", c.useVoice);
    set("saveLog", c.saveLog);
    auto p = started();
    EXPECT_EQ(p->widgets().speakCheck->isChecked(), c.speak) << c.useVoice;
    EXPECT_EQ(p->widgets().voicesList->isEnabled(), c.speak) << c.useVoice;
    EXPECT_EQ(p->widgets().saveLogCheck->isChecked(), c.save) << c.saveLog;
    EXPECT_EQ(p->saveLogChecked(), c.save) << c.saveLog;
  }
}

TEST_F(Prefs, InstalledVoiceIsSetByNumber) {
  // Speech on needs the voice at start-up; off, it waits for the sheet's list.
  for (const char* useVoice : {"YES", "NO"}) {
    // Clears the log for the next round. The speakers hold a reference to this same object, so it
    // is assigned to and not replaced.
    speech = {};
    set("Voice", "Bruce");
    set("useVoice", useVoice);
    auto p = started();
    // Has to come before the first widgets() call, which fills the voice list and sets the voice
    // if that is still open. With YES the log already holds 2 for Bruce; with NO it is still
    // empty.
    EXPECT_EQ(speech.voices, std::string(useVoice) == "YES" ? std::vector<int>{2} : std::vector<int>{}) << useVoice;
    EXPECT_EQ(p->widgets().voicesList->currentText(), "Bruce") << useVoice;
    // The same single entry in both rounds: filling the list does not set the voice a second time
    // when setup() has done so.
    EXPECT_EQ(speech.voices, std::vector<int>{2}) << useVoice;
  }
}

// Being enabled and being started are separate: with YES and no stored port the GPS counts as
// enabled and its box is ticked, yet startGPS is not called. A stored port missing from the list
// is appended, so /dev/pts/7 lands at 3, after ports 0 to 2. With the GPS off, the list shows its
// first port even though /dev/ttyUSB1 is stored.
TEST_F(Prefs, GpsAtStartUp) {
  struct Case {
    const char* useGPS;
    const char* device;  // null: none stored
    std::vector<std::string> calls;
    int portIndex;
  } cases[] = {
      {"YES", nullptr, {}, 0},                          // wanted, but no port: not started
      {"YES", "/dev/ttyUSB1", {"start /dev/ttyUSB1"}, 2},
      {"yes", "/dev/ttyUSB0", {"start /dev/ttyUSB0"}, 1},
      {"YES", "/dev/pts/7", {"start /dev/pts/7"}, 3},   // not listed (a pty): kept as the last item
      {"NO", "/dev/ttyUSB1", {}, 0},
  };
  for (const auto& c : cases) {
    // The store carries over from one round to the next, so the device of the previous case has to
    // go before a case that stores none.
    store->removeObjectForKey("gpsDevice");
    set("useGPS", c.useGPS);
    if (c.device) set("gpsDevice", c.device);
    gps.calls.clear();
    auto p = started();
    bool on = std::string(c.useGPS) != "NO";
    EXPECT_EQ(gps.calls, c.calls) << c.useGPS << " " << (c.device ? c.device : "-");
    EXPECT_EQ(p->GPSIsEnabled(), on);
    EXPECT_EQ(p->widgets().gpsCheck->isChecked(), on);
    EXPECT_EQ(p->widgets().portList->isEnabled(), on);
    EXPECT_EQ(p->widgets().portList->currentIndex(), c.portIndex) << (c.device ? c.device : "-");
  }
}

// OK compares the box with the setting in effect. Off to on starts the GPS on the picked port, on
// to off stops it, and no change calls nothing, even when the port differs. The text "no" was
// loaded as on, so unticking the box is a change and gives a stop.
TEST_F(Prefs, OkSwitchesGpsAgainstTheStoredSetting) {
  struct Case {
    const char* stored;
    bool box;
    int pick;  // port index picked before OK
    std::vector<std::string> calls;
    const char* storedAfter;
  } cases[] = {
      {"NO", true, 1, {"start /dev/ttyUSB0"}, "YES"},
      {"YES", true, 2, {}, "YES"},  // another port: stored, GPS not restarted
      {"YES", false, 2, {"stop"}, "NO"},
      {"no", false, 0, {"stop"}, "NO"},  // loaded as on, so it is stopped too
      {"NO", false, 1, {}, "NO"},
  };
  for (const auto& c : cases) {
    set("useGPS", c.stored);
    set("gpsDevice", "/dev/ttyS0");
    gps.calls.clear();
    auto p = started();
    // Drops the start that setup() makes when the GPS is stored as on, so that what remains in the
    // list comes from OK.
    gps.calls.clear();
    p->widgets().gpsCheck->setChecked(c.box);
    EXPECT_EQ(p->GPSIsEnabled(), std::string(c.stored) != "NO");  // toggling changes nothing yet
    EXPECT_EQ(p->widgets().portList->isEnabled(), c.box);
    p->widgets().portList->setCurrentIndex(c.pick);
    p->okButton();
    EXPECT_EQ(gps.calls, c.calls) << c.stored << " box " << c.box;
    EXPECT_EQ(p->GPSIsEnabled(), c.box);
    reopen();
    EXPECT_EQ(store->stringForKey("useGPS"), c.storedAfter);
    // The pick indexes gps.ports directly, which works because the port list shows the ports in
    // that same order.
    EXPECT_EQ(store->stringForKey("gpsDevice"), gps.ports[c.pick]);  // stored whatever the box says
  }
}

// A gpsd on another host is typed into the port box; OK stores it like a
// port name and starts the GPS on it, and the next start lists it again.
TEST_F(Prefs, TypedGpsdIsStoredLikeAPortName) {
  set("useGPS", "NO");
  set("gpsDevice", "/dev/ttyS0");
  auto p = started();
  gps.calls.clear();
  QComboBox* ports = p->widgets().portList;
  ASSERT_TRUE(ports->isEditable());
  // Ticked first because it enables the port list: a disabled field does not take typed keys.
  p->widgets().gpsCheck->setChecked(true);
  ports->lineEdit()->clear();
  QTest::keyClicks(ports->lineEdit(), "gpsd://192.0.2.7:2947");
  QTest::keyClick(ports->lineEdit(), Qt::Key_Return);
  // Return alone puts the typed text into the live settings, before OK has saved anything.
  EXPECT_EQ(p->settings().values().gpsPort, "gpsd://192.0.2.7:2947");
  p->okButton();
  EXPECT_EQ(gps.calls, (std::vector<std::string>{"start gpsd://192.0.2.7:2947"}));
  reopen();
  EXPECT_EQ(store->stringForKey("gpsDevice"), "gpsd://192.0.2.7:2947");
  gps.calls.clear();
  auto again = started();
  // Checked before widgets() is called, so the start comes from setup() and the stored text, not
  // from the filling of the port list.
  EXPECT_EQ(gps.calls, (std::vector<std::string>{"start gpsd://192.0.2.7:2947"}));
  EXPECT_EQ(again->widgets().portList->currentText(), "gpsd://192.0.2.7:2947");
}

TEST_F(Prefs, OkWritesTheControlsWithTheirTypes) {
  {
    // The inner block ends the controller before reopen() replaces the store it points to.
    // Whatever is read afterwards has come from the file.
    auto p = started();
    const PrefWidgets& w = p->widgets();
    w.soundList1->setCurrentIndex(1);  // Glass, after "None"
    w.voicesList->setCurrentIndex(2);
    w.speakCheck->setChecked(true);
    w.saveLogCheck->setChecked(true);
    w.strongThresholdField->setValue(55);
    // Negative thresholds are accepted by the field and must survive the store as they are.
    w.mediumThresholdField->setValue(-3);
    w.strongCWell->setColor(Rgba{0.25f, 0.5f, 0.75f, 0.3f});
    w.weakCWell->setColor(Rgba{1, 1, 1, 1});
    p->okButton();
  }
  reopen();
  EXPECT_EQ(store->stringForKey("WEPSound"), "Glass");
  EXPECT_EQ(store->stringForKey("noWEPSound"), "Submarine");
  EXPECT_EQ(store->stringForKey("Voice"), "Victoria");
  EXPECT_EQ(store->stringForKey("useVoice"), "YES");
  EXPECT_EQ(store->stringForKey("saveLog"), "YES");
  ASSERT_TRUE(store->objectForKey("strongThreshold"));
  // Asked separately because integerForKey gives a number back and would not show by itself which
  // type was stored.
  EXPECT_TRUE(store->objectForKey("strongThreshold")->isInteger());
  EXPECT_EQ(store->integerForKey("strongThreshold"), 55);
  EXPECT_EQ(store->integerForKey("mediumThreshold"), -3);

  // The next start shows what OK stored.
  auto p = started();
  // Compared exactly, without a tolerance: the float components have to come back from the file
  // unchanged, 0.3 included, which has no exact binary form.
  EXPECT_EQ(p->widgets().strongCWell->color(), (Rgba{0.25f, 0.5f, 0.75f, 0.3f}));
  EXPECT_EQ(p->widgets().mediumCWell->color(), (Rgba{0, 1, 0, 1}));
  EXPECT_EQ(p->widgets().weakCWell->color(), (Rgba{1, 1, 1, 1}));
  EXPECT_EQ(p->widgets().strongThresholdField->value(), 55);
  // Victoria was picked as list position 2 and is the speaker's voice number 3.
  EXPECT_EQ(speech.voices.back(), 3);
  EXPECT_TRUE(p->saveLogChecked());
}

// The fleet's two texts: shown as stored, stored once set, and an
// untouched empty field adds no key.
TEST_F(Prefs, FleetFieldsStoreWhatIsTyped) {
  const struct {
    const char* stored;  // null: absent
    const char* typed;
    const char* expect;  // null: still absent
  } cases[] = {
      {nullptr, "", nullptr},
      {nullptr, " mqtts://ann@b/site ", "mqtts://ann@b/site"},
      {"mqtt://a/x", "mqtt://a/x", "mqtt://a/x"},
      {"mqtt://a/x", "", ""},
  };
  // Spaces around a typed address are trimmed before it is stored. Emptying a field that had a
  // stored text keeps the key with an empty text, which is different from the field that was empty
  // all along.
  for (const auto& c : cases) {
    store->removeObjectForKey("FleetPublishURL");
    if (c.stored) set("FleetPublishURL", c.stored);
    {
      auto p = started();
      EXPECT_EQ(p->widgets().publishField->text().toStdString(), c.stored ? c.stored : "");
      p->widgets().publishField->setText(QString::fromUtf8(c.typed));
      p->okButton();
    }
    reopen();
    std::optional<std::string> got = store->stringForKey("FleetPublishURL");
    EXPECT_EQ(got.has_value(), c.expect != nullptr) << c.typed;
    EXPECT_EQ(got.value_or("(absent)"), c.expect ? c.expect : "(absent)") << c.typed;
    // The sensor field is not touched in these cases, so OK must not create its key.
    EXPECT_FALSE(store->stringForKey("FleetSensorID")) << c.typed;
  }
}

// Cancel, however it is given, puts back what was in effect when the sheet
// opened: the live settings and the colours the tables draw with, the
// sounds, speech and voice, and what the sheet shows when reopened. The file
// is not touched.
TEST_F(Prefs, CancelPutsBackWhatWasInEffectAndWritesNothing) {
  set("saveLog", "YES");
  set("useVoice", "YES");
  set("Voice", "Alex");
  const Rgba blue{0, 0, 1, 1}, green{0, 1, 0, 1}, grey{0.5f, 0.5f, 0.5f, 1};
  const struct {
    const char* how;
    std::function<void(PrefController&)> cancel;
  } ways[] = {
      {"cancelButton", [](PrefController& p) { p.cancelButton(); }},
      {"the Cancel button",
       [](PrefController& p) {
         QTest::mouseClick(p.widgets().buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
       }},
      {"Escape", [](PrefController& p) { QTest::keyClick(p.widgets().prefWindow, Qt::Key_Escape); }},
      {"closing the sheet", [](PrefController& p) { p.widgets().prefWindow->close(); }},
  };
  // The ways share one store and one file. That works because Cancel writes nothing: each round
  // finds the same stored settings as the first.
  for (const auto& way : ways) {
    auto p = started();
    std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
    // Made after started(), so the write of the defaults on the first round is not counted.
    test::FileWrites writes(path());
    ASSERT_TRUE(writes.ok());
    ASSERT_EQ(p->colorForValue(Value::integer(65)), green);
    p->showWindow();
    // Taken as a copy, since values() shows the live settings and would change with the edits
    // below. It is taken after showWindow() because filling the lists can choose a port, and
    // Cancel goes back to the state after that.
    const SettingsValues before = p->settings().values();  // as the sheet opens, its lists filled
    const PrefWidgets& w = p->widgets();
    QSpinBox* strong = w.strongThresholdField;
    // Selects the old 70 so that the typed digits replace it. With 60 in place, 65 lies above the
    // strong threshold and turns from green to blue.
    strong->selectAll();
    QTest::keyClicks(strong, "60");
    EXPECT_EQ(p->colorForValue(Value::integer(65)), blue) << "shown at once while the sheet is open";
    w.soundList1->setCurrentIndex(1);  // Glass
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so the test emits
    // it to stand in for the click.
    emit w.soundList1->activated(1);
    w.saveLogCheck->setChecked(false);
    w.speakCheck->setChecked(false);
    w.mediumCWell->setColor(grey);
    w.voicesList->setCurrentIndex(2);  // Victoria, tried
    emit w.voicesList->activated(2);
    w.intervalField->setValue(30);
    w.publishField->setText(QStringLiteral("mqtt://b/x"));
    EXPECT_EQ(p->WEPSound(), "Glass");
    // Connected after the edits, so the count of 1 below covers the cancelling alone, however many
    // settings it puts back.
    QSignalSpy changed(&p->settings(), &LiveSettings::changed);

    way.cancel(*p);
    EXPECT_FALSE(w.prefWindow->isVisible()) << way.how;
    EXPECT_TRUE(p->settings().values() == before) << way.how;
    EXPECT_EQ(changed.count(), 1) << way.how << ": the tables hear of it once";
    EXPECT_EQ(p->colorForValue(Value::integer(65)), green) << way.how;
    // At 50 the medium colour is used before and after, so this checks that the grey from the well
    // was taken back, where the line above is about the threshold.
    EXPECT_EQ(p->colorForValue(Value::integer(50)), green) << way.how;
    EXPECT_EQ(p->WEPSound(), "Ping") << way.how;
    EXPECT_TRUE(p->saveLogChecked()) << way.how;
    EXPECT_EQ(p->scanInterval(), 4) << way.how;
    p->speakText("Cafe");
    // Voice 1 is Alex again, after Victoria was tried as voice 3.
    EXPECT_EQ(speech.spoken.back(), (std::pair<int, std::string>{1, "Found Access Point Cafe"})) << way.how;
    EXPECT_EQ(writes.take(), 0) << way.how;

    // The controls are checked apart from the live settings: both have to go back, or the next OK
    // would save what had been cancelled.
    p->showWindow();  // reopened: what is in effect
    EXPECT_EQ(strong->value(), 70) << way.how;
    EXPECT_EQ(w.soundList1->currentText(), "Ping") << way.how;
    EXPECT_TRUE(w.saveLogCheck->isChecked()) << way.how;
    EXPECT_TRUE(w.speakCheck->isChecked()) << way.how;
    EXPECT_TRUE(w.voicesList->isEnabled()) << way.how;
    EXPECT_EQ(w.mediumCWell->color(), green) << way.how;
    EXPECT_EQ(w.voicesList->currentText(), "Alex") << way.how;
    EXPECT_EQ(w.intervalField->value(), 4) << way.how;
    EXPECT_EQ(w.publishField->text(), "") << way.how;
    p->cancelButton();
    EXPECT_EQ(writes.take(), 0) << way.how;
  }
  reopen();
  EXPECT_EQ(store->stringForKey("saveLog"), "YES");
  EXPECT_EQ(store->stringForKey("WEPSound"), "Ping");
  EXPECT_EQ(store->integerForKey("strongThreshold"), 70);
  // The interval and the publish address were edited but had no key before, so Cancel must leave
  // them without one.
  EXPECT_FALSE(store->objectForKey("scanInterval"));
  EXPECT_FALSE(store->objectForKey("FleetPublishURL"));
}

TEST_F(Prefs, ThresholdFieldsAndWellsActLiveOnColours) {
  auto p = started();
  const Rgba blue{0, 0, 1, 1}, green{0, 1, 0, 1}, red{1, 0, 0, 1};
  // Both limits are exclusive: a value has to lie above the threshold. With 70 and 40, 71 is
  // strong, 70 and 41 are medium, 40 and below are weak, and a value without content counts as
  // weak.
  struct Case {
    Value v;
    Rgba c;
  } defaults[] = {{Value::integer(71), blue},  {Value::integer(70), green}, {Value::integer(41), green},
                  {Value::integer(40), red},   {Value::integer(0), red},    {Value::integer(-5), red},
                  {Value(), red}};
  for (const auto& c : defaults) EXPECT_EQ(p->colorForValue(c.v), c.c) << integerValue(c.v);

  // Typing into the fields: strong 40, medium 70 leaves no medium class.
  p->showWindow();
  QSpinBox* strong = p->widgets().strongThresholdField;
  QSpinBox* medium = p->widgets().mediumThresholdField;
  strong->selectAll();
  QTest::keyClicks(strong, "40");
  medium->selectAll();
  QTest::keyClicks(medium, "70");
  EXPECT_EQ(strong->value(), 40);
  // The strong threshold is tested first. With strong 40 and medium 70, 50 is above 40 and gets
  // the strong colour without the medium threshold being asked; 41 is the lowest strong value and
  // 30 is weak.
  EXPECT_EQ(p->colorForValue(Value::integer(50)), blue);
  EXPECT_EQ(p->colorForValue(Value::integer(30)), red);
  EXPECT_EQ(p->colorForValue(Value::integer(41)), blue);

  // Picking a colour in a well.
  ColorWell* well = p->widgets().weakCWell;
  QTest::mouseClick(well, Qt::LeftButton);
  // The click must return with the picker open and not wait for it to close, or the next steps
  // could not operate it.
  ASSERT_NE(well->picker(), nullptr);
  well->picker()->setCurrentColor(QColor::fromRgbF(1, 1, 0, 0.5f));
  well->picker()->accept();
  Rgba yellow = p->colorForValue(Value::integer(30));
  EXPECT_NEAR(yellow.red, 1, 1e-4);
  EXPECT_NEAR(yellow.green, 1, 1e-4);
  EXPECT_NEAR(yellow.blue, 0, 1e-4);
  // Looser than the other components: 0.5 held in 8 bits is 128/255, about 0.502, which is within
  // 0.01 but not within 0.0001.
  EXPECT_NEAR(yellow.alpha, 0.5, 1e-2);
  p->cancelButton();
  EXPECT_EQ(dictToColor(*store->objectForKey("weakColor")), red);  // store untouched
  EXPECT_EQ(store->integerForKey("strongThreshold"), 70);
}

// The box acts at once, without OK: the third text is dropped as soon as it is unticked. An empty
// network name is still announced, as the fixed words with their trailing space.
TEST_F(Prefs, AnnouncementFollowsTheSpeakBox) {
  set("useVoice", "YES");
  set("Voice", "Alex");
  auto p = started();
  p->speakText("HomeNet");
  p->speakText("");
  p->widgets().speakCheck->setChecked(false);
  EXPECT_FALSE(p->widgets().voicesList->isEnabled());
  p->speakText("Silent");
  using Said = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(speech.spoken, (Said{{1, "Found Access Point HomeNet"}, {1, "Found Access Point "}}));
}

// A picked voice says its own name in the new voice, hence Victoria as voice 3. The sound is
// played once although both setCurrentIndex and activated happen, so trying it out belongs to the
// user's choice alone.
TEST_F(Prefs, PickedVoiceAndSoundAreTriedAtOnceAndCancelPutsBackTheOldOnes) {
  set("useVoice", "YES");
  set("Voice", "Alex");
  auto p = started();
  QComboBox* v = p->widgets().voicesList;
  v->setCurrentIndex(2);
  emit v->activated(2);
  QComboBox* s = p->widgets().soundList1;
  s->setCurrentIndex(3);  // Submarine
  emit s->activated(3);
  EXPECT_EQ(sounds.played, std::vector<std::string>{"Submarine"});
  EXPECT_EQ(p->WEPSound(), "Submarine");
  p->cancelButton();
  p->speakText("Cafe");
  using Said = std::vector<std::pair<int, std::string>>;
  EXPECT_EQ(speech.spoken, (Said{{3, "Victoria"}, {1, "Found Access Point Cafe"}}));
  EXPECT_EQ(p->WEPSound(), "Ping");
  EXPECT_EQ(store->stringForKey("Voice"), "Alex");
  EXPECT_EQ(store->stringForKey("WEPSound"), "Ping");
}

TEST_F(Prefs, NoneChosenPlaysNothingAndVoicesAreSortedByName) {
  // The list is sorted without regard to case, but the speaker counts in this original order:
  // Zarvox 1, alex 2, Bruce 3. A list position must therefore be translated back by name and not
  // passed on as a number.
  voices = {"Zarvox", "alex", "Bruce"};
  set("useVoice", "YES");
  set("Voice", "Bruce");
  auto p = started();
  EXPECT_EQ(items(p->widgets().voicesList), (std::vector<std::string>{"alex", "Bruce", "Zarvox"}));
  EXPECT_EQ(speech.voices.back(), 3);  // Bruce is the synthesizer's third voice
  QComboBox* v = p->widgets().voicesList;
  v->setCurrentIndex(2);
  emit v->activated(2);
  EXPECT_EQ(speech.voices.back(), 1);  // Zarvox, its first
  for (QComboBox* s : {p->widgets().soundList1, p->widgets().soundList2}) {
    s->setCurrentIndex(0);
    emit s->activated(0);
  }
  EXPECT_TRUE(sounds.played.empty());
  // "None" is an ordinary text in the store, yet the controller answers with no sound for it, so
  // callers need not know the word.
  EXPECT_EQ(p->WEPSound(), std::nullopt);
  EXPECT_EQ(p->noWEPSound(), std::nullopt);
  p->okButton();
  EXPECT_EQ(store->stringForKey("WEPSound"), "None");  // kept as chosen
}

TEST_F(Prefs, SheetOnTheMainWindowClosedByItsButtons) {
  // Declared before the controller, so it is destroyed after it. The sheet is a child of this
  // window, and Qt deletes children with their parent.
  QMainWindow main;
  main.show();
  auto p = make(&main);
  p->setup();
  QDialog* sheet = p->widgets().prefWindow;
  EXPECT_EQ(sheet->parentWidget(), &main);
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  p->showWindow();
  EXPECT_TRUE(sheet->isVisible());
  auto* box = sheet->findChild<QDialogButtonBox*>();
  ASSERT_NE(box, nullptr);
  p->widgets().strongThresholdField->setValue(90);
  QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(store->integerForKey("strongThreshold"), 70);
  p->showWindow();
  // The cancelled 90 is gone from the control too, so the second half starts from 70 again and its
  // 90 is a real change.
  EXPECT_EQ(p->widgets().strongThresholdField->value(), 70);
  p->widgets().strongThresholdField->setValue(90);
  QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_EQ(store->integerForKey("strongThreshold"), 90);
}

// From the reset on, the pointers in widgets() lead to deleted controls, so the test does not
// touch them. Several calls have no expectation of their own: getting past them without a crash is
// the check.
TEST_F(Prefs, AnswersStaySafeAfterTheMainWindowIsGone) {
  auto main = std::make_unique<QMainWindow>();
  auto p = make(main.get());
  p->setup();
  main.reset();  // takes the sheet with it
  // The live settings outlive their controls: the answers stay as they stood.
  EXPECT_FALSE(p->saveLogChecked());
  EXPECT_EQ(p->WEPSound(), "Ping");
  p->speakText("x");
  (void)p->colorForValue(Value::integer(5));
  p->okButton();
  p->cancelButton();
  p->showWindow();
  EXPECT_EQ(store->stringForKey("WEPSound"), "Ping");
}

TEST_F(Prefs, SetupWritesTheDefaultsOnceThenNothing) {
  // The watch is placed before the first start here, so nothing has created the folder yet.
  std::filesystem::create_directories(std::filesystem::path(path()).parent_path());
  test::FileWrites writes(path());
  ASSERT_TRUE(writes.ok());
  started();
  EXPECT_EQ(writes.take(), 1) << "a first start: the defaults in one write";
  reopen();
  // Calls widgets() as well, because filling the voice, sound and port lists selects entries, and
  // none of those selections may count as a change to save.
  started()->widgets();
  EXPECT_EQ(writes.take(), 0) << "a later start, the sheet's lists too, change nothing";
}

TEST_F(Prefs, OkWritesTheFileOnceAndCancelNotAtAll) {
  auto p = started();
  // After started(), when the defaults are on disk and the folder exists, so the counts begin at
  // zero with the edits below.
  test::FileWrites writes(path());
  ASSERT_TRUE(writes.ok());
  const PrefWidgets& w = p->widgets();  // the ports listed: the first one shows
  auto edit = [&w] {
    w.speakCheck->setChecked(true);
    w.strongThresholdField->setValue(80);
    w.weakCWell->setColor(Rgba{1, 1, 0, 1});
  };
  edit();
  p->cancelButton();
  EXPECT_EQ(writes.take(), 0);
  // OK right after a Cancel must find no difference from the stored settings. If the cancelled
  // edits had left a mark, they would be written here.
  p->okButton();
  EXPECT_EQ(writes.take(), 0) << "nothing changed since the Cancel";
  edit();
  p->okButton();
  EXPECT_EQ(writes.take(), 1) << "the three changed keys in one write";
  reopen();
  EXPECT_EQ(store->stringForKey("useVoice"), "YES");
  EXPECT_EQ(store->integerForKey("strongThreshold"), 80);
  EXPECT_EQ(dictToColor(*store->objectForKey("weakColor")), (Rgba{1, 1, 0, 1}));
  EXPECT_EQ(store->stringForKey("gpsDevice"), std::nullopt) << "the port shown first was never chosen";
}

// OK writes what was chosen and leaves every other stored text as it is,
// even one the program reads loosely ("no" counts as on).
TEST_F(Prefs, OkWritesOnlyWhatWasChosen) {
  const struct {
    const char* what;
    std::function<void(const PrefWidgets&)> choose;
    // Names just the keys a case is about; other keys are not compared, so a value left in the
    // file by an earlier case does no harm.
    std::map<std::string, std::string> after;  // "-": absent
  } cases[] = {
      {"nothing", [](const PrefWidgets&) {}, {{"saveLog", "no"}, {"gpsDevice", "-"}, {"scanInterval", "-"}}},
      {"a threshold", [](const PrefWidgets& w) { w.mediumThresholdField->setValue(30); },
       {{"saveLog", "no"}, {"mediumThreshold", "30"}, {"gpsDevice", "-"}}},
      {"a port", [](const PrefWidgets& w) { w.portList->setCurrentIndex(1); },
       {{"gpsDevice", "/dev/ttyUSB0"}, {"useGPS", "NO"}}},
      // The GPS is started on the port shown: that is the one chosen.
      {"the GPS on", [](const PrefWidgets& w) { w.gpsCheck->setChecked(true); },
       {{"gpsDevice", "/dev/ttyS0"}, {"useGPS", "YES"}}},
      {"the interval", [](const PrefWidgets& w) { w.intervalField->setValue(15); },
       {{"scanInterval", "15"}, {"saveLog", "no"}}},
  };
  for (const auto& c : cases) {
    store = std::make_unique<PreferencesStore>(path());
    // These two keys are removed so that "absent" means something in each round: the cases that
    // choose a port or an interval store them for good.
    store->removeObjectForKey("gpsDevice");
    store->removeObjectForKey("scanInterval");
    set("saveLog", "no");
    set("useGPS", "NO");
    auto p = started();
    c.choose(p->widgets());
    p->okButton();
    reopen();
    for (const auto& [key, want] : c.after) {
      std::optional<Value> got = store->objectForKey(key);
      // Brings the value to text: "-" for an absent key, digits for an integer such as the
      // threshold 30, and the stored string otherwise.
      std::string text = !got ? "-" : got->isInteger() ? std::to_string(got->asInteger()) : std::string(got->asString());
      EXPECT_EQ(text, want) << c.what << ": " << key;
    }
  }
}

// The interval: shown as stored (held to 1..600 s, 4 when unset), stored at
// an OK that changes it, and announced to whoever runs the scans only then.
TEST_F(Prefs, TheScanIntervalIsAPreference) {
  const struct {
    std::optional<Value> stored;
    int32_t shown;
  } loads[] = {{std::nullopt, 4}, {Value::integer(30), 30}, {Value::integer(0), 1},
               {Value::integer(100000), 600}, {Value::string("fast"), 4}, {Value::real(7.9), 7}};
  // Out-of-range numbers are held to the nearest limit, so 0 gives 1 and 100000 gives 600. A text
  // that is no number falls back to 4, and 7.9 is cut to 7 and not rounded.
  for (const auto& c : loads) {
    store->removeObjectForKey("scanInterval");
    if (c.stored) store->setObject("scanInterval", *c.stored);
    // The free function and the controller must agree, since the interval can be read from the
    // store without a controller.
    EXPECT_EQ(storedScanInterval(*store), c.shown);
    auto p = started();
    EXPECT_EQ(p->scanInterval(), c.shown);
    EXPECT_EQ(p->widgets().intervalField->value(), c.shown);
  }
  store->removeObjectForKey("scanInterval");
  auto p = started();
  std::vector<int32_t> chosen;
  p->onIntervalChosen([&chosen](int32_t s) { chosen.push_back(s); });
  QSpinBox* f = p->widgets().intervalField;
  EXPECT_EQ(f->minimum(), 1);
  EXPECT_EQ(f->maximum(), 600);
  p->showWindow();
  f->setValue(12);
  p->cancelButton();
  // The cancelled 12 must not be seen as a change by this OK: the field is back at 4 by then.
  p->okButton();
  EXPECT_TRUE(chosen.empty()) << "cancelled, then nothing changed";
  p->showWindow();
  f->setValue(12);
  p->okButton();
  EXPECT_EQ(chosen, std::vector<int32_t>{12});
  EXPECT_EQ(p->scanInterval(), 12);
  // A second OK with the same 12 announces nothing, so the list still has one entry.
  p->okButton();
  EXPECT_EQ(chosen, std::vector<int32_t>{12});
  reopen();
  EXPECT_EQ(store->integerForKey("scanInterval"), 12);
  EXPECT_EQ(started()->scanInterval(), 12);
}

TEST_F(Prefs, TheControlsEditTheLiveSettingsAndEachChangeIsAnnounced) {
  auto p = make();
  // This is why the test uses make() and not started(): the spy has to be connected before setup()
  // to hear its announcement.
  QSignalSpy changed(&p->settings(), &LiveSettings::changed);
  p->setup();
  EXPECT_EQ(changed.count(), 1) << "set-up announces its outcome once";
  // A reference to the live values, so the checks further down see each edit without asking again.
  const SettingsValues& v = p->settings().values();
  EXPECT_EQ(v.WEPSound, "Ping");
  EXPECT_EQ(v.noWEPSound, "Submarine");
  EXPECT_EQ(v.voice, std::nullopt);  // "Fred" is not installed
  EXPECT_EQ(v.gpsPort, std::nullopt) << "with the GPS off, the ports wait for the sheet";
  EXPECT_FALSE(v.speak || v.saveLog || v.useGPS);
  EXPECT_EQ(v.strongColor, (Rgba{0, 0, 1, 1}));
  EXPECT_EQ(v.strongThreshold, 70);
  EXPECT_EQ(v.mediumThreshold, 40);

  // Filling the port list chooses the first port, which is why gpsPort goes from absent to
  // /dev/ttyS0 between these lines. The spy is cleared next so that this does not enter the count.
  const PrefWidgets& w = p->widgets();
  EXPECT_EQ(v.gpsPort, "/dev/ttyS0");
  changed.clear();
  w.saveLogCheck->setChecked(true);
  w.mediumThresholdField->setValue(35);
  w.mediumThresholdField->setValue(35);  // no change, no announcement
  w.mediumCWell->setColor(Rgba{0.5f, 0.5f, 0.5f, 1});
  w.voicesList->setCurrentIndex(1);
  w.portList->setCurrentIndex(2);
  // One each for the log box, the threshold, the colour, the voice and the port; the repeated 35
  // adds none.
  EXPECT_EQ(changed.count(), 5);
  EXPECT_TRUE(v.saveLog);
  EXPECT_EQ(v.mediumThreshold, 35);
  EXPECT_EQ(v.mediumColor, (Rgba{0.5f, 0.5f, 0.5f, 1}));
  EXPECT_EQ(v.voice, "Bruce");
  EXPECT_EQ(v.gpsPort, "/dev/ttyUSB1");
  // 38 lies above the new threshold of 35 but below the default of 40, so the grey proves that
  // both the threshold and the colour are live.
  EXPECT_EQ(p->colorForValue(Value::integer(38)), (Rgba{0.5f, 0.5f, 0.5f, 1}));
}

// What a screen reader says for each control: a name of its own, never
// empty; and each label is tied to the field beside it.
TEST_F(Prefs, EveryControlIsNamedAndEachLabelIsTiedToItsField) {
  auto p = started();
  const PrefWidgets& w = p->widgets();
  p->showWindow();
  std::set<QWidget*> labelled;
  for (QLabel* l : w.prefWindow->findChildren<QLabel*>()) {
    EXPECT_NE(l->buddy(), nullptr) << qPrintable(l->text());
    labelled.insert(l->buddy());
  }
  std::vector<QWidget*> controls;
  for (QWidget* c : w.prefWindow->findChildren<QWidget*>()) {
    const bool editor = qobject_cast<QLineEdit*>(c) != nullptr;
    // Keeps what a user can operate: buttons and check boxes, combo boxes, spin boxes and free
    // line edits. Labels and plain containers fall through here.
    if (!qobject_cast<QAbstractButton*>(c) && !qobject_cast<QComboBox*>(c) && !qobject_cast<QAbstractSpinBox*>(c) &&
        !editor)
      continue;
    // The editors inside combo and spin boxes are parts of those.
    if (editor && (qobject_cast<QComboBox*>(c->parentWidget()) || qobject_cast<QAbstractSpinBox*>(c->parentWidget())))
      continue;
    controls.push_back(c);
  }
  // Guards the filter above: if it missed one of these, the naming checks below would skip that
  // control without a word.
  QWidget* const all[] = {w.soundList1,   w.soundList2,          w.speakCheck,    w.voicesList,   w.strongCWell,
                          w.strongThresholdField, w.mediumCWell, w.mediumThresholdField, w.weakCWell,
                          w.intervalField, w.saveLogCheck, w.gpsCheck, w.portList, w.publishField, w.sensorField};
  for (QWidget* c : all)
    EXPECT_NE(std::find(controls.begin(), controls.end(), c), controls.end()) << qPrintable(c->accessibleName());

  // On Linux a combo box reports its value as its name; a screen reader
  // takes the label it is tied to from its relations, as AT-SPI passes them on.
  std::map<QString, int> said;
  for (QWidget* c : controls) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c);
    ASSERT_NE(a, nullptr) << c->metaObject()->className();
    // Check boxes and the buttons of the button box carry their own text, so they need no label;
    // the other controls are held to have one.
    const bool ownText = qobject_cast<QCheckBox*>(c) || c->parentWidget() == w.buttons;
    const QString name = ownText ? a->text(QAccessible::Name) : c->accessibleName();
    EXPECT_FALSE(name.isEmpty()) << c->metaObject()->className() << " says " << qPrintable(a->text(QAccessible::Name));
    ++said[name];
    if (ownText) continue;
    EXPECT_TRUE(labelled.count(c)) << qPrintable(name) << " has no label tied to it";
    EXPECT_FALSE(a->relations(QAccessible::Label).isEmpty()) << qPrintable(name) << " reports no label";
  }
  // Counted over the whole sheet, because two controls with the same name cannot be told apart by
  // ear.
  for (const auto& [name, times] : said) EXPECT_EQ(times, 1) << qPrintable(name) << " names more than one control";
  EXPECT_EQ(QAccessible::queryAccessibleInterface(w.strongThresholdField)->text(QAccessible::Name),
            "Strong signal above");
  p->cancelButton();
}

// The sheet is tried on a small main window of 400 by 300. The window is declared before the
// controller and so outlives it, as the parent of the sheet must.
TEST_F(Prefs, TheSheetFitsItsScreen) {
  QMainWindow main;
  main.resize(400, 300);
  main.show();
  auto p = make(&main);
  p->setup();
  test::expectSheetFits(*p);
  p->cancelButton();
}
