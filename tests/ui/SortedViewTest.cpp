// The log table's sorted, filtered view as the log changes under it: after
// any mix of cycles, file slices, edits and removals it shows what a plain
// sort and filter of the log shows; a narrowed filter, the worker's filter
// and the synchronous one agree; and the selection, an open editor and the
// row at the top stay on their networks while rows move around them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <random>

#include "Support.h"
#include "support/QtWait.h"
#include "app/Wiring.h"
#include "scan/ScanController.h"
#include "ui/FilterBar.h"
#include "ui/MainWindow.h"
#include "ui/NetworkFilterProxy.h"
#include "ui/NetworkTableModel.h"
#include "ui/NetworkTableView.h"

namespace tw {
namespace {

using test::record;

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The order a plain sort gives: by the column's value, ties in log order.
struct Sort {
  const char* column;  // "" for the log's own order
  bool descending;
};

bool textLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(fold(x)) < static_cast<unsigned char>(fold(y));
  });
}

// The log's macs as a plain filter and sort of the whole log shows them.
std::vector<std::string> plain(const NetworkLog& log, const FilterState& f, const Sort& s) {
  const FilterMatch match(f);
  std::vector<size_t> rows;
  for (size_t r = 0; r < log.size(); ++r)
    if (match.accepts(*log.at(r))) rows.push_back(r);
  const std::string column = s.column;
  const auto less = [&](size_t a, size_t b) {
    const NetworkRecord& x = *log.at(a);
    const NetworkRecord& y = *log.at(b);
    if (column == "maxsig") return x.get(key::maxsig)->asNumber() < y.get(key::maxsig)->asNumber();
    if (column == "ssid") return textLess(x.text(key::ssid), y.text(key::ssid));
    return false;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return s.descending ? less(b, a) : less(a, b); });
  std::vector<std::string> macs;
  for (size_t r : rows) macs.emplace_back(log.at(r)->text(key::mac));
  return macs;
}

class SortedViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&scan, nullptr, [] {}, [] {});
    wiring = std::make_unique<WindowWiring>(scan, *window);
  }
  void TearDown() override {
    wiring.reset();
    window.reset();
  }
  NetworkFilterProxy* proxy() { return window->proxy(TableId::Log); }
  const NetworkLog& log() { return scan.logrecords(); }
  // The macs the view shows, top to bottom.
  std::vector<std::string> shown() {
    std::vector<std::string> macs;
    for (int r = 0; r < proxy()->rowCount(); ++r) macs.emplace_back(log().at(static_cast<size_t>(proxy()->sourceRowOf(r)))->text(key::mac));
    return macs;
  }
  void sortBy(const Sort& s) {
    window->logtable()->sortByColumn(*s.column ? window->model(TableId::Log)->columnOf(s.column) : -1,
                                     s.descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  ::testing::AssertionResult settled() {
    return test::processUntil("the worker's result shown", [&] { return proxy()->progress() < 0; });
  }

  std::string macOf(int n) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "00:00:00:00:%02X:%02X", (n >> 8) & 0xff, n & 0xff);
    return mac;
  }
  RecordPtr network(int n, int level, bool wep) {
    static const char* kNames[] = {"alpha", "Beta", "gamma", "DELTA", "net", "Netz", "beta"};
    RecordPtr r = record(kNames[static_cast<size_t>(n) % 7], macOf(n), level);
    r->set(key::wep, Value::string(wep ? "Yes" : "No"));
    r->set(key::vendor, Value::string("Qx"));  // a vendor no filter here matches
    return r;
  }
  // One batch of a random kind: a cycle (new networks and some heard again,
  // louder or not), a file's slice at the end, an edit, a removal.
  void step(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const int kind = log().size() < 4 ? 0 : pick(10);
    if (kind < 5) {
      for (int i = 0, n = 1 + pick(6); i < n; ++i) {
        const bool again = !log().empty() && pick(3) == 0;
        const int id = again ? heardAgain(pick(static_cast<int>(log().size()))) : next++;
        scan.addRecord(network(id, pick(100), pick(2) == 0));
      }
      scan.stream().deliver(ObservationBatch::Origin::Scan);
    } else if (kind < 7) {
      const size_t n = 1 + static_cast<size_t>(pick(4));
      for (size_t i = 0; i < n; ++i) scan.logrecords().append(network(next++, pick(100), pick(2) == 0));
      scan.stream().change({LogChange::Kind::Entered, log().size() - n, n, {}, nullptr, {}});
      scan.stream().deliver(ObservationBatch::Origin::File);
    } else if (kind < 9) {
      static const char* kTexts[] = {"zeta", "ALPHA", "net", "x", "Gamma"};
      const KeyId k = pick(2) ? key::ssid : key::comments;
      scan.edits().editLogValue(static_cast<size_t>(pick(static_cast<int>(log().size()))), k, Value::string(kTexts[pick(5)]));
    } else {
      scan.edits().removeLogRow(pick(static_cast<int>(log().size())));
    }
  }
  int heardAgain(int row) {
    const std::string mac(log().at(static_cast<size_t>(row))->text(key::mac));
    return std::stoi(mac.substr(12, 2), nullptr, 16) * 256 + std::stoi(mac.substr(15, 2), nullptr, 16);
  }

  test::FakePrefs prefs;
  ScanController scan{{.prefs = &prefs}};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowWiring> wiring;
  int next = 1;
};

