/*
 * Paints item-view cells with text layouts kept between repaints, so that a repeated cell needs no
 * new elision or shaping. paint lets the style draw the cell without its text, then gets the
 * layout from shaped and draws it in place; cells with an icon, a check box or control characters
 * go to the base class instead. The layouts sit in two hash generations, which the const methods
 * change.
 */
#include "ui/CellDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace tw {
namespace {

// Texts Qt's painter treats specially: line breaks, tabs and other controls.
bool oneLine(const QString& text) {
  for (QChar c : text)
    if (c.unicode() < 0x20 || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
      return false;
  return true;
}

constexpr qsizetype kMaxShaped = 8192;  // a few screens of cells, in each generation

}  // namespace

const QStaticText& CellDelegate::shaped(const QString& text, const QFont& font, int width) const {
  QString key = QString::number(width);
  key += font.italic() ? QLatin1Char('i') : QLatin1Char('n');
  key += font.bold() ? QLatin1Char('b') : QLatin1Char('n');
  key += QString::number(font.pointSizeF());
  key += QChar(0x1F);
  key += text;
  auto it = cache_.constFind(key);
  if (it != cache_.constEnd()) return *it;
  // A full generation becomes the older one and the previous older one is dropped, which bounds
  // the two at 16384 layouts together.
  if (cache_.size() >= kMaxShaped) {
    older_ = std::move(cache_);
    cache_ = {};
  }
  // A hit in the older generation is copied forward, so layouts still in use outlive the next
  // turnover.
  if (auto old = older_.constFind(key); old != older_.constEnd()) return *cache_.insert(key, *old);
  QStaticText st(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
  st.setTextFormat(Qt::PlainText);  // names from the air are never markup
  st.prepare(QTransform(), font);
  return *cache_.insert(key, st);
}

void CellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  if (!opt.icon.isNull() || (opt.features & QStyleOptionViewItem::HasCheckIndicator) || !oneLine(opt.text)) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QWidget* w = opt.widget;
  QStyle* style = w ? w->style() : QApplication::style();
  const QString text = opt.text;
  opt.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, w);  // background, selection, focus
  if (text.isEmpty()) return;

  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, w) + 1;
  const QRect r = opt.rect.adjusted(margin, 0, -margin, 0);
  if (r.width() <= 0) return;
  // The reference points into the cache, so it is used up before another call to shaped can
  // insert.
  const QStaticText& st = shaped(text, opt.font, r.width());
  const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : !(opt.state & QStyle::State_Active)  ? QPalette::Inactive
                                                                            : QPalette::Normal;
  const QSizeF size = st.size();
  qreal x = r.left();
  // QRect::right() is left + width - 1, hence the + 1: with left 10, width 100 and a text 30 wide,
  // x is 109 + 1 - 30 = 80.
  if (opt.displayAlignment & Qt::AlignRight) x = r.right() + 1 - size.width();
  else if (opt.displayAlignment & Qt::AlignHCenter) x = r.left() + (r.width() - size.width()) / 2;
  const qreal y = r.top() + (r.height() - size.height()) / 2;
  painter->save();
  painter->setFont(opt.font);
  painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                  : QPalette::Text));
  painter->setClipRect(opt.rect);
  painter->drawStaticText(QPointF(x, y), st);
  painter->restore();
}

}  // namespace tw
