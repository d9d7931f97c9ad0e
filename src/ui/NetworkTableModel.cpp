/*
 * Turns a controller's scan list or log into a Qt table and builds the column lists for it. A
 * cell's content goes from record() through value(), which settles what the cell holds, to
 * cellText() or displayText(), which make the text; data() picks between them by role. The model
 * keeps its own row count beside the live list, and the note functions move that count and send
 * Qt's signals, so views agree with the count rather than with the list. Edits run the other way,
 * from setData() to onEdit or, without it, to the controller's edits.
 */
#include "ui/NetworkTableModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QPalette>
#include <algorithm>

#include "core/Geo.h"
#include "core/Services.h"
#include "scan/ScanController.h"
#include "ui/DrawerText.h"

namespace tw {

std::vector<TableColumn> defaultColumns(TableId table) {
  const bool log = table == TableId::Log;
  std::vector<TableColumn> c = {
      {"ssid", QObject::tr("SSID"), 140},
      {"mac", QObject::tr("MAC"), 130},
      {"vendor", QObject::tr("Vendor"), 130},
      {"channel", QObject::tr("Chan"), 44},
      {log ? "maxsig" : "signal", log ? QObject::tr("Max Sig") : QObject::tr("Signal"), 60},
      {"noise", QObject::tr("Noise"), 50},
      {"wep", QObject::tr("WEP"), 40},
      {"network", QObject::tr("Type"), 70},
  };
  // Pushed before the position columns, so the log's order ends Last Seen, Latitude, Longitude,
  // Comments. With Security and Band added the log has 14 columns and the scan table 13.
  if (log) c.push_back({"date", QObject::tr("Last Seen"), 130});
  // Security after WEP, Band after Chan.
  const auto after = [&](const char* id, TableColumn col) {
    auto it = std::find_if(c.begin(), c.end(), [&](const TableColumn& x) { return x.identifier == id; });
    // Without a column of that id the new one goes to the end; stepping past end() would be
    // undefined, hence the test.
    c.insert(it == c.end() ? it : it + 1, std::move(col));
  };
  after("wep", {"security", QObject::tr("Security"), 110});
  after("channel", {"band", QObject::tr("Band"), 60});
  c.push_back({"latitude", QObject::tr("Latitude"), 110});
  c.push_back({"longitude", QObject::tr("Longitude"), 110});
  c.push_back({"comments", QObject::tr("Comments"), 160});
  return c;
}

std::vector<TableColumn> wirelessColumns() {
  return {
      {"security", QObject::tr("Security"), 110},     {"band", QObject::tr("Band"), 60},
      {"freq", QObject::tr("Freq"), 50},              {"width", QObject::tr("Width"), 50},
      {"center_freq", QObject::tr("Centre"), 55},     {"generation", QObject::tr("Generation"), 75},
      {"akm", QObject::tr("AKM"), 110},               {"pairwise", QObject::tr("Pairwise"), 90},
      {"group", QObject::tr("Group"), 80},            {"mfp", QObject::tr("MFP"), 70},
      {"wpa_akm", QObject::tr("WPA AKM"), 80},        {"wpa_pairwise", QObject::tr("WPA Pairwise"), 90},
      {"wps", QObject::tr("WPS"), 40},                {"wps_state", QObject::tr("WPS State"), 100},
      {"stations", QObject::tr("Stations"), 60},      {"utilisation", QObject::tr("Utilisation"), 70},
      {"hidden", QObject::tr("Hidden"), 50},          {"country", QObject::tr("Country"), 55},
      {"local_mac", QObject::tr("Local MAC"), 70},
  };
}

std::vector<std::string> defaultWirelessColumns() { return {"security", "band"}; }

// The order of the result comes from wirelessColumns(), not from `wireless`, which is only
// searched: {"width", "freq"} still gives Freq, then Width. Repeated ids add nothing twice, and
// ids that name no wireless column are ignored.
std::vector<TableColumn> tableColumns(TableId table, const std::vector<std::string>& wireless) {
  const auto shown = [&](const std::string& id) {
    return std::find(wireless.begin(), wireless.end(), id) != wireless.end();
  };
  std::vector<TableColumn> c;
  // Security and Band are among the defaults, so they are taken out here and come back below only
  // when chosen; otherwise they would appear twice or could not be switched off.
  for (TableColumn& col : defaultColumns(table))
    if (col.identifier != "security" && col.identifier != "band") c.push_back(std::move(col));
  // Searches anew on each call, since an insert into the vector invalidates iterators found
  // earlier.
  const auto at = [&](const char* id) {
    auto it = std::find_if(c.begin(), c.end(), [&](const TableColumn& x) { return x.identifier == id; });
    return it == c.end() ? c.end() : it;
  };
  for (TableColumn& col : wirelessColumns()) {
    if (!shown(col.identifier)) continue;
    if (col.identifier == "security") {
      c.insert(at("wep") == c.end() ? c.end() : at("wep") + 1, std::move(col));
    } else if (col.identifier == "band") {
      c.insert(at("channel") == c.end() ? c.end() : at("channel") + 1, std::move(col));
    } else {
      // Each column lands directly before Comments and so after those inserted earlier, which
      // keeps them in the chooser's order.
      c.insert(at("comments"), std::move(col));
    }
  }
  return c;
}

// The mark depends on the column as well as the text: "WEP" gets it under "security" and stays
// plain under any other identifier. The match is exact, so a longer label containing "WEP" is not
// marked.
QString displayText(std::string_view identifier, const Value& v) {
  QString t = cellText(v);
  // The weak ones stand out by a mark, in the font like everything else.
  if (identifier == "security" && (t == QLatin1String("Open") || t == QLatin1String("WEP")))
    t = QStringLiteral("\u26A0 ") + t;
  return t;
}

QString cellText(const Value& v) {
  switch (v.type()) {
    case Value::Type::String: {
      std::string_view s = v.asString();
      // The size is passed along because a string_view need not end in a null character.
      return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
    }
    case Value::Type::Coordinate:
      return QString::fromStdString(positionText(&v));
    case Value::Type::Integer:
      return QString::number(v.asInteger());
    case Value::Type::Real:
      return QString::number(v.asReal());
    case Value::Type::Boolean:
      return v.asBoolean() ? QStringLiteral("YES") : QStringLiteral("NO");
    case Value::Type::Date:
      // The value counts seconds since the epoch and Qt wants milliseconds: 1.5 becomes 1500. The
      // cast drops anything finer, and the text is in local time.
      return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(v.asDate() * 1000.0)).toString();
    default:
      return {};
  }
}


