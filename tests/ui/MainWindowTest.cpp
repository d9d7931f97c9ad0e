// The main window over a real ScanController: tables, drawer, comment edits,
// pause item, alerts, panels and quitting.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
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
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolTip>

#include "Support.h"
#include "app/Wiring.h"
#include "core/Geo.h"
#include "core/Records.h"
#include "formats/InfoElements.h"
#include "platform/files/LogFile.h"
#include "scan/ScanController.h"
#include "support/QtWait.h"
#include "ui/CellDelegate.h"
#include "ui/DetailsDrawer.h"
#include "ui/DrawerText.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"
#include "ui/NetworkTableView.h"
#include "ui/ToolbarController.h"

namespace tw {
namespace {

using test::FakePrefs;
using test::record;

// Declared ahead of its definition because the quit test below needs it; the definition sits next
// to the panel tests, which use it most.
void typeFileName(QFileDialog* dialog, const QString& name);

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&scan, nullptr, [this] { ++prefsShown; }, [this] { ++gpsShown; });
    wiring = std::make_unique<WindowWiring>(scan, *window);
    countChanges(scan.stream(), scan.files());
  }
  void TearDown() override {
    wiring.reset();
    window.reset();
  }

  // Cycle-like: a record heard in this scan (new ones enter the log on top),
  // and the end of the cycle, which hands the scan table its new list.
  // A network heard, in a batch of its own; a cycle's end, in another.
  void hear(const RecordPtr& r) {
    scan.addRecord(r);
    scan.stream().deliver(ObservationBatch::Origin::Scan);
  }
  void endCycle() {
    scan.stream().scanListReplaced();
    scan.stream().deliver(ObservationBatch::Origin::Scan);
  }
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
  ScanController scan{{.prefs = &prefs}};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowWiring> wiring;  // as the program wires them
  // Counts of how often the window called its preferences and GPS callbacks.
  int prefsShown = 0, gpsShown = 0;
};

TEST_F(MainWindowTest, TheLogFollowsEachEntryAndTheScanTableEachCycle) {
  NetworkTableModel* scanModel = window->model(TableId::Scan);
  NetworkTableModel* logModel = window->model(TableId::Log);
  EXPECT_EQ(scanModel->rowCount(), 0);
  EXPECT_EQ(logModel->rowCount(), 0);
  // Both spies are attached before the first record is heard, so they see the insertions from the
  // very beginning.
  QSignalSpy inserted(logModel, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(logModel, &QAbstractItemModel::modelReset);
  hear(record("alpha", "00:11:22:33:44:01", 60));
  hear(record("beta", "00:11:22:33:44:02", 30));
  // Each new network is inserted at the top as it enters the log, no reset.
  EXPECT_EQ(logModel->rowCount(), 2);
  ASSERT_EQ(inserted.count(), 2);
  // The arguments of rowsInserted are parent, first and last, so [1][1] is the first row of the
  // second insertion: beta went in at row 0, above alpha.
  EXPECT_EQ(inserted[1][1].toInt(), 0);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(scanModel->rowCount(), 0);  // the scan table waits for the cycle's end
  endCycle();
  EXPECT_EQ(scanModel->rowCount(), 2);
  EXPECT_EQ(logModel->rowCount(), 2);
  // The scan table keeps the order in which networks were heard, the reverse of the log, so alpha
  // is row 0 here and row 1 there.
  EXPECT_EQ(cell(TableId::Scan, 0, "ssid").toString(), "alpha");
  EXPECT_EQ(cell(TableId::Log, 0, "ssid").toString(), "beta");  // newest first
  EXPECT_EQ(cell(TableId::Scan, 1, "channel").toString(), "6");
  EXPECT_EQ(cell(TableId::Scan, 1, "noise").toString(), "-95");
}

// A cycle of several networks reaches the log table as one insert at the
// top, and each network heard again is told at the row it stands on once
// the whole cycle is in, not where it stood when it was heard.
TEST_F(MainWindowTest, ACycleIsOneInsertAndEachChangeIsToldAtItsFinalRow) {
  hear(record("a", "00:11:22:33:44:01", 10));
  hear(record("b", "00:11:22:33:44:02", 20));  // the log: b a
  NetworkTableModel* logModel = window->model(TableId::Log);
  QSignalSpy inserted(logModel, &QAbstractItemModel::rowsInserted);
  QSignalSpy changed(logModel, &QAbstractItemModel::dataChanged);
  scan.addRecord(record("x", "00:11:22:33:44:03", 30));  // x b a
  scan.addRecord(record("b", "00:11:22:33:44:02", 40));  // b at row 1 then, row 2 at the end
  scan.addRecord(record("y", "00:11:22:33:44:04", 50));  // y x b a
  scan.addRecord(record("a", "00:11:22:33:44:01", 60));  // a at row 3
  scan.stream().deliver(ObservationBatch::Origin::Scan);
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  EXPECT_EQ(inserted[0][2].toInt(), 1);
  std::vector<std::string> told;
  for (const QList<QVariant>& c : changed) {
    const int first = c[0].value<QModelIndex>().row(), last = c[1].value<QModelIndex>().row();
    for (int row = first; row <= last; ++row) told.push_back(std::string(logModel->record(row)->text(key::ssid)));
  }
  std::sort(told.begin(), told.end());
  told.erase(std::unique(told.begin(), told.end()), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cell(TableId::Log, 2, "maxsig").toString(), "40");
  EXPECT_EQ(cell(TableId::Log, 3, "maxsig").toString(), "60");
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
  // The log differs from the scan table in two places: maxsig stands where the scan table has
  // signal, and a date column follows network.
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
  // Lists what a window's model really shows, in order, in contrast to the defaults.
  auto ids = [](MainWindow& w, TableId t) {
    std::vector<std::string> out;
    for (const TableColumn& c : w.model(t)->columns()) out.push_back(c.identifier);
    return out;
  };
  // Each entry of the menu is found by its object name, "column-" followed by the column's
  // identifier, so the test does not depend on the visible titles.
  QMenu* menu = chooser->columnMenu();
  QAction* width = menu->findChild<QAction*>(QStringLiteral("column-width"));
  QAction* security = menu->findChild<QAction*>(QStringLiteral("column-security"));
  ASSERT_TRUE(width && security);
  // The ticks must match the defaults first, because trigger() toggles: from this start it adds
  // width and takes security away.
  EXPECT_TRUE(security->isChecked());
  EXPECT_FALSE(width->isChecked());
  width->trigger();
  security->trigger();
  // One choice in the menu changes both tables, and comments stays the last column although width
  // was added after the start.
  for (TableId t : {TableId::Scan, TableId::Log}) {
    auto shown = ids(*chooser, t);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "width"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "security"), shown.end());
    EXPECT_EQ(shown.back(), "comments");
  }
  ASSERT_TRUE(settings.values.count(MainWindow::kWirelessColumnsKey));
  // Built from the same settings while the first window is still alive, so the choice must have
  // been stored when it was made and not when the window closed.
  MainWindow again(&scan, &settings, [] {}, [] {});
  EXPECT_EQ(ids(again, TableId::Log), ids(*chooser, TableId::Log));
  // The defaults offer band and security; with security removed and width added, band and width
  // remain. Fixed columns such as channel are not part of this list.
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
  // Gives each case its own address, ending in 00 to 03, so that each is a new network and goes in
  // at row 0 of the log.
  int n = 0;
  for (const Case& c : cases) {
    // Works on a copy of the helper's record, which is then wrapped in a shared pointer of its
    // own.
    NetworkRecord r = *record("net", "00:00:00:00:01:0" + std::to_string(n++), 40);
    r.set(key::security, Value::string(c.security));
    r.set(key::width, Value::integer(80));
    hear(makeShared(std::move(r)));
    EXPECT_EQ(cell(TableId::Log, 0, "security").toString(), QString::fromUtf8(c.shown)) << c.security;
    // The edit role gives the stored text without the mark, so the mark belongs to the display
    // only and an editor does not start with it.
    EXPECT_EQ(cell(TableId::Log, 0, "security", Qt::EditRole).toString(), QString::fromUtf8(c.security));
  }
  // Row 0 is the last case, the one whose security value looks like markup and whose width is 80.
  click(TableId::Log, 0);
  QLabel* wireless = window->findChild<QLabel*>(QStringLiteral("detailWireless"));
  ASSERT_TRUE(wireless);
  EXPECT_EQ(wireless->textFormat(), Qt::PlainText);
  // One value to a line, the width with its unit, and the tags left as letters because the label's
  // format is plain text.
  EXPECT_EQ(wireless->text(), QStringLiteral("Security: <b>x</b>\nWidth: 80 MHz"));
  // Lands at row 0 and has no wireless values. The label must be emptied by the next click and not
  // go on showing those of the previous network.
  hear(record("plain", "00:00:00:00:02:01", 40));
  click(TableId::Log, 0);
  EXPECT_EQ(wireless->text(), QString());
}