TEST_F(SortedViewTest, AfterBatchesInAnyOrderTheViewIsAPlainSortAndFilterOfTheLog) {
  struct Case {
    unsigned seed;
    Sort sort;
    FilterState filter;
    bool worker;  // filters and sorts on the worker, batches arriving while it runs
  } cases[] = {
      {1, {"maxsig", true}, {"e", 0, 0}, false},
      {2, {"maxsig", false}, {}, false},
      {3, {"ssid", false}, {"A", SecWep, 0}, false},
      {4, {"ssid", true}, {"net", 0, 0}, false},
      {5, {"", false}, {"ta", SecOpen, 0}, false},
      {6, {"maxsig", true}, {"e", 0, 0}, true},
      {7, {"ssid", false}, {"", SecWep, 0}, true},
      {8, {"", false}, {"a", 0, 0}, true},
  };
  for (const Case& c : cases) {
    TearDown();
    scan.edits().clearLog();
    SetUp();
    proxy()->setWorkerRows(c.worker ? 0 : 100000);
    std::mt19937 rng(c.seed);
    for (int i = 0; i < 6; ++i) step(rng);
    sortBy(c.sort);
    proxy()->setFilter(c.filter);
    // While the worker runs, more batches come: its result takes them in.
    if (c.worker) step(rng), step(rng);
    ASSERT_TRUE(settled());
    for (int i = 0; i < 80; ++i) {
      step(rng);
      ASSERT_EQ(shown(), plain(log(), c.filter, c.sort)) << "seed " << c.seed << " step " << i;
    }
    // Another sort, on the worker too when it is in use, then more batches.
    const Sort again{c.sort.column, !c.sort.descending};
    sortBy(again);
    if (c.worker) step(rng);
    ASSERT_TRUE(settled());
    for (int i = 0; i < 20; ++i) step(rng);
    EXPECT_EQ(shown(), plain(log(), c.filter, again)) << "seed " << c.seed << " resorted";
  }
}

// Typing on narrows what is shown, a text that does not extend the last one
// starts from the log, and the worker gives what the GUI thread would.
TEST_F(SortedViewTest, ANarrowedFilterAndTheWorkersFilterGiveTheRowsOfAFreshOne) {
  std::mt19937 rng(11);
  for (int i = 0; i < 120; ++i) step(rng);
  sortBy({"ssid", true});
  struct Case {
    std::vector<FilterState> typed;  // in this order; the last is compared
  } cases[] = {
      {{{"e", 0, 0}, {"et", 0, 0}, {"etz", 0, 0}}},
      {{{"", SecWep, 0}, {"a", SecWep, 0}, {"al", SecWep, 0}}},
      {{{"zz", 0, 0}, {"e", SecOpen, 0}}},  // wider again
      {{{"net", 0, 0}, {"ne", 0, 0}, {"", 0, 0}}},
      {{{"", SecWep | SecOpen, 0}, {"", SecOpen, 0}}},  // a toggle off: fewer classes
  };
  for (const Case& c : cases) {
    for (size_t worker : {size_t{100000}, size_t{0}}) {
      proxy()->setWorkerRows(worker);
      proxy()->setFilter({"no network has this", 0, 0});
      ASSERT_TRUE(settled());
      for (const FilterState& f : c.typed) proxy()->setFilter(f);
      ASSERT_TRUE(settled());
      EXPECT_EQ(shown(), plain(log(), c.typed.back(), {"ssid", true}))
          << c.typed.back().text << " " << c.typed.back().security << (worker ? "" : " on the worker");
    }
  }
}

