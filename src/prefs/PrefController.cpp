#include "prefs/PrefController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <limits>

#include "core/Log.h"
#include "platform/prefstore/PreferencesStore.h"
#include "prefs/ColorWell.h"
#include "prefs/PrefRules.h"

namespace tw {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

std::optional<std::string> selectedTitle(const QComboBox* list) {
  if (!list || list->currentIndex() < 0) return std::nullopt;
  return list->currentText().toStdString();
}

// Selects the item with exactly this title; none when no item carries it.
void selectTitle(QComboBox* list, const std::optional<std::string>& title) {
  list->setCurrentIndex(title ? list->findText(qs(*title), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1);
}

// Entry names of a folder, without the folder; nothing when it cannot be read.
// Sorted by name, so the pop-ups do not follow the file system's hash order.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (folder.empty()) return names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  if (ec) {
    logf("Sound folder %s cannot be read: %s", folder.c_str(), ec.message().c_str());
    return names;
  }
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

QLabel* plainLabel(const QString& text) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  return l;
}

QSpinBox* thresholdField() {
  auto* f = new QSpinBox;
  f->setRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  f->setKeyboardTracking(true);  // each keystroke acts on the colours
  return f;
}

}  // namespace

PrefController::PrefController(Deps deps) : deps_(std::move(deps)) { buildWindow(); }

PrefController::~PrefController() {
  speaker_.reset();
  delete window_.data();
}

void PrefController::setMainWindow(QWidget* mainWindow) {
  deps_.mainWindow = mainWindow;
  if (window_) window_->setParent(mainWindow, window_->windowFlags());
}

