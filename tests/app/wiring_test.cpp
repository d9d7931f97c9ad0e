// The program's wiring of the scan controller to the main window.
#include <gtest/gtest.h>

#include <QChartView>
#include <QSignalSpy>
#include <memory>

#include "app/TextView.h"
#include "app/Wiring.h"
#include "prefs/LiveSettings.h"
#include "scan/ScanController.h"
#include "core/Records.h"
#include "ui/FilePanels.h"
#include "ui/Graphs.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"

namespace tw {
namespace {

TEST(WindowWiringTest, ControllerIsWiredToTheWindow) {
  ScanController scan;
  auto window = std::make_unique<MainWindow>(&scan, nullptr, [] {}, [] {});
  auto wiring = std::make_unique<WindowWiring>(scan, *window);
  EXPECT_EQ(scan.view(), window.get());
  EXPECT_EQ(scan.window().panels, &window->panels());
  ASSERT_TRUE(static_cast<bool>(scan.window().toolbarSetup));
  scan.window().toolbarSetup();
  EXPECT_NE(window->toolbar(), nullptr);
  // The stream's batches reach the window's tables while it is wired.
  RecordPtr r = makeShared(NetworkRecord{});
  scan.logrecords().insertTop(r);
  scan.stream().entered(r);
  scan.stream().deliver(ObservationBatch::Origin::Scan);
  EXPECT_EQ(window->model(TableId::Log)->rowCount(), 1);
  wiring.reset();
  EXPECT_EQ(scan.view(), nullptr);
  EXPECT_EQ(scan.window().panels, nullptr);
  EXPECT_FALSE(static_cast<bool>(scan.window().toolbarSetup));
  scan.logrecords().insertTop(r);
  scan.stream().entered(r);
  scan.stream().deliver(ObservationBatch::Origin::Scan);
  EXPECT_EQ(window->model(TableId::Log)->rowCount(), 1) << "a window unwired still hears the stream";
}

// A view given (a headless run's) is the controller's, the window's panels beside it.
TEST(WindowWiringTest, AGivenViewStandsForTheWindow) {
  ScanController scan;
  TextView text;
  auto window = std::make_unique<MainWindow>(&scan, nullptr, [] {}, [] {});
  auto wiring = std::make_unique<WindowWiring>(scan, *window, &text);
  EXPECT_EQ(scan.view(), &text);
  EXPECT_EQ(scan.window().panels, &window->panels());
  wiring.reset();
  EXPECT_EQ(scan.view(), nullptr);
}

// The graphs hear the stream through the wiring: with the window hidden the
// history grows and no chart is made; a window that never shows keeps none.
TEST(WindowWiringTest, TheGraphsKeepTheLevelsHeardWhileHidden) {
  for (bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "a view given" : "the window");
    ScanController scan;
    TextView text;
    MainWindow window(&scan, nullptr, [] {}, [] {});
    WindowWiring wiring(scan, window, headless ? &text : nullptr);
    NetworkRecord r;
    r.set(key::mac, Value::string("00:00:00:00:00:01"));
    r.set(key::signal, Value::integer(levelFromDbm(-50)));
    for (double t : {1000.0, 1004.0}) {
      scan.stream().heard(makeShared(r), t);
      scan.stream().scanListReplaced();
      scan.stream().deliver(ObservationBatch::Origin::Scan);
    }
    EXPECT_EQ(window.graphs()->history().samples("00:00:00:00:00:01").size(), headless ? 0u : 2u);
    EXPECT_TRUE(window.graphs()->findChildren<QChartView*>().empty());
  }
}

TEST(WindowWiringTest, NewSettingsRedrawTheSignalColours) {
  ScanController scan;
  MainWindow window(&scan, nullptr, [] {}, [] {});
  // Declared after the controller and the window, so it is destroyed before both of them.
  WindowWiring wiring(scan, window);
  LiveSettings settings;
  connectSignalColours(settings, window);
  NetworkRecord r;
  r.set(key::maxsig, Value::integer(50));
  // The record goes straight into the controller's list, so the window is told of the new row by
  // hand.
  scan.logrecords().insertTop(makeShared(r));
  window.logRowsInserted(0, 1);
  // The spy starts after the insertion, so that it counts only signals sent from here on: one for
  // the change to 45, none for setting 45 again.
  QSignalSpy redrawn(window.model(TableId::Log), &QAbstractItemModel::dataChanged);
  settings.set(&SettingsValues::strongThreshold, 45);
  EXPECT_EQ(redrawn.count(), 1);
  settings.set(&SettingsValues::strongThreshold, 45);  // unchanged
  EXPECT_EQ(redrawn.count(), 1);
}

}  // namespace
}  // namespace tw
