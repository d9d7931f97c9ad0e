// The main window over a real ScanController: tables, drawer, comment edits,
// pause item, alerts, panels and quitting.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "Support.h"
#include "support/QtWait.h"
#include "app/Wiring.h"
#include "formats/XmlLog.h"
#include "scan/ScanController.h"
#include "ui/DetailsDrawer.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"
#include "ui/ToolbarController.h"

namespace tw {
namespace {

using test::FakePrefs;
using test::record;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scan.prefs = &prefs;
    window = std::make_unique<MainWindow>(&scan, nullptr, [this] { ++prefsShown; }, [this] { ++gpsShown; });
    wiring = std::make_unique<WindowWiring>(scan, *window);
  }
  void TearDown() override {
    wiring.reset();
    window.reset();
  }

  // Cycle-like: a record heard in this scan (new ones enter the log on top),
  // and the end of the cycle, which hands the scan table its new list.
  void hear(const RecordPtr& r) { scan.addRecord(r); }
  void endCycle() { window->scanListReplaced(); }
  QVariant cell(TableId t, int row, const char* id, int role = Qt::DisplayRole) {
    NetworkTableModel* m = window->model(t);
    return m->data(m->index(row, m->columnOf(id)), role);
  }
  void click(TableId t, int row) {
    QTableView* v = window->tableView(t);
    QRect r = v->visualRect(v->model()->index(row, 0));
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
  }

  FakePrefs prefs;
  ScanController scan;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowWiring> wiring;  // as the program wires them
  int prefsShown = 0, gpsShown = 0;
};

TEST_F(MainWindowTest, TheLogFollowsEachEntryAndTheScanTableEachCycle) {
  NetworkTableModel* scanModel = window->model(TableId::Scan);
  NetworkTableModel* logModel = window->model(TableId::Log);
  EXPECT_EQ(scanModel->rowCount(), 0);
  EXPECT_EQ(logModel->rowCount(), 0);
  QSignalSpy inserted(logModel, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(logModel, &QAbstractItemModel::modelReset);
  hear(record("alpha", "00:11:22:33:44:01", 60));
  hear(record("beta", "00:11:22:33:44:02", 30));
  // Each new network is inserted at the top as it enters the log, no reset.
  EXPECT_EQ(logModel->rowCount(), 2);
  ASSERT_EQ(inserted.count(), 2);
  EXPECT_EQ(inserted[1][1].toInt(), 0);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(scanModel->rowCount(), 0);  // the scan table waits for the cycle's end
  endCycle();
  EXPECT_EQ(scanModel->rowCount(), 2);
  EXPECT_EQ(logModel->rowCount(), 2);
  EXPECT_EQ(cell(TableId::Scan, 0, "ssid").toString(), "alpha");
  EXPECT_EQ(cell(TableId::Log, 0, "ssid").toString(), "beta");  // newest first
  EXPECT_EQ(cell(TableId::Scan, 1, "channel").toString(), "6");
  EXPECT_EQ(cell(TableId::Scan, 1, "noise").toString(), "-95");
}

TEST_F(MainWindowTest, DefaultColumnsInOrder) {
  auto ids = [](TableId t) {
    std::vector<std::string> out;
    for (const TableColumn& c : defaultColumns(t)) out.push_back(c.identifier);
    return out;
  };
  // Band right after Chan, Security right after WEP.
  EXPECT_EQ(ids(TableId::Scan), (std::vector<std::string>{"ssid", "mac", "vendor", "channel", "band", "signal", "noise",
                                                            "wep", "security", "network", "latitude", "longitude",
                                                            "comments"}));
  EXPECT_EQ(ids(TableId::Log), (std::vector<std::string>{"ssid", "mac", "vendor", "channel", "band", "maxsig", "noise",
                                                           "wep", "security", "network", "date", "latitude",
                                                           "longitude", "comments"}));
  std::vector<std::string> shown;
  for (const TableColumn& c : window->model(TableId::Log)->columns()) shown.push_back(c.identifier);
  EXPECT_EQ(shown, ids(TableId::Log)) << "a window without saved choices shows the defaults";
}

// The header's chooser adds and removes wireless columns in both tables,
// keeps the choice in the settings, and a new window starts with it.
TEST_F(MainWindowTest, ChosenColumnsAreShownAndKept) {
  test::FakeSettings settings;
  auto chooser = std::make_unique<MainWindow>(&scan, &settings, [] {}, [] {});
  auto ids = [](MainWindow& w, TableId t) {
    std::vector<std::string> out;
    for (const TableColumn& c : w.model(t)->columns()) out.push_back(c.identifier);
    return out;
  };
  QMenu* menu = chooser->columnMenu();
  QAction* width = menu->findChild<QAction*>(QStringLiteral("column-width"));
  QAction* security = menu->findChild<QAction*>(QStringLiteral("column-security"));
  ASSERT_TRUE(width && security);
  EXPECT_TRUE(security->isChecked());
  EXPECT_FALSE(width->isChecked());
  width->trigger();
  security->trigger();
  for (TableId t : {TableId::Scan, TableId::Log}) {
    auto shown = ids(*chooser, t);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "width"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "security"), shown.end());
    EXPECT_EQ(shown.back(), "comments");
  }
  ASSERT_TRUE(settings.values.count(MainWindow::kWirelessColumnsKey));
  MainWindow again(&scan, &settings, [] {}, [] {});
  EXPECT_EQ(ids(again, TableId::Log), ids(*chooser, TableId::Log));
  EXPECT_EQ(again.wirelessColumnsShown(), (std::vector<std::string>{"band", "width"}));
}

