#pragma once
// The live settings: what the preferences window's controls hold at any
// moment. The rest of the program reads these instead of the store; the
// window's controls edit them, so an edit shows at once, before OK; Cancel
// puts back the values in effect before. Every change is announced, for
// what draws with them (the signal colours of the tables).
#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "core/Services.h"

namespace tw {

struct SettingsValues {
  // The selected titles of the pop-ups, or none.
  std::optional<std::string> WEPSound;    // sound for a new network with WEP
  std::optional<std::string> noWEPSound;  // without WEP
  std::optional<std::string> voice;
  std::optional<std::string> gpsPort;
  // The check boxes.
  bool speak = false;
  bool saveLog = false;
  bool useGPS = false;
  // The colour wells and the threshold fields.
  Rgba strongColor, mediumColor, weakColor;
  int32_t strongThreshold = 0;
  int32_t mediumThreshold = 0;

  bool operator==(const SettingsValues&) const = default;
};

class LiveSettings : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  const SettingsValues& values() const { return values_; }

  // Changes them all; one `changed` when any differs.
  void assign(const SettingsValues& values) {
    if (values_ == values) return;
    values_ = values;
    emit changed();
  }

  // Changes one value; `changed` comes only when it differs.
  template <class T, class V>
  void set(T SettingsValues::*field, V&& value) {
    if (values_.*field == value) return;
    values_.*field = std::forward<V>(value);
    emit changed();
  }

 signals:
  void changed();

 private:
  SettingsValues values_;
};

}  // namespace tw
