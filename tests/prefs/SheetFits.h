#pragma once
// Whether the preferences sheet, shown, lies inside its screen's available
// area with OK and Cancel on it, and every control can be scrolled into view.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include "prefs/ColorWell.h"
#include "prefs/PrefController.h"

namespace tw::test {

inline QString rectText(const QRect& r) {
  return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

inline void expectSheetFits(PrefController& p) {
  const PrefWidgets& w = p.widgets();
  QDialog* sheet = w.prefWindow;
  p.showWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet)) << "the sheet was not shown within 5 s";
  const QRect avail = sheet->screen()->availableGeometry();
  EXPECT_TRUE(avail.contains(sheet->frameGeometry()))
      << "sheet " << qPrintable(rectText(sheet->frameGeometry())) << " on " << qPrintable(rectText(avail));
  for (QDialogButtonBox::StandardButton b : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
    QPushButton* button = w.buttons->button(b);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible()) << qPrintable(button->text());
    const QRect r(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_TRUE(avail.contains(r)) << qPrintable(button->text()) << " " << qPrintable(rectText(r)) << " on "
                                   << qPrintable(rectText(avail));
  }
  // A screen with room for it all shows it all, without a scroll bar.
  const int tall = w.scroll->widget()->sizeHint().height() + w.buttons->sizeHint().height();
  if (tall + 150 < avail.height()) {
    EXPECT_FALSE(w.scroll->verticalScrollBar()->isVisible())
        << tall << " px of content on " << qPrintable(rectText(avail));
  }
  QWidget* view = w.scroll->viewport();
  QWidget* const all[] = {w.soundList1,   w.soundList2,          w.speakCheck,    w.voicesList,   w.strongCWell,
                          w.strongThresholdField, w.mediumCWell, w.mediumThresholdField, w.weakCWell,
                          w.intervalField, w.saveLogCheck, w.gpsCheck, w.portList, w.publishField, w.sensorField};
  for (QWidget* c : all) {
    // The whole control, not only its text cursor as ensureWidgetVisible would.
    const QPoint centre = c->mapTo(w.scroll->widget(), c->rect().center());
    w.scroll->ensureVisible(centre.x(), centre.y(), c->width() / 2 + 1, c->height() / 2 + 1);
    const QRect r(c->mapTo(view, QPoint(0, 0)), c->size());
    EXPECT_TRUE(view->rect().contains(r)) << qPrintable(c->accessibleName()) << " " << qPrintable(rectText(r))
                                          << " in a view of " << qPrintable(rectText(view->rect()));
  }
}

}  // namespace tw::test
