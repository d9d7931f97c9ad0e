// Sorting and filtering the tables: the keys each column sorts by, what the
// filter bar lets through, that clicks and edits in a sorted, filtered view
// reach the right network, and that the choices survive a restart.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <tuple>

#include "Support.h"
#include "support/QtWait.h"
#include "app/Wiring.h"
#include "scan/ScanController.h"
#include "ui/DetailsDrawer.h"
#include "ui/FilterBar.h"
#include "ui/MainWindow.h"
#include "ui/NetworkFilterProxy.h"
#include "ui/NetworkTableModel.h"
#include "ui/NetworkTableView.h"

namespace tw {
namespace {

using test::record;

// Changes the record it is given, not a copy, and hands the same pointer back, so calls can be
// nested to set several keys.
RecordPtr with(RecordPtr r, const char* key, Value v) {
  r->set(key, std::move(v));
  return r;
}

class FilterProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  void TearDown() override { close(); }
  void open() {
    window = std::make_unique<MainWindow>(&scan, &settings, [] {}, [] {});
    wiring = std::make_unique<WindowWiring>(scan, *window);
  }
  void close() {
    wiring.reset();
    window.reset();
  }
  void hear(const RecordPtr& r) {
    scan.addRecord(r);
    scan.stream().deliver(ObservationBatch::Origin::Scan);
  }
  // The SSIDs as the log table shows them, top to bottom.
  std::vector<std::string> shown(TableId t = TableId::Log) {
    QAbstractItemModel* m = window->tableView(t)->model();
    const int col = window->model(t)->columnOf("ssid");
    std::vector<std::string> out;
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(m->index(r, col).data().toString().toStdString());
    return out;
  }
  void sortBy(const char* id, Qt::SortOrder order, TableId t = TableId::Log) {
    window->tableView(t)->sortByColumn(window->model(t)->columnOf(id), order);
  }

