#include "ui/DetailsDrawer.h"

#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/ElidedLabel.h"

namespace tw {
namespace {

// Network names and vendors come from the air: never let a label read them as markup.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

// The drawer's content: at least its minimum content size, and never less
// than its fields need (an explicit minimum would let the layout squeeze it
// down to that size).
class Content : public QWidget {
 public:
  using QWidget::QWidget;
  QSize least;
  QSize sizeHint() const override { return QWidget::sizeHint().expandedTo(least); }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// Scrolled when the window is too short for every line at its preferred height.
// The scroll area would ask a height-for-width layout for a height that counts
// the trailing offset; this one's minimum is each item at its preferred height
// (the wrapped lines at the width they are given), the trailing offset left out.
class MinimumHeightLayout : public QVBoxLayout {
 public:
  using QVBoxLayout::QVBoxLayout;
  QSpacerItem* trailing = nullptr;
  bool hasHeightForWidth() const override { return false; }
  QSize minimumSize() const override {
    const QSize least = QVBoxLayout::minimumSize();
    const QMargins m = contentsMargins();
    const int width = (parentWidget() ? parentWidget()->width() : 0) - m.left() - m.right();
    int height = m.top() + m.bottom();
    for (int i = 0; i < count(); ++i) {
      QLayoutItem* item = itemAt(i);
      if (item == trailing) continue;
      int h = item->sizeHint().height();
      if (width > 0 && item->hasHeightForWidth())
        h = std::max(item->heightForWidth(width), item->minimumSize().height());
      height += h + (i > 0 ? spacing() : 0);
    }
    return {least.width(), std::max(least.height(), height)};
  }
};

QLabel* valueLabel(QWidget* parent) {
  QLabel* l = new ElidedLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setMinimumWidth(0);
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

}  // namespace

DetailsDrawer::DetailsDrawer(QWidget* parent) : QDockWidget(tr("Details"), parent) {
  setObjectName(QStringLiteral("detailDrawer"));
  // A drawer stays attached to its window.
  setFeatures(QDockWidget::DockWidgetClosable);
  setAllowedAreas(Qt::RightDockWidgetArea);

  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* frame = new QWidget(scroll_);
  auto* outer = new MinimumHeightLayout(frame);
  outer_ = outer;
  outer_->setContentsMargins(4, 4, 4, 0);
  outer_->setSpacing(0);

  content_ = new Content(frame);
  auto* form = new QFormLayout(content_);
  form->setContentsMargins(6, 6, 6, 6);
  form->setRowWrapPolicy(QFormLayout::WrapAllRows);
  detailName = valueLabel(content_);
  detailMAC = valueLabel(content_);
  detailVendor = valueLabel(content_);
  detailType = valueLabel(content_);
  detailLat = valueLabel(content_);
  detailLon = valueLabel(content_);
  detailGPSText = valueLabel(content_);

  detailComments = new QLineEdit(content_);
  detailComments->setEnabled(false);  // until a log row is clicked
  form->addRow(plainLabel(tr("Name:"), content_), detailName);
  form->addRow(plainLabel(tr("MAC:"), content_), detailMAC);
  form->addRow(plainLabel(tr("Vendor:"), content_), detailVendor);
  form->addRow(plainLabel(tr("Type:"), content_), detailType);
  form->addRow(plainLabel(tr("Latitude:"), content_), detailLat);
  form->addRow(plainLabel(tr("Longitude:"), content_), detailLon);
  auto* more = new QWidget(content_);
  more->setObjectName(QStringLiteral("detailFields"));
  fields_ = new QFormLayout(more);
  fields_->setContentsMargins(0, 0, 0, 0);
  fields_->setVerticalSpacing(1);
  form->addRow(more);
  form->addRow(detailGPSText);
  form->addRow(plainLabel(tr("Comments:"), content_), detailComments);
  form->setVerticalSpacing(1);

  // Never squeezed below what its fields need: the offset below gives way instead.
  content_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  outer_->addWidget(content_, 0, Qt::AlignTop);
  // The security, radio and load lines, below the fixed-size content they would not fit in.
  // Wrapped, never elided: each of its lines is a value of its own.
  detailWireless = new QLabel(frame);
  detailWireless->setTextFormat(Qt::PlainText);
  detailWireless->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detailWireless->setMinimumWidth(0);
  detailWireless->setObjectName(QStringLiteral("detailWireless"));
  detailWireless->setWordWrap(true);
  detailWireless->setContentsMargins(6, 0, 6, 6);
  outer_->addWidget(detailWireless, 0, Qt::AlignTop);
  // The offset gives way when the dock area is shorter than the window.
  trailing_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Preferred);
  outer_->addItem(trailing_);
  outer->trailing = trailing_;
  outer_->addStretch(1);
  scroll_->setWidget(frame);
  setWidget(scroll_);
  keepContentWidth();
  hide();
}

void DetailsDrawer::setMinContentSize(QSize s) {
  static_cast<Content*>(content_)->least = s;
  content_->updateGeometry();
  keepContentWidth();
}

// The drawer is never narrower than its content: only a short window scrolls it.
void DetailsDrawer::keepContentWidth() {
  scroll_->setMinimumWidth(scroll_->widget()->minimumSizeHint().width() +
                           scroll_->verticalScrollBar()->sizeHint().width());
}
void DetailsDrawer::setMaxContentSize(QSize s) { content_->setMaximumSize(s); }
QSize DetailsDrawer::minContentSize() const { return static_cast<Content*>(content_)->least; }
QSize DetailsDrawer::maxContentSize() const { return content_->maximumSize(); }

void DetailsDrawer::setTrailingOffset(int offset) {
  trailingOffset_ = offset;
  trailing_->changeSize(0, offset, QSizePolicy::Minimum, QSizePolicy::Preferred);
  outer_->invalidate();
}

void DetailsDrawer::setFields(const std::vector<std::pair<std::string, std::string>>& fields) {
  while (fields_->rowCount() > 0) fields_->removeRow(0);
  QWidget* in = fields_->parentWidget();
  for (const auto& [title, text] : fields) {
    QLabel* value = valueLabel(in);
    value->setText(QString::fromStdString(text));
    fields_->addRow(plainLabel(QString::fromStdString(title) + QLatin1Char(':'), in), value);
  }
}

QString DetailsDrawer::fieldText(const QString& title) const {
  for (int i = 0; i < fields_->rowCount(); ++i) {
    auto* label = qobject_cast<QLabel*>(fields_->itemAt(i, QFormLayout::LabelRole)->widget());
    auto* value = qobject_cast<QLabel*>(fields_->itemAt(i, QFormLayout::FieldRole)->widget());
    if (label && value && label->text() == title + QLatin1Char(':')) return value->text();
  }
  return {};
}

void DetailsDrawer::toggle() {
  if (isOpen())
    close();
  else
    open();
}

}  // namespace tw
