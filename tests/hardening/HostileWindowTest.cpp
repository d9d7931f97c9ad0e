// Hostile SSIDs from real scan blocks into the program's controllers: the
// speaker hears plain text, the tables show the text as it is, and the
// drawer's labels never read it as markup.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <filesystem>

#include "HostileSsid.h"
#include "app/Wiring.h"
#include "platform/prefstore/PreferencesStore.h"
#include "platform/synth/FakeSynthesizer.h"
#include "prefs/PrefController.h"
#include "prefs/PrefRules.h"
#include "scan/ScanController.h"
#include "speech/SUSpeaker.h"
#include "ui/DetailsDrawer.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"

#include <QCheckBox>

namespace tw {
namespace {

using hardening::hostileSsids;

// Follows hostile names from the scanner to every place they come out: the fake synthesizer, the
// scan and log tables, and the detail drawer. SetUp builds each object from the ones before it,
// and the wiring and the announcer are attached before the test adds its first entry. The test
// then adds one entry per name, signals the stream itself, and compares what was heard and shown
// with recordText of the same bytes. Cases are matched by position, so the order of arrival is
// checked too.
class HostileWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    std::filesystem::create_directories(dir.filePath("sounds").toStdString());
    store = std::make_unique<PreferencesStore>(dir.filePath("preferences.plist").toStdString());
    store->setObject(prefkey::Voice, Value::string("Alpha"));  // a voice the fake has
    PrefController::Deps d;
    d.defaults = store.get();
    d.speakers.voiceNames = [this] { return SUSpeaker::voiceNames(*synth); };
    // The speaker shares the fixture's synthesizer, which is how spoken() can read back what it
    // said.
    d.speakers.create = [this] { return std::make_unique<SUSpeaker>(synth); };
    d.soundFolder = dir.filePath("sounds").toStdString();
    prefs = std::make_unique<PrefController>(std::move(d));
    prefs->setup();
    prefs->widgets().speakCheck->setChecked(true);
    scanner = std::make_unique<ScanController>(ScanController::Parts{.prefs = prefs.get()});
    window = std::make_unique<MainWindow>(scanner.get(), nullptr, [] {}, [] {});
    wiring = std::make_unique<WindowWiring>(*scanner, *window);
    announceNewNetworks(scanner->stream(), *prefs, silent);
  }
  // Users go before what they use: the wiring refers to scanner and window, the window holds a
  // plain pointer to the scanner, and the scanner one to the preferences.
  void TearDown() override {
    wiring.reset();
    window.reset();
    scanner.reset();
    prefs.reset();
  }

  // Every text the synthesizer was asked to speak, in order.
  std::vector<std::string> spoken() {
    std::vector<std::string> out;
    for (const auto& c : synth->channels()) out.insert(out.end(), c.texts.begin(), c.texts.end());
    return out;
  }

  // Declared first and so destroyed last, after the store whose file lies in it.
  QTemporaryDir dir;
  std::shared_ptr<FakeSynthesizer> synth = std::make_shared<FakeSynthesizer>();
  std::unique_ptr<PreferencesStore> store;
  std::unique_ptr<PrefController> prefs;
  struct Silent : SoundPlayer {
    void play(const std::string&) override {}
  } silent;
  std::unique_ptr<ScanController> scanner;  // made once its preferences are
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowWiring> wiring;
};

TEST_F(HostileWindow, SpeechTablesAndDrawerGetThePlainText) {
  const auto& cases = hostileSsids();
  for (size_t i = 0; i < cases.size(); ++i) {
    scanner->vendorCheckAndAdd(hardening::hostileEntry(cases[i].bytes, static_cast<int>(i)));
  }
  scanner->stream().scanListReplaced();  // as the end of a cycle does
  scanner->stream().deliver(ObservationBatch::Origin::Scan);

  std::vector<std::string> heard = spoken();
  // These sizes are asserted because the loop below indexes by case number.
  ASSERT_EQ(heard.size(), cases.size());
  NetworkTableModel* scanModel = window->model(TableId::Scan);
  NetworkTableModel* logModel = window->model(TableId::Log);
  ASSERT_EQ(scanModel->rowCount(), static_cast<int>(cases.size()));
  ASSERT_EQ(logModel->rowCount(), static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const std::string text = hardening::recordText(c.bytes);
    EXPECT_EQ(scanner->records()[i]->text(key::ssid), text) << c.what;
    // A network without a name is announced by the prefix alone; the placeholder belongs to the
    // tables.
    EXPECT_EQ(heard[i], kFoundAccessPoint + text) << c.what;

    // A network without a name shows the dimmed placeholder.
    const QString shown = text.empty() ? NetworkTableModel::hiddenText() : QString::fromStdString(text);
    // With ten cases, case 0 is in scan row 0 and log row 9.
    int scanRow = static_cast<int>(i), logRow = static_cast<int>(cases.size() - 1 - i);  // the log is newest first
    EXPECT_EQ(scanModel->data(scanModel->index(scanRow, scanModel->columnOf("ssid")), Qt::DisplayRole).toString(),
              shown)
        << c.what;
    EXPECT_EQ(logModel->data(logModel->index(logRow, logModel->columnOf("ssid")), Qt::DisplayRole).toString(), shown)
        << c.what;

    window->showDetails(TableId::Log, logRow);
    DetailsDrawer* d = window->detailDrawer();
    EXPECT_EQ(d->detailName->text(), QString::fromStdString(text)) << c.what;
    // A QLabel defaults to AutoText, which renders text that looks like markup, while text()
    // returns the same string either way. Only the format shows the difference.
    for (QLabel* l : d->findChildren<QLabel*>())
      EXPECT_EQ(l->textFormat(), Qt::PlainText) << c.what << ": " << l->objectName().toStdString();
  }
  for (QLabel* l : window->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

}  // namespace
}  // namespace tw

int main(int argc, char** argv) {
  // Set before QApplication is constructed, since that is when Qt picks its platform. A platform
  // named by the caller is kept; an empty one counts as unset.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
