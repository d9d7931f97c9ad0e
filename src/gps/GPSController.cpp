#include "gps/GPSController.h"

#include <QApplication>
#include <QLabel>

#include "core/Log.h"
#include "gps/GpsWindow.h"
#include "platform/qt/QueuedCalls.h"

namespace tw {

GPSController::GPSController(SettingsStore* store, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), store_(store), interval_(interval), calls_(new QueuedCalls(this)) {}

GPSController::~GPSController() {
  // The threads use this object: they end before it goes.
  line_.stop.store(1);
  for (std::thread* t : {&opener_, &reader_, &updater_})
    if (t->joinable()) t->join();
  delete window_.data();
}

void GPSController::startUp() {
  position_.wake();
  line_.running.store(false);
  serialPort_.clear();
  setStatus(QStringLiteral("Inactive"));
}

std::vector<std::string> GPSController::getPorts() {
  if (!registry_) registry_ = makeUdevRegistry();
  return listSerialPorts(*registry_);
}

void GPSController::endEarlierRun() {
  // Earlier threads still running would see `stop` go back to 0 under them.
  if (reader_.joinable() || updater_.joinable()) {
    line_.stop.store(1);
    if (reader_.joinable()) reader_.join();
    if (updater_.joinable()) updater_.join();
  }
  if (opener_.joinable()) opener_.join();
  // Their last queued texts ("GPS Stopped", a refresh) land now, not over
  // the texts of the new start.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

void GPSController::startGPS(const std::string& port) {
  endEarlierRun();
  line_.stop.store(0);
  line_.fd.store(0);
  line_.openerDone.store(false);
  line_.originalattr.store(nullptr);
  setStatus(QStringLiteral("Opening serial port..."));

  opener_ = std::thread([this, port] { openSerialPort(port); });
  for (;;) {
    std::this_thread::sleep_for(interval_);
    if (line_.openerDone.load()) break;
    logLine("Waiting for serial port to open\n");
  }
  opener_.join();

  if (line_.fd.load() == -1) {
    logLine("Error opening serial port - aborting\n");
    setStatus(QStringLiteral("Error opening serial port"));
    line_.stop.store(1);
    return;
  }
  reader_ = std::thread([this] { readLoop(); });
  updater_ = std::thread([this] { updateFields(); });
}

void GPSController::stopGPS() {
  setStatus(QStringLiteral("Stopping GPS..."));
  line_.stop.store(1);
}

void GPSController::stopGPSWithBlocking() {
  stopGPS();
  while (line_.running.load()) std::this_thread::sleep_for(interval_);
}

void GPSController::updateFields() {
  while (line_.stop.load() != 1) {
    std::this_thread::sleep_for(interval_);
    QString lat = QString::fromStdString(position_.windowLatitude());
    QString lon = QString::fromStdString(position_.windowLongitude());
    calls_->post([this, lat, lon] { setFields(lat, lon); });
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

void GPSController::setFields(const QString& lat, const QString& lon) {
  latText_ = lat;
  lonText_ = lon;
  if (window_) {
    window_->latField->setText(lat);
    window_->lonField->setText(lon);
  }
}

GpsWindow* GPSController::gpsWin() {
  if (!window_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    window_ = new GpsWindow;
    window_->statusField->setText(status_);
    window_->latField->setText(latText_);
    window_->lonField->setText(lonText_);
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