void PrefController::buildWindow() {
  auto* win = new QDialog(deps_.mainWindow);
  window_ = win;
  win->setWindowTitle(QStringLiteral("Preferences"));
  win->setWindowFlags(win->windowFlags() | Qt::Sheet);
  win->setWindowModality(Qt::WindowModal);
  w_.prefWindow = win;
  // The main window may take the sheet with it at quit; answer from defaults then.
  QObject::connect(win, &QObject::destroyed, [this] { w_ = PrefWidgets{}; });

  w_.soundList1 = new QComboBox;
  w_.soundList2 = new QComboBox;
  w_.voicesList = new QComboBox;
  w_.speakCheck = new QCheckBox(QStringLiteral("Speak new networks"));
  w_.strongCWell = new ColorWell;
  w_.mediumCWell = new ColorWell;
  w_.weakCWell = new ColorWell;
  w_.strongThresholdField = thresholdField();
  w_.mediumThresholdField = thresholdField();
  w_.saveLogCheck = new QCheckBox(QStringLiteral("Save the log at quit and restore it at start"));
  w_.portList = new QComboBox;
  w_.gpsCheck = new QCheckBox(QStringLiteral("Use GPS"));
  for (QComboBox* c : {w_.soundList1, w_.soundList2, w_.voicesList, w_.portList})
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // A gpsd on another host is typed as gpsd://HOST:PORT (Enter adds it).
  w_.portList->setEditable(true);
  w_.portList->setInsertPolicy(QComboBox::InsertAtBottom);
  w_.strongCWell->setAccessibleName(QStringLiteral("Strong signal colour"));
  w_.mediumCWell->setAccessibleName(QStringLiteral("Medium signal colour"));
  w_.weakCWell->setAccessibleName(QStringLiteral("Weak signal colour"));

  auto* alerts = new QGroupBox(QStringLiteral("New networks"));
  auto* af = new QFormLayout(alerts);
  af->addRow(plainLabel(QStringLiteral("Sound with WEP:")), w_.soundList1);
  af->addRow(plainLabel(QStringLiteral("Sound without WEP:")), w_.soundList2);
  af->addRow(w_.speakCheck);
  af->addRow(plainLabel(QStringLiteral("Voice:")), w_.voicesList);

  auto* colours = new QGroupBox(QStringLiteral("Signal colours"));
  auto* cf = new QFormLayout(colours);
  cf->addRow(plainLabel(QStringLiteral("Strong:")), w_.strongCWell);
  cf->addRow(plainLabel(QStringLiteral("Strong above:")), w_.strongThresholdField);
  cf->addRow(plainLabel(QStringLiteral("Medium:")), w_.mediumCWell);
  cf->addRow(plainLabel(QStringLiteral("Medium above:")), w_.mediumThresholdField);
  cf->addRow(plainLabel(QStringLiteral("Weak:")), w_.weakCWell);

  auto* gps = new QGroupBox(QStringLiteral("GPS"));
  auto* gf = new QFormLayout(gps);
  gf->addRow(w_.gpsCheck);
  gf->addRow(plainLabel(QStringLiteral("Serial port:")), w_.portList);

  w_.publishField = new QLineEdit;
  w_.publishField->setPlaceholderText(QStringLiteral("mqtts://USER@HOST/TOPIC"));
  w_.sensorField = new QLineEdit;
  w_.sensorField->setPlaceholderText(QStringLiteral("the host name"));
  auto* fleet = new QGroupBox(QStringLiteral("Fleet (from the next start)"));
  auto* ff = new QFormLayout(fleet);
  ff->addRow(plainLabel(QStringLiteral("Publish to:")), w_.publishField);
  ff->addRow(plainLabel(QStringLiteral("Sensor name:")), w_.sensorField);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

  auto* top = new QVBoxLayout(win);
  top->addWidget(alerts);
  top->addWidget(colours);
  top->addWidget(w_.saveLogCheck);
  top->addWidget(gps);
  top->addWidget(fleet);
  top->addWidget(buttons);

  QObject::connect(buttons, &QDialogButtonBox::accepted, win, [this] { okButton(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, win, [this] { cancelButton(); });
  QObject::connect(w_.soundList1, &QComboBox::activated, win, [this] { soundChosen(w_.soundList1); });
  QObject::connect(w_.soundList2, &QComboBox::activated, win, [this] { soundChosen(w_.soundList2); });
  QObject::connect(w_.voicesList, &QComboBox::activated, win, [this] { voiceChosen(w_.voicesList); });
  QObject::connect(w_.speakCheck, &QCheckBox::toggled, win, [this] { speakToggled(); });
  QObject::connect(w_.gpsCheck, &QCheckBox::toggled, win, [this] { gpsToggled(); });
  bindControls();
}

void PrefController::bindControls() {
  using V = SettingsValues;
  QWidget* win = w_.prefWindow;
  auto title = [this, win](QComboBox* list, std::optional<std::string> V::*field) {
    QObject::connect(list, &QComboBox::currentIndexChanged, win,
                     [this, list, field] { settings_.set(field, selectedTitle(list)); });
  };
  title(w_.soundList1, &V::WEPSound);
  title(w_.soundList2, &V::noWEPSound);
  title(w_.voicesList, &V::voice);
  title(w_.portList, &V::gpsPort);
  auto box = [this, win](QCheckBox* check, bool V::*field) {
    QObject::connect(check, &QCheckBox::toggled, win, [this, field](bool on) { settings_.set(field, on); });
  };
  box(w_.speakCheck, &V::speak);
  box(w_.saveLogCheck, &V::saveLog);
  box(w_.gpsCheck, &V::useGPS);
  auto well = [this, win](ColorWell* w, Rgba V::*field) {
    QObject::connect(w, &ColorWell::colorChanged, win, [this, field](const Rgba& c) { settings_.set(field, c); });
  };
  well(w_.strongCWell, &V::strongColor);
  well(w_.mediumCWell, &V::mediumColor);
  well(w_.weakCWell, &V::weakColor);
  auto threshold = [this, win](QSpinBox* f, int32_t V::*field) {
    QObject::connect(f, &QSpinBox::valueChanged, win, [this, field](int v) { settings_.set(field, int32_t{v}); });
  };
  threshold(w_.strongThresholdField, &V::strongThreshold);
  threshold(w_.mediumThresholdField, &V::mediumThreshold);
}

void PrefController::setup() {
  loaded_ = false;
  if (!window_) return;
  // The controls pass through many values while they are filled: announce the outcome once.
  {
    const QSignalBlocker quiet(settings_);
    // The defaults written at a first start cost one write; later starts none.
    std::optional<PreferencesStore::Batch> once;
    if (deps_.defaults) once.emplace(*deps_.defaults);
    load();
  }
  emit settings_.changed();
  loaded_ = true;
}

void PrefController::load() {
  std::vector<std::string> soundEntries = folderEntries(deps_.soundFolder);
  speaker_.reset();
  voicesFilled_ = portsFilled_ = false;
  gpsEnabled_ = false;

  w_.soundList1->clear();
  w_.soundList2->clear();
  w_.voicesList->clear();
  w_.portList->clear();
  // "None" first: an alert that plays nothing.
  w_.soundList1->addItem(QString::fromLatin1(kNoSound));
  w_.soundList2->addItem(QString::fromLatin1(kNoSound));
  for (const std::string& entry : soundEntries) {
    QString title = qs(soundTitle(entry));
    w_.soundList1->addItem(title);
    w_.soundList2->addItem(title);
  }

  defaults_ = deps_.defaults;
  if (!defaults_) {
    logLine("Preferences: no store, settings stay at the window's values");
    fillVoices();
    fillPorts();
    return;
  }
  PreferencesStore& d = *defaults_;

  applySoundRule(d);
  selectTitle(w_.soundList1, d.stringForKey(prefkey::WEPSound));
  selectTitle(w_.soundList2, d.stringForKey(prefkey::noWEPSound));

  applyVoiceRule(d);
  applySpeechRule(d);
  bool speak = truthIsOn(d.stringForKey(prefkey::useVoice));
  w_.speakCheck->setChecked(speak);
  w_.voicesList->setEnabled(speak);
  // The synthesizer's voices take a while to list: only speech or the sheet needs them.
  if (speak) fillVoices();

  applyColorRule(d);
  auto colour = [&d](const char* key) {
    std::optional<Value> v = d.objectForKey(key);
    return dictToColor(v ? *v : Value());
  };
  w_.strongCWell->setColor(colour(prefkey::strongColor));
  w_.mediumCWell->setColor(colour(prefkey::mediumColor));
  w_.weakCWell->setColor(colour(prefkey::weakColor));

  applyThresholdRule(d);
  w_.strongThresholdField->setValue(d.integerForKey(prefkey::strongThreshold));
  w_.mediumThresholdField->setValue(d.integerForKey(prefkey::mediumThreshold));

  applySaveLogRule(d);
  w_.saveLogCheck->setChecked(truthIsOn(d.stringForKey(prefkey::saveLog)));

  applyGpsRule(d);
  bool gps = truthIsOn(d.stringForKey(prefkey::useGPS));
  w_.gpsCheck->setChecked(gps);
  w_.portList->setEnabled(gps);
  gpsEnabled_ = gps;

  w_.publishField->setText(qs(d.stringForKey(prefkey::fleetPublishURL).value_or("")));
  w_.sensorField->setText(qs(d.stringForKey(prefkey::fleetSensorID).value_or("")));

  // Listing the ports asks udev and a local gpsd: only a GPS in use or the sheet needs them.
  if (gps) fillPorts();
}

void PrefController::fillLists() {
  if (!window_) return;
  if (!voicesFilled_) fillVoices();
  if (!portsFilled_) fillPorts();
}

void PrefController::fillVoices() {
  voicesFilled_ = true;
  std::vector<std::string> voices;
  if (deps_.speakers.voiceNames) voices = deps_.speakers.voiceNames();
  speaker_ = deps_.speakers.create ? deps_.speakers.create() : nullptr;
  w_.voicesList->clear();
  // Sorted by the name shown; each item keeps the synthesizer's number of its voice.
  std::vector<size_t> order(voices.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) {
                     // Case apart, whatever the locale: "alex" comes before "Bruce".
                     const QString x = qs(voices[a]), y = qs(voices[b]);
                     const int c = QString::compare(x, y, Qt::CaseInsensitive);
                     return c != 0 ? c < 0 : QString::localeAwareCompare(x, y) < 0;
                   });
  for (size_t i : order) w_.voicesList->addItem(qs(voices[i]), static_cast<int>(i + 1));
  if (!defaults_) return;

  std::optional<std::string> voice = defaults_->stringForKey(prefkey::Voice);
  int voiceIndex = voice ? w_.voicesList->findText(qs(*voice), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
  // 0 when not installed: silent
  if (speaker_) speaker_->setVoice(voiceIndex < 0 ? 0 : w_.voicesList->itemData(voiceIndex).toInt());
  w_.voicesList->setCurrentIndex(voiceIndex);
}

void PrefController::fillPorts() {
  portsFilled_ = true;
  w_.portList->clear();
  if (deps_.gpsControl)
    for (const std::string& port : deps_.gpsControl->getPorts()) w_.portList->addItem(qs(port));
  if (!defaults_) return;

  std::optional<std::string> device = defaults_->stringForKey(prefkey::gpsDevice);
  // A port the registry does not list (a pty, an rfcomm link) stays the user's choice.
  if (device && !device->empty() && w_.portList->findText(qs(*device), Qt::MatchExactly) < 0)
    w_.portList->addItem(qs(*device));
  if (device && gpsEnabled_) {
    selectTitle(w_.portList, device);
    std::optional<std::string> port = selectedTitle(w_.portList);
    if (!port)
      logf("GPS port %s is not listed; GPS not started", device->c_str());
    else if (deps_.gpsControl)
      deps_.gpsControl->startGPS(*port);
  }
}

void PrefController::showWindow() {
  fillLists();
  if (window_) window_->open();
}

void PrefController::okButton() {
  if (!window_) return;
  if (defaults_) {
    PreferencesStore& d = *defaults_;
    const SettingsValues& v = settings_.values();
    // Collected in the order they are stored, then written at once.
    Dict batch;
    // A pop-up without a selection leaves its key as it was.
    auto title = [&batch](const char* key, const std::optional<std::string>& t) {
      if (t) batch.emplace_back(key, Value::string(*t));
    };
    title(prefkey::WEPSound, v.WEPSound);
    title(prefkey::noWEPSound, v.noWEPSound);
    title(prefkey::Voice, v.voice);
    batch.emplace_back(prefkey::useVoice, Value::string(truthText(v.speak)));
    batch.emplace_back(prefkey::saveLog, Value::string(truthText(v.saveLog)));

    // The stored value says whether the GPS was switched on at start-up or
    // the last OK; read it as setup did, so any "on" text is stopped too.
    std::optional<std::string> storedGps = d.stringForKey(prefkey::useGPS);
    if (!v.useGPS) {
      if (storedGps && truthIsOn(storedGps) && deps_.gpsControl) deps_.gpsControl->stopGPS();
      gpsEnabled_ = false;
    } else {
      if (storedGps == "NO") {
        if (!v.gpsPort)
          logLine("No GPS port selected; GPS not started");
        else if (deps_.gpsControl)
          deps_.gpsControl->startGPS(*v.gpsPort);
      }
      gpsEnabled_ = true;
    }
    batch.emplace_back(prefkey::useGPS, Value::string(truthText(v.useGPS)));

    title(prefkey::gpsDevice, v.gpsPort);
    batch.emplace_back(prefkey::strongColor, colorToDict(v.strongColor));
    batch.emplace_back(prefkey::mediumColor, colorToDict(v.mediumColor));
    batch.emplace_back(prefkey::weakColor, colorToDict(v.weakColor));
    batch.emplace_back(prefkey::strongThreshold, Value::integer(v.strongThreshold));
    batch.emplace_back(prefkey::mediumThreshold, Value::integer(v.mediumThreshold));
    // The fleet's texts are stored once set, and only when they change.
    auto text = [&](const char* key, QLineEdit* field) {
      const std::string t = field->text().trimmed().toStdString();
      std::optional<std::string> was = d.stringForKey(key);
      if (was ? *was != t : !t.empty()) batch.emplace_back(key, Value::string(t));
    };
    text(prefkey::fleetPublishURL, w_.publishField);
    text(prefkey::fleetSensorID, w_.sensorField);
    d.setObjects(std::move(batch));
  }
  if (window_) window_->accept();
}

void PrefController::cancelButton() {
  if (window_) window_->reject();
}

void PrefController::soundChosen(QComboBox* sender) {
  std::optional<std::string> title = selectedTitle(sender);
  if (title && *title != kNoSound && deps_.sounds) deps_.sounds->play(*title);
}

void PrefController::voiceChosen(QComboBox* sender) {
  if (!speaker_ || !sender || sender->currentIndex() < 0) return;
  speaker_->setVoice(sender->currentData().toInt());
  speaker_->speakText(sender->currentText().toStdString());
}

void PrefController::speakToggled() {
  if (window_) w_.voicesList->setEnabled(w_.speakCheck->isChecked());
}

void PrefController::gpsToggled() {
  if (window_) w_.portList->setEnabled(w_.gpsCheck->isChecked());
}

bool PrefController::saveLogChecked() { return settings_.values().saveLog; }

Rgba PrefController::colorForValue(const Value& value) {
  const SettingsValues& v = settings_.values();
  switch (classifySignal(integerValue(value), v.strongThreshold, v.mediumThreshold)) {
    case SignalClass::Strong:
      return v.strongColor;
    case SignalClass::Medium:
      return v.mediumColor;
    case SignalClass::Weak:
      break;
  }
  return v.weakColor;
}

namespace {
std::optional<std::string> playable(const std::optional<std::string>& title) {
  if (title && *title == kNoSound) return std::nullopt;
  return title;
}
}  // namespace

std::optional<std::string> PrefController::WEPSound() { return playable(settings_.values().WEPSound); }

std::optional<std::string> PrefController::noWEPSound() { return playable(settings_.values().noWEPSound); }

void PrefController::speakText(const std::string& text) {
  if (!settings_.values().speak || !speaker_) return;
  speaker_->speakText(kFoundAccessPoint + text);
}

}  // namespace tw
