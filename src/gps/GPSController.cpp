#include "gps/GPSController.h"

#include <QApplication>
#include <QLabel>
#include <algorithm>

#include "core/Log.h"
#include "gps/GpsWindow.h"
#include "platform/qt/QueuedCalls.h"

namespace tw {

GPSController::GPSController(SettingsStore* store, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), store_(store), interval_(interval), calls_(new QueuedCalls(this)) {}

GPSController::~GPSController() {
  // The threads use this object: they end before it goes.
  ++generation_;
  line_.stop.store(1);
  if (run_.joinable()) run_.join();
  delete window_.data();
}

void GPSController::startUp() {
  position_.wake();
  line_.running.store(false);
  setStatus(QStringLiteral("Inactive"));
}

std::vector<std::string> GPSController::getPorts() {
  if (!registry_) registry_ = makeUdevRegistry();
  std::vector<std::string> ports = listSerialPorts(*registry_);
  // A local gpsd refuses or accepts at once; the limit is for a busy one.
  if (gpsdAnswers(localGpsd_, std::chrono::milliseconds(300))) ports.insert(ports.begin(), kLocalGpsd);
  return ports;
}

void GPSController::startGPS(const std::string& port) {
  const uint64_t generation = ++generation_;
  std::thread previous = std::move(run_);
  // An earlier run still reading is asked to end; the new run waits for it.
  if (previous.joinable()) line_.stop.store(1);
  setStatus(QString::fromLatin1(parseGpsdName(port) ? kGpsdConnecting : "Opening serial port..."));
  run_ = std::thread([this, port, generation, previous = std::move(previous)]() mutable {
    run(port, generation, std::move(previous));
  });
}

void GPSController::run(const std::string& port, uint64_t generation, std::thread previous) {
  // Earlier threads still running would see `stop` go back to 0 under them.
  const bool after = previous.joinable();
  if (after) previous.join();
  line_.stop.store(0);
  // A stop or a newer start came meanwhile: this start is void. (The check
  // follows the reset, so a stop made at any moment is never undone.)
  if (generation_.load() != generation) {
    line_.stop.store(1);
    return;
  }
  if (auto gpsd = parseGpsdName(port)) {
    if (after) postStatus(kGpsdConnecting);
    runGpsd(*gpsd);
    return;
  }
  line_.fd.store(0);
  line_.openerDone.store(false);
  line_.originalattr.store(nullptr);
  // Over the earlier reader's last word, which is queued before this.
  if (after) postStatus("Opening serial port...");
  runSerial(port);
}

void GPSController::runGpsd(const GpsdAddress& address) {
  std::thread updater([this] { updateFields(); });
  tw::runGpsd(address, position_, line_.stop, line_.running, *this, interval_,
              std::max<std::chrono::milliseconds>(interval_, std::chrono::milliseconds(500)));
  updater.join();
}

void GPSController::runSerial(const std::string& port) {
  std::thread opener([this, port] { openSerialPort(port); });
  constexpr auto kPoll = std::chrono::milliseconds(10);
  auto nextNote = std::chrono::steady_clock::now() + interval_;
  while (!line_.openerDone.load()) {
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(kPoll, interval_));
    if (!line_.openerDone.load() && std::chrono::steady_clock::now() >= nextNote) {
      logLine("Waiting for serial port to open\n");
      nextNote += interval_;
    }
  }
  opener.join();

  if (line_.fd.load() == -1) {
    logLine("Error opening serial port - aborting\n");
    postStatus("Error opening serial port");
    line_.stop.store(1);
    return;
  }
  std::thread updater([this] { updateFields(); });
  readLoop();
  updater.join();  // it ends at the stop, also after a failed read
}

void GPSController::stopGPS() {
  ++generation_;
  setStatus(QStringLiteral("Stopping GPS..."));
  line_.stop.store(1);
}

void GPSController::updateFields() {
  // Refreshes every interval; waits in short steps so that a stop ends it soon.
  constexpr auto kPoll = std::chrono::milliseconds(20);
  auto next = std::chrono::steady_clock::now() + interval_;
  while (line_.stop.load() != 1) {
    const auto now = std::chrono::steady_clock::now();
    if (now < next) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, next - now));
      continue;
    }
    next += interval_;
    GpsTexts texts = textsOf(position_);
    calls_->post([this, texts] { setFields(texts); });
  }
}

void GPSController::readerStarted() {
  position_.resetForStart();
  postStatus("Working...");
}

void GPSController::chunkRead(const char* bytes, size_t count) { position_.scanSentence(bytes, count); }

void GPSController::readerStopped() {
  position_.resetForStop();
  postStatus("GPS Stopped");
}

void GPSController::postStatus(const char* text) {
  calls_->post([this, text] { setStatus(QString::fromLatin1(text)); });
}

void GPSController::setStatus(const QString& text) {
  status_ = text;
  if (window_) window_->statusField->setText(text);
}

GpsTexts GPSController::textsOf(const Position& position) {
  GpsTexts t;
  t.lat = QString::fromStdString(position.windowLatitude());
  t.lon = QString::fromStdString(position.windowLongitude());
  t.fix = QString::fromStdString(position.fixText());
  const Fix f = position.snapshot();
  const QString unknown = QStringLiteral("-");
  auto num = [&](double v, int decimals, const char* unit, bool known) {
    return known ? QString::number(v, 'f', decimals) + QString::fromLatin1(unit) : unknown;
  };
  t.satellites = (f.satsUsed < 0 ? unknown : QString::number(f.satsUsed)) + QStringLiteral(" / ") +
                 (f.satsSeen < 0 ? unknown : QString::number(f.satsSeen));
  t.hdop = num(f.hdop, 2, "", f.hdop >= 0);
  t.altitude = num(f.altitude, 1, " m", f.altitude > -1e8);
  t.speed = num(f.speedKnots, 1, " kn", f.speedKnots >= 0);
  t.course = num(f.courseDeg, 1, " deg", f.courseDeg >= 0);
  t.utc = f.utc[0] ? QString::fromLatin1(f.utc) + QStringLiteral(" UTC") : unknown;
  // The last fix's values are no news once it is old: they say so rather than look live.
  // The satellite counts stay, as they tell why there is no fix.
  if (!position.fresh()) t.hdop = t.altitude = t.speed = t.course = t.utc = t.fix;
  return t;
}

void GPSController::setFields(const GpsTexts& texts) {
  texts_ = texts;
  if (window_) window_->showTexts(texts);
}

GpsWindow* GPSController::gpsWin() {
  if (!window_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    window_ = new GpsWindow;
    window_->statusField->setText(status_);
    window_->showTexts(texts_);
  }
  return window_.data();
}

void GPSController::displayWin() {
  GpsWindow* w = gpsWin();
  if (!w) return;
  w->setFrameAutosaveName("gpsWin", store_);
  w->setFrameUsingName("gpsWin", store_);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->show();
  w->raise();
}

}  // namespace tw