// A collector's scan table names the sensor of each row, as plain text.
TEST_F(MainWindowTest, ACollectorsSensorColumn) {
  // Only the scan model of this window gets the extra column, which is why the log model answers
  // -1 for it further down.
  window->model(TableId::Scan)->insertColumn(0, {"sensor", QObject::tr("Sensor"), 90});
  RecordPtr r = record("a", "00:00:00:00:00:01", 10);
  // Set before the record is heard; the value is text with tags in it, to show that the cell hands
  // it out unchanged.
  r->set("sensor", Value::string("<b>lab-1</b>"));
  hear(r);
  endCycle();
  NetworkTableModel* m = window->model(TableId::Scan);
  EXPECT_EQ(m->columnOf("sensor"), 0);
  EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Sensor");
  EXPECT_EQ(cell(TableId::Scan, 0, "sensor").toString(), "<b>lab-1</b>");
  EXPECT_EQ(cell(TableId::Scan, 0, "ssid").toString(), "a");
  EXPECT_EQ(window->model(TableId::Log)->columnOf("sensor"), -1);
  // The column chooser redraws the columns it offers and leaves this one in its place.
  window->columnMenu()->findChild<QAction*>(QStringLiteral("column-width"))->trigger();
  EXPECT_EQ(m->columnOf("sensor"), 0);
  EXPECT_NE(m->columnOf("width"), -1);
}

// Signals 5, 25 and 70 fall into the weak, medium and strong bands. The scan table lists them as
// heard and the log newest first, so the strong one is row 2 in one and row 0 in the other.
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
  // The first case is asked again at the end, so a colour remembered from the row asked before
  // would show up as a mismatch.
  for (const Case& c : cases) {
    QVariant fg = cell(c.table, c.row, c.column, Qt::ForegroundRole);
    ASSERT_TRUE(fg.isValid()) << c.column << " row " << c.row;
    EXPECT_EQ(fg.value<QColor>(), toQColor(c.colour)) << c.column << " row " << c.row;
  }
  // Other numeric columns, and maxsig in the scan table, are not coloured.
  EXPECT_FALSE(cell(TableId::Scan, 0, "noise", Qt::ForegroundRole).isValid());
  // An invalid value lets the view use its ordinary text colour.
  EXPECT_FALSE(cell(TableId::Log, 0, "channel", Qt::ForegroundRole).isValid());
}

// Dates are shown on a 12-hour clock in local time, and a comment is blanked only when it is
// exactly "(null)"; other capitals or a trailing space make it an ordinary text.
TEST_F(MainWindowTest, LogDatesAndNullComments) {
  // The expected texts are in UTC, so the zone is set here, and tzset makes the C library take it
  // up before a date is formatted.
  setenv("TZ", "UTC", 1);
  tzset();
  // 14 June 2003 14:05 UTC, midnight and noon.
  hear(record("a", "00:00:00:00:00:01", 10, 1055599500.0, "(null)"));
  // 1055548800 is a whole number of days since 1970, hence midnight, which a 12-hour clock writes
  // as 12:00AM. The third record is 43200 seconds later, at noon, which is 12:00PM.
  hear(record("b", "00:00:00:00:00:02", 10, 1055548800.0, "(Null)"));
  hear(record("c", "00:00:00:00:00:03", 10, 1055592000.0, "(null) "));
  endCycle();
  // The log is newest first, so the three records appear in reverse: "a" is row 2 and "c" is row
  // 0.
  EXPECT_EQ(cell(TableId::Log, 2, "date").toString(), "02:05PM 06/14/03");
  EXPECT_EQ(cell(TableId::Log, 1, "date").toString(), "12:00AM 06/14/03");
  EXPECT_EQ(cell(TableId::Log, 0, "date").toString(), "12:00PM 06/14/03");
  EXPECT_EQ(cell(TableId::Log, 2, "comments").toString(), "");
  EXPECT_EQ(cell(TableId::Log, 1, "comments").toString(), "(Null)");
  EXPECT_EQ(cell(TableId::Log, 0, "comments").toString(), "(null) ");
  // The drawer shows the stored text as it is.
  click(TableId::Log, 2);
  // Only the table cell hides "(null)"; the stored comment has not been changed.
  EXPECT_EQ(window->detailDrawer()->detailComments->text(), "(null)");
}

TEST(LogDateText, UsesTheTwelveHourClock) {
  setenv("TZ", "UTC", 1);
  tzset();
  struct Case {
    double t;
    const char* text;
  } cases[] = {{1055599500, "02:05PM 06/14/03"}, {1055548800, "12:00AM 06/14/03"}, {1055592000, "12:00PM 06/14/03"}};
  for (auto k : cases) EXPECT_EQ(logDateText(k.t), k.text);
}

