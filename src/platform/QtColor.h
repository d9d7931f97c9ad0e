#pragma once
// Our colours as the toolkit's.
#include <QColor>

#include "core/Services.h"

namespace tw {

inline QColor toQColor(const Rgba& c) { return QColor::fromRgbF(c.red, c.green, c.blue, c.alpha); }

}  // namespace tw
