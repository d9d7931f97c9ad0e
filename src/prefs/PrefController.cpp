#include "prefs/PrefController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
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

// No selection gives nullopt, which OK takes to mean that the stored key stays untouched.
std::optional<std::string> selectedTitle(const QComboBox* list) {
  if (!list || list->currentIndex() < 0) return std::nullopt;
  return list->currentText().toStdString();
}

// Selects the item with exactly this title; none when no item carries it.
void selectTitle(QComboBox* list, const std::optional<std::string>& title) {
  // findText() gives -1 for an unknown title, and index -1 clears the selection.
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
    // An error midway ends the listing but keeps the names read so far.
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

// A form row whose label is tied to its field (Alt and the underlined letter
// reach it, and a screen reader names the field by it), the field named.
void addRow(QFormLayout* form, const QString& label, QWidget* field, const QString& name) {
  QLabel* l = plainLabel(label);
  l->setBuddy(field);
  field->setAccessibleName(name);
  form->addRow(l, field);
}

QSpinBox* thresholdField() {
  auto* f = new QSpinBox;
  // The spin box's own range is 0 to 99, which would clamp stored thresholds such as -70.
  f->setRange(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  f->setKeyboardTracking(true);  // each keystroke acts on the colours
  return f;
}

}  // namespace

PrefController::PrefController(Deps deps) : deps_(std::move(deps)) { buildWindow(); }

// The window is deleted in the destructor's body, so its destroyed handler resets w_ while that
// member still exists.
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
  w_.speakCheck = new QCheckBox(QStringLiteral("S&peak new networks"));
  w_.strongCWell = new ColorWell;
  w_.mediumCWell = new ColorWell;
  w_.weakCWell = new ColorWell;
  w_.strongThresholdField = thresholdField();
  w_.mediumThresholdField = thresholdField();
  w_.saveLogCheck = new QCheckBox(QStringLiteral("Save the &log at quit and restore it at start"));
  w_.portList = new QComboBox;
  w_.gpsCheck = new QCheckBox(QStringLiteral("Use &GPS"));
  w_.intervalField = new QSpinBox;
  w_.intervalField->setRange(prefdefault::scanIntervalMin, prefdefault::scanIntervalMax);
  w_.intervalField->setValue(prefdefault::scanInterval);
  w_.intervalField->setSuffix(QStringLiteral(" s"));
  for (QComboBox* c : {w_.soundList1, w_.soundList2, w_.voicesList, w_.portList})
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // A gpsd on another host is typed as gpsd://HOST:PORT (Enter adds it).
  w_.portList->setEditable(true);
  w_.portList->setInsertPolicy(QComboBox::InsertAtBottom);
  // A screen reader says the check boxes' own texts; every other control
  // gets a name that says what it is for, as its label does beside it.
  for (QCheckBox* c : {w_.speakCheck, w_.saveLogCheck, w_.gpsCheck}) c->setAccessibleName(c->text().remove('&'));

  auto* alerts = new QGroupBox(QStringLiteral("New networks"));
  auto* af = new QFormLayout(alerts);
  addRow(af, QStringLiteral("Sound &with WEP:"), w_.soundList1, QStringLiteral("Sound for a new network with WEP"));
  addRow(af, QStringLiteral("Sou&nd without WEP:"), w_.soundList2,
         QStringLiteral("Sound for a new network without WEP"));
  af->addRow(w_.speakCheck);
  addRow(af, QStringLiteral("&Voice:"), w_.voicesList, QStringLiteral("Voice for new networks"));

  auto* colours = new QGroupBox(QStringLiteral("Signal colours"));
  auto* cf = new QFormLayout(colours);
  addRow(cf, QStringLiteral("St&rong:"), w_.strongCWell, QStringLiteral("Strong signal colour"));
  addRow(cf, QStringLiteral("Strong &above:"), w_.strongThresholdField, QStringLiteral("Strong signal above"));
  w_.strongThresholdField->setAccessibleDescription(QStringLiteral("Levels above this show in the strong colour"));
  addRow(cf, QStringLiteral("&Medium:"), w_.mediumCWell, QStringLiteral("Medium signal colour"));
  addRow(cf, QStringLiteral("Medium a&bove:"), w_.mediumThresholdField, QStringLiteral("Medium signal above"));
  w_.mediumThresholdField->setAccessibleDescription(
      QStringLiteral("Levels above this, up to the strong one, show in the medium colour"));
  addRow(cf, QStringLiteral("W&eak:"), w_.weakCWell, QStringLiteral("Weak signal colour"));

  auto* scanning = new QGroupBox(QStringLiteral("Scanning and the log"));
  auto* sf = new QFormLayout(scanning);
  addRow(sf, QStringLiteral("Scan ever&y:"), w_.intervalField, QStringLiteral("Seconds between scans"));
  w_.intervalField->setAccessibleDescription(
      QStringLiteral("Takes effect at OK; the --interval option, when given, wins over it"));
  sf->addRow(w_.saveLogCheck);

  auto* gps = new QGroupBox(QStringLiteral("GPS"));
  auto* gf = new QFormLayout(gps);
  gf->addRow(w_.gpsCheck);
  addRow(gf, QStringLiteral("Serial por&t:"), w_.portList, QStringLiteral("GPS serial port"));
  w_.portList->setAccessibleDescription(QStringLiteral("A serial device, or gpsd://HOST:PORT for a gpsd"));

  w_.publishField = new QLineEdit;
  w_.publishField->setPlaceholderText(QStringLiteral("mqtts://USER@HOST/TOPIC"));
  w_.sensorField = new QLineEdit;
  w_.sensorField->setPlaceholderText(QStringLiteral("the host name"));
  auto* fleet = new QGroupBox(QStringLiteral("Fleet (from the next start)"));
  auto* ff = new QFormLayout(fleet);
  addRow(ff, QStringLiteral("P&ublish to:"), w_.publishField, QStringLiteral("Fleet: publish to"));
  w_.publishField->setAccessibleDescription(
      QStringLiteral("mqtt or mqtts address each scan is published to; empty: none. From the next start"));
  addRow(ff, QStringLiteral("Sen&sor name:"), w_.sensorField, QStringLiteral("Fleet: sensor name"));
  w_.sensorField->setAccessibleDescription(
      QStringLiteral("This scanner's name in the fleet; empty: the host name. From the next start"));

  // Everything but the buttons scrolls, so that OK and Cancel stay on a small
  // or highly scaled screen.
  auto* content = new QWidget;
  auto* cl = new QVBoxLayout(content);
  cl->setContentsMargins(0, 0, 0, 0);
  for (QGroupBox* group : {alerts, colours, scanning, gps, fleet}) cl->addWidget(group);
  cl->addStretch(1);
  w_.scroll = new QScrollArea;
  w_.scroll->setWidget(content);
  w_.scroll->setWidgetResizable(true);
  w_.scroll->setFrameShape(QFrame::NoFrame);
  w_.scroll->setAccessibleName(QStringLiteral("Preferences"));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  w_.buttons = buttons;

  auto* top = new QVBoxLayout(win);
  top->addWidget(w_.scroll, 1);
  top->addWidget(buttons);

  QObject::connect(buttons, &QDialogButtonBox::accepted, win, [this] { okButton(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, win, [this] { cancelButton(); });
  // Escape and the window's close button reject the sheet too.
  QObject::connect(win, &QDialog::rejected, win, [this] { revert(); });
  QObject::connect(w_.soundList1, &QComboBox::activated, win, [this] { soundChosen(w_.soundList1); });
  QObject::connect(w_.soundList2, &QComboBox::activated, win, [this] { soundChosen(w_.soundList2); });
  QObject::connect(w_.voicesList, &QComboBox::activated, win, [this] { voiceChosen(w_.voicesList); });
  QObject::connect(w_.speakCheck, &QCheckBox::toggled, win, [this] { speakToggled(); });
  QObject::connect(w_.gpsCheck, &QCheckBox::toggled, win, [this] { gpsToggled(); });
  bindControls();
}

// Ties each control to one field of the live settings through a pointer to member. The connections
// exist before load() runs, so filling the controls is also what fills the settings. The two fleet
// texts are not bound; okButton() reads them straight from their fields.
void PrefController::bindControls() {
  using V = SettingsValues;
  QWidget* win = w_.prefWindow;
  // Clearing a list reports index -1 and so stores nullopt, until a new item is selected.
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
  keepApplied();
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
  w_.intervalField->setValue(storedScanInterval(d));

  // Listing the ports asks udev and a local gpsd: only a GPS in use or the sheet needs them.
  if (gps) fillPorts();
}

// Fills just the lists that load() put off. The flags keep a second showing from listing again,
// which would also replace the speaker.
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
  // Listed late or early, the stored voice is what is in effect, not a choice.
  applied_.values.voice = settings_.values().voice;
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
  // The port the list shows first is no choice either: OK stores it only when
  // picked, or when the GPS is started on it.
  applied_.values.gpsPort = settings_.values().gpsPort;
}

void PrefController::showWindow() {
  fillLists();
  if (!window_) return;
  fitToScreen();
  window_->open();
}

void PrefController::fitToScreen() {
  QDialog* win = window_;
  QScreen* screen = deps_.mainWindow ? deps_.mainWindow->screen() : win->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  // The window manager's frame is known once the sheet has been shown;
  // before that, room for a title bar and a border is kept.
  QMargins frame(win->frameGeometry().left() - win->geometry().left(),
                 win->geometry().top() - win->frameGeometry().top(),
                 win->frameGeometry().right() - win->geometry().right(),
                 win->frameGeometry().bottom() - win->geometry().bottom());
  if (!win->testAttribute(Qt::WA_WState_Created) || frame.isNull()) {
    const int h = win->fontMetrics().height();
    frame = QMargins(h / 2, 2 * h, h / 2, h / 2);
  }
  const QSize room = avail.size().shrunkBy(frame);

  // All of the content when it fits, with room for the scroll bar it may need.
  QLayout* top = win->layout();
  const QMargins m = top->contentsMargins();
  const int bar = win->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, w_.scroll);
  const QSize inner = w_.scroll->widget()->sizeHint();
  const QSize box = w_.buttons->sizeHint();
  const QSize want(std::max(inner.width() + bar, box.width()) + m.left() + m.right(),
                   inner.height() + std::max(0, top->spacing()) + box.height() + m.top() + m.bottom());
  const QSize size = want.boundedTo(room).expandedTo(win->minimumSizeHint().boundedTo(room));
  win->setMaximumSize(room);
  win->resize(size);
  // Where the sheet ends up is the window system's; it starts inside the area.
  QRect at(win->pos(), size);
  if (deps_.mainWindow) at.moveCenter(deps_.mainWindow->frameGeometry().center());
  at.moveLeft(std::clamp(at.left(), avail.left() + frame.left(), std::max(avail.left() + frame.left(), avail.right() - frame.right() - size.width() + 1)));
  at.moveTop(std::clamp(at.top(), avail.top() + frame.top(), std::max(avail.top() + frame.top(), avail.bottom() - frame.bottom() - size.height() + 1)));
  win->move(at.topLeft() - QPoint(frame.left(), frame.top()));
}