  test::FakePrefs prefs;
  test::FakeSettings settings;
  ScanController scan{{.prefs = &prefs}};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowWiring> wiring;
};

TEST_F(FilterProxyTest, ColumnsSortByWhatTheyHold) {
  // Heard c, b, a: the log shows newest first, a b c.
  hear(with(record("c", "00:10:00:00:00:00", 100, 1000.0 + 7200), "channel", Value::string("11")));
  // The values are chosen so that comparing texts would give another order. The dash sorts before
  // the colon, so by text this address would come before c's 00:10, and level 9 would come after
  // 100.
  hear(with(record("b", "00-11-00-00-00-00", 9, 1000.0 + 3600), "channel", Value::integer(6)));
  hear(with(record("a", "0A:00:00:00:00:00", 10, 1000.0), "channel", Value::integer(36)));
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c"}));
  struct Case {
    const char* column;
    Qt::SortOrder order;
    std::vector<std::string> expected;
  } cases[] = {
      {"maxsig", Qt::AscendingOrder, {"b", "a", "c"}},    // 9 < 10 < 100, not as texts
      {"channel", Qt::DescendingOrder, {"a", "c", "b"}},  // an edited "11" still a number
      {"mac", Qt::AscendingOrder, {"c", "b", "a"}},       // 00:10 < 00-11 < 0A by bytes, whatever the separator
      {"date", Qt::AscendingOrder, {"a", "b", "c"}},      // as instants, not as "%I:%M%p" texts
      {"ssid", Qt::DescendingOrder, {"c", "b", "a"}},
  };
  for (const Case& c : cases) {
    sortBy(c.column, c.order);
    EXPECT_EQ(shown(), c.expected) << c.column;
  }
  // The last sort left c, b, a, so getting a, b, c back shows that the trigger restored the log's
  // own order.
  window->actions().defaultOrder->trigger();
  EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c"}));
  // A new network goes where the sort puts it.
  sortBy("maxsig", Qt::DescendingOrder);
  // Level 50 belongs between c's 100 and a's 10, though the newest network would stand on top in
  // an unsorted log.
  hear(record("d", "00:00:00:00:00:0d", 50));
  EXPECT_EQ(shown(), (std::vector<std::string>{"c", "d", "a", "b"}));
}

// A cycle's networks reach the tables in one batch once the cycle is over,
// one heard again among them: each new row is sorted and filtered as the
// network it is, and a value changed below them lands on its own row.
TEST_F(FilterProxyTest, ACycleShownAtItsEndSortsEachNewRowAsItsOwnNetwork) {
  hear(record("old", "00:00:00:00:00:10", 20));
  sortBy("maxsig", Qt::DescendingOrder);
  for (auto [ssid, mac, level] : {std::tuple{"x", "00:00:00:00:00:01", 5}, {"y", "00:00:00:00:00:02", 90},
                                  {"old", "00:00:00:00:00:10", 60}, {"z", "00:00:00:00:00:03", 40}})
    scan.addRecord(record(ssid, mac, level));
  scan.stream().scanListReplaced();
  scan.stream().deliver(ObservationBatch::Origin::Scan);
  EXPECT_EQ(shown(), (std::vector<std::string>{"y", "old", "z", "x"}));
  window->actions().filter->trigger();
  window->filterBar()->field()->setText("o");
  EXPECT_EQ(shown(), (std::vector<std::string>{"old"}));
}

// Adding or removing a column renumbers those after it, so a sort remembered by number alone would
// pass to a neighbour. The levels are c 10, a 20 and b 30.
TEST_F(FilterProxyTest, TheSortFollowsItsColumnWhenTheChooserAddsOrRemovesOthers) {
  hear(with(record("b", "00:00:00:00:00:02", 30), "width", Value::integer(80)));
  hear(with(record("a", "00:00:00:00:00:01", 20), "width", Value::integer(20)));
  hear(with(record("c", "00:00:00:00:00:03", 10), "width", Value::integer(40)));
  sortBy("maxsig", Qt::AscendingOrder);
  QMenu* menu = window->columnMenu();
  // Width goes in before the sorted column, Band (before it too) goes out.
  for (const char* id : {"column-width", "column-band"}) menu->findChild<QAction*>(QString::fromLatin1(id))->trigger();
  EXPECT_EQ(shown(), (std::vector<std::string>{"c", "a", "b"}));
  // Level 15 falls between c and a, which shows that rows are still placed by maxsig after the
  // columns moved.
  hear(record("d", "00:00:00:00:00:04", 15));
  EXPECT_EQ(shown(), (std::vector<std::string>{"c", "d", "a", "b"}));
  const QHeaderView* h = window->logtable()->horizontalHeader();
  EXPECT_EQ(h->sortIndicatorSection(), window->model(TableId::Log)->columnOf("maxsig"));
  // The new column sorts by what it holds.
  sortBy("width", Qt::AscendingOrder);
  // d was given no width and comes before 20, 40 and 80.
  EXPECT_EQ(shown(), (std::vector<std::string>{"d", "a", "c", "b"}));
}

// Toggles of one group widen the choice: WEP with WPA3 shows both Old and Modern. The security
// group, the band group and the text must all agree, so "o" with 5 GHz and Enterprise leaves Corp,
// while Old, also on 5 GHz, fails on its security.
TEST_F(FilterProxyTest, TheFilterMatchesTextsSecurityAndBand) {
  hear(with(record("Home", "00:11:22:33:44:01", 40), "security", Value::string("WPA2-PSK")));
  hear(with(with(record("Corp", "00:11:22:33:44:02", 40), "security", Value::string("WPA2-Enterprise")), "band",
            Value::string("5 GHz")));
  hear(with(record("Modern", "00:11:22:33:44:03", 40), "security", Value::string("WPA3-SAE")));
  hear(with(with(record("Old", "00:11:22:33:44:04", 40, 1e9, "by the Door"), "wep", Value::string("Yes")),
            "channel", Value::integer(149)));
  hear(record("Cafe", "00:11:22:33:44:05", 40));  // no security key, privacy off: open
  window->actions().filter->trigger();
  FilterBar* bar = window->filterBar();
  struct Case {
    const char* text;
    std::vector<const char*> toggles;
    std::vector<std::string> expected;  // newest first
  } cases[] = {
      {"", {}, {"Cafe", "Old", "Modern", "Corp", "Home"}},
      {"DOOR", {}, {"Old"}},           // comment, any case
      {"44:02", {}, {"Corp"}},         // BSSID
      {"acme", {}, {"Cafe", "Old", "Modern", "Corp", "Home"}},  // vendor
      {"", {"Open"}, {"Cafe"}},
      {"", {"WEP", "WPA3"}, {"Old", "Modern"}},
      {"", {"WPA/WPA2"}, {"Home"}},
      {"", {"Enterprise"}, {"Corp"}},
      {"", {"5 GHz"}, {"Old", "Corp"}},  // the band key, else the channel
      {"", {"2.4 GHz"}, {"Cafe", "Modern", "Home"}},
      {"o", {"5 GHz", "Enterprise"}, {"Corp"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    // Clears both groups, so that no case inherits the toggles of the one before.
    bar->setToggles(0, 0);
    for (const char* t : c.toggles) bar->toggle(QString::fromLatin1(t))->setChecked(true);
    bar->field()->setText(QString::fromLatin1(c.text));
    EXPECT_EQ(shown(), c.expected) << c.text << " " << c.toggles.size();
  }
  bar->field()->setText("o");
  bar->setToggles(0, 0);
  // The label is waited for with the event loop turning, while the rows above are checked at once.
  // Cafe is the one network of five without an "o".
  ASSERT_TRUE(test::processUntil("the count shown", [&] {
    return window->filterCount()->text() == "Scan: 0 of 0 networks    Log: 4 of 5 networks";
  }));
  EXPECT_FALSE(window->statusBar()->isHidden());
  // Escape empties the field, then closes the bar: a closed bar filters nothing.
  bar->toggle("WEP")->setChecked(true);
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  EXPECT_EQ(bar->field()->text(), "");
  // The first Escape leaves the WEP toggle on, so Old alone is shown. The second brings all five
  // back although WEP was never unchecked.
  EXPECT_EQ(shown().size(), 1u);
  QTest::keyClick(bar->field(), Qt::Key_Escape);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(shown().size(), 5u);
  EXPECT_TRUE(window->filterCount()->isHidden());
  EXPECT_TRUE(window->statusBar()->isHidden());
}

TEST_F(FilterProxyTest, ClicksAndEditsInASortedFilteredViewReachTheirNetwork) {
  for (int i = 0; i < 6; ++i) hear(record("net" + std::to_string(i), "00:00:00:00:00:0" + std::to_string(i), 10 * i));
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
  sortBy("maxsig", Qt::AscendingOrder);
  window->actions().filter->trigger();
  window->filterBar()->field()->setText("net");
  window->filterBar()->toggle("Open")->setChecked(true);
  QTableView* v = window->logtable();
  const int comments = window->model(TableId::Log)->columnOf("comments");
  // Row 1 of the view: net1; in the log it stands at row 4 (newest first).
  ASSERT_EQ(shown()[1], "net1");
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(1, 0)).center());
  EXPECT_EQ(window->detailDrawer()->detailName->text(), "net1");
  EXPECT_EQ(window->selectedLogRow(), 4);
  // The drawer's comment field, and a cell edit, both land on net1.
  window->detailDrawer()->detailComments->setText("from the drawer");
  emit window->detailDrawer()->detailComments->editingFinished();
  EXPECT_EQ(scan.logrecords().at(4)->text(key::comments), "from the drawer");
  ASSERT_TRUE(v->model()->setData(v->model()->index(2, comments), "edited", Qt::EditRole));
  EXPECT_EQ(scan.logrecords().at(3)->text(key::ssid), "net2");
  EXPECT_EQ(scan.logrecords().at(3)->text(key::comments), "edited");
  // New networks on top move every log row; the selection stays on net1.
  hear(record("net9", "00:00:00:00:00:09", 5));
  EXPECT_EQ(shown()[1], "net9");
  EXPECT_EQ(window->selectedLogRow(), 5);
  EXPECT_EQ(scan.logrecords().at(5)->text(key::ssid), "net1");
}

// View row 1 is net1, at row 2 of the log. Without mapping the row back, Remove would take net2.
TEST_F(FilterProxyTest, TheRowMenuActsOnTheNetworkShownInASortedView) {
  for (int i = 0; i < 4; ++i) hear(record("net" + std::to_string(i), "00:00:00:00:00:0" + std::to_string(i), 10 * i));
  sortBy("maxsig", Qt::AscendingOrder);  // net0 .. net3 from the top; the log holds net3 .. net0
  auto* v = window->networkView(TableId::Log);
  auto run = [&](int row, const QString& title) {
    // The caller owns the menu that rowMenu returns. The action is triggered before the menu is
    // deleted.
    std::unique_ptr<QMenu> menu(v->rowMenu(row));
    for (QAction* a : menu->actions())
      if (a->text() == title) return a->trigger();
    ADD_FAILURE() << "no " << title.toStdString();
  };
  run(1, "Remove from Log");
  EXPECT_EQ(shown(), (std::vector<std::string>{"net0", "net2", "net3"}));
  // The editor opens on the row shown, net0's comment.
  run(0, "Edit Comment");
  // After the removal net0 is still on top of the view but last in the log, so the current index
  // has to be a view index.
  const QModelIndex current = v->currentIndex();
  EXPECT_EQ(current.row(), 0);
  EXPECT_EQ(current.column(), window->model(TableId::Log)->columnOf("comments"));
  EXPECT_EQ(current.siblingAtColumn(window->model(TableId::Log)->columnOf("ssid")).data().toString(), "net0");
}

// The two tables get different sorts, to show that each keeps its own. The open bar, its toggles
// and the graphs choice come back, while the typed text does not.
TEST_F(FilterProxyTest, SortAndTogglesSurviveARestart) {
  hear(record("a", "00:00:00:00:00:01", 10));
  sortBy("maxsig", Qt::DescendingOrder);
  sortBy("channel", Qt::AscendingOrder, TableId::Scan);
  window->actions().filter->trigger();
  window->filterBar()->toggle("WEP")->setChecked(true);
  window->filterBar()->toggle("6 GHz")->setChecked(true);
  window->filterBar()->field()->setText("not kept");
  window->actions().graphs->trigger();
  close();
  open();
  struct Case {
    TableId table;
    const char* column;
    Qt::SortOrder order;
  } cases[] = {{TableId::Log, "maxsig", Qt::DescendingOrder}, {TableId::Scan, "channel", Qt::AscendingOrder}};
  for (const Case& c : cases) {
    const QHeaderView* h = window->tableView(c.table)->horizontalHeader();
    EXPECT_EQ(h->sortIndicatorSection(), window->model(c.table)->columnOf(c.column));
    EXPECT_EQ(h->sortIndicatorOrder(), c.order);
  }
  const FilterState f = window->filterBar()->state();
  EXPECT_EQ(f.security, unsigned{SecWep});
  EXPECT_EQ(f.bands, unsigned{Band6});
  EXPECT_EQ(f.text, "");
  EXPECT_FALSE(window->filterBar()->isHidden());
  // The text is empty now, so the restored toggles alone make the filter active.
  EXPECT_TRUE(window->proxy(TableId::Log)->filter().active());
  EXPECT_TRUE(window->actions().graphs->isChecked());
  // Back to the controller's order, and that is kept too.
  window->actions().defaultOrder->trigger();
  close();
  open();
  // Section -1 is Qt's way of saying that no column is sorted.
  EXPECT_EQ(window->logtable()->horizontalHeader()->sortIndicatorSection(), -1);
}

// The result is a set of bits: WPA2/WPA3 belongs to both classes, so either toggle finds it.
// Enterprise replaces the generation, so WPA3-Enterprise is not in the WPA3 class. The wep key
// decides only where the security text is missing or empty.
TEST(SecurityClass, FromTheSecurityKeyElseThePrivacyBit) {
  struct Case {
    const char* security;  // null: no key
    const char* wep;
    unsigned classes;
  } cases[] = {
      {"Open", "No", SecOpen},
      {"WEP", "Yes", SecWep},
      {"WPA", "Yes", SecWpa},
      {"WPA/WPA2", "Yes", SecWpa},
      {"WPA2", "Yes", SecWpa},
      {"WPA3", "Yes", SecWpa3},
      {"WPA2/WPA3", "Yes", SecWpa | SecWpa3},
      {"OWE", "No", SecOpen},
      {"WPA-Enterprise", "Yes", SecEnterprise},
      {"WPA3-Enterprise 192-bit", "Yes", SecEnterprise},
      {nullptr, "Yes", SecWep},
      {nullptr, "No", SecOpen},
      {"", "No", SecOpen},
  };
  for (const Case& c : cases) {
    NetworkRecord r;
    r.set(key::wep, Value::string(c.wep));
    // A null leaves the key unset, which is a different case from the empty text in the last row.
    if (c.security) r.set("security", Value::string(c.security));
    EXPECT_EQ(securityClass(r), c.classes) << (c.security ? c.security : "(none)");
  }
}

// Exactly six hex pairs make a 48-bit number, first byte highest, with either separator and either
// case. Five or seven pairs, a bad digit or an empty text give UINT64_MAX, which is above every
// real address.
TEST(MacOrder, BytesOrNothing) {
  struct Case {
    const char* text;
    uint64_t order;
  } cases[] = {
      {"00:11:22:33:44:55", 0x001122334455ull}, {"aa-BB-cc-DD-ee-FF", 0xaabbccddeeffull},
      {"00:11:22:33:44", UINT64_MAX},           {"00:11:22:33:44:55:66", UINT64_MAX},
      {"zz:11:22:33:44:55", UINT64_MAX},        {"", UINT64_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(macOrder(c.text), c.order) << c.text;
}

}  // namespace
}  // namespace tw