// Open and WEP-only networks carry a mark drawn as text; the drawer lists
// the wireless values as plain text, a record without them shows none.
TEST_F(MainWindowTest, SecurityMarkAndWirelessDetails) {
  struct Case {
    const char* security;
    const char* shown;
  };
  const Case cases[] = {{"Open", "\u26A0 Open"}, {"WEP", "\u26A0 WEP"}, {"WPA2/WPA3", "WPA2/WPA3"}, {"<b>x</b>", "<b>x</b>"}};
  int n = 0;
  for (const Case& c : cases) {
    NetworkRecord r = *record("net", "00:00:00:00:01:0" + std::to_string(n++), 40);
    r.set(key::security, Value::string(c.security));
    r.set(key::width, Value::integer(80));
    hear(makeShared(std::move(r)));
    EXPECT_EQ(cell(TableId::Log, 0, "security").toString(), QString::fromUtf8(c.shown)) << c.security;
    EXPECT_EQ(cell(TableId::Log, 0, "security", Qt::EditRole).toString(), QString::fromUtf8(c.security));
  }
  click(TableId::Log, 0);
  QLabel* wireless = window->findChild<QLabel*>(QStringLiteral("detailWireless"));
  ASSERT_TRUE(wireless);
  EXPECT_EQ(wireless->textFormat(), Qt::PlainText);
  EXPECT_EQ(wireless->text(), QStringLiteral("Security: <b>x</b>\nWidth: 80 MHz"));
  hear(record("plain", "00:00:00:00:02:01", 40));
  click(TableId::Log, 0);
  EXPECT_EQ(wireless->text(), QString());
}

TEST_F(MainWindowTest, SignalColumnsTakeTheColourOfTheirOwnRow) {
  hear(record("weak", "00:00:00:00:00:01", 5));
  hear(record("medium", "00:00:00:00:00:02", 25));
  hear(record("strong", "00:00:00:00:00:03", 70));
  endCycle();
  struct Case {
    TableId table;
    int row;
    const char* column;
    Rgba colour;
  } cases[] = {
      {TableId::Scan, 0, "signal", test::kWeak},  {TableId::Scan, 1, "signal", test::kMedium},
      {TableId::Scan, 2, "signal", test::kStrong}, {TableId::Log, 0, "maxsig", test::kStrong},
      {TableId::Log, 2, "maxsig", test::kWeak},
      // Asked out of order: each row still gets its own colour.
      {TableId::Scan, 0, "signal", test::kWeak},
  };
  for (const Case& c : cases) {
    QVariant fg = cell(c.table, c.row, c.column, Qt::ForegroundRole);
    ASSERT_TRUE(fg.isValid()) << c.column << " row " << c.row;
    EXPECT_EQ(fg.value<QColor>(), toQColor(c.colour)) << c.column << " row " << c.row;
  }
  // Other numeric columns, and maxsig in the scan table, are not coloured.
  EXPECT_FALSE(cell(TableId::Scan, 0, "noise", Qt::ForegroundRole).isValid());
  EXPECT_FALSE(cell(TableId::Log, 0, "channel", Qt::ForegroundRole).isValid());
}

