/*
 * Plugs the main window into the scan controller's empty slots and takes it out again at the end.
 */
#include "app/Wiring.h"

#include "prefs/LiveSettings.h"
#include "scan/ScanController.h"
#include "ui/MainWindow.h"
#include "ui/ToolbarController.h"

namespace tw {

WindowWiring::WindowWiring(ScanController& scan, MainWindow& window) : scan_(scan), window_(window) {
  if (!scan_.view) scan_.view = &window_;
  if (!scan_.panels) scan_.panels = &window_.panels();
  if (!scan_.toolControlSetup) scan_.toolControlSetup = [tc = window_.toolControl()] { tc->setup(); };
}

// Qt drops this connection when either object is destroyed.
void connectSignalColours(LiveSettings& settings, MainWindow& window) {
  QObject::connect(&settings, &LiveSettings::changed, &window, &MainWindow::signalColoursChanged);
}

WindowWiring::~WindowWiring() {
  // The view may have been replaced since, as a headless run does, and must then stay.
  if (scan_.view == &window_) scan_.view = nullptr;
  if (scan_.panels == &window_.panels()) scan_.panels = nullptr;
  scan_.toolControlSetup = nullptr;
}

}  // namespace tw
