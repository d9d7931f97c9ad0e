// The Save and Open panels never start where a listing can block, and the
// Qt dialog never reads what a file holds: a read of /proc/kmsg as root
// blocks for good, and with it the GUI thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QTemporaryDir>
#include <QTest>

#include "Support.h"
#include "app/Wiring.h"
#include "scan/ScanController.h"
#include "support/Modal.h"
#include "support/QtWait.h"
#include "ui/FilePanels.h"
#include "ui/MainWindow.h"

namespace tw {
namespace {

using namespace std::chrono_literals;

// A GUI thread blocked in a read turns no event loop, so no modal helper can
// fail the test: this thread ends the run, saying what did not come back.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::seconds limit) : what_(std::move(what)) {
    thread_ = std::thread([this, limit] {
      std::unique_lock lock(m_);
      if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
      std::fprintf(stderr, "FAILED: %s did not return within %lld s: the GUI thread is blocked\n", what_.c_str(),
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      ::_exit(1);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

void typeInto(QFileDialog* dialog, const QString& name) {
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, name);
}

class FileDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    window = std::make_unique<MainWindow>(&scan, &settings, [] {}, [] {});
    wiring = std::make_unique<WindowWiring>(scan, *window);
  }
  void TearDown() override {
    wiring.reset();
    window.reset();
    qputenv("HOME", oldHome);
  }

  // The Save command: its panel taken to the folder, the name typed there;
  // a failure's alert answered.
  void saveAs(const QString& path, bool fails) {
    bool alerted = false;
    test::answerModal("save panel", [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      const QFileInfo file(path);
      dialog->setDirectory(file.absolutePath());
      typeInto(dialog, file.fileName());
      static_cast<QDialog*>(dialog)->accept();
    });
    {
      Watchdog dog("the save panel with " + path.toStdString() + " typed", 60s);
      scan.files().saveLogAction();
    }
    if (fails) {
      test::answerModal("alert", [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->informativeText().contains(path)) << box->informativeText().toStdString();
        alerted = true;
        box->accept();
      });
      EXPECT_TRUE(test::processUntil("the failed save's alert", [&] { return alerted; }));
    } else {
      EXPECT_TRUE(test::processUntil("the save written", [&] { return scan.files().writesInFlight() == 0; }));
    }
  }

  // The folder the Open panel shows as it appears; cancelled.
  QString openPanelFolder() {
    QString seen;
    test::answerModal(
        "open panel",
        [&](QWidget* w) {
          auto* dialog = qobject_cast<QFileDialog*>(w);
          ASSERT_NE(dialog, nullptr);
          seen = dialog->directory().absolutePath();
          dialog->reject();
        },
        30s);
    Watchdog dog("the open panel", 60s);
    scan.files().openLogAction();
    return seen;
  }

  QTemporaryDir home;
  QByteArray oldHome;
  test::FakePrefs prefs;
  test::FakeSettings settings;
  ScanController scan{{.prefs = &prefs}};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowWiring> wiring;
};

// As root a save into /proc fails as it does for anyone; the next panel, and
// the next start's (a folder kept in the preferences), open at home.
TEST_F(FileDialogsTest, PanelsStartAtHomeAfterAFailedSaveAndNeverInTheSystemsFolders) {
  const QString surveys = home.filePath("surveys");
  ASSERT_TRUE(QDir(home.path()).mkdir("surveys"));
  ASSERT_TRUE(QFile::link("/proc/self", home.filePath("into-proc")));

  saveAs(surveys + "/first.plist", false);
  ASSERT_TRUE(QFile::exists(surveys + "/first.plist"));
  EXPECT_EQ(openPanelFolder(), surveys) << "a save that succeeded is where the next panel starts";

  saveAs("/proc/tarnwick-survey.plist", true);
  EXPECT_EQ(openPanelFolder(), surveys) << "a failed save is not remembered";

  struct Case {
    const char* what;
    QString kept;
  } cases[] = {
      {"/proc, kept by an earlier run", "/proc"},
      {"below /sys", "/sys/kernel"},
      {"/dev", "/dev"},
      {"a link into /proc", home.filePath("into-proc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    settings.values[FilePanels::kFolderKey] = Value::string(c.kept.toStdString());
    EXPECT_EQ(openPanelFolder(), home.path());
  }
}

// The Qt dialog lists with the provider that names files by their names: a
// file with no suffix holding a PNG signature is a plain file to it, where
// Qt's own provider would have read it to call it "PNG image".
TEST_F(FileDialogsTest, TheQtDialogNamesFilesWithoutReadingThem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString picture = dir.filePath("pictureless");
  QFile f(picture);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  f.close();
  const QString sniffed = QMimeDatabase().mimeTypeForFile(picture).name();
  ASSERT_EQ(sniffed, "image/png") << "the fixture must be what a read would recognise";

  QString type;
  bool providerOurs = false;
  test::answerModal("open panel", [&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    providerOurs = dialog->iconProvider() == FilePanels::iconsFromNames();
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    dialog->selectNameFilter(dialog->nameFilters().back());  // all files
    EXPECT_TRUE(test::processUntil("the file listed", [&] {
      const QModelIndex i = model->index(picture);
      type = i.isValid() ? model->type(i) : QString();
      return !type.isEmpty();
    }));
    dialog->reject();
  });
  FilePanels panels(window.get(), &settings);
  EXPECT_FALSE(panels.runOpenPanel(dir.path().toStdString()).has_value());
  EXPECT_TRUE(providerOurs);
  EXPECT_FALSE(type.contains("PNG")) << type.toStdString();
}

// The dialog looks up a typed path's files on the GUI thread. /proc/kmsg
// blocks a reader until the kernel logs; only root may open it.
TEST_F(FileDialogsTest, TypingABlockingFileInThePanelDoesNotHangIt) {
  if (::geteuid() != 0 || ::access("/proc/kmsg", R_OK) != 0) GTEST_SKIP() << "/proc/kmsg can be read by root alone";
  FilePanels panels(window.get(), &settings);
  test::answerModal("open panel", [&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    typeInto(dialog, "/proc/kmsg");
    test::processFor(200ms);  // the completer and the listing have their turn
    dialog->reject();
  });
  Watchdog dog("the open panel with /proc/kmsg typed", 60s);
  EXPECT_FALSE(panels.runOpenPanel(home.path().toStdString()).has_value());
}

}  // namespace
}  // namespace tw