// A filter the worker runs: the window says how far it is, and the table
// keeps what it showed until the result is swapped in.
TEST_F(SortedViewTest, TheWorkersFilterShowsItsProgressUntilItsResultIsIn) {
  std::mt19937 rng(5);
  for (int i = 0; i < 40; ++i) step(rng);
  window->actions().filter->trigger();
  proxy()->setWorkerRows(0);
  const std::vector<std::string> before = shown();
  window->filterBar()->field()->setText("Netz");
  EXPECT_EQ(shown(), before);
  EXPECT_TRUE(window->filterCount()->text().startsWith("Filtering… ")) << window->filterCount()->text().toStdString();
  ASSERT_TRUE(settled());
  EXPECT_EQ(shown(), plain(log(), {"Netz", 0, 0}, {"", false}));
  ASSERT_TRUE(test::processUntil("the count shown", [&] { return window->filterCount()->text().contains("Log: "); }));
}

TEST_F(SortedViewTest, SelectionEditorAndTopRowStayOnTheirNetworks) {
  for (int i = 0; i < 60; ++i) scan.addRecord(network(next++, i, false));
  scan.stream().deliver(ObservationBatch::Origin::Scan);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 30000));
  sortBy({"maxsig", true});
  auto* v = window->networkView(TableId::Log);
  NetworkTableModel* m = window->model(TableId::Log);
  v->verticalScrollBar()->setValue(10);
  const auto rowOf = [&](const std::string& mac) {
    for (int r = 0; r < proxy()->rowCount(); ++r)
      if (log().at(static_cast<size_t>(proxy()->sourceRowOf(r)))->text(key::mac) == mac) return r;
    return -1;
  };
  const std::string selected = macOf(30);  // maxsig 29
  const std::string edited = macOf(49);    // maxsig 48
  v->selectRow(rowOf(selected));
  const int topBefore = v->rowAt(0);
  const std::string top(log().at(static_cast<size_t>(proxy()->sourceRowOf(topBefore)))->text(key::mac));
  const QModelIndex cell = proxy()->index(rowOf(edited), m->columnOf("comments"));
  const int y = v->visualRect(proxy()->index(topBefore, 0)).top();
  v->edit(cell);
  QPointer<QLineEdit> editor = qobject_cast<QLineEdit*>(v->indexWidget(cell));
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(v->anchored());
  QTest::keyClicks(editor, "kept ");
  // Several networks above and below, the selected one heard louder (it
  // moves up), and a filter swapped in by the worker.
  for (int level : {95, 5, 70, 50}) scan.addRecord(network(next++, level, false));
  scan.addRecord(network(30, 90, false));
  scan.stream().deliver(ObservationBatch::Origin::Scan);
  proxy()->setWorkerRows(0);
  proxy()->setFilter({"a", 0, 0});  // "net" and "Netz" go; the three networks above stay
  ASSERT_TRUE(settled());
  QTest::keyClicks(editor, "typing");
  ASSERT_FALSE(editor.isNull());
  const QModelIndexList rows = v->selectionModel()->selectedRows();
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(log().at(static_cast<size_t>(proxy()->sourceRowOf(rows.front().row())))->text(key::mac), selected);
  const QModelIndex now = proxy()->index(rowOf(edited), m->columnOf("comments"));
  EXPECT_EQ(v->indexWidget(now), editor.data());
  EXPECT_EQ(editor->text(), "kept typing");
  const int topNow = rowOf(top);
  ASSERT_GE(topNow, 0);
  EXPECT_EQ(v->visualRect(proxy()->index(topNow, 0)).top(), y) << "the top row stays where it was on the screen";
}

}  // namespace
}  // namespace tw
