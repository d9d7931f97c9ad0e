#pragma once
// The small GPS window: a status line, the current latitude and longitude
// in a box, and the fix beside them (type, satellites, HDOP, altitude,
// speed, course, UTC time). Shown by GPSController::displayWin; its frame is kept
// in the preferences store while an autosave name is set.
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

class QGroupBox;
class QLabel;

namespace tw {

class SettingsStore;

// Everything the GPS window shows, as texts.
struct GpsTexts {
  QString lat, lon, fix, satellites, hdop, altitude, speed, course, utc;
  bool operator==(const GpsTexts&) const = default;
};

class GpsWindow : public QWidget {
  Q_OBJECT
 public:
  explicit GpsWindow(QWidget* parent = nullptr);

  QGroupBox* logBox = nullptr;
  QLabel* latField = nullptr;
  QLabel* lonField = nullptr;
  QLabel* statusField = nullptr;
  QLabel* fixField = nullptr;
  QLabel* satellitesField = nullptr;  // "used / seen"
  QLabel* hdopField = nullptr;
  QLabel* altitudeField = nullptr;
  QLabel* speedField = nullptr;
  QLabel* courseField = nullptr;
  QLabel* utcField = nullptr;

  void showTexts(const GpsTexts& texts);

  // From now on every move or resize stores the frame under `name` (the
  // store may be null: then nothing is kept).
  void setFrameAutosaveName(const std::string& name, SettingsStore* store);
  // Applies the frame stored under `name`; false when there is none or it
  // cannot be read (logged).
  bool setFrameUsingName(const std::string& name, SettingsStore* store);

  // The stored form: "x y w h sx sy sw sh", the window's rectangle and the
  // available area of its screen, in whole pixels, top-left origin.
  static std::string frameString(const QRect& frame, const QRect& screen);
  // The window rectangle of a stored frame; nothing unless it holds at
  // least four integers with a positive width and height.
  static std::optional<QRect> parseFrameString(std::string_view text);

 protected:
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void saveFrame();
  std::string autosaveName_;
  SettingsStore* store_ = nullptr;
  bool restoring_ = false;
};

}  // namespace tw
