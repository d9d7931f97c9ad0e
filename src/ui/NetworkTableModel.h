#pragma once
// One table of the main window over the controller's scan list or log. The
// model keeps nothing but its column list and its row count, which changes
// only when the controller tells it what changed: every cell is read from
// the record when the view draws it, text, colour and alignment alike.
#include "platform/QtColor.h"
#include <QAbstractTableModel>
#include <functional>
#include <QColor>
#include <string>
#include <vector>

#include "core/NetworkLog.h"
#include "core/NetworkRecord.h"
#include "core/Value.h"
#include "scan/ScanView.h"

namespace tw {

class ScanController;
struct Rgba;

struct TableColumn {
  std::string identifier;  // a record key
  QString title;
  int width = 80;
};

// The default columns, in order; the signal column is "signal" in the scan
// table and "maxsig" in the log table, and only the log has a date.
std::vector<TableColumn> defaultColumns(TableId table);

// The columns of the wireless keys, in the order a chooser lists them;
// Security and Band are shown by default, the others when chosen.
std::vector<TableColumn> wirelessColumns();
std::vector<std::string> defaultWirelessColumns();  // {"security", "band"}
// The default columns with the chosen wireless ones: Security right after
// WEP, Band right after Chan, the others before Comments.
std::vector<TableColumn> tableColumns(TableId table, const std::vector<std::string>& wireless);

// A cell's text for display: the value's text, and for an open or WEP-only
// network a warning mark drawn as text before its security label.
QString displayText(std::string_view identifier, const Value& v);

// A value as a cell shows it: strings as they are, numbers in decimal,
// dates in the platform's default text form, anything else empty.
QString cellText(const Value& v);


class NetworkTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Header data under this role: the column's record key ("mac", "ssid", ...).
  static constexpr int KeyRole = Qt::UserRole + 1;
  // What a network without a name shows, dimmed and in italics, so that a
  // network really named so reads differently.
  static QString hiddenText() { return QStringLiteral("(hidden)"); }

  NetworkTableModel(ScanController* source, TableId table, std::vector<TableColumn> columns,
                    QObject* parent = nullptr);

  TableId table() const { return table_; }
  const std::vector<TableColumn>& columns() const { return columns_; }
  int columnOf(std::string_view identifier) const;  // -1 when absent
  // Shows these columns instead, keeping the rows (and the view's selection).
  void setColumns(std::vector<TableColumn> columns);
  // A column more, before column `at` (a collector's Sensor column).
  void insertColumn(int at, TableColumn column);

  // What changed in the controller's list (ScanView), turned into the
  // model's insert, remove and dataChanged signals.
  void noteListReplaced();                     // rows added or dropped at the end, all of them changed
  void noteRowsInserted(int first, int count);
  void noteRowsRemoved(int first, int count);
  void noteRowsChanged(int first, int count);  // every column
  void noteValueChanged(int row, KeyId key);   // that column's cell alone, when shown
  void noteValuesChanged(int first, int count, KeyId key);  // that column's cells of those rows
  // The colours of the signal column follow the preferences: redraw it.
  void noteColoursChanged();

  // The log's entries as they are now, to read on another thread (the log table's).
  LogSnapshot logSnapshot() const;

  // Where a typed value goes (an undoable edit); without it, straight to the log.
  std::function<void(size_t row, KeyId key, Value value)> onEdit;

  // The record a row shows; null past the list's end.
  const NetworkRecord* record(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  bool coloured(const std::string& identifier) const;
  static bool numeric(const std::string& identifier);  // right-aligned
  bool hidden(int row) const;                          // no name
  int colouredColumn() const;  // -1 when the table has none
  int sourceRows() const;      // the list's size now
  // What a cell holds: the record's value, the log's date as text, a
  // "(null)" comment as none, and a scan row's comment the log's.
  Value value(int row, std::string_view identifier) const;

  ScanController* source_;
  TableId table_;
  std::vector<TableColumn> columns_;
  int rows_ = 0;
};

}  // namespace tw
