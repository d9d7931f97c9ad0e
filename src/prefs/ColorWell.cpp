/*
 * Shows a colour as a button icon and edits it through a colour dialog. A picked colour and one
 * set by code both go through setColor(), which redraws the swatch and then announces the change.
 */
#include "prefs/ColorWell.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

#include "prefs/PrefRules.h"

namespace tw {


Rgba fromQColor(const QColor& c) {
  float r = 0, g = 0, b = 0, a = 1;
  c.toRgb().getRgbF(&r, &g, &b, &a);
  return makeColor(r, g, b, a);
}

ColorWell::ColorWell(QWidget* parent) : QPushButton(parent) {
  setIconSize(QSize(40, 16));
  setMinimumWidth(64);
  connect(this, &QPushButton::clicked, this, &ColorWell::openPicker);
  updateSwatch();
}

void ColorWell::setColor(const Rgba& c) {
  // An equal colour stops here, so setting the same value again sends no signal.
  if (c == color_) return;
  color_ = c;
  updateSwatch();
  emit colorChanged(color_);
}

void ColorWell::updateSwatch() {
  QPixmap pm(iconSize());
  pm.fill(Qt::white);
  QPainter p(&pm);
  // A checker half shows the opacity.
  p.fillRect(QRect(pm.width() / 2, 0, pm.width() / 2, pm.height() / 2), Qt::lightGray);
  p.fillRect(QRect(pm.width() / 2, pm.height() / 2, pm.width() / 2, pm.height()), Qt::darkGray);
  // Painted over the grey squares, so they show through a translucent colour and vanish under an
  // opaque one.
  p.fillRect(pm.rect(), toQColor(color_));
  p.setPen(Qt::black);
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  p.end();
  setIcon(QIcon(pm));
}

void ColorWell::openPicker() {
  // One dialog at a time: a second click raises the open one. Closing deletes it, which clears the
  // pointer for the next click.
  if (picker_) {
    picker_->raise();
    return;
  }
  picker_ = new QColorDialog(toQColor(color_), this);
  picker_->setOption(QColorDialog::ShowAlphaChannel);
  picker_->setAttribute(Qt::WA_DeleteOnClose);
  connect(picker_, &QColorDialog::colorSelected, this, [this](const QColor& c) { setColor(fromQColor(c)); });
  picker_->open();
}

}  // namespace tw
