#pragma once
// What the scan side asks of the other controllers. Plain interfaces, so
// the scan logic can be tested with fakes and without a display.
#include <optional>
#include <string>
#include <vector>

#include "core/Value.h"

namespace tw {

// A colour with device RGB components, each from 0 to 1.
struct Rgba {
  float red = 1, green = 1, blue = 1, alpha = 1;
  bool operator==(const Rgba&) const = default;
};

// PrefController as the rest of the system sees it: answers from the live settings.
class PrefsService {
 public:
  virtual ~PrefsService() = default;
  virtual void setup() = 0;
  virtual bool saveLogChecked() = 0;
  virtual bool GPSIsEnabled() = 0;
  virtual Rgba colorForValue(const Value& value) = 0;  // read by its integer value; missing counts as 0
  virtual std::optional<std::string> WEPSound() = 0;   // none when no sound is selected
  virtual std::optional<std::string> noWEPSound() = 0;
  virtual void speakText(const std::string& text) = 0;
};

// Sound by name: starts the named sound and returns at once; an unknown name plays nothing.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  virtual void play(const std::string& name) = 0;
};

// GPSController as the scan side and the preferences see it.
class GpsService {
 public:
  virtual ~GpsService() = default;
  virtual std::string getLatitude() = 0;   // always a text, GPS running or not
  virtual std::string getLongitude() = 0;
  virtual std::vector<std::string> getPorts() = 0;  // or the single entry "No ports found"
  virtual void startGPS(const std::string& port) = 0;  // returns at once; the port opens meanwhile
  virtual void stopGPS() = 0;                          // returns at once
};

// The per-user preferences store as the window code sees it (toolbar
// arrangement, window frames): typed values under string keys.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::optional<Value> objectForKey(const std::string& key) const = 0;
  virtual void setObject(const std::string& key, Value value) = 0;  // written to disk at once
};

}  // namespace tw
