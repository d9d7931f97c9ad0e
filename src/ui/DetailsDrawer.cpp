#include "ui/DetailsDrawer.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace tw {
namespace {

// Network names and vendors come from the air: never let a label read them as markup.
QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setTextFormat(Qt::PlainText);
  l->setText(text);
  return l;
}

QLabel* valueLabel(QWidget* parent) {
  QLabel* l = plainLabel(QString(), parent);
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

  auto* frame = new QWidget(this);
  outer_ = new QVBoxLayout(frame);
  outer_->setContentsMargins(4, 4, 4, 0);
  outer_->setSpacing(0);

  content_ = new QWidget(frame);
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
  form->addRow(detailGPSText);
  form->addRow(plainLabel(tr("Comments:"), content_), detailComments);
  form->setVerticalSpacing(1);

  outer_->addWidget(content_, 0, Qt::AlignTop);
  // The security, radio and load lines, below the fixed-size content they would not fit in.
  detailWireless = valueLabel(frame);
  detailWireless->setObjectName(QStringLiteral("detailWireless"));
  detailWireless->setWordWrap(true);
  detailWireless->setContentsMargins(6, 0, 6, 6);
  outer_->addWidget(detailWireless, 0, Qt::AlignTop);
  // The offset gives way when the dock area is shorter than the window.
  trailing_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Preferred);
  outer_->addItem(trailing_);
  outer_->addStretch(1);
  setWidget(frame);
  hide();
}

void DetailsDrawer::setMinContentSize(QSize s) { content_->setMinimumSize(s); }
void DetailsDrawer::setMaxContentSize(QSize s) { content_->setMaximumSize(s); }
QSize DetailsDrawer::minContentSize() const { return content_->minimumSize(); }
QSize DetailsDrawer::maxContentSize() const { return content_->maximumSize(); }

void DetailsDrawer::setTrailingOffset(int offset) {
  trailingOffset_ = offset;
  trailing_->changeSize(0, offset, QSizePolicy::Minimum, QSizePolicy::Preferred);
  outer_->invalidate();
}

void DetailsDrawer::toggle() {
  if (isOpen())
    close();
  else
    open();
}

}  // namespace tw
