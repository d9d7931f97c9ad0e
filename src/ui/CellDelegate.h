#pragma once
// The tables' cell painter: a cell's one-line text is shaped once and kept,
// so a repaint draws laid-out glyphs instead of shaping every cell again.
// Anything else (several lines, control characters, icons) goes to Qt's.
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace tw {

class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const QStaticText& shaped(const QString& text, const QFont& font, int width) const;
  // The texts shaped lately, and those of the generation before: when the
  // newer one is full it becomes the older, so the cells on screen are
  // found there and kept, not all shaped again in one repaint.
  mutable QHash<QString, QStaticText> cache_, older_;
};

}  // namespace tw