// Each cell answers from the record itself: the value, the signal colour of
// its own row, nothing for a key the record lacks, "(null)" as no comment;
// the scan table takes no edit. A click fills the drawer: the position only
// while GPS is on, the stored comment as it is, a comment field for log rows.
TEST_F(MainWindowTest, TheTablesAnswerFromTheRecordAndTheDrawerFromTheRowClicked) {
  hear(record("one", "00:0A:FF:00:00:01", 90));
  hear(record("two", "00:0A:FF:00:00:02", 10));
  endCycle();
  NetworkTableModel* scanModel = window->model(TableId::Scan);
  NetworkTableModel* logModel = window->model(TableId::Log);
  EXPECT_EQ(cell(TableId::Scan, 0, "signal").toString(), "90");
  EXPECT_EQ(cell(TableId::Scan, 0, "signal", Qt::ForegroundRole).value<QColor>(), toQColor(test::kStrong));
  EXPECT_EQ(cell(TableId::Log, 0, "maxsig").toString(), "10");
  EXPECT_EQ(cell(TableId::Log, 0, "maxsig", Qt::ForegroundRole).value<QColor>(), toQColor(test::kWeak));
  logModel->insertColumn(0, {"nosuchkey", "None", 40});
  EXPECT_EQ(cell(TableId::Log, 0, "nosuchkey").toString(), "");
  EXPECT_FALSE(cell(TableId::Log, 0, "nosuchkey", Qt::ForegroundRole).isValid());

  scan.edits().editLogValue(0, key::comments, Value::string("(null)"));
  EXPECT_EQ(cell(TableId::Log, 0, "comments").toString(), "");
  EXPECT_FALSE(scanModel->setData(scanModel->index(0, scanModel->columnOf("comments")), "x", Qt::EditRole));
  EXPECT_EQ(scan.records()[0]->text(key::comments), "");

  DetailsDrawer* d = window->detailDrawer();
  d->detailLat->setText("kept");
  prefs.gps = false;
  window->showDetails(TableId::Log, 0);
  EXPECT_EQ(d->detailGPSText->text(), "GPS Disabled");
  EXPECT_EQ(d->detailLat->text(), "kept");
  EXPECT_EQ(d->detailComments->text(), "(null)");
  EXPECT_TRUE(d->detailComments->isEnabled());
  window->showDetails(TableId::Scan, 0);
  EXPECT_FALSE(d->detailComments->isEnabled());
  prefs.gps = true;
  window->showDetails(TableId::Scan, -1);  // header click: nothing
  EXPECT_EQ(d->detailGPSText->text(), "GPS Disabled");
  window->showDetails(TableId::Scan, 1);
  EXPECT_EQ(d->detailLat->text(), QString::fromStdString(positionText(scan.records()[1]->get(key::latitude))));
}

TEST_F(MainWindowTest, OnlyTheLogIsEditableAndEditsStayTexts) {
  hear(record("a", "00:00:00:00:00:01", 10));
  endCycle();
  NetworkTableModel* scanModel = window->model(TableId::Scan);
  NetworkTableModel* logModel = window->model(TableId::Log);
  // The scan table refuses in two ways, by the flag that would let a view open an editor and by
  // setData itself, and the record keeps its name after the attempt.
  QModelIndex s = scanModel->index(0, scanModel->columnOf("ssid"));
  EXPECT_FALSE(scanModel->flags(s) & Qt::ItemIsEditable);
  EXPECT_FALSE(scanModel->setData(s, "x", Qt::EditRole));
  EXPECT_EQ(scan.records()[0]->text(key::ssid), "a");

  QModelIndex ch = logModel->index(0, logModel->columnOf("channel"));
  EXPECT_TRUE(logModel->flags(ch) & Qt::ItemIsEditable);
  EXPECT_TRUE(logModel->setData(ch, "11", Qt::EditRole));
  // Looks at the value in the log and not at the cell, because "11" would be displayed the same
  // whether it were stored as a number or as text.
  const Value* v = scan.logrecords().at(0)->get(key::channel);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->isString());
  EXPECT_EQ(v->asString(), "11");
  EXPECT_EQ(cell(TableId::Log, 0, "channel").toString(), "11");
}

// A click in the log opens the comment field for editing and a click in the scan table closes it
// again, while both fill the drawer from the record of the row.
TEST_F(MainWindowTest, RowClicksFillTheDrawerAndSetTheCommentField) {
  auto r = record("cafe", "00:11:22:33:44:55", 40, 1055599500.0, "by the door");
  hear(r);
  endCycle();
  DetailsDrawer* d = window->detailDrawer();
  EXPECT_FALSE(d->detailComments->isEnabled());  // before any click
  // A marker text: with GPS off a click must leave the position fields alone, so it has to be
  // there still after the first click.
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

  // Changed between two clicks without telling the window, so the preference has to be read at
  // each click.
  prefs.gps = true;
  click(TableId::Scan, 0);
  EXPECT_FALSE(d->detailComments->isEnabled());
  EXPECT_EQ(d->detailGPSText->text(), "GPS Enabled");
  EXPECT_EQ(d->detailLat->text(), "N 4807.038086");
  EXPECT_EQ(d->detailLon->text(), "E 1131.000000");

  // A click below the last row is no row: nothing changes.
  d->detailName->setText("unchanged");
  // With a single row in the table, a point 3 pixels above the viewport's lower edge lies in the
  // empty space below it.
  QTableView* v = window->logtable();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(10, v->viewport()->height() - 3));
  EXPECT_EQ(d->detailName->text(), "unchanged");
  // Still off from the click in the scan table; a click on no row does not turn it on.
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
  scan.edits().clearLog();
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
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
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
  // Attached after the first cycle, so only the second one counts. A model reset would drop the
  // selection, which is what this guards against.
  QSignalSpy reset(window->model(TableId::Scan), &QAbstractItemModel::modelReset);
  // The next list is told as changed rows, not as a reset: the row stays selected.
  hear(record("c", "00:00:00:00:00:03", 10));
  endCycle();
  EXPECT_EQ(window->model(TableId::Scan)->rowCount(), 3);
  EXPECT_EQ(cell(TableId::Scan, 2, "ssid").toString(), "c");
  ASSERT_EQ(v->selectionModel()->selectedRows().size(), 1);
  // "c" was added after the rows already there, so "b" is still row 1 and the selection need not
  // move.
  EXPECT_EQ(v->selectionModel()->selectedRows().front().row(), 1);
  EXPECT_EQ(reset.count(), 0);
}

TEST_F(MainWindowTest, NewColoursRedrawTheSignalColumns) {
  hear(record("a", "00:00:00:00:00:01", 10));
  endCycle();
  QSignalSpy changed(window->model(TableId::Log), &QAbstractItemModel::dataChanged);
  window->signalColoursChanged();
  // One signal for the log's model: its arguments are the top left index, the bottom right index
  // and the roles. Only the maxsig column and only the text colour are named, so a view need not
  // redraw more than that.
  ASSERT_EQ(changed.count(), 1);
  const auto topLeft = changed[0][0].value<QModelIndex>();
  const auto roles = changed[0][2].value<QList<int>>();
  EXPECT_EQ(topLeft.column(), window->model(TableId::Log)->columnOf("maxsig"));
  EXPECT_EQ(roles, QList<int>{Qt::ForegroundRole});
}