NetworkTableModel::NetworkTableModel(ScanController* source, TableId table, std::vector<TableColumn> columns,
                                     QObject* parent)
    : QAbstractTableModel(parent), source_(source), table_(table), columns_(std::move(columns)) {
  // Rows already in the list are counted here, before a view can be attached, so they need no
  // insert signal.
  rows_ = sourceRows();
}

// The live size, which can differ from rows_ between a change in the list and the note that
// reports it. Views are to be given rows_, not this.
int NetworkTableModel::sourceRows() const {
  if (!source_) return 0;
  return static_cast<int>(table_ == TableId::Scan ? source_->records().size() : source_->logrecords().size());
}

// Checked against the live list instead of rows_, so a row the model still counts but the list has
// already dropped gives null, not a read past the end. The pointer does not keep the record alive;
// use it at once.
const NetworkRecord* NetworkTableModel::record(int row) const {
  if (!source_ || row < 0) return nullptr;
  const size_t i = static_cast<size_t>(row);
  if (table_ == TableId::Scan) {
    const std::vector<RecordPtr>& list = source_->records();
    return i < list.size() ? list[i].get() : nullptr;
  }
  const NetworkLog& log = source_->logrecords();
  return i < log.size() ? log.at(i).get() : nullptr;
}

// The scan table, or a model without a source, gets an empty snapshot.
LogSnapshot NetworkTableModel::logSnapshot() const {
  return source_ && table_ == TableId::Log ? source_->logrecords().snapshot() : LogSnapshot();
}

Value NetworkTableModel::value(int row, std::string_view identifier) const {
  const NetworkRecord* r = record(row);
  if (!r) return {};
  const Value* found = r->get(identifier);
  Value v = found ? *found : Value();
  if (table_ == TableId::Scan) {
    // The comment the user gave the network in the log.
    if (identifier != "comments") return v;
    const NetworkLog& log = source_->logrecords();
    const Value* mac = r->get(key::mac);
    // Scan and log rows are matched by MAC, since their row numbers are unrelated. If several log
    // entries share the MAC, the comment of the first one found is shown; a missing or non-text
    // MAC counts as no match and gives an empty comment.
    const size_t at = mac && mac->isString() ? log.findFirst(mac->asString()) : NetworkLog::npos;
    if (at == NetworkLog::npos) return Value::string("");
    std::string_view c = log.at(at)->text(key::comments);
    return Value::string(c == "(null)" ? std::string_view() : c);
  }
  // A log date is turned into text here, so cellText() takes its string branch for it and not the
  // date branch. A "date" of another type passes through unchanged.
  if (identifier == "date") return v.isDate() ? Value::string(logDateText(v.asDate())) : v;
  if (identifier == "comments" && v.isString() && v.asString() == "(null)") return Value::string("");
  return v;
}