TEST_F(MainWindowTest, LogDatesAndNullComments) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 14 June 2003 14:05 UTC, midnight and noon.
  hear(record("a", "00:00:00:00:00:01", 10, 1055599500.0, "(null)"));
  hear(record("b", "00:00:00:00:00:02", 10, 1055548800.0, "(Null)"));
  hear(record("c", "00:00:00:00:00:03", 10, 1055592000.0, "(null) "));
  endCycle();
  EXPECT_EQ(cell(TableId::Log, 2, "date").toString(), "02:05PM 06/14/03");
  EXPECT_EQ(cell(TableId::Log, 1, "date").toString(), "12:00AM 06/14/03");
  EXPECT_EQ(cell(TableId::Log, 0, "date").toString(), "12:00PM 06/14/03");
  EXPECT_EQ(cell(TableId::Log, 2, "comments").toString(), "");
  EXPECT_EQ(cell(TableId::Log, 1, "comments").toString(), "(Null)");
  EXPECT_EQ(cell(TableId::Log, 0, "comments").toString(), "(null) ");
  // The drawer shows the stored text as it is.
  click(TableId::Log, 2);
  EXPECT_EQ(window->detailDrawer()->detailComments->text(), "(null)");
}

TEST_F(MainWindowTest, OnlyTheLogIsEditableAndEditsStayTexts) {
  hear(record("a", "00:00:00:00:00:01", 10));
  endCycle();
  NetworkTableModel* scanModel = window->model(TableId::Scan);
  NetworkTableModel* logModel = window->model(TableId::Log);
  QModelIndex s = scanModel->index(0, scanModel->columnOf("ssid"));
  EXPECT_FALSE(scanModel->flags(s) & Qt::ItemIsEditable);
  EXPECT_FALSE(scanModel->setData(s, "x", Qt::EditRole));
  EXPECT_EQ(scan.records()[0]->text(key::ssid), "a");

  QModelIndex ch = logModel->index(0, logModel->columnOf("channel"));
  EXPECT_TRUE(logModel->flags(ch) & Qt::ItemIsEditable);
  EXPECT_TRUE(logModel->setData(ch, "11", Qt::EditRole));
  const Value* v = scan.logrecords().at(0)->get(key::channel);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isString());
  EXPECT_EQ(v->asString(), "11");
  EXPECT_EQ(cell(TableId::Log, 0, "channel").toString(), "11");
}

TEST_F(MainWindowTest, RowClicksFillTheDrawerAndSetTheCommentField) {
  auto r = record("cafe", "00:11:22:33:44:55", 40, 1055599500.0, "by the door");
  hear(r);
  endCycle();
  DetailsDrawer* d = window->detailDrawer();
  EXPECT_FALSE(d->detailComments->isEnabled());  // before any click
  d->detailLat->setText("old lat");

  click(TableId::Log, 0);
  EXPECT_TRUE(d->detailComments->isEnabled());
  EXPECT_EQ(d->detailName->text(), "cafe");
  EXPECT_EQ(d->detailMAC->text(), "00:11:22:33:44:55");
  EXPECT_EQ(d->detailVendor->text(), "Acme");
  EXPECT_EQ(d->detailType->text(), "Managed");
  EXPECT_EQ(d->detailComments->text(), "by the door");
  EXPECT_EQ(d->detailGPSText->text(), "GPS Disabled");
  EXPECT_EQ(d->detailLat->text(), "old lat");  // left as it was while GPS is off

  prefs.gps = true;
  click(TableId::Scan, 0);
  EXPECT_FALSE(d->detailComments->isEnabled());
  EXPECT_EQ(d->detailGPSText->text(), "GPS Enabled");
  EXPECT_EQ(d->detailLat->text(), "N 4807.038086");
  EXPECT_EQ(d->detailLon->text(), "E 1131.000000");

  // A click below the last row is no row: nothing changes.
  d->detailName->setText("unchanged");
  QTableView* v = window->logtable();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(10, v->viewport()->height() - 3));
  EXPECT_EQ(d->detailName->text(), "unchanged");
  EXPECT_FALSE(d->detailComments->isEnabled());
}