// The menu item, the status text and the indicator follow the controller's state whichever way it
// was changed, here once by a direct call and once through the menu item itself.
TEST_F(MainWindowTest, PauseItemStatusAndProgressFollowTheController) {
  scan.pauseScan();  // scanning -> paused
  // The item names what the next click would do, so it reads "Resume" while paused. The long text
  // is for the menu and the short icon text for the palette.
  EXPECT_EQ(window->pauseMenu()->text(), "Resume Scan");
  EXPECT_EQ(window->pauseMenu()->iconText(), "Resume");  // the palette's Pause item
  EXPECT_EQ(window->statusText()->text(), "Paused");
  EXPECT_TRUE(window->progress()->isHidden());
  window->pauseMenu()->trigger();  // resume through the menu
  EXPECT_EQ(window->pauseMenu()->text(), "Pause Scan");
  EXPECT_EQ(window->pauseMenu()->iconText(), "Pause");
  EXPECT_EQ(window->statusText()->text(), "Scanning...");
  EXPECT_FALSE(window->progress()->isHidden());
  // Never a busy bar, which repaints all the time: it fills for a moment as a scan comes back.
  EXPECT_EQ(window->progress()->maximum(), 1);
  EXPECT_EQ(window->progress()->value(), 0);
  // A finished cycle fills the one-step bar, 0 to 1. It goes back to 0 later from the event loop,
  // so the test has to process events to see it at rest.
  endCycle();
  EXPECT_EQ(window->progress()->value(), 1);
  EXPECT_TRUE(test::processUntil("the indicator at rest again", [&] { return window->progress()->value() == 0; }));
  EXPECT_EQ(window->progress()->maximum(), 1);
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
  for (int i = 0; i < 3000; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
    file.push_back(*record("n" + std::to_string(i), mac, 10));
  }
  const std::string path = dir.filePath("big.plist").toStdString();
  ASSERT_TRUE(saveXmlLog(file, path));
  scan.setSliceBudget(std::chrono::microseconds(0));
  scan.files().openXmlLog(path);
  EXPECT_FALSE(window->statusBar()->isHidden());
  EXPECT_EQ(window->fileProgressText()->text(), "Opening networks…");
  ASSERT_TRUE(test::processUntil("the open", [&] {
    EXPECT_EQ(window->statusText()->text(), "Paused");
    EXPECT_TRUE(window->progress()->isHidden());
    return !scan.files().loading();
  }));
  EXPECT_TRUE(window->statusBar()->isHidden());
  EXPECT_EQ(window->model(TableId::Log)->rowCount(), 3000);
}

// A network's name comes from the air and may contain anything. A QLabel left on its automatic
// format would read tags in it as rich text, so the format of the labels is tested as well as
// their contents.
TEST_F(MainWindowTest, NamesAreNeverMarkup) {
  hear(record("<b>bold</b>&amp;", "00:00:00:00:00:01", 10, 1055599500.0, "<i>x</i>"));
  endCycle();
  click(TableId::Log, 0);
  DetailsDrawer* d = window->detailDrawer();
  EXPECT_EQ(d->detailName->text(), "<b>bold</b>&amp;");
  EXPECT_EQ(cell(TableId::Log, 0, "ssid").toString(), "<b>bold</b>&amp;");
  // Comes before the search, so that labels present only after the set-up are looked at too.
  window->toolControl()->setup();
  for (QLabel* l : window->findChildren<QLabel*>())
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST_F(MainWindowTest, AlertsArePlainWithOneOkButton) {
  bool seen = false;
  // The answer is prepared before the alert is raised, because showAlert does not return until the
  // box has been closed.
  test::answerModal("alert", [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    // Proves that the handler ran. An ASSERT in a lambda only leaves the lambda, and without this
    // flag a box that never came up would go unnoticed.
    seen = true;
    EXPECT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), "OK");
    EXPECT_EQ(box->windowTitle(), "Error opening airport");
    // The box has several labels and the message is in one of them, so they are searched for its
    // exact text.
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
  // Finds a command by its text, the ampersand that marks the shortcut letter included, and gives
  // null when there is none.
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
  // The log holds a network in no saved file: Clear asks first.
  test::answerModal("clear question", [](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    test::pressButton(box, "Clear");
  });
  find("&Clear Log")->trigger();
  EXPECT_EQ(scan.logrecords().size(), 0u);
  EXPECT_EQ(window->model(TableId::Log)->rowCount(), 0);
  // Compared with the platform's own standard keys, which differ between systems.
  EXPECT_EQ(find("&Save Log...")->shortcut(), QKeySequence(QKeySequence::Save));
  EXPECT_EQ(find("&Open Log...")->shortcut(), QKeySequence(QKeySequence::Open));
  EXPECT_EQ(find("&Quit")->shortcut(), QKeySequence(QKeySequence::Quit));
  // Only the presence of a key is tested, since not every platform defines a standard one for
  // preferences.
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
  guard.start(30000);
  QApplication::exec();
  EXPECT_FALSE(timedOut) << "closing the window did not quit within 30 s";
  EXPECT_EQ(quitting.count(), 1);
}

TEST_F(MainWindowTest, RowsUnderAnOpenEditorStayPutWhileNetworksGoOnTop) {
  for (int i = 0; i < 40; ++i) hear(record("net" + std::to_string(i), "00:00:00:00:01:" + std::to_string(10 + i), 10));
  endCycle();
  auto* v = window->networkView(TableId::Log);
  NetworkTableModel* m = window->model(TableId::Log);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
  v->verticalScrollBar()->setValue(5);
  // The view shows the sorting proxy: its index of the cell.
  const QModelIndex idx = v->model()->index(8, m->columnOf("comments"));
  const std::string edited(scan.logrecords().at(8)->text(key::ssid));
  const int y = v->visualRect(idx).top();
  v->setCurrentIndex(idx);
  v->edit(idx);
  QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(v->indexWidget(idx));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(v->anchored());
  // Typing slowly while networks arrive, one and then three at a time.
  QTest::keyClicks(editor, "gate ");
  hear(record("new1", "00:00:00:00:02:01", 10));
  endCycle();
  QTest::keyClicks(editor, "by the");
  for (int i = 2; i <= 4; ++i) hear(record("new" + std::to_string(i), "00:00:00:00:02:0" + std::to_string(i), 10));
  endCycle();
  QTest::keyClicks(editor, " road");
  ASSERT_FALSE(editor.isNull());
  const QModelIndex now = v->model()->index(12, m->columnOf("comments"));
  EXPECT_EQ(v->indexWidget(now), editor.data());
  EXPECT_EQ(v->visualRect(now).top(), y) << "the row stays under the pointer";
  EXPECT_EQ(editor->text(), "gate by the road");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(test::processUntil("the comment stored", [&] {
    return scan.logrecords().at(12)->text(key::comments) == "gate by the road";
  }));
  EXPECT_EQ(scan.logrecords().at(12)->text(key::ssid), edited);
  EXPECT_EQ(scan.logrecords().at(8)->text(key::comments), "");

  // Without an editor or the pointer, new rows simply come on top.
  QCursor::setPos(window->frameGeometry().bottomRight() + QPoint(40, 40));
  ASSERT_TRUE(test::processUntil("the editor closed and the pointer away", [&] { return !v->anchored(); }));
  const int scrolled = v->verticalScrollBar()->value();
  hear(record("new5", "00:00:00:00:02:05", 10));
  EXPECT_EQ(v->verticalScrollBar()->value(), scrolled);
}

TEST_F(MainWindowTest, QuitAndCloseAskBeforeNetworksAreLost) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    bool saveLog;     // the preference
    bool unsaved;     // a network in no saved file
    const char* answer;  // the button pressed, or "" when nothing is asked
    bool quits;
  } cases[] = {
      {"saved by the preference", true, true, "", true},
      {"nothing new", false, false, "", true},
      {"cancel", false, true, "Cancel", false},
      {"don't save", false, true, "Don't Save", true},
      {"save", false, true, "Save...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan.edits().clearLog();
    prefs.saveLog = c.saveLog;
    if (c.unsaved) hear(record("a", "00:00:00:00:00:01", 10));
    const std::string answer = c.answer;
    if (!answer.empty())
      test::answerModal("quit question", [&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Save the log before quitting?");
        if (answer == "Save...")
          test::answerModal("save panel", [&](QWidget* panel) {
            auto* d = qobject_cast<QFileDialog*>(panel);
            ASSERT_NE(d, nullptr);
            d->setDirectory(dir.path());
            typeFileName(d, "atquit");
            static_cast<QDialog*>(d)->accept();
          });
        test::pressButton(box, QString::fromStdString(answer));
      });
    EXPECT_EQ(window->mayQuit(), c.quits);
    if (answer == "Save...") {
      EXPECT_TRUE(QFile::exists(dir.filePath("atquit.plist")));
      EXPECT_FALSE(scan.files().hasUnsavedChanges());
    }
  }
  // Closing the window asks the same: cancelled, the window stays open.
  prefs.saveLog = false;
  hear(record("b", "00:00:00:00:00:02", 10));
  window->show();
  test::answerModal("quit question", [](QWidget* w) { test::pressButton(w, "Cancel"); });
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, ClearAsksWhenTheLogHoldsWorkAndEmptiesTheDrawer) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    bool saved;  // written to a property-list file after it was heard
    const char* comment;
    const char* answer;  // "" when nothing is asked
    bool cleared;
  } cases[] = {
      {"comment, cancelled", true, "gate", "Cancel", false},
      {"comment, cleared", true, "gate", "Clear", true},
      {"unsaved, cleared", false, "", "Clear", true},
      {"nothing to lose", true, "", "", true},
  };
  // "save log" on changes nothing: the emptied log is what quit would save.
  prefs.saveLog = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scan.edits().clearLog();
    hear(record("a", "00:00:00:00:00:01", 10, 1055599500.0, c.comment));
    if (c.saved) {
      ASSERT_TRUE(scan.files().write(LogFormat::Plist, dir.filePath("saved.plist").toStdString(), LogFiles::When::Now));
    }
    endCycle();
    click(TableId::Log, 0);
    ASSERT_TRUE(window->detailDrawer()->detailComments->isEnabled());
    const std::string answer = c.answer;
    if (!answer.empty())
      test::answerModal("clear question", [&](QWidget* w) { test::pressButton(w, QString::fromStdString(answer)); });
    window->actions().clear->trigger();
    EXPECT_EQ(scan.logrecords().empty(), c.cleared);
    DetailsDrawer* d = window->detailDrawer();
    EXPECT_EQ(d->detailComments->isEnabled(), !c.cleared);
    EXPECT_EQ(d->detailName->text().isEmpty(), c.cleared);
  }
}