// Drops what is not wanted, then fills the gaps from left to right. Columns are compared by
// identifier alone, so one that stays keeps its present title and width. This relies on the kept
// columns having the same relative order in both lists, as lists from tableColumns() do.
void NetworkTableModel::setColumns(std::vector<TableColumn> columns) {
  // Column by column, so rows, selection and an open editor elsewhere stay.
  for (int i = columnCount() - 1; i >= 0; --i) {
    const std::string& id = columns_[static_cast<size_t>(i)].identifier;
    if (std::any_of(columns.begin(), columns.end(), [&](const TableColumn& c) { return c.identifier == id; }))
      continue;
    // Going from the last column down, an erase shifts only columns already visited, so the
    // indexes still to come remain right.
    beginRemoveColumns({}, i, i);
    columns_.erase(columns_.begin() + i);
    endRemoveColumns();
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    // On reaching i, the first i columns already match, so `at` is at most the current size and a
    // valid place to insert. Going from ssid, wep, comments to ssid, wep, security, comments, the
    // first difference is at 2 and Security goes in there.
    if (i < columns_.size() && columns_[i].identifier == columns[i].identifier) continue;
    const int at = static_cast<int>(i);
    beginInsertColumns({}, at, at);
    columns_.insert(columns_.begin() + at, columns[i]);
    endInsertColumns();
  }
}

void NetworkTableModel::insertColumn(int at, TableColumn column) {
  // A negative position becomes the first column, and one past the end appends.
  at = std::clamp(at, 0, static_cast<int>(columns_.size()));
  beginInsertColumns({}, at, at);
  columns_.insert(columns_.begin() + at, std::move(column));
  endInsertColumns();
}

int NetworkTableModel::columnOf(std::string_view identifier) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].identifier == identifier) return static_cast<int>(i);
  return -1;
}

// Call it after the list has changed, as it compares the size now with the count last told. From
// 10 rows to 13 it inserts rows 10 to 12, then reports 0 to 12 as changed.
void NetworkTableModel::noteListReplaced() {
  const int n = sourceRows();
  if (n > rows_) {
    beginInsertRows({}, rows_, n - 1);
    rows_ = n;
    endInsertRows();
  } else if (n < rows_) {
    beginRemoveRows({}, n, rows_ - 1);
    rows_ = n;
    endRemoveRows();
  }
  // Comes after the count is corrected, because index() gives an invalid index for a row beyond
  // rowCount(). An emptied list has no cell to report.
  if (n > 0) emit dataChanged(index(0, 0), index(n - 1, columnCount() - 1));
}

void NetworkTableModel::noteRowsInserted(int first, int count) {
  // first == rows_ is allowed and means rows added at the end. Out-of-range calls are ignored,
  // leaving the count untouched.
  if (count <= 0 || first < 0 || first > rows_) return;
  beginInsertRows({}, first, first + count - 1);
  rows_ += count;
  endInsertRows();
}

void NetworkTableModel::noteRowsRemoved(int first, int count) {
  // The whole range must lie within the rows already told, so the count cannot fall below zero.
  if (count <= 0 || first < 0 || first + count > rows_) return;
  beginRemoveRows({}, first, first + count - 1);
  rows_ -= count;
  endRemoveRows();
}

void NetworkTableModel::noteRowsChanged(int first, int count) {
  if (count <= 0 || first < 0 || first + count > rows_) return;
  emit dataChanged(index(first, 0), index(first + count - 1, columnCount() - 1));
}

void NetworkTableModel::noteValueChanged(int row, KeyId key) {
  // One cell, not the row: a range would also reload an editor open
  // elsewhere in the row and drop what the user is typing.
  const int column = columnOf(keyName(key));
  // A key without a column has nothing on screen to redraw, so no signal is sent.
  if (column < 0 || row < 0 || row >= rows_) return;
  const QModelIndex cell = index(row, column);
  emit dataChanged(cell, cell);
}

