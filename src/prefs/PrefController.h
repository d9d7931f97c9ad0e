#pragma once
// The preferences window and what the rest of the program asks of it.
// The window's controls edit the live settings, which the alert sounds,
// speech, colours and saveLogChecked read at each call, so an edit shows at
// once while the sheet is open. OK keeps the edits and writes the ones that
// changed; Cancel (the button, Escape, closing the sheet) puts back what
// was in effect when the sheet opened. The store is written only by the
// defaults at setup and by OK.
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Services.h"
#include "core/Speaker.h"
#include "prefs/LiveSettings.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QDialogButtonBox;
class QScrollArea;
class QSpinBox;
class QLineEdit;
class QWidget;

namespace tw {

// The sound pop-ups' first item: the alert plays nothing.
inline constexpr char kNoSound[] = "None";

class ColorWell;
class PreferencesStore;

// The window's controls, for the code that lays them out and for tests.
struct PrefWidgets {
  QDialog* prefWindow = nullptr;
  QComboBox* soundList1 = nullptr;  // sound for a new network with WEP
  QComboBox* soundList2 = nullptr;  // without WEP
  QComboBox* voicesList = nullptr;
  QCheckBox* speakCheck = nullptr;
  ColorWell* strongCWell = nullptr;
  ColorWell* mediumCWell = nullptr;
  ColorWell* weakCWell = nullptr;
  QSpinBox* strongThresholdField = nullptr;
  QSpinBox* mediumThresholdField = nullptr;
  QCheckBox* saveLogCheck = nullptr;
  QComboBox* portList = nullptr;
  QCheckBox* gpsCheck = nullptr;
  QLineEdit* publishField = nullptr;  // the fleet's broker address, empty: no publishing
  QLineEdit* sensorField = nullptr;   // empty: the host name
  QSpinBox* intervalField = nullptr;  // seconds between scans
  QScrollArea* scroll = nullptr;      // everything but the buttons, scrolled on a small screen
  QDialogButtonBox* buttons = nullptr;
};

class PrefController : public PrefsService {
 public:
  struct Deps {
    PreferencesStore* defaults = nullptr;  // shared, not owned
    GpsService* gpsControl = nullptr;      // may be null: no ports, no GPS
    SoundPlayer* sounds = nullptr;         // may be null: previews play nothing
    SpeakerFactory speakers;               // empty functions: no voices, no speech
    std::string soundFolder;               // the folder whose entries the sound pop-ups list
    QWidget* mainWindow = nullptr;         // parent of the sheet; may be null
  };

  // Builds the window (hidden); nothing is read or filled before setup.
  explicit PrefController(Deps deps);
  ~PrefController() override;
  PrefController(const PrefController&) = delete;
  PrefController& operator=(const PrefController&) = delete;

  // Once at start-up: writes missing defaults, fills and loads the controls,
  // makes the speaker and starts the GPS when the settings ask for it. The
  // voices (and the speaker) and the ports are listed then only when speech
  // or the GPS is on; otherwise when the sheet or its controls are first asked for.
  void setup() override;

  // The main window the sheet belongs to, made after this.
  void setMainWindow(QWidget* mainWindow);

  // The Prefs toolbar item: shows the window as a sheet on the main window,
  // with the controls as they stand.
  void showWindow();
  void showPrefs() { showWindow(); }

  void okButton();      // stores what changed, switches the GPS, closes the sheet
  void cancelButton();  // puts back what was in effect, closes the sheet
  void soundChosen(QComboBox* sender);
  void voiceChosen(QComboBox* sender);
  void speakToggled();
  void gpsToggled();

  // Answers from the live settings.
  bool saveLogChecked() override;
  bool GPSIsEnabled() override { return gpsEnabled_; }
  bool doneLoading() const { return loaded_; }
  Rgba colorForValue(const Value& value) override;
  std::optional<std::string> WEPSound() override;
  std::optional<std::string> noWEPSound() override;
  void speakText(const std::string& text) override;

  // The values the controls hold; `changed` follows every edit.
  LiveSettings& settings() { return settings_; }
  // The controls, their lists filled.
  const PrefWidgets& widgets() {
    fillLists();
    return w_;
  }
  Speaker* speaker() const { return speaker_.get(); }

  // The scan interval in effect, in seconds: as stored at setup or at the last OK.
  int32_t scanInterval() const { return applied_.interval; }
  // Called at an OK that changes the interval; unset, a change waits for the next start.
  void onIntervalChosen(std::function<void(int32_t seconds)> chosen) { intervalChosen_ = std::move(chosen); }

 private:
  // What is in effect: loaded at setup, kept by OK, put back by Cancel.
  struct Applied {
    SettingsValues values;
    std::string publish, sensor;
    int32_t interval = 0;
  };

  void buildWindow();
  void bindControls();  // each control's edits go into settings_
  void load();          // the store's values put into the controls
  void fillLists();     // the voices and ports, when not listed yet
  void fillVoices();    // also makes the speaker
  void fillPorts();     // also starts the GPS when it is on
  void keepApplied();   // what the controls hold is now in effect
  void revert();        // the controls and the live settings as in effect
  void fitToScreen();   // the sheet's size, within its screen's available area

  Deps deps_;
  PreferencesStore* defaults_ = nullptr;  // taken at setup
  std::unique_ptr<Speaker> speaker_;
  LiveSettings settings_;
  Applied applied_;
  std::function<void(int32_t)> intervalChosen_;
  PrefWidgets w_;
  QPointer<QDialog> window_;  // may be destroyed with its parent first
  bool gpsEnabled_ = false;
  bool loaded_ = false;
  bool voicesFilled_ = false;
  bool portsFilled_ = false;
  bool voiceTried_ = false;  // a voice was tried since the sheet's last OK or Cancel
};

}  // namespace tw
