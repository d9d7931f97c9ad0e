#include "app/Application.h"

#include <QApplication>
#include <QTimer>
#include <chrono>

#include "app/Factory.h"
#include "app/SUSpeakerFactory.h"
#include "app/Wiring.h"
#include "core/Log.h"
#include "gps/GPSController.h"
#include "platform/mqtt/MqttSource.h"
#include "platform/prefstore/PreferencesStore.h"
#include "platform/sound/SoundPlayer.h"
#include "prefs/PrefController.h"
#include "prefs/PrefRules.h"
#include "scan/ScanController.h"
#include "ui/MainWindow.h"
#include "ui/NetworkTableModel.h"

namespace tw {

bool makeSource(const Options& opts, std::unique_ptr<WirelessSource>* card, std::string* error) {
  // A collector's source is made once the event loop exists (its status
  // texts come through it); its address is checked now all the same.
  if (isMqttAddress(opts.source)) {
    MqttLink link;
    return parseMqttUrl(opts.source, &link, error);
  }
  *card = makeWirelessSource(opts.source, error);
  return *card != nullptr;
}

Application::Application(const Options& opts, std::unique_ptr<WirelessSource> card,
                         std::shared_ptr<LogFiles::LogReadAhead> openAhead)
    : opts_(opts), card_(std::move(card)), openAhead_(std::move(openAhead)) {}

Application::~Application() = default;

// The fleet's link texts, from its threads to the status line.
StatusPost Application::statusPost() {
  return [this](std::string text) {
    QMetaObject::invokeMethod(
        qApp, [this, text = std::move(text)] { if (scan_ && scan_->view()) scan_->view()->setStatusText(text); },
        Qt::QueuedConnection);
  };
}

bool Application::build(std::string* error) {
  store_ = std::make_unique<PreferencesStore>(PreferencesStore::defaultPath());
  sound_ = std::make_unique<NamedSoundPlayer>();
  gps_ = std::make_unique<GPSController>(store_.get());
  prefs_ = std::make_unique<PrefController>(
      PrefController::Deps{store_.get(), gps_.get(), sound_.get(), suSpeakerFactory(), soundFolder(), nullptr});
  if (isMqttAddress(opts_.source) && !(collector_ = makeCollector(opts_, *store_, statusPost(), error))) return false;
  publishing_ = makePublishing(opts_, *store_, statusPost(), error);
  if (!publishing_ && !error->empty()) return false;

  // A run of no cycles never scans, however long start-up and --open take
  // (an opened million-entry log outlasts the first interval).
  ScanController::Parts parts;
  parts.stream = &stream_;
  parts.source = collector_ ? static_cast<WirelessSource*>(collector_.get()) : card_.get();
  parts.prefs = prefs_.get();
  parts.gps = gps_.get();
  // The command line's interval wins over the preference.
  parts.scanInterval = opts_.cycles == 0 ? 86400 : opts_.intervalGiven ? opts_.interval : storedScanInterval(*store_);
  parts.firstCycleAtOnce = opts_.cycles != 0;
  scan_ = std::make_unique<ScanController>(parts);
  if (opts_.cycles != 0 && !opts_.intervalGiven)
    prefs_->onIntervalChosen([this](int32_t seconds) {
      scan_->setScanInterval(seconds);
      if (scan_->scanning()) {  // the timer restarts at the new interval
        scan_->pauseScan();
        scan_->pauseScan();
      }
    });
  scan_->files().keepReadAhead(std::move(openAhead_));
  scan_->vendors().readAhead();  // while the window is built

  window_ = std::make_unique<MainWindow>(
      scan_.get(), store_.get(), [this] { prefs_->showPrefs(); }, [this] { gps_->displayWin(); });
  prefs_->setMainWindow(window_.get());
  // Headless: the window exists but is never shown; its texts go to stderr.
  if (opts_.headless) headless_ = std::make_unique<HeadlessView>(*window_);
  wiring_ = std::make_unique<WindowWiring>(*scan_, *window_, headless_.get());
  connectSignalColours(prefs_->settings(), *window_);
  if (collector_) window_->model(TableId::Scan)->insertColumn(0, {"sensor", QObject::tr("Sensor"), 90});

  // A headless run without cycles only opens and saves: it finds no network
  // for the system's registry to name, and nothing runs beside the quit,
  // which merges the file at once while the files are written.
  const bool onlyFiles = opts_.headless && opts_.cycles == 0;
  if (!onlyFiles) scan_->vendors().registryDirs = VendorTable::kSystemRegistry;
  if (onlyFiles) scan_->files().mergeInSlices = false;
  addConsumers();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] { onQuit(); });
  return true;
}

