#include "ui/NetworkTableView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>

#include "ui/NetworkTableModel.h"

namespace tw {
namespace {

// A tab or line break inside a name would shift or split the copied table.
QString tsvField(QString s) {
  for (QChar& c : s)
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  return s;
}

}  // namespace

NetworkTableView::NetworkTableView(QWidget* parent) : QTableView(parent) {
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

bool NetworkTableView::anchored() const {
  return state() == QAbstractItemView::EditingState || underMouse();
}

void NetworkTableView::setModel(QAbstractItemModel* m) {
  QTableView::setModel(m);
  if (!m) return;
  // Connected after the view's own handlers: when rowsInserted comes here the
  // header already counts the new rows.
  connect(m, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int last) {
    scrollBefore_ = -1;
    if (!anchored()) return;
    const int top = rowAt(0);
    if (top < 0 || first > top) return;
    scrollBefore_ = verticalScrollBar()->value();
    insertedHeight_ = last - first + 1;
  });
  // A sorted table takes many rows at once as a layout change: the row at
  // the top stays where it is on the screen while the user works there.
  connect(m, &QAbstractItemModel::layoutAboutToBeChanged, this, [this] {
    anchorRow_ = -1;
    if (!anchored() || !model()) return;
    const int top = rowAt(0);
    if (top < 0) return;
    anchor_ = QPersistentModelIndex(model()->index(top, 0));
    anchorRow_ = top;
  });
  connect(m, &QAbstractItemModel::layoutChanged, this, [this] {
    if (anchorRow_ < 0) return;
    const int before = std::exchange(anchorRow_, -1);
    if (!anchor_.isValid() || anchor_.row() == before) return;
    const int moved = anchor_.row() - before;
    anchor_ = QPersistentModelIndex();
    const int value = verticalScrollBar()->value();
    updateGeometries();
    verticalScrollBar()->setValue(value + (verticalScrollMode() == QAbstractItemView::ScrollPerItem
                                               ? moved
                                               : moved * verticalHeader()->defaultSectionSize()));
  });
  connect(m, &QAbstractItemModel::rowsInserted, this, [this] {
    if (scrollBefore_ < 0) return;
    const int before = std::exchange(scrollBefore_, -1);
    updateGeometries();
    const int step = verticalScrollMode() == QAbstractItemView::ScrollPerItem
                         ? insertedHeight_
                         : insertedHeight_ * verticalHeader()->defaultSectionSize();
    verticalScrollBar()->setValue(before + step);
  });
}

QString NetworkTableView::selectedRowsText() const {
  QAbstractItemModel* m = model();
  if (!m || !selectionModel()) return {};
  QModelIndexList rows = selectionModel()->selectedRows();
  // selectedRows() promises no order, so the rows are put in table order; the columns follow below
  // in the order the user sees them, hidden ones left out.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  const QHeaderView* h = horizontalHeader();
  QList<int> columns;
  for (int visual = 0; visual < h->count(); ++visual) {
    const int logical = h->logicalIndex(visual);
    if (!h->isSectionHidden(logical)) columns << logical;
  }
  QStringList lines;
  QStringList fields;
  for (int c : columns) fields << tsvField(m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
  lines << fields.join(u'\t');
  for (const QModelIndex& r : rows) {
    fields.clear();
    // The values themselves: a hidden network's name is empty, not its placeholder.
    for (int c : columns) fields << tsvField(m->index(r.row(), c).data(Qt::EditRole).toString());
    lines << fields.join(u'\t');
  }
  return lines.join(u'\n') + u'\n';
}

void NetworkTableView::copySelection() const {
  if (selectionModel() && selectionModel()->hasSelection()) QApplication::clipboard()->setText(selectedRowsText());
}

void NetworkTableView::copyBssid(int row) const {
  QAbstractItemModel* m = model();
  if (!m || row < 0) return;
  // Finds the column by its key, so this works with the column moved or hidden; without a mac
  // column nothing is copied.
  for (int c = 0; c < m->columnCount(); ++c)
    if (m->headerData(c, Qt::Horizontal, NetworkTableModel::KeyRole).toString() == QLatin1String("mac")) {
      QApplication::clipboard()->setText(m->index(row, c).data(Qt::EditRole).toString());
      return;
    }
}

QMenu* NetworkTableView::rowMenu(int row) {
  auto* menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("rowMenu"));
  // Networks may arrive while the menu is open: the entry, not the row number, is kept.
  const QPersistentModelIndex entry(model() ? model()->index(row, 0) : QModelIndex());
  auto on = [entry](const std::function<void(int)>& f) {
    return [entry, f] {
      // An entry removed while the menu is open leaves the index invalid, and the command then
      // does nothing.
      if (entry.isValid() && f) f(entry.row());
    };
  };
  menu->addAction(tr("Copy"), this, [this] { copySelection(); });
  menu->addAction(tr("Copy BSSID"), this, on([this](int r) { copyBssid(r); }));
  if (editComment) menu->addAction(tr("Edit Comment"), this, on(editComment));
  if (removeRow) {
    menu->addSeparator();
    menu->addAction(tr("Remove from Log"), this, on(removeRow));
  }
  return menu;
}

void NetworkTableView::keyPressEvent(QKeyEvent* event) {
  // Taken before the base class, which would copy the current cell alone.
  if (event == QKeySequence::Copy) {
    copySelection();
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void NetworkTableView::contextMenuEvent(QContextMenuEvent* event) {
  // A click's event comes through the viewport, in its coordinates; the
  // menu key's is for the current row, the menu at its cell.
  const bool mouse = event->reason() == QContextMenuEvent::Mouse;
  const QModelIndex at = mouse ? indexAt(event->pos()) : currentIndex();
  if (!at.isValid()) return;
  if (!selectionModel()->isRowSelected(at.row(), at.parent()))
    selectionModel()->select(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  setCurrentIndex(at);
  QMenu* menu = rowMenu(at.row());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(mouse ? event->globalPos() : viewport()->mapToGlobal(visualRect(at).center()));
}

bool NetworkTableView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex at = indexAt(help->pos());
    const QString text = at.isValid() ? at.data(Qt::DisplayRole).toString() : QString();
    const QRect cell = visualRect(at);
    // Only a cell too narrow for its text: the rest say nothing.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // A text 116 wide with a margin of 3 needs 122, so a cell of 120 gets the tooltip and one of
    // 122 doesn't.
    if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) + 2 * margin > cell.width()) {
      // Escaped: a name from the air is never markup.
      QToolTip::showText(help->globalPos(),
                         QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped()), this, cell);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
  return QTableView::viewportEvent(event);
}

}  // namespace tw