TEST_F(MainWindowTest, FailedOpensAndSavesShowAnAlertNamingTheFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString notALog = dir.filePath("notes.plist");
  QFile f(notALog);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a log at all");
  f.close();
  struct Case {
    const char* what;
    std::function<void()> run;
    QString file;
    const char* title;
  } cases[] = {
      {"open", [&] { scan.files().openXmlLog(notALog.toStdString()); }, notALog, "Error opening log"},
      {"save", [&] { scan.files().write(LogFormat::Plist, "/nonexistent/dir/log.plist", LogFiles::When::Background); },
       "/nonexistent/dir/log.plist", "Error saving log"},
      {"export", [&] { scan.files().write(LogFormat::WiScan, "/nonexistent/dir/log.txt", LogFiles::When::Background); },
       "/nonexistent/dir/log.txt", "Error exporting log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool shown = false;
    test::answerModal("alert", [&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->text(), c.title);
      EXPECT_TRUE(box->informativeText().contains(c.file)) << box->informativeText().toStdString();
      shown = true;
      box->accept();
    });
    c.run();
    EXPECT_TRUE(test::processUntil("the alert", [&] { return shown; }));
  }
}

TEST_F(MainWindowTest, CopyGivesTabSeparatedRowsAndTheRowMenuItsCommands) {
  hear(record("tab\there", "00:00:00:00:00:01", 10));
  hear(record("", "00:00:00:00:00:02", 20));
  hear(record("(hidden)", "00:00:00:00:00:03", 30));
  endCycle();
  auto* v = window->networkView(TableId::Log);
  NetworkTableModel* m = window->model(TableId::Log);
  // A network without a name and one named so read differently.
  const int ssid = m->columnOf("ssid");
  EXPECT_EQ(cell(TableId::Log, 1, "ssid").toString(), "(hidden)");
  EXPECT_EQ(cell(TableId::Log, 0, "ssid").toString(), "(hidden)");
  EXPECT_TRUE(m->data(m->index(1, ssid), Qt::FontRole).value<QFont>().italic());
  EXPECT_FALSE(m->data(m->index(0, ssid), Qt::FontRole).isValid());
  EXPECT_TRUE(m->data(m->index(0, m->columnOf("channel")), Qt::TextAlignmentRole).value<Qt::Alignment>() &
              Qt::AlignRight);

  v->selectionModel()->select(v->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  v->selectionModel()->select(v->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keySequence(v, QKeySequence::Copy);
  const QStringList lines = QApplication::clipboard()->text().split('\n');
  ASSERT_EQ(lines.size(), 4);  // header, two rows, the final line break
  EXPECT_TRUE(lines[0].startsWith("SSID\tMAC\tVendor\tChan\t")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].startsWith("\t00:00:00:00:00:02\tAcme\t6\t\t20\t")) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith("tab here\t00:00:00:00:00:01\t")) << lines[2].toStdString();
  EXPECT_EQ(lines[3], "");

  std::unique_ptr<QMenu> menu(v->rowMenu(2));
  QStringList titles;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"Copy", "Copy BSSID", "Edit Comment", "Remove from Log"}));
  // A network arrives while the menu is open: the commands keep to the row's entry.
  hear(record("late", "00:00:00:00:00:04", 40));
  menu->actions()[1]->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), "00:00:00:00:00:01");
  menu->actions().back()->trigger();
  ASSERT_EQ(scan.logrecords().size(), 3u);
  EXPECT_EQ(m->rowCount(), 3);
  EXPECT_EQ(scan.logrecords().at(2)->text(key::mac), "00:00:00:00:00:02");
  EXPECT_EQ(scan.logrecords().at(0)->text(key::mac), "00:00:00:00:00:04");
  // The scan table has no log commands, and shows the log's comment.
  std::unique_ptr<QMenu> scanMenu(window->networkView(TableId::Scan)->rowMenu(0));
  EXPECT_EQ(scanMenu->actions().size(), 2);
  scan.edits().editLogValue(1, key::comments, Value::string("gate"));  // "(hidden)"
  EXPECT_EQ(cell(TableId::Scan, 2, "comments").toString(), "gate");
}