TEST_F(MainWindowTest, CommentGoesToTheClickedEntryWhenNewNetworksArrive) {
  hear(record("first", "00:00:00:00:00:01", 10));
  hear(record("second", "00:00:00:00:00:02", 10));
  endCycle();
  QLineEdit* comment = window->detailDrawer()->detailComments;

  // No row selected: nothing is stored.
  comment->setEnabled(true);
  comment->setText("lost");
  emit comment->editingFinished();
  EXPECT_EQ(scan.logrecords().at(0)->text(key::comments), "");
  EXPECT_EQ(scan.logrecords().at(1)->text(key::comments), "");

  click(TableId::Log, 1);  // "first"
  EXPECT_EQ(window->selectedLogRow(), 1);
  comment->clear();
  QTest::keyClicks(comment, "gate");
  QTest::keyClick(comment, Qt::Key_Return);
  EXPECT_EQ(scan.logrecords().at(1)->text(key::comments), "gate");
  EXPECT_EQ(cell(TableId::Log, 1, "comments").toString(), "gate");

  // A new network on top between click and edit: the selection moves down
  // with its entry, so the comment still goes to the one clicked.
  hear(record("third", "00:00:00:00:00:03", 10));
  EXPECT_EQ(window->selectedLogRow(), 2);
  EXPECT_EQ(window->logtable()->currentIndex().row(), 2);
  comment->setText("shifted");
  emit comment->editingFinished();
  EXPECT_EQ(scan.logrecords().at(2)->text(key::ssid), "first");
  EXPECT_EQ(scan.logrecords().at(2)->text(key::comments), "shifted");
  EXPECT_EQ(scan.logrecords().at(1)->text(key::comments), "");

  // After Clear the row is gone, and so is the selection.
  scan.clearLog();
  EXPECT_EQ(window->selectedLogRow(), -1);
  EXPECT_EQ(window->model(TableId::Log)->rowCount(), 0);
}

TEST_F(MainWindowTest, ACellEditorStaysOnItsEntryWhileNetworksArrive) {
  hear(record("first", "00:00:00:00:00:01", 10));
  hear(record("second", "00:00:00:00:00:02", 10));
  endCycle();
  QTableView* v = window->logtable();
  NetworkTableModel* m = window->model(TableId::Log);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // The view shows the sorting proxy: its index of the cell.
  const QModelIndex idx = v->model()->index(1, m->columnOf("comments"));  // "first"
  v->setCurrentIndex(idx);
  v->edit(idx);
  QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(v->indexWidget(idx));
  ASSERT_NE(editor, nullptr);
  QTest::keyClicks(editor, "typed");

  // Two networks go on top, and the entry being edited is heard again: its
  // date and maxsig cells change while its comment is being typed.
  hear(record("third", "00:00:00:00:00:03", 10));
  hear(record("fourth", "00:00:00:00:00:04", 10));
  hear(record("first", "00:00:00:00:00:01", 90));
  endCycle();
  EXPECT_EQ(m->rowCount(), 4);
  ASSERT_FALSE(editor.isNull()) << "the editor stays open";
  EXPECT_EQ(editor->text(), "typed");
  EXPECT_EQ(v->indexWidget(v->model()->index(3, m->columnOf("comments"))), editor.data());
  EXPECT_EQ(cell(TableId::Log, 3, "maxsig").toInt(), 90);

  QTest::keyClick(editor, Qt::Key_Return);
  // The delegate commits and closes through queued calls.
  ASSERT_TRUE(test::processUntil("the comment stored", [&] { return scan.logrecords().at(3)->text(key::comments) == "typed"; }));
  EXPECT_EQ(scan.logrecords().at(3)->text(key::ssid), "first");
  for (int row : {0, 1, 2}) EXPECT_EQ(scan.logrecords().at(static_cast<size_t>(row))->text(key::comments), "") << row;
  EXPECT_EQ(cell(TableId::Log, 3, "comments").toString(), "typed");
}

