/*
 * Builds the window that shows the GPS texts and keeps its frame in a settings store. Texts arrive
 * ready-made through showTexts, so nothing here formats a position. Each move or resize ends in
 * saveFrame, which writes the frame as a line of numbers; setFrameUsingName reads such a line back
 * through parseFrameString. Saving needs a name and a store from setFrameAutosaveName first, while
 * restoring uses the ones passed to it.
 */
#include "gps/GpsWindow.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>
#include <charconv>
#include <vector>

#include "core/Log.h"
#include "core/Services.h"

namespace tw {
namespace {

QLabel* plainField(QWidget* parent) {
  auto* l = new QLabel(parent);
  // Without this, QLabel guesses the format and would render text that looks like HTML as markup.
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setMinimumWidth(140);
  return l;
}

}  // namespace

GpsWindow::GpsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(QStringLiteral("GPS"));
  logBox = new QGroupBox(QStringLiteral("Position"), this);
  latField = plainField(logBox);
  lonField = plainField(logBox);
  statusField = plainField(this);

  fixField = plainField(logBox);
  satellitesField = plainField(logBox);
  hdopField = plainField(logBox);
  altitudeField = plainField(logBox);
  speedField = plainField(logBox);
  courseField = plainField(logBox);
  utcField = plainField(logBox);

  auto* form = new QFormLayout(logBox);
  form->addRow(QStringLiteral("Latitude:"), latField);
  form->addRow(QStringLiteral("Longitude:"), lonField);
  form->addRow(QStringLiteral("Fix:"), fixField);
  form->addRow(QStringLiteral("Satellites (used / seen):"), satellitesField);
  form->addRow(QStringLiteral("HDOP:"), hdopField);
  form->addRow(QStringLiteral("Altitude:"), altitudeField);
  form->addRow(QStringLiteral("Speed:"), speedField);
  form->addRow(QStringLiteral("Course:"), courseField);
  form->addRow(QStringLiteral("Time:"), utcField);

  auto* status = new QFormLayout;
  status->addRow(QStringLiteral("Status:"), statusField);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(logBox);
  layout->addLayout(status);
}

void GpsWindow::showTexts(const GpsTexts& t) {
  latField->setText(t.lat);
  lonField->setText(t.lon);
  fixField->setText(t.fix);
  satellitesField->setText(t.satellites);
  hdopField->setText(t.hdop);
  altitudeField->setText(t.altitude);
  speedField->setText(t.speed);
  courseField->setText(t.course);
  utcField->setText(t.utc);
}

// Only remembers the two and reads nothing. The store is not owned and is used on later moves and
// resizes, so it must outlive the window or be replaced here; null turns saving off.
void GpsWindow::setFrameAutosaveName(const std::string& name, SettingsStore* store) {
  autosaveName_ = name;
  store_ = store;
}

bool GpsWindow::setFrameUsingName(const std::string& name, SettingsStore* store) {
  if (!store) return false;
  auto v = store->objectForKey(name);
  if (!v) return false;
  auto rect = v->isString() ? parseFrameString(v->asString()) : std::nullopt;
  if (!rect) {
    logf("Window frame under %s unreadable, ignored\n", name.c_str());
    return false;
  }
  // setGeometry can deliver move and resize events at once; the flag keeps saveFrame from writing
  // a half-restored frame.
  restoring_ = true;
  setGeometry(*rect);
  restoring_ = false;
  return true;
}

std::string GpsWindow::frameString(const QRect& f, const QRect& s) {
  std::string out;
  for (int v : {f.x(), f.y(), f.width(), f.height(), s.x(), s.y(), s.width(), s.height()}) {
    if (!out.empty()) out += ' ';
    out += std::to_string(v);
  }
  return out;
}

// "10 20 300 200 0 0 1920 1080" gives QRect(10, 20, 300, 200): the screen's four numbers are
// parsed but not used, and may be absent.
std::optional<QRect> GpsWindow::parseFrameString(std::string_view text) {
  std::vector<int> n;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && n.size() < 8) {
    while (p < end && *p == ' ') ++p;
    if (p == end) break;
    int v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    // Also refuses a number too big for int, and one followed by anything but a space, as in
    // "10,20".
    if (ec != std::errc() || (next < end && *next != ' ')) return std::nullopt;
    n.push_back(v);
    p = next;
  }
  if (n.size() < 4 || n[2] <= 0 || n[3] <= 0) return std::nullopt;
  return QRect(n[0], n[1], n[2], n[3]);
}

void GpsWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  saveFrame();
}

void GpsWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  saveFrame();
}

void GpsWindow::saveFrame() {
  // A window not yet shown would otherwise store its layout's default geometry.
  if (autosaveName_.empty() || !store_ || restoring_ || !isVisible()) return;
  // With no screen, the last four numbers are zeros.
  const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
  const std::string text = frameString(geometry(), screen);
  auto old = store_->objectForKey(autosaveName_);
  if (old && old->isString() && old->asString() == text) return;  // the store writes to disk at once
  store_->setObject(autosaveName_, Value::string(text));
}

}  // namespace tw