void NetworkTableModel::noteValuesChanged(int first, int count, KeyId key) {
  const int column = columnOf(keyName(key));
  if (column < 0 || count <= 0 || first < 0 || first + count > rows_) return;
  emit dataChanged(index(first, column), index(first + count - 1, column));
}

bool NetworkTableModel::numeric(const std::string& identifier) {
  static const std::string_view kNumbers[] = {"channel", "signal", "maxsig", "noise", "freq",
                                              "center_freq", "width", "stations", "utilisation"};
  return std::find(std::begin(kNumbers), std::end(kNumbers), identifier) != std::end(kNumbers);
}

bool NetworkTableModel::hidden(int row) const {
  // Tests the cell's text, so a record with no "ssid" key and one with an empty name both count as
  // hidden.
  return source_ && cellText(value(row, "ssid")).isEmpty();
}

int NetworkTableModel::colouredColumn() const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (coloured(columns_[i].identifier)) return static_cast<int>(i);
  return -1;
}

void NetworkTableModel::noteColoursChanged() {
  const int column = colouredColumn();
  if (column < 0 || rows_ == 0) return;
  // Naming the role tells listeners that only the colour changed, not the text or the values
  // behind it.
  emit dataChanged(index(0, column), index(rows_ - 1, column), {Qt::ForegroundRole});
}

// A valid parent is a cell, and cells of a flat table have no children; Qt expects 0 for them.
int NetworkTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int NetworkTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

bool NetworkTableModel::coloured(const std::string& identifier) const {
  return (table_ == TableId::Scan && identifier == "signal") || (table_ == TableId::Log && identifier == "maxsig");
}

QVariant NetworkTableModel::data(const QModelIndex& index, int role) const {
  if (!source_ || !index.isValid() || index.row() >= rows_ || index.column() >= columnCount()) return {};
  const std::string& id = columns_[static_cast<size_t>(index.column())].identifier;
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
      // The edit role leaves out the warning mark and the placeholder below, so an editor or a
      // copied row gets the value itself and neither can end up stored as data.
      QString text = role == Qt::DisplayRole ? displayText(id, value(index.row(), id)) : cellText(value(index.row(), id));
      if (role == Qt::DisplayRole && id == "ssid" && text.isEmpty()) return hiddenText();
      return text;
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) |
                                 (numeric(id) ? Qt::AlignRight : Qt::AlignLeft));
    case Qt::FontRole:
    case Qt::ForegroundRole:
      if (id == "ssid" && hidden(index.row())) {
        if (role == Qt::ForegroundRole) return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        QFont italic;
        italic.setItalic(true);
        return italic;
      }
      // An empty result leaves the view its own font and colour. Without preferences the signal
      // column is therefore drawn like the rest.
      if (role == Qt::FontRole || !coloured(id) || !source_->prefs()) return {};
      // The colour is worked out from the value itself, not from the text shown.
      return toQColor(source_->prefs()->colorForValue(value(index.row(), id)));
    default:
      return {};
  }
}

QVariant NetworkTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  const TableColumn& c = columns_[static_cast<size_t>(section)];
  // Lets a view find a column whatever its translated title or position, as
  // NetworkTableView::copyBssid() does with "mac".
  if (role == KeyRole) return QString::fromStdString(c.identifier);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(Qt::Alignment(Qt::AlignVCenter) | (numeric(c.identifier) ? Qt::AlignRight : Qt::AlignLeft));
  if (role != Qt::DisplayRole) return {};
  return c.title;
}

Qt::ItemFlags NetworkTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (table_ == TableId::Log) f |= Qt::ItemIsEditable;
  return f;
}

bool NetworkTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!source_ || table_ != TableId::Log || role != Qt::EditRole || !index.isValid() || index.row() >= rows_)
    return false;
  const std::string& id = columns_[static_cast<size_t>(index.column())].identifier;
  // What the editor gives is a text, and a text it stays, numbers included.
  const size_t row = static_cast<size_t>(index.row());
  // Typing 11 in the channel column stores the string "11", not an Integer; cellText() shows both
  // alike.
  Value typed = Value::string(value.toString().toStdString());
  // A set onEdit replaces the direct write and must store the value itself. `row` is the model's
  // row, which is also the entry's position in the log, not a row of a sorted view.
  if (onEdit) onEdit(row, keyId(id), std::move(typed));
  else source_->edits().editLogValue(row, keyId(id), std::move(typed));
  emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
  return true;
}

}  // namespace tw
