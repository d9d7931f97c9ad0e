// The program entry: builds the controllers, connects them as the window
// description would, wakes them up in order and runs the event loop.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "app/Cli.h"
#include "app/Factory.h"
#include "app/Headless.h"
#include "app/Fleet.h"
#include "app/SUSpeakerFactory.h"
#include "app/TextView.h"
#include "app/Wiring.h"
#include "core/Log.h"
#include "gps/GPSController.h"
#include "platform/mqtt/MqttSource.h"
#include "platform/prefstore/PreferencesStore.h"
#include "platform/sound/SoundPlayer.h"
#include "prefs/PrefController.h"
#include "scan/ScanController.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"

namespace {

int gSignalPipe[2] = {-1, -1};

void onSignal(int sig) {
  unsigned char s = static_cast<unsigned char>(sig);
  ssize_t n = ::write(gSignalPipe[1], &s, 1);
  (void)n;
}

// SIGINT, SIGTERM and SIGHUP end the program through the normal quit path.
void installQuitSignals(QApplication& app) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    unsigned char buf[16];
    while (::read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
    // exit, not quit: Qt's quit closes the windows first, and the window would
    // ask about unsaved networks. A signal asks nothing.
    QCoreApplication::exit(0);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto opts = tw::parseArgs(argc, argv, &error);
  if (!opts) {
    std::fprintf(stderr, "tarnwick: %s\n\n%s", error.c_str(), tw::usage().c_str());
    return 2;
  }
  if (opts->help) {
    std::fputs(tw::usage().c_str(), stdout);
    return 0;
  }
  if (opts->version) {
    std::printf("tarnwick %s\n", TARNWICK_VERSION);
    return 0;
  }
  // A collector's source is made once the event loop exists (its status
  // texts come through it); its address is checked now all the same.
  const bool collecting = tw::isMqttAddress(opts->source);
  std::unique_ptr<tw::WirelessSource> source;
  if (collecting) {
    tw::MqttLink link;
    if (!tw::parseMqttUrl(opts->source, &link, &error)) {
      std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
      return 2;
    }
  } else if (source = tw::makeWirelessSource(opts->source, &error); !source) {
    std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
    return 2;
  }
  if (opts->headless) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The file to open is read while Qt and the window start.
  auto openAhead = opts->open.empty() ? nullptr : tw::LogFiles::readLogAhead(opts->open);

  // Qt would read our options as its own; it gets the program name alone.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  QApplication::setApplicationName("tarnwick");
  QApplication::setApplicationVersion(TARNWICK_VERSION);
  QGuiApplication::setDesktopFileName("tarnwick");
  installQuitSignals(app);

  tw::PreferencesStore store(tw::PreferencesStore::defaultPath());
  tw::NamedSoundPlayer sound;
  tw::GPSController gps(&store);
  tw::ObservationStream stream;
  tw::ScanController scan(&stream);
  scan.files().keepReadAhead(std::move(openAhead));
  scan.vendors().readAhead();  // while the window is built
  tw::PrefController* prefsSheet = nullptr;  // the sheet needs the window as its parent
  tw::MainWindow window(
      &scan, &store, [&prefsSheet] { if (prefsSheet) prefsSheet->showPrefs(); }, [&gps] { gps.displayWin(); });
  tw::WindowWiring wiring(scan, window);
  tw::PrefController prefs({&store, &gps, &sound, tw::suSpeakerFactory(), tw::soundFolder(), &window});
  prefsSheet = &prefs;
  tw::connectSignalColours(prefs.settings(), window);

  // The stream's consumers, in the order each batch reaches them.
  tw::countChanges(stream, scan.files());
  tw::announceNewNetworks(stream, prefs, sound);
  std::unique_ptr<tw::HeadlessView> headless;
  tw::JsonOut json;
  if (opts->headless) {
    headless = std::make_unique<tw::HeadlessView>(window);
    scan.view = headless.get();
    stream.subscribe([&json, &scan](const tw::ObservationBatch& b) { json.take(b, scan.logrecords()); });
  }
  // The fleet's link texts, from its threads to the status line.
  tw::StatusPost post = [&app, &scan](std::string text) {
    QMetaObject::invokeMethod(
        &app, [&scan, text = std::move(text)] { if (scan.view) scan.view->setStatusText(text); }, Qt::QueuedConnection);
  };
  // Made after the application and the controller, so gone before them: its
  // thread posts to both.
  std::unique_ptr<tw::MqttSource> collector;
  if (collecting) {
    collector = tw::makeCollector(*opts, store, post, &error);
    if (!collector) {
      std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
      return 2;
    }
    window.model(tw::TableId::Scan)->insertColumn(0, {"sensor", QObject::tr("Sensor"), 90});
  }
  std::unique_ptr<tw::FleetPublishing> publishing = tw::makePublishing(*opts, store, post, &error);
  if (!publishing && !error.empty()) {
    std::fprintf(stderr, "tarnwick: %s\n", error.c_str());
    return 2;
  }
  scan.prefs = &prefs;
  scan.gpsControl = &gps;
  // A headless run without cycles only opens and saves: it finds no network
  // for the system's registry to name, and nothing runs beside the quit,
  // which merges the file at once while the files are written.
  const bool onlyFiles = opts->headless && opts->cycles == 0;
  if (!onlyFiles) scan.vendors().registryDirs = tw::VendorTable::kSystemRegistry;
  scan.source = collecting ? collector.get() : source.get();
  // A run of no cycles never scans, however long start-up and --open take
  // (an opened million-entry log outlasts the first interval).
  scan.scanInterval = opts->cycles == 0 ? 86400 : opts->interval;
  if (onlyFiles) scan.files().mergeInSlices = false;
  stream.subscribe([&scan, &gps, &publishing, n = opts->cycles](const tw::ObservationBatch& b) {
    if (b.cycleEnded == 0) return;
    if (publishing) publishing->cycleDone(scan, &gps);
    if (n > 0 && b.cycleEnded >= n) QCoreApplication::exit(0);  // a counted run asks nothing either
  });

  // An --open that fails leaves the --save and --export files as they were:
  // written now, they would lack what was asked for. The run then exits 1.
  bool openFailed = false;
  // A file asked for (or lastlog.plist) that could not be written exits 1
  // too, after all the others are written: `--save b && rm a` must not lose a.
  bool writeFailed = false;
  bool brokerRefused = false;
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
    // Merges what is still being opened first: whether it failed is known then.
    if (!scan.aboutToQuit([&] {
          return !openFailed && !opts->save.empty() ? std::vector<std::string>{opts->save} : std::vector<std::string>{};
        }))
      writeFailed = true;
    for (const tw::ExportRequest& e : opts->exports) {
      if (openFailed) break;
      const tw::LogFormatInfo* f = e.format.empty() ? tw::logFormatForPath(e.path) : tw::logFormatNamed(e.format);
      if (!scan.files().write(f ? f->format : tw::LogFormat::WiScan, e.path, tw::LogFiles::When::Now)) writeFailed = true;
    }
    json.flush();
    gps.stopGPS();
    if (publishing) publishing->finish();
    // A broker that refuses us (credentials, its ACL) fails the run: what
    // was to be sent or collected never was. A counted run gives a link still
    // on its first try a few seconds to hear the broker's answer.
    const auto answer = opts->cycles > 0 ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(0);
    if (collector)
      if (std::string why = collector->refusal(answer); !why.empty()) {
        tw::logLine("Collecting from " + collector->describe() + " failed: " + why);
        brokerRefused = true;
      }
    if (publishing)
      if (std::string why = publishing->refusal(answer); !why.empty()) {
        tw::logLine("Publishing to " + publishing->where() + " failed: " + why);
        brokerRefused = true;
      }
  });

  gps.startUp();
  if (!scan.startUp()) return 1;  // no card: alerted, nothing to scan
  if (!opts->open.empty()) {
    // The read runs on a worker; its failure comes back here, at the latest
    // when the quit merges what is left.
    scan.files().onLoadFailed = [&](const std::string& path, const std::string&) {
      if (path != opts->open) return;
      openFailed = true;
      if (opts->headless) QTimer::singleShot(0, &app, &QApplication::quit);
    };
    scan.files().openXmlLog(opts->open);
  }
  // Without a scan timer no cycle ever comes: a counted run ends at once, as does
  // a headless run whose file could not be opened.
  if (opts->cycles == 0 || (opts->cycles > 0 && !scan.scanning()) || (openFailed && opts->headless))
    QTimer::singleShot(0, &app, &QApplication::quit);
  if (!opts->headless) window.show();
  int status = app.exec();
  scan.abandonLogAtExit();  // every file is written by now
  const bool alerted = headless && headless->alerted();
  return openFailed || writeFailed || brokerRefused || alerted ? 1 : status;
}