void PrefController::okButton() {
  if (!window_) return;
  const SettingsValues& v = settings_.values();
  const SettingsValues& was = applied_.values;
  if (defaults_) {
    PreferencesStore& d = *defaults_;
    // Only what changed since it took effect is written, all at once and in
    // the order it is stored: an untouched control writes nothing.
    Dict batch;
    // A pop-up without a selection leaves its key as it was.
    auto title = [&batch](const char* key, const std::optional<std::string>& t, const std::optional<std::string>& old) {
      if (t && t != old) batch.emplace_back(key, Value::string(*t));
    };
    auto truth = [&batch](const char* key, bool on, bool old) {
      if (on != old) batch.emplace_back(key, Value::string(truthText(on)));
    };
    title(prefkey::WEPSound, v.WEPSound, was.WEPSound);
    title(prefkey::noWEPSound, v.noWEPSound, was.noWEPSound);
    title(prefkey::Voice, v.voice, was.voice);
    truth(prefkey::useVoice, v.speak, was.speak);
    truth(prefkey::saveLog, v.saveLog, was.saveLog);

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
    truth(prefkey::useGPS, v.useGPS, was.useGPS);

    // A port is stored once picked, or once the GPS runs on the one shown.
    if (v.gpsPort && (v.gpsPort != was.gpsPort || (v.useGPS && d.stringForKey(prefkey::gpsDevice) != v.gpsPort)))
      batch.emplace_back(prefkey::gpsDevice, Value::string(*v.gpsPort));
    auto colour = [&batch](const char* key, const Rgba& c, const Rgba& old) {
      if (!(c == old)) batch.emplace_back(key, colorToDict(c));
    };
    colour(prefkey::strongColor, v.strongColor, was.strongColor);
    colour(prefkey::mediumColor, v.mediumColor, was.mediumColor);
    colour(prefkey::weakColor, v.weakColor, was.weakColor);
    auto number = [&batch](const char* key, int32_t n, int32_t old) {
      if (n != old) batch.emplace_back(key, Value::integer(n));
    };
    number(prefkey::strongThreshold, v.strongThreshold, was.strongThreshold);
    number(prefkey::mediumThreshold, v.mediumThreshold, was.mediumThreshold);
    // The fleet's texts are stored once set, and only when they change.
    auto text = [&](const char* key, QLineEdit* field) {
      const std::string t = field->text().trimmed().toStdString();
      std::optional<std::string> stored = d.stringForKey(key);
      if (stored ? *stored != t : !t.empty()) batch.emplace_back(key, Value::string(t));
    };
    text(prefkey::fleetPublishURL, w_.publishField);
    text(prefkey::fleetSensorID, w_.sensorField);
    number(prefkey::scanInterval, w_.intervalField->value(), applied_.interval);
    if (!batch.empty()) d.setObjects(std::move(batch));
  }
  // A voice picked but not tried is the speaker's from now on.
  if (speaker_ && v.voice != was.voice) {
    const int at = w_.voicesList->currentIndex();
    speaker_->setVoice(at < 0 ? 0 : w_.voicesList->itemData(at).toInt());
  }
  const int32_t interval = applied_.interval;
  keepApplied();
  if (applied_.interval != interval && intervalChosen_) intervalChosen_(applied_.interval);
  if (window_) window_->accept();
}