TEST_F(MainWindowTest, ACutOffCellShowsItsTextAsATooltip) {
  hear(record("a name far too long for its column <b>", "00:00:00:00:00:01", 10));
  endCycle();
  auto* v = window->networkView(TableId::Log);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
  v->horizontalHeader()->resizeSection(0, 40);
  struct Case {
    const char* what;
    int column;
    bool tip;
  } cases[] = {{"fits", v->horizontalHeader()->logicalIndex(3), false}, {"cut off", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QRect cell = v->visualRect(v->model()->index(0, c.column));
    QHelpEvent help(QEvent::ToolTip, cell.center(), v->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(v->viewport(), &help);
    EXPECT_EQ(QToolTip::isVisible(), c.tip);
    // Escaped: the name's markup is shown as text.
    if (c.tip) {
      EXPECT_TRUE(QToolTip::text().contains("&lt;b&gt;")) << QToolTip::text().toStdString();
    }
  }
  QToolTip::hideText();
}

// The status item keeps its toolbar size: a longer status is elided, and
// whole (escaped) in its tooltip.
TEST_F(MainWindowTest, ALongStatusShowsWholeInItsTooltip) {
  window->toolControl()->setup();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
  QLabel* status = window->statusText();
  struct Case {
    std::string text;
    bool tip;
  } cases[] = {{"Paused", false},
               {"Publishing to broker.example.org:8883: spooling (1234 messages): <b>refused</b>", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    window->setStatusText(c.text);
    QCoreApplication::processEvents();
    EXPECT_EQ(status->text().toStdString(), c.text);
    EXPECT_LE(status->mapTo(window.get(), QPoint(status->width(), 0)).x(), window->width());
    const QPoint at = status->rect().center();
    QHelpEvent help(QEvent::ToolTip, at, status->mapToGlobal(at));
    QApplication::sendEvent(status, &help);
    EXPECT_EQ(QToolTip::isVisible(), c.tip);
    if (c.tip) {
      EXPECT_TRUE(QToolTip::text().contains("(1234 messages): &lt;b&gt;refused")) << QToolTip::text().toStdString();
    }
  }
  QToolTip::hideText();
}

TEST_F(MainWindowTest, TheDrawerShowsEveryFieldOfTheRecord) {
  RecordPtr r = record("long name that goes on and on and on and on", "00:00:00:00:00:01", 42);
  r->set(keyId("security"), Value::string("WPA2"));
  r->set(keyId("sensor"), Value::string("roof <b>west</b>"));
  hear(r);
  endCycle();
  // The drawer is open when the row is clicked: it grows for the new fields.
  DetailsDrawer* d = window->detailDrawer();
  window->toolControl()->setup();  // the drawer's least size, as at start-up
  window->show();
  window->resize(1260, 760);
  d->open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
  QCoreApplication::processEvents();
  window->showDetails(TableId::Log, 0);
  struct Case {
    const char* title;
    QString text;
  } cases[] = {{"Channel", "6"},   {"Signal", "42"}, {"Max Signal", "42"}, {"Noise", "-95"},
               {"WEP", "No"},      {"sensor", "roof <b>west</b>"},
               {"Last Seen", QString::fromStdString(logDateText(1055599500.0))}};
  for (const Case& c : cases) EXPECT_EQ(d->fieldText(c.title), c.text) << c.title;
  EXPECT_EQ(d->detailName->text(), "long name that goes on and on and on and on");
  // The wireless values have their own block, not a second line each.
  EXPECT_EQ(d->detailWireless->text(), "Security: WPA2");
  EXPECT_TRUE(d->fieldText("security").isEmpty());
  // Every field gets a line of its own height: none is squeezed.
  QCoreApplication::processEvents();
  for (QLabel* l : d->findChild<QWidget*>("detailFields")->findChildren<QLabel*>())
    EXPECT_GE(l->height(), l->fontMetrics().height()) << l->text().toStdString();
}

// Elements of a length their kind cannot have are counted in the network's
// record, from the bytes as a source hears them, and the drawer names the
// count; a network without any has no such line.
TEST_F(MainWindowTest, TheDrawerCountsMalformedElements) {
  auto heard = [&](const char* mac, std::vector<uint8_t> ies) {
    BssEntry e;
    std::sscanf(mac, "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &e.bssid[0], &e.bssid[1], &e.bssid[2], &e.bssid[3], &e.bssid[4],
                &e.bssid[5]);
    e.frequency = 2437;
    e.signalDbm = -50;
    e.ies = std::move(ies);
    decodeEntry(e);
    hear(makeShared(makeRecord(e, "Acme", "N 0.000000", "E 0.000000", 1055599500.0)));
  };
  const std::vector<uint8_t> ssid = {0, 3, 'n', 'e', 't'};
  auto with = [&](std::vector<uint8_t> more) {
    std::vector<uint8_t> ies = ssid;
    ies.insert(ies.end(), more.begin(), more.end());
    return ies;
  };
  // DS parameters of two bytes, BSS Load of four.
  heard("00:11:22:33:44:01", with({3, 2, 6, 0, 11, 4, 1, 0, 9, 0}));
  heard("00:11:22:33:44:02", with({3, 1, 6}));
  endCycle();
  DetailsDrawer* d = window->detailDrawer();
  auto wirelessOf = [&](const char* mac) {
    NetworkTableModel* m = window->model(TableId::Log);
    for (int row = 0; row < m->rowCount(); ++row)
      if (cell(TableId::Log, row, "mac").toString() == mac) {
        window->showDetails(TableId::Log, row);
        return d->detailWireless->text();
      }
    ADD_FAILURE() << "no row for " << mac;
    return QString();
  };
  EXPECT_TRUE(wirelessOf("00:11:22:33:44:01").split('\n').contains("Malformed elements: 2"))
      << wirelessOf("00:11:22:33:44:01").toStdString();
  EXPECT_FALSE(wirelessOf("00:11:22:33:44:02").contains("Malformed")) << wirelessOf("00:11:22:33:44:02").toStdString();
  // Heard again with one more: the drawer follows.
  heard("00:11:22:33:44:01", with({3, 2, 6, 0, 11, 4, 1, 0, 9, 0, 61, 2, 6, 0}));
  endCycle();
  EXPECT_TRUE(wirelessOf("00:11:22:33:44:01").split('\n').contains("Malformed elements: 3"))
      << wirelessOf("00:11:22:33:44:01").toStdString();
}

// In a window too short for a network with many wireless values the drawer
// scrolls: its last line can be brought into view, and no line is squeezed.
TEST_F(MainWindowTest, AShortWindowScrollsTheDrawerToItsLastLine) {
  RecordPtr r = record("many values", "00:00:00:00:00:01", 42);
  const std::pair<const char*, const char*> texts[] = {
      {"security", "WPA3-Enterprise 192-bit"}, {"akm", "802.1X-Suite-B-192"}, {"pairwise", "GCMP-256"},
      {"group", "GCMP-256"},  {"mfp", "Required"},   {"band", "2.4 GHz"},  {"generation", "Wi-Fi 4"},
      {"wps", "Yes"},         {"wps_state", "Configured"}, {"hidden", "No"}, {"country", "DE"}, {"local_mac", "No"}};
  for (const auto& [k, v] : texts) r->set(keyId(k), Value::string(v));
  for (const char* k : {"freq", "center_freq", "width", "stations", "utilisation"}) r->set(keyId(k), Value::integer(20));
  hear(r);
  endCycle();
  DetailsDrawer* d = window->detailDrawer();
  window->toolControl()->setup();
  window->show();
  window->resize(900, 600);
  d->open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
  window->showDetails(TableId::Log, 0);
  // The new lines reach the scroll area through a layout request or two.
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  auto* scroll = d->findChild<QScrollArea*>();
  ASSERT_TRUE(scroll) << "the drawer scrolls";
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  QLabel* wireless = d->detailWireless;
  ASSERT_GE(wireless->text().count('\n'), 12) << wireless->text().toStdString();
  EXPECT_GE(wireless->height(), wireless->heightForWidth(wireless->width()));
  const int bottom = wireless->mapTo(scroll->viewport(), QPoint(0, wireless->height())).y();
  EXPECT_LE(bottom, scroll->viewport()->height()) << "the last line is below the drawer; scrolled by "
                                                   << scroll->verticalScrollBar()->value();
  EXPECT_LE(scroll->width(), d->width());
  for (QLabel* l : d->findChild<QWidget*>("detailFields")->findChildren<QLabel*>())
    EXPECT_GE(l->height(), l->fontMetrics().height()) << l->text().toStdString();
}

TEST_F(MainWindowTest, AboutNamesTheVersionAndHelpShowsTheUserGuide) {
  QString about;
  test::answerModal("about box", [&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    about = box->informativeText();
    box->accept();
  });
  window->aboutAction()->trigger();
  EXPECT_TRUE(about.contains("Tarnwick " TARNWICK_VERSION)) << about.toStdString();
  // Every library the program links, with its licence.
  for (const char* named : {"Qt", "libnl", "libpcap", "libsndfile", "PulseAudio", "eSpeak NG", "libudev", "libgps",
                            "libmosquitto", "OpenSSL", "LGPL", "EPL"})
    EXPECT_TRUE(about.contains(named)) << named << " in " << about.toStdString();
  QString help, title;
  test::answerModal("help window", [&](QWidget* w) {
    if (auto* text = w->findChild<QTextBrowser*>()) {
      help = text->toPlainText();
      // The first heading, as the browser shows it.
      for (QTextBlock b = text->document()->begin(); b.isValid() && title.isEmpty(); b = b.next())
        if (b.blockFormat().headingLevel() == 1) title = b.text();
    }
    qobject_cast<QDialog*>(w)->reject();
  });
  // F1, as a user presses it.
  const QList<QKeySequence> keys = window->helpAction()->shortcuts();
  EXPECT_TRUE(keys.contains(QKeySequence(Qt::Key_F1)));
  window->helpAction()->trigger();
  EXPECT_EQ(title, "Tarnwick user guide");
  // What a user needs, with the window's keys; none of the README's developer sections.
  for (const char* part : {"What the columns mean", "Scanning without root", "GPS", "Files and exports",
                           "A fleet of scanners", "Ctrl+C", "cap_net_admin"})
    EXPECT_TRUE(help.contains(QLatin1String(part))) << part;
  for (const char* part : {"Development", "Sanitizer", "sanitizer", "ctest", "cmake", "scripts/", "CI ", "benchmark"})
    EXPECT_FALSE(help.contains(QLatin1String(part))) << part;
}

TEST_F(MainWindowTest, TheLayoutComesBackAtTheNextStart) {
  test::FakeSettings settings;
  {
    MainWindow first(&scan, &settings, {}, {});
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first, 30000));
    first.resize(1000, 700);
    first.logtable()->horizontalHeader()->resizeSection(0, 222);
    first.logtable()->horizontalHeader()->moveSection(1, 3);
    first.table()->horizontalHeader()->hideSection(2);
    first.splitter()->setSizes({100, 400});
    QCoreApplication::processEvents();
    first.saveLayout();
  }
  MainWindow second(&scan, &settings, {}, {});
  EXPECT_EQ(second.size(), QSize(1000, 700));
  EXPECT_EQ(second.logtable()->horizontalHeader()->sectionSize(0), 222);
  EXPECT_EQ(second.logtable()->horizontalHeader()->visualIndex(1), 3);
  EXPECT_TRUE(second.table()->horizontalHeader()->isSectionHidden(2));
  // Damaged state is ignored: the defaults stay.
  for (auto& [key, value] : settings.values) value = Value::string("bm90IGEgc3RhdGU=");
  MainWindow third(&scan, &settings, {}, {});
  EXPECT_EQ(third.logtable()->horizontalHeader()->sectionSize(0), 140);
}

// Types the name into the panel's file-name box as a user does. selectFile
// would not do: it leaves the box alone while the box has focus, and then
// accept() acts on the folder instead.
void typeFileName(QFileDialog* dialog, const QString& name) {
  // "fileNameEdit" is the object name Qt's own file dialog gives its name box; a native panel of
  // the platform would have no such child.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  // The new name then replaces what the panel has filled in.
  edit->selectAll();
  QTest::keyClicks(edit, name);
  // Guards against a completion altering the name. An ASSERT ends only this function, so the
  // caller goes on, but the failure is recorded.
  ASSERT_EQ(edit->text().toStdString(), name.toStdString());
}

// Works with panels that have no settings, so nothing is remembered beyond the object, and with a
// fresh folder for each test that goes when the test ends.
class FilePanelsTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  FilePanels panels;
};

