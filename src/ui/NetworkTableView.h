#pragma once
// A table of the main window: keeps the rows under the pointer (or under an
// open editor) where they are when new networks go on top, copies rows as
// tab-separated text, shows a cut-off cell's text as a tooltip and offers the
// row commands in a context menu.
#include <QTableView>
#include <functional>

class QMenu;

namespace tw {

class NetworkTableView : public QTableView {
  Q_OBJECT
 public:
  explicit NetworkTableView(QWidget* parent = nullptr);

  // The row commands of the context menu; the log table sets the last two.
  std::function<void(int row)> editComment;
  std::function<void(int row)> removeRow;

  // The selected rows with a header line, tab-separated, one row per line.
  QString selectedRowsText() const;
  void copySelection() const;
  void copyBssid(int row) const;
  // The context menu for a row, as it would pop up (the caller owns it).
  QMenu* rowMenu(int row);

  // Rows inserted above the visible ones scroll the view by as much while
  // this holds: the pointer is over the table or an editor is open.
  bool anchored() const;
  void setModel(QAbstractItemModel* model) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  int scrollBefore_ = -1;  // the scroll value before an insertion above, -1 when not anchoring
  int insertedHeight_ = 0;
  QPersistentModelIndex anchor_;  // the top row before a layout change, while anchoring
  int anchorRow_ = -1;
};

}  // namespace tw
