#pragma once
// The main window as the scan controller's view (or the view given: a
// headless run's), Save and Open panels and toolbar set-up step, and, when
// it is the view, as a consumer of its stream.
// Undone when this goes: keep it no longer than the window, so the
// controller never reaches into a window being taken down.
#include <cstddef>
#include <vector>

#include "core/Observations.h"

namespace tw {

class LiveSettings;
class LogFiles;
class PrefsService;
class SoundPlayer;
class MainWindow;
class ScanController;
class ScanView;

// The tables redraw their signal colours whenever the live settings change,
// also while the preferences sheet is open.
void connectSignalColours(LiveSettings& settings, MainWindow& window);

class WindowWiring {
 public:
  WindowWiring(ScanController& scan, MainWindow& window, ScanView* view = nullptr);
  ~WindowWiring();
  WindowWiring(const WindowWiring&) = delete;
  WindowWiring& operator=(const WindowWiring&) = delete;

 private:
  ScanController& scan_;
  MainWindow& window_;
  std::vector<size_t> fed_;  // the window's tables and graphs, as the stream's consumers
};

}  // namespace tw

namespace tw {

// The stream's consumers, each registered by the program's wiring (the
// window's tables and graphs by WindowWiring): the count of unsaved changes
// and the checkpoint, and the sound and speech of each new network.
void countChanges(ObservationStream& stream, LogFiles& files);
void announceNewNetworks(ObservationStream& stream, PrefsService& prefs, SoundPlayer& sound);

}  // namespace tw
