/*
 * Builds a row of filter controls and reports what they hold as a FilterState. The widgets
 * themselves are the only store: state() reads the field and the buttons afresh, and emitChanged()
 * sends that snapshot out after an edit or a click. Opening and closing change visibility alone,
 * so text and toggles outlive a close and listeners learn of it from shownChanged. On a resize the
 * toggle box moves between two layouts.
 */
#include "ui/FilterBar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("filterBar"));
  auto* rows = new QVBoxLayout(this);
  rows->setContentsMargins(6, 4, 6, 0);
  rows->setSpacing(2);
  first_ = new QHBoxLayout;
  second_ = new QHBoxLayout;
  rows->addLayout(first_);
  rows->addLayout(second_);
  toggleBox_ = new QWidget(this);
  auto* l = new QHBoxLayout(toggleBox_);
  l->setContentsMargins(0, 0, 0, 0);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("filterField"));
  field_->setPlaceholderText(tr("Filter SSID, BSSID, vendor, comment"));
  field_->setClearButtonEnabled(true);
  field_->setMinimumWidth(160);
  first_->addWidget(field_, 1);
  first_->addWidget(toggleBox_);
  struct Def {
    std::string_view label;
    unsigned bit;
    bool band;
  };
  static const Def defs[] = {
      {"Open", SecOpen, false},         {"WEP", SecWep, false},       {"WPA/WPA2", SecWpa, false},
      {"WPA3", SecWpa3, false},         {"Enterprise", SecEnterprise, false},
      {bandText(Band::G2_4), Band24, true}, {bandText(Band::G5), Band5, true}, {bandText(Band::G6), Band6, true},
  };
  bool lastBand = false;
  for (const Def& d : defs) {
    // True once, at the first band entry, so a single line parts the two groups; this relies on
    // defs listing all security entries before the bands.
    if (d.band && !lastBand) {
      auto* sep = new QFrame(toggleBox_);
      sep->setFrameShape(QFrame::VLine);
      l->addWidget(sep);
    }
    lastBand = d.band;
    auto* b = new QToolButton(toggleBox_);
    b->setText(QString::fromLatin1(d.label.data(), static_cast<qsizetype>(d.label.size())));
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setMinimumWidth(b->sizeHint().width());  // never clipped: the row wraps instead
    l->addWidget(b);
    toggles_.push_back({b, d.bit, d.band});
    connect(b, &QToolButton::toggled, this, [this] { emitChanged(true); });
  }
  auto* done = new QToolButton(toggleBox_);
  done->setObjectName(QStringLiteral("filterClose"));
  done->setText(QStringLiteral("\u00d7"));
  done->setToolTip(tr("Close the filter bar (Esc)"));
  done->setAutoRaise(true);
  l->addWidget(done);
  connect(done, &QToolButton::clicked, this, [this] { close(); });
  connect(field_, &QLineEdit::textChanged, this, [this] { emitChanged(false); });
}

// Each checked button ORs its bit into its group's mask: Open and WEP checked give SecOpen |
// SecWep in security and leave bands untouched.
FilterState FilterBar::state() const {
  FilterState s;
  s.text = field_->text().toStdString();
  for (const Toggle& t : toggles_)
    if (t.button->isChecked()) (t.band ? s.bands : s.security) |= t.bit;
  return s;
}

void FilterBar::setToggles(unsigned security, unsigned bands) {
  for (const Toggle& t : toggles_) {
    // Without the blocker each setChecked that flips a button would emit a half-set state, and
    // togglesChanged too. Listeners get one changed at the end instead.
    const QSignalBlocker quiet(t.button);
    t.button->setChecked(((t.band ? bands : security) & t.bit) != 0);
  }
  emit changed(state());
}

QToolButton* FilterBar::toggle(const QString& label) const {
  for (const Toggle& t : toggles_)
    if (t.button->text() == label) return t.button;
  return nullptr;
}

void FilterBar::open() {
  if (isHidden()) {
    show();
    emit shownChanged(true);
  }
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

// The toggles follow the field on one row when it fits, else below it.
void FilterBar::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  const int oneRow = field_->minimumWidth() + 40 + toggleBox_->minimumSizeHint().width();
  const bool wide = width() >= oneRow;
  // indexOf gives -1 when the box is not in the first row. Leaving when the place is already right
  // avoids a relayout at every resize step. With a hint of 400 the limit is 160 + 40 + 400 = 600:
  // 600 stays on one row, 599 wraps.
  if (wide == (first_->indexOf(toggleBox_) >= 0)) return;
  if (wide) {
    second_->removeWidget(toggleBox_);
    first_->addWidget(toggleBox_);
  } else {
    first_->removeWidget(toggleBox_);
    second_->addWidget(toggleBox_);
  }
}

void FilterBar::keyPressEvent(QKeyEvent* e) {
  // Escape empties the field, then hides the bar; the toggles stay.
  if (e->key() == Qt::Key_Escape) {
    if (!field_->text().isEmpty())
      field_->clear();
    else
      close();
    return;
  }
  QWidget::keyPressEvent(e);
}

// Hides QWidget::close(), which is not virtual: a call through a QWidget pointer would skip
// shownChanged.
void FilterBar::close() {
  if (isHidden()) return;
  hide();
  emit shownChanged(false);
}

void FilterBar::emitChanged(bool toggles) {
  const FilterState s = state();
  emit changed(s);
  if (toggles) emit togglesChanged(s.security, s.bands);
}

}  // namespace tw