void PrefController::cancelButton() {
  revert();
  if (window_) window_->reject();
}

void PrefController::keepApplied() {
  applied_.values = settings_.values();
  voiceTried_ = false;
  if (!window_) return;
  applied_.publish = w_.publishField->text().toStdString();
  applied_.sensor = w_.sensorField->text().toStdString();
  applied_.interval = w_.intervalField->value();
}

void PrefController::revert() {
  const SettingsValues& a = applied_.values;
  const bool voiceMoved = voiceTried_ || settings_.values().voice != a.voice;
  voiceTried_ = false;
  {
    // The controls pass the values on to the live settings; what draws with
    // them hears of it once.
    QSignalBlocker quiet(settings_);
    const SettingsValues before = settings_.values();
    if (window_) {
      selectTitle(w_.soundList1, a.WEPSound);
      selectTitle(w_.soundList2, a.noWEPSound);
      selectTitle(w_.voicesList, a.voice);
      selectTitle(w_.portList, a.gpsPort);
      w_.speakCheck->setChecked(a.speak);
      w_.saveLogCheck->setChecked(a.saveLog);
      w_.gpsCheck->setChecked(a.useGPS);
      w_.strongCWell->setColor(a.strongColor);
      w_.mediumCWell->setColor(a.mediumColor);
      w_.weakCWell->setColor(a.weakColor);
      w_.strongThresholdField->setValue(a.strongThreshold);
      w_.mediumThresholdField->setValue(a.mediumThreshold);
      w_.publishField->setText(qs(applied_.publish));
      w_.sensorField->setText(qs(applied_.sensor));
      w_.intervalField->setValue(applied_.interval);
    }
    settings_.assign(a);
    quiet.unblock();
    if (!(settings_.values() == before)) emit settings_.changed();
  }
  if (speaker_ && voiceMoved && window_) {
    const int at = w_.voicesList->currentIndex();
    speaker_->setVoice(at < 0 ? 0 : w_.voicesList->itemData(at).toInt());
  }
}

