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
  // Held by pointer so that the test can end the wiring early, while the controller and the window
  // are both still alive to be checked.
  auto wiring = std::make_unique<WindowWiring>(scan, *window);
  EXPECT_EQ(scan.view, window.get());
  EXPECT_EQ(scan.panels, &window->panels());
  // An ASSERT, because the next line calls the hook: the test must stop here if it is empty.
  ASSERT_TRUE(static_cast<bool>(scan.toolControlSetup));
  scan.toolControlSetup();
  EXPECT_NE(window->toolbar(), nullptr);
  wiring.reset();
  EXPECT_EQ(scan.view, nullptr);
  EXPECT_EQ(scan.panels, nullptr);
  EXPECT_FALSE(static_cast<bool>(scan.toolControlSetup));
}

// A view and panels the controller already has (a headless run's) stay, and
// stay when the wiring goes.
TEST(WindowWiringTest, ConnectionsMadeBeforeAreKept) {
  ScanController scan;
  TextView text;
  FilePanels panels;
  scan.view = &text;
  scan.panels = &panels;
  auto window = std::make_unique<MainWindow>(&scan, nullptr, [] {}, [] {});
  auto wiring = std::make_unique<WindowWiring>(scan, *window);
  EXPECT_EQ(scan.view, &text);
  EXPECT_EQ(scan.panels, &panels);
  // Teardown may clear only what the wiring itself connected, so these two pointers must survive
  // it.
  wiring.reset();
  EXPECT_EQ(scan.view, &text);
  EXPECT_EQ(scan.panels, &panels);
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
