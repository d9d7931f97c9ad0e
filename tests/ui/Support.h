/*
 * Keeps preferences and settings in memory behind the service interfaces, so a window can run
 * without real stores and a test can set or read the public fields directly. It also builds
 * filled-in network records and clicks message box buttons by their text. The suites' expected
 * values rest on the thresholds and defaults fixed here.
 */
#pragma once
// Fakes and helpers shared by the window suites.
#include <QApplication>
#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "support/Modal.h"
#include "core/NetworkRecord.h"
#include "core/Services.h"

namespace tw::test {

// Three colour classes at 50 and 20, like the preferences' defaults.
inline const Rgba kStrong{0, 1, 0, 1};
inline const Rgba kMedium{1, 1, 0, 1};
inline const Rgba kWeak{1, 0, 0, 1};

class FakePrefs : public PrefsService {
 public:
  bool gps = false;
  bool saveLog = false;
  void setup() override {}
  bool saveLogChecked() override { return saveLog; }
  bool GPSIsEnabled() override { return gps; }
  // Both bounds are inclusive: 50 gives kStrong, 49 and 20 give kMedium, 19 gives kWeak.
  Rgba colorForValue(const Value& v) override {
    double n = v.asNumber();
    return n >= 50 ? kStrong : n >= 20 ? kMedium : kWeak;
  }
  std::optional<std::string> WEPSound() override { return std::nullopt; }
  std::optional<std::string> noWEPSound() override { return std::nullopt; }
  void speakText(const std::string&) override {}
};

class FakeSettings : public SettingsStore {
 public:
  std::map<std::string, Value> values;
  // Counts setObject calls, even those storing an equal value; direct edits of values don't count.
  int writes = 0;
  std::optional<Value> objectForKey(const std::string& key) const override {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  void setObject(const std::string& key, Value value) override {
    values[key] = std::move(value);
    ++writes;
  }
};

// The one signal argument fills both key::signal and key::maxsig, so the two start equal.
inline RecordPtr record(const std::string& ssid, const std::string& mac, int signal, double date = 1055599500.0,
                        const std::string& comments = "") {
  NetworkRecord r;
  r.set(key::signal, Value::integer(signal));
  r.set(key::maxsig, Value::integer(signal));
  r.set(key::noise, Value::integer(-95));
  r.set(key::network, Value::string("Managed"));
  r.set(key::channel, Value::integer(6));
  r.set(key::mac, Value::string(mac));
  r.set(key::date, Value::date(date));
  r.set(key::wep, Value::string("No"));
  r.set(key::vendor, Value::string("Acme"));
  r.set(key::ssid, Value::string(ssid));
  r.set(key::latitude, Value::string("N 4807.038086"));
  r.set(key::longitude, Value::string("E 1131.000000"));
  r.set(key::comments, Value::string(comments));
  return makeShared(std::move(r));
}

// Presses the button of a message box by its text; fails (and leaves the box
// to answerModal, which closes it) when there is none.
inline void pressButton(QWidget* w, const QString& text) {
  // The match is exact, so a mnemonic's ampersand counts. It returns right after the click, which
  // may close the box and leave the button list stale.
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
    if (b->text() == text) {
      b->click();
      return;
    }
  ADD_FAILURE() << "no button " << text.toStdString();
}

}  // namespace tw::test