// Plays the chosen sound as a sample; the "None" entry and an empty selection stay silent.
void PrefController::soundChosen(QComboBox* sender) {
  std::optional<std::string> title = selectedTitle(sender);
  if (title && *title != kNoSound && deps_.sounds) deps_.sounds->play(*title);
}

void PrefController::voiceChosen(QComboBox* sender) {
  if (!speaker_ || !sender || sender->currentIndex() < 0) return;
  voiceTried_ = true;
  speaker_->setVoice(sender->currentData().toInt());
  speaker_->speakText(sender->currentText().toStdString());
}

void PrefController::speakToggled() {
  // The controls' pointers are reset when the window is destroyed, so the window is tested before
  // they are used.
  if (window_) w_.voicesList->setEnabled(w_.speakCheck->isChecked());
}

void PrefController::gpsToggled() {
  if (window_) w_.portList->setEnabled(w_.gpsCheck->isChecked());
}

bool PrefController::saveLogChecked() { return settings_.values().saveLog; }

// Classifies the value against the live thresholds, so an edit in the window recolours signals
// before OK. Weak leaves the switch and shares the final return, which gives every value a colour.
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
// Turns the "None" title into nullopt, so callers have a single case for a silent alert. The live
// setting keeps the title itself, because OK must store it.
std::optional<std::string> playable(const std::optional<std::string>& title) {
  if (title && *title == kNoSound) return std::nullopt;
  return title;
}
}  // namespace

std::optional<std::string> PrefController::WEPSound() { return playable(settings_.values().WEPSound); }

std::optional<std::string> PrefController::noWEPSound() { return playable(settings_.values().noWEPSound); }

void PrefController::speakText(const std::string& text) {
  // With speech off at loading, the speaker does not exist until the window is first shown.
  // Ticking the box there makes speech work at once, as fillLists() has run by then.
  if (!settings_.values().speak || !speaker_) return;
  speaker_->speakText(kFoundAccessPoint + text);
}

}  // namespace tw
