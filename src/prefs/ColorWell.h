#pragma once
// A colour well: a swatch button that opens the colour picker. It holds the
// colour with float components as stored, so a value read from the
// preferences goes back unchanged at OK.
#include "platform/QtColor.h"
#include <QColorDialog>
#include <QPointer>
#include <QPushButton>

#include "core/Services.h"

namespace tw {

class ColorWell : public QPushButton {
  Q_OBJECT
 public:
  explicit ColorWell(QWidget* parent = nullptr);

  Rgba color() const { return color_; }
  void setColor(const Rgba& c);  // colorChanged when it differs

  // The picker while it is open (tests drive it), else null.
  QColorDialog* picker() const { return picker_; }

 signals:
  // A new colour, picked by the user or set.
  void colorChanged(const tw::Rgba& color);

 private:
  void openPicker();
  void updateSwatch();

  Rgba color_;
  QPointer<QColorDialog> picker_;  // cleared when the picker closes
};

// Device RGB both ways; a colour of another model is converted to RGB first.
Rgba fromQColor(const QColor& c);

}  // namespace tw
