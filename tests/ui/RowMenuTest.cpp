// A right click opens the row menu of the network under the pointer, in a
// sorted and filtered table, and each command reaches that network; the
// menu key opens the current row's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <memory>

#include "Support.h"
#include "app/Wiring.h"
#include "scan/ScanController.h"
#include "support/QtWait.h"
#include "ui/FilterBar.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"
#include "ui/NetworkTableView.h"
#include "ui/WindowActions.h"

namespace tw {
namespace {

using test::record;

class RowMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<MainWindow>(&scan, nullptr, [] {}, [] {});
    wiring = std::make_unique<WindowWiring>(scan, *window);
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (int i = 0; i < 8; ++i) {
      scan.addRecord(record("net" + std::to_string(i), "00:00:00:00:00:0" + std::to_string(i), 10 + 5 * i));
      scan.stream().deliver(ObservationBatch::Origin::Scan);
    }
    // Strongest first, and only the even ones: the view's rows are neither the log's nor its order.
    QTableView* v = window->tableView(TableId::Log);
    v->sortByColumn(window->model(TableId::Log)->columnOf("maxsig"), Qt::DescendingOrder);
    window->actions().filter->trigger();
    window->filterBar()->field()->setText(QStringLiteral("net"));
  }
  void TearDown() override {
    wiring.reset();
    window.reset();
  }

  std::string ssidAt(int row) {
    QTableView* v = window->tableView(TableId::Log);
    return v->model()->index(row, window->model(TableId::Log)->columnOf("ssid")).data().toString().toStdString();
  }

  // Right-clicks the middle of a row's SSID cell and runs a command of the
  // menu that opens. The window system's context menu event goes to the
  // widget under the pointer, the table's viewport, in its coordinates.
  void runFromClick(int row, const QString& title) {
    QTableView* v = window->tableView(TableId::Log);
    const QRect cell = v->visualRect(v->model()->index(row, window->model(TableId::Log)->columnOf("ssid")));
    QTest::mouseMove(v->viewport(), cell.center());
    QContextMenuEvent click(QContextMenuEvent::Mouse, cell.center(), v->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(v->viewport(), &click);
    trigger(title);
  }
  void trigger(const QString& title) {
    QMenu* menu = nullptr;
    ASSERT_TRUE(test::processUntil("the row menu", [&] {
      menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      return menu != nullptr;
    }));
    for (QAction* a : menu->actions())
      if (a->text() == title) {
        menu->close();
        a->trigger();
        return;
      }
    ADD_FAILURE() << "no " << title.toStdString();
  }

  test::FakePrefs prefs;
  ScanController scan{{.prefs = &prefs}};
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<WindowWiring> wiring;
};

TEST_F(RowMenuTest, ARightClickActsOnTheNetworkUnderThePointer) {
  ASSERT_EQ(ssidAt(0), "net7");
  ASSERT_EQ(ssidAt(3), "net4");
  runFromClick(3, "Copy BSSID");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "00:00:00:00:00:04");
  runFromClick(0, "Copy BSSID");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "00:00:00:00:00:07");
  runFromClick(5, "Remove from Log");
  EXPECT_EQ(scan.logrecords().findFirst("00:00:00:00:00:02"), NetworkLog::npos) << "net2 was shown at row 5";
  EXPECT_EQ(scan.logrecords().size(), 7u);
  EXPECT_EQ(ssidAt(5), "net1");
  // No question was asked; Edit > Undo brings it back where it was.
  QAction* undo = window->findChild<QAction*>(QStringLiteral("undo"));
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->shortcut(), QKeySequence(QKeySequence::Undo));
  undo->trigger();
  EXPECT_EQ(ssidAt(5), "net2");
  EXPECT_EQ(scan.logrecords().size(), 8u);
}

TEST_F(RowMenuTest, TheMenuKeyOpensTheCurrentRowsMenu) {
  QTableView* v = window->tableView(TableId::Log);
  v->setFocus();
  v->setCurrentIndex(v->model()->index(2, window->model(TableId::Log)->columnOf("ssid")));
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), v->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(v, &key);
  trigger("Copy BSSID");
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "00:00:00:00:00:05");
}

}  // namespace
}  // namespace tw
