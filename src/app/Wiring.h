#pragma once
// The main window as the scan controller's view, Save and Open panels and
// toolbar set-up step, each only where the controller has none yet (a
// headless run brings its own view). Undone when this goes: keep it no
// longer than the window, so the controller never reaches into a window
// being taken down.
namespace tw {

class LiveSettings;
class MainWindow;
class ScanController;

// The tables redraw their signal colours whenever the live settings change,
// also while the preferences sheet is open.
void connectSignalColours(LiveSettings& settings, MainWindow& window);

class WindowWiring {
 public:
  WindowWiring(ScanController& scan, MainWindow& window);
  ~WindowWiring();
  WindowWiring(const WindowWiring&) = delete;
  WindowWiring& operator=(const WindowWiring&) = delete;

 private:
  ScanController& scan_;
  MainWindow& window_;
};

}  // namespace tw