// The stream's consumers, in the order each batch reaches them (the
// window's tables and graphs first, through the wiring).
void Application::addConsumers() {
  countChanges(stream_, scan_->files());
  announceNewNetworks(stream_, *prefs_, *sound_);
  if (opts_.headless)
    stream_.subscribe([this](const ObservationBatch& b) { json_.take(b, scan_->logrecords()); });
  stream_.subscribe([this, n = opts_.cycles](const ObservationBatch& b) {
    if (b.cycleEnded == 0) return;
    if (publishing_) publishing_->cycleDone(*scan_, gps_.get());
    if (n > 0 && b.cycleEnded >= n) QCoreApplication::exit(0);  // a counted run asks nothing either
  });
}

void Application::onQuit() {
  // Merges what is still being opened first: whether it failed is known then.
  if (!scan_->aboutToQuit([this] {
        return !openFailed_ && !opts_.save.empty() ? std::vector<std::string>{opts_.save} : std::vector<std::string>{};
      }))
    writeFailed_ = true;
  for (const ExportRequest& e : opts_.exports) {
    if (openFailed_) break;
    const LogFormatInfo* f = e.format.empty() ? logFormatForPath(e.path) : logFormatNamed(e.format);
    if (!scan_->files().write(f ? f->format : LogFormat::WiScan, e.path, LogFiles::When::Now)) writeFailed_ = true;
  }
  json_.flush();
  gps_->stopGPS();
  if (publishing_) publishing_->finish();
  // A broker that refuses us (credentials, its ACL) fails the run: what
  // was to be sent or collected never was. A counted run gives a link still
  // on its first try a few seconds to hear the broker's answer.
  const auto answer = opts_.cycles > 0 ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(0);
  if (collector_)
    if (std::string why = collector_->refusal(answer); !why.empty()) {
      logLine("Collecting from " + collector_->describe() + " failed: " + why);
      brokerRefused_ = true;
    }
  if (publishing_)
    if (std::string why = publishing_->refusal(answer); !why.empty()) {
      logLine("Publishing to " + publishing_->where() + " failed: " + why);
      brokerRefused_ = true;
    }
}

// The read runs on a worker; its failure comes back here, at the latest
// when the quit merges what is left.
void Application::openAsked() {
  scan_->files().onLoadFailed = [this](const std::string& path, const std::string&) {
    if (path != opts_.open) return;
    openFailed_ = true;
    if (opts_.headless) QTimer::singleShot(0, qApp, &QApplication::quit);
  };
  scan_->files().openXmlLog(opts_.open);
}

int Application::run() {
  gps_->startUp();
  if (!scan_->startUp()) return 1;  // no card: alerted, nothing to scan
  if (!opts_.open.empty()) openAsked();
  // Without a scan timer no cycle ever comes: a counted run ends at once, as does
  // a headless run whose file could not be opened.
  if (opts_.cycles == 0 || (opts_.cycles > 0 && !scan_->scanning()) || (openFailed_ && opts_.headless))
    QTimer::singleShot(0, qApp, &QApplication::quit);
  if (!opts_.headless) window_->show();
  const int status = qApp->exec();
  scan_->abandonLogAtExit();  // every file is written by now
  const bool alerted = headless_ && headless_->alerted();
  return openFailed_ || writeFailed_ || brokerRefused_ || alerted ? 1 : status;
}

}  // namespace tw
