#pragma once
// The program as its command line asks: its parts made and wired in order,
// the stream's consumers registered, started, run until it quits, and the
// quit's files written.
#include <memory>
#include <string>

#include "app/Cli.h"
#include "app/Fleet.h"
#include "app/Headless.h"
#include "core/Observations.h"
#include "scan/LogFiles.h"

namespace tw {

class GPSController;
class MainWindow;
class MqttSource;
class NamedSoundPlayer;
class PrefController;
class PreferencesStore;
class ScanController;
class WindowWiring;
class WirelessSource;

// The card (or what stands for it) the command line names; none for a
// collector, whose address is checked. False with why when it is neither.
bool makeSource(const Options& opts, std::unique_ptr<WirelessSource>* card, std::string* error);

class Application {
 public:
  // The card made by makeSource, and the file to open, read ahead since.
  Application(const Options& opts, std::unique_ptr<WirelessSource> card,
              std::shared_ptr<LogFiles::LogReadAhead> openAhead);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Makes the parts, in an existing QApplication; false with why when the
  // command line asks for something that cannot be made (the exit status is 2).
  bool build(std::string* error);
  // Starts them and runs the event loop: the program's exit status.
  int run();

 private:
  void addConsumers();
  void onQuit();
  void openAsked();
  StatusPost statusPost();

  const Options& opts_;
  ObservationStream stream_;
  std::unique_ptr<PreferencesStore> store_;
  std::unique_ptr<NamedSoundPlayer> sound_;
  std::unique_ptr<GPSController> gps_;
  std::unique_ptr<PrefController> prefs_;
  std::unique_ptr<WirelessSource> card_;
  std::shared_ptr<LogFiles::LogReadAhead> openAhead_;
  std::unique_ptr<ScanController> scan_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<HeadlessView> headless_;
  std::unique_ptr<WindowWiring> wiring_;
  // Made before the controller that scans it, gone before it: its thread posts to it.
  std::unique_ptr<MqttSource> collector_;
  std::unique_ptr<FleetPublishing> publishing_;
  JsonOut json_;

  // An --open that fails leaves the --save and --export files as they were:
  // written now, they would lack what was asked for. The run then exits 1.
  bool openFailed_ = false;
  // A file asked for (or lastlog.plist) that could not be written exits 1
  // too, after all the others are written: `--save b && rm a` must not lose a.
  bool writeFailed_ = false;
  bool brokerRefused_ = false;
};

}  // namespace tw
