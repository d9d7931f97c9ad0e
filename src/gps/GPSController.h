#pragma once
// The GPS as the rest of the program uses it: the port list, start and stop
// of the serial reader, the current position and its texts, and the GPS
// window.
//
// Threads: startGPS returns at once and leaves the work to a run thread of
// its own, which first waits for the threads of the previous start to end,
// then runs the opener, and once the port is open reads it while an updater
// refreshes the window. They are owned (joined, never detached): each run
// joins the one before, and the destructor asks them to stop and waits (at
// most about one interval). They share only atomics (SerialLine, Position)
// with the GUI thread and hand every window change to it as a queued call.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Position.h"
#include "core/Services.h"
#include "gps/GpsWindow.h"
#include "platform/gpsd/GpsdSource.h"
#include "platform/serial/SerialLine.h"
#include "platform/serial/SerialPorts.h"

namespace tw {

class QueuedCalls;

class GPSController : public QObject,
                      public GpsService,
                      private SerialReaderClient,
                      private GpsdReaderClient {
  Q_OBJECT
 public:
  // `store` keeps the GPS window's frame under "gpsWin" (may be null).
  // `interval` is the step of the waits: the reader's wait for a line, the
  // updater's refresh, and how often a slow opening is logged.
  explicit GPSController(SettingsStore* store = nullptr,
                         std::chrono::milliseconds interval = std::chrono::seconds(2),
                         QObject* parent = nullptr);
  ~GPSController() override;

  // The device registry getPorts asks (default: libudev).
  void setRegistry(std::unique_ptr<DeviceRegistry> registry) { registry_ = std::move(registry); }
  // The gpsd getPorts offers at the top of the list when it answers
  // (default localhost:2947, listed as "gpsd (localhost:2947)").
  void setLocalGpsd(GpsdAddress address) { localGpsd_ = std::move(address); }

  void startUp();
  void displayWin();

  // GpsService.
  std::string getLatitude() override { return position_.getLatitude(); }
  std::string getLongitude() override { return position_.getLongitude(); }
  std::vector<std::string> getPorts() override;
  // Returns at once: the port opens, and the reader starts, on a thread of
  // the controller's own, after the threads of an earlier start have ended.
  // A gpsd name (parseGpsdName) reads from gpsd instead of a serial port.
  void startGPS(const std::string& port) override;
  void stopGPS() override;

  std::string positionAsString() const { return position_.positionAsString(); }
  void scanSentence(const char* chunk, size_t count) { position_.scanSentence(chunk, count); }

  // The serial line; a start runs these on its threads.
  int openSerialPort(const std::string& path) { return tw::openSerialPort(line_, path); }
  void closeSerialPort() { tw::closeSerialPort(line_); }
  void readLoop() { tw::readLoop(line_, *this, interval_); }
  void updateFields();

  // What the window shows (kept without a window too, e.g. headless).
  QString statusText() const { return status_; }
  QString latFieldText() const { return texts_.lat; }
  QString lonFieldText() const { return texts_.lon; }
  const GpsTexts& fieldTexts() const { return texts_; }
  // The texts of a fix as the window shows them.
  static GpsTexts textsOf(const Position& position);

  // The GPS window, made on first use; null without a widget application.
  GpsWindow* gpsWin();

  const Position& position() const { return position_; }
  const SerialLine& line() const { return line_; }

 private:
  // SerialReaderClient: on the reader thread.
  void readerStarted() override;
  void chunkRead(const char* bytes, size_t count) override;
  void readerStopped() override;
  // GpsdReaderClient: on the gpsd thread.
  void gpsdStatus(const char* text) override { postStatus(text); }

  // On the GUI thread.
  void setStatus(const QString& text);
  void setFields(const GpsTexts& texts);
  void postStatus(const char* text);
  // The run thread of one start: `previous` is the run of the start before.
  void run(const std::string& port, uint64_t generation, std::thread previous);
  void runSerial(const std::string& port);
  void runGpsd(const GpsdAddress& address);

  SettingsStore* store_;
  std::unique_ptr<DeviceRegistry> registry_;
  GpsdAddress localGpsd_{"localhost", "2947"};
  const std::chrono::milliseconds interval_;
  QueuedCalls* calls_;  // the threads' way to the GUI thread; a child of this

  SerialLine line_;
  Position position_;
  // Bumped by every start and stop: a run that finds it moved on before its
  // port is opened was called off.
  std::atomic<uint64_t> generation_{0};

  QString status_;
  GpsTexts texts_;
  QPointer<GpsWindow> window_;

  std::thread run_;  // the latest start's run; it joins the earlier ones
};

}  // namespace tw