TEST_F(FilePanelsTest, SavePanelGivesTheTypedPathAndTheChosenFormat) {
  ASSERT_TRUE(dir.isValid());
  auto answer = [&](const QString& name, const QString& filter) {
    // Captured by value: the handler runs when the panel opens, after answer() has returned and
    // its parameters are gone.
    test::answerModal("save panel", [=](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->nameFilters(),
                (QStringList{"wi-scan summary (*.txt)", "Property list log (*.plist)", "WiGLE CSV (*.csv)",
                             "KML map (*.kml)", "GPX waypoints (*.gpx)"}));
      // An empty filter means that the panel's own preselection is left alone, which the second
      // save relies on.
      if (!filter.isEmpty()) dialog->selectNameFilter(filter);
      typeFileName(dialog, name);
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  answer("mylog", "KML map (*.kml)");
  auto first = panels.runSavePanel(dir.path().toStdString());
  ASSERT_TRUE(first.has_value());
  // The panel gives the path as typed and adds no ending; the format is told separately.
  EXPECT_EQ(first->path, dir.filePath("mylog").toStdString());
  EXPECT_EQ(first->format, "KML");
  // The choice is kept for the next save.
  answer("other.plist", QString());
  auto second = panels.runSavePanel(dir.path().toStdString());
  ASSERT_TRUE(second.has_value());
  // The name ends in .plist but the format is still KML, so it comes from the kept choice and not
  // from the file's ending.
  EXPECT_EQ(second->format, "KML");
  EXPECT_EQ(second->path, dir.filePath("other.plist").toStdString());
}

TEST_F(FilePanelsTest, PanelsOpenInTheFolderLastUsed) {
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkdir("surveys");
  const QString surveys = dir.filePath("surveys");
  test::FakeSettings settings;
  FilePanels remembering(nullptr, &settings);
  QString seen;
  auto answer = [&](const QString& name, const QString& into = QString()) {
    test::answerModal("panel", [&, name, into](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      seen = dialog->directory().absolutePath();
      if (!into.isEmpty()) dialog->setDirectory(into);
      typeFileName(dialog, name);
      static_cast<QDialog*>(dialog)->accept();
    });
  };
  answer("one", surveys);
  auto chosen = remembering.runSavePanel(dir.path().toStdString());
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(seen, dir.path());
  // Chosen is not yet used: the folder counts once the save succeeded.
  EXPECT_EQ(settings.values.count(FilePanels::kFolderKey), 0u);
  remembering.fileUsed(chosen->path);
  // The next panel, and the next start (the same preferences), open there.
  answer("two");
  ASSERT_TRUE(remembering.runSavePanel(dir.path().toStdString()).has_value());
  EXPECT_EQ(seen, surveys);
  FilePanels later(nullptr, &settings);
  test::answerModal("open panel", [&](QWidget* w) {
    seen = qobject_cast<QFileDialog*>(w)->directory().absolutePath();
    qobject_cast<QDialog*>(w)->reject();
  });
  EXPECT_FALSE(later.runOpenPanel(dir.path().toStdString()).has_value());
  EXPECT_EQ(seen, surveys);
}

TEST_F(FilePanelsTest, ReplacingAFileIsAskedWithItsName) {
  // Only Replace gives true; Cancel must leave the file alone.
  for (const char* answer : {"Cancel", "Replace"}) {
    QString text;
    test::answerModal("replace question", [&](QWidget* w) {
      text = qobject_cast<QMessageBox*>(w)->informativeText();
      test::pressButton(w, answer);
    });
    EXPECT_EQ(panels.confirmReplace("/some/where/survey1.plist"), std::string(answer) == "Replace");
    EXPECT_TRUE(text.contains("survey1.plist")) << text.toStdString();
  }
}

// A cancelled panel gives an empty optional and not an empty path, so a caller can tell it from a
// choice.
TEST_F(FilePanelsTest, CancelGivesNothing) {
  test::answerModal("save panel", [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(panels.runSavePanel(dir.path().toStdString()).has_value());
  test::answerModal("open panel", [](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
  EXPECT_FALSE(panels.runOpenPanel(dir.path().toStdString()).has_value());
}

TEST_F(FilePanelsTest, OpenPanelGivesTheChosenFile) {
  QString path = dir.filePath("log.plist");
  QFile f(path);
  // The open panel accepts only files that exist, so one is created; it stays empty because the
  // panel does not read it.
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

// The alert of a failed save says the system's reason, whichever step of
// the write failed: opening beside the file, or a write part-way (a file
// limit stands in for a full disk, from the same write call).
TEST_F(MainWindowTest, SaveAlertsCarryTheSystemsReason) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string root = dir.path().toStdString();
  QFile plain(dir.filePath("a-file"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  for (int i = 0; i < 30; ++i) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:11:22:33:44:%02x", i);
    hear(record("net " + std::to_string(i), mac, 40));
  }
  endCycle();
  using F = LogFormat;
  struct Case {
    F format;
    std::string path;
    bool limitFileSize;
    int err;
    const char* title;
  } cases[] = {
      {F::Plist, root + "/missing/log.plist", false, ENOENT, "Error saving log"},
      {F::Plist, root + "/a-file/log.plist", false, ENOTDIR, "Error saving log"},
      {F::Plist, root + "/big.plist", true, EFBIG, "Error saving log"},
      {F::WiScan, root + "/missing/log.txt", false, ENOENT, "Error exporting log"},
      {F::WiScan, root + "/big.txt", true, EFBIG, "Error exporting log"},
      {F::Wigle, root + "/a-file/log.csv", false, ENOTDIR, "Error exporting log"},
      {F::Kml, root + "/missing/log.kml", false, ENOENT, "Error exporting log"},
      {F::Gpx, root + "/a-file/log.gpx", false, ENOTDIR, "Error exporting log"},
  };
  struct rlimit unlimited {};
  ::getrlimit(RLIMIT_FSIZE, &unlimited);
  auto* sigBefore = std::signal(SIGXFSZ, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    QString title, text;
    test::answerModal("alert", [&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_NE(box, nullptr);
      title = box->text();
      text = box->informativeText();
      box->accept();
    });
    if (c.limitFileSize) {
      struct rlimit small = unlimited;
      small.rlim_cur = 1024;
      ::setrlimit(RLIMIT_FSIZE, &small);
    }
    scan.files().write(c.format, c.path, LogFiles::When::Background);
    const bool shown = test::processUntil("the alert", [&] { return !title.isEmpty(); });
    ::setrlimit(RLIMIT_FSIZE, &unlimited);
    ASSERT_TRUE(shown);
    EXPECT_EQ(title.toStdString(), c.title);
    EXPECT_EQ(text.toStdString(),
              "The log could not be written to " + c.path + " (" + std::strerror(c.err) + ").");
  }
  std::signal(SIGXFSZ, sigBefore);
  EXPECT_FALSE(QFile::exists(dir.filePath("big.plist")));
}

}  // namespace tw

// The cell painter keeps shaped texts; what it draws must still be the name as
// text: markup shown as its letters, a repaint the same as the first, a
// narrower column elided.
TEST(CellDelegateTest, DrawsNamesAsPlainTextTheSameEveryTime) {
  // Declared before the view, which uses the model without owning it, so the model is destroyed
  // last.
  QStandardItemModel model(1, 1);
  model.setItem(0, 0, new QStandardItem(QStringLiteral("<b>bold</b>")));
  QTableView view;
  view.setModel(&model);
  // The view does not take ownership of a delegate, so it is made the delegate's parent, which
  // deletes it.
  view.setItemDelegate(new tw::CellDelegate(&view));
  // Paints the cell on a white image of the given width and measures from the leftmost to the
  // rightmost dark pixel, so the test sees what was really drawn and needs no reference picture.
  auto inkWidth = [&](int width) {
    QStyleOptionViewItem opt;
    opt.initFrom(&view);
    opt.rect = QRect(0, 0, width, 24);
    opt.state |= QStyle::State_Enabled | QStyle::State_Active;
    opt.widget = &view;
    QImage img(width, 24, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    view.itemDelegate()->paint(&p, opt, model.index(0, 0));
    p.end();
    // Starts with an impossible span, so that any dark pixel replaces both ends and a blank image
    // can be told by right still being -1.
    int left = width, right = -1;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 160) left = std::min(left, x), right = std::max(right, x);
    // Both ends count: dark pixels from x = 3 to x = 10 make 10 - 3 + 1 = 8.
    return right < 0 ? 0 : right - left + 1;
  };
  const QFontMetrics fm(view.font());
  // The width of the full string with its tags. Drawn as markup, only "bold" would appear, which
  // is much narrower.
  const int asText = fm.horizontalAdvance(QStringLiteral("<b>bold</b>"));
  const int first = inkWidth(400);
  // Ink and advance differ a little by the space around the letters, hence the 4 pixels of
  // tolerance.
  EXPECT_NEAR(first, asText, 4) << "the tags are drawn as letters";
  EXPECT_EQ(inkWidth(400), first) << "the kept shape draws the same";
  // Follows two paints at 400 pixels, so a shape kept for the wide column must not be used again
  // for the narrow one.
  EXPECT_LT(inkWidth(50), 50) << "a narrow column elides";
}
