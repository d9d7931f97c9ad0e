// The program's wiring of the scan controller to the main window.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

#include "app/TextView.h"
#include "app/Wiring.h"
#include "prefs/LiveSettings.h"
#include "scan/ScanController.h"
#include "ui/FilePanels.h"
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

TEST(WindowWiringTest, NewSettingsRedrawTheSignalColours) {
  ScanController scan;
  MainWindow window(&scan, nullptr, [] {}, [] {});
  WindowWiring wiring(scan, window);
  LiveSettings settings;
  connectSignalColours(settings, window);
  NetworkRecord r;
  r.set(key::maxsig, Value::integer(50));
  scan.logrecords().insertTop(makeShared(r));
  window.logRowsInserted(0, 1);
  QSignalSpy redrawn(window.model(TableId::Log), &QAbstractItemModel::dataChanged);
  settings.set(&SettingsValues::strongThreshold, 45);
  EXPECT_EQ(redrawn.count(), 1);
  settings.set(&SettingsValues::strongThreshold, 45);  // unchanged
  EXPECT_EQ(redrawn.count(), 1);
}

}  // namespace
}  // namespace tw