TEST_F(MainWindowTest, TheScanTableKeepsItsSelectedRowAcrossCycles) {
  hear(record("a", "00:00:00:00:00:01", 10));
  hear(record("b", "00:00:00:00:00:02", 10));
  endCycle();
  click(TableId::Scan, 1);
  QTableView* v = window->table();
  ASSERT_EQ(v->selectionModel()->selectedRows().size(), 1);
  QSignalSpy reset(window->model(TableId::Scan), &QAbstractItemModel::modelReset);
  // The next list is told as changed rows, not as a reset: the row stays selected.
  hear(record("c", "00:00:00:00:00:03", 10));
  endCycle();
  EXPECT_EQ(window->model(TableId::Scan)->rowCount(), 3);
  EXPECT_EQ(cell(TableId::Scan, 2, "ssid").toString(), "c");
  ASSERT_EQ(v->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(v->selectionModel()->selectedRows().front().row(), 1);
  EXPECT_EQ(reset.count(), 0);
}

TEST_F(MainWindowTest, NewColoursRedrawTheSignalColumns) {
  hear(record("a", "00:00:00:00:00:01", 10));
  endCycle();
  QSignalSpy changed(window->model(TableId::Log), &QAbstractItemModel::dataChanged);
  window->signalColoursChanged();
  ASSERT_EQ(changed.count(), 1);
  const auto topLeft = changed[0][0].value<QModelIndex>();
  const auto roles = changed[0][2].value<QList<int>>();
  EXPECT_EQ(topLeft.column(), window->model(TableId::Log)->columnOf("maxsig"));
  EXPECT_EQ(roles, QList<int>{Qt::ForegroundRole});
}

TEST_F(MainWindowTest, PauseItemStatusAndProgressFollowTheController) {
  scan.pauseScan();  // scanning -> paused
  EXPECT_EQ(window->pauseMenu()->text(), "Resume Scan");
  EXPECT_EQ(window->statusText()->text(), "Paused");
  EXPECT_TRUE(window->progress()->isHidden());
  window->pauseMenu()->trigger();  // resume through the menu
  EXPECT_EQ(window->pauseMenu()->text(), "Pause Scan");
  EXPECT_EQ(window->statusText()->text(), "Scanning...");
  EXPECT_FALSE(window->progress()->isHidden());
  EXPECT_EQ(window->progress()->maximum(), 0);  // busy indicator
  EXPECT_TRUE(scan.scanning());
}

TEST_F(MainWindowTest, AFilesProgressShowsApartFromTheScanStatus) {
  scan.pauseScan();
  ASSERT_EQ(window->statusText()->text(), "Paused");
  EXPECT_TRUE(window->statusBar()->isHidden());
  window->setFileProgress("Restoring networks…", 0, 0);
  EXPECT_FALSE(window->statusBar()->isHidden());
  EXPECT_EQ(window->fileProgressText()->text(), "Restoring networks…");
  EXPECT_EQ(window->fileProgress()->maximum(), 0) << "busy until the count is known";
  window->setFileProgress("Restoring 3,000 networks…", 1500, 3000);
  EXPECT_EQ(window->fileProgressText()->text(), "Restoring 3,000 networks…");
  EXPECT_EQ(window->fileProgress()->maximum(), 3000);
  ASSERT_TRUE(test::processUntil("the bar's value", [&] { return window->fileProgress()->value() == 1500; }));
  // The scan's status and indicator are other widgets, untouched.
  EXPECT_EQ(window->statusText()->text(), "Paused");
  EXPECT_TRUE(window->progress()->isHidden());
  window->endFileProgress();
  EXPECT_TRUE(window->statusBar()->isHidden());

  // Driven by a real open, the bar goes when the file is in.
  QTemporaryDir dir;
  std::vector<NetworkRecord> file;
  for (int i = 0; i < 3000; ++i) file.push_back(*record("n" + std::to_string(i), "02:00:00:00:" + std::to_string(i), 10));
  const std::string path = dir.filePath("big.plist").toStdString();
  ASSERT_TRUE(saveXmlLog(file, path));
  scan.sliceBudget = std::chrono::microseconds(0);
  scan.openXmlLog(path);
  EXPECT_FALSE(window->statusBar()->isHidden());
  EXPECT_EQ(window->fileProgressText()->text(), "Opening networks…");
  ASSERT_TRUE(test::processUntil("the open", [&] {
    EXPECT_EQ(window->statusText()->text(), "Paused");
    EXPECT_TRUE(window->progress()->isHidden());
    return !scan.loading();
  }));
  EXPECT_TRUE(window->statusBar()->isHidden());
  EXPECT_EQ(window->model(TableId::Log)->rowCount(), 3000);
}

TEST_F(MainWindowTest, NamesAreNeverMarkup) {
  hear(record("<b>bold</b>&amp;", "00:00:00:00:00:01", 10, 1055599500.0, "<i>x</i>"));
  endCycle();
  click(TableId::Log, 0);
  DetailsDrawer* d = window->detailDrawer();
  EXPECT_EQ(d->detailName->text(), "<b>bold</b>&amp;");
  EXPECT_EQ(cell(TableId::Log, 0, "ssid").toString(), "<b>bold</b>&amp;");
  window->toolControl()->setup();
  for (QLabel* l : window->findChildren<QLabel*>())
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST_F(MainWindowTest, AlertsArePlainWithOneOkButton) {
  bool seen = false;
  test::answerModal("alert", [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    seen = true;
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), "OK");
    EXPECT_EQ(box->windowTitle(), "Error opening airport");
    bool messageShown = false;
    for (QLabel* l : box->findChildren<QLabel*>()) {
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
      if (l->text() == "<b>No</b> card") messageShown = true;
    }
    EXPECT_TRUE(messageShown);
    box->buttons().front()->click();
  });
  window->showAlert("Error opening airport", "<b>No</b> card");
  EXPECT_TRUE(seen);
}

TEST_F(MainWindowTest, MenuCommandsReachTheirTargets) {
  auto find = [&](const QString& text) -> QAction* {
    for (QAction* a : window->findChildren<QAction*>())
      if (a->text() == text) return a;
    return nullptr;
  };
  hear(record("a", "00:00:00:00:00:01", 10));
  endCycle();
  ASSERT_NE(find("&GPS Window"), nullptr);
  find("&GPS Window")->trigger();
  EXPECT_EQ(gpsShown, 1);
  find("&Preferences...")->trigger();
  EXPECT_EQ(prefsShown, 1);
  find("&Clear Log")->trigger();
  EXPECT_EQ(scan.logrecords().size(), 0u);
  EXPECT_EQ(window->model(TableId::Log)->rowCount(), 0);
  EXPECT_EQ(find("&Save Log...")->shortcut(), QKeySequence(QKeySequence::Save));
  EXPECT_EQ(find("&Open Log...")->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_EQ(find("&Quit")->shortcut(), QKeySequence(QKeySequence::Quit));
  EXPECT_FALSE(find("&Preferences...")->shortcut().isEmpty());
}

TEST_F(MainWindowTest, ClosingTheWindowQuits) {
  QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
  window->show();
  QTimer::singleShot(0, window.get(), [this] { window->close(); });
  // A guard, should the close not quit.
  QTimer guard;
  guard.setSingleShot(true);
  bool timedOut = false;
  QObject::connect(&guard, &QTimer::timeout, [&] {
    timedOut = true;
    QCoreApplication::exit(1);
  });
  guard.start(5000);
  QApplication::exec();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(quitting.count(), 1);
}

// Types the name into the panel's file-name box as a user does. selectFile
// would not do: it leaves the box alone while the box has focus, and then
// accept() acts on the folder instead.
void typeFileName(QFileDialog* dialog, const QString& name) {
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, name);
  ASSERT_EQ(edit->text().toStdString(), name.toStdString());
}

class FilePanelsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FilePanels panels;
};

TEST_F(FilePanelsTest, SavePanelGivesTheTypedPathAndTheChosenFormat) {
  ASSERT_TRUE(dir.isValid());
  auto answer = [&](const QString& name, const QString& format) {
    test::answerModal("save panel", [=](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      auto* menu = dialog->findChild<QComboBox*>("formatMenu");
      ASSERT_NE(menu, nullptr);
      ASSERT_EQ(menu->count(), 2);
      EXPECT_EQ(menu->itemText(0), "wiscan");
      EXPECT_EQ(menu->itemText(1), "plist");
      if (!format.isEmpty()) menu->setCurrentText(format);
      typeFileName(dialog, name);
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  answer("mylog", "wiscan");
  auto first = panels.runSavePanel(dir.path().toStdString());
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->path, dir.filePath("mylog").toStdString());
  EXPECT_EQ(first->format, "wiscan");
  // The choice is kept for the next save.
  answer("other.plist", QString());
  auto second = panels.runSavePanel(dir.path().toStdString());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->format, "wiscan");
  EXPECT_EQ(second->path, dir.filePath("other.plist").toStdString());
}

TEST_F(FilePanelsTest, CancelGivesNothing) {
  test::answerModal("save panel", [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(panels.runSavePanel(dir.path().toStdString()).has_value());
  test::answerModal("open panel", [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(panels.runOpenPanel(dir.path().toStdString()).has_value());
}

TEST_F(FilePanelsTest, OpenPanelGivesTheChosenFile) {
  QString path = dir.filePath("log.plist");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  test::answerModal("open panel", [=](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    typeFileName(dialog, "log.plist");  // the panel opens in that folder
    static_cast<QDialog*>(dialog)->accept();
  });
  auto chosen = panels.runOpenPanel(dir.path().toStdString());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, path.toStdString());
}

}  // namespace
}  // namespace tw
