#pragma once
// Sorting and filtering of one table, over its NetworkTableModel: rows stay
// where the controller keeps them and the proxy maps between the two, so a
// selection, the drawer and an edit always reach the entry they were made on.
//
// The rows shown are a SortedRows of our own, told of each change the model
// tells: a row entered, changed or removed costs a search and a block's
// length, never the log's size. A filter or sort over more rows than
// workerRows() runs on a worker over a snapshot of the log, in slices, while
// the table shows the rows as they were; the result is swapped in at once,
// with what changed meanwhile applied to it.
#include <QAbstractProxyModel>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Channels.h"
#include "core/NetworkRecord.h"
#include "scan/ScanView.h"
#include "ui/SortedRows.h"

namespace tw {

class NetworkRecord;
class NetworkTableModel;

// The security classes the filter bar offers, as bits of a mask.
enum SecurityClass : unsigned {
  SecOpen = 1u << 0,
  SecWep = 1u << 1,
  SecWpa = 1u << 2,  // WPA or WPA2, personal
  SecWpa3 = 1u << 3,
  SecEnterprise = 1u << 4,
};
enum BandClass : unsigned { Band24 = 1u << 0, Band5 = 1u << 1, Band6 = 1u << 2 };

// The classes a network is in (a mask): from the "security" key when the
// record has one, else from the privacy bit ("wep"): with it set, WEP.
unsigned securityClass(const NetworkRecord& r);
// From "band", else "freq", else the channel (1-14: 2.4 GHz, 15-196: 5 GHz).
unsigned bandClass(const NetworkRecord& r);
unsigned bandClassOf(Band band);  // 0 for the bands the filter has no toggle for
// A MAC's six bytes as a number, for sorting; texts that are no MAC sort after all.
uint64_t macOrder(std::string_view text);

struct FilterState {
  std::string text;        // matched in SSID, BSSID, vendor and comment, ASCII case folded
  unsigned security = 0;   // 0: any; else the classes shown
  unsigned bands = 0;      // 0: any
  bool active() const { return !text.empty() || security != 0 || bands != 0; }
  bool operator==(const FilterState&) const = default;
};

// What a filter state lets through, its text folded once.
class FilterMatch {
 public:
  FilterMatch() = default;
  explicit FilterMatch(const FilterState& f);
  const FilterState& state() const { return f_; }
  bool accepts(const NetworkRecord& r) const;
  // Everything this lets through, `wider` does too: its text holds wider's
  // and its toggles allow no class wider's do not.
  bool narrows(const FilterMatch& wider) const;

 private:
  FilterState f_;
  std::string folded_;
};

class NetworkFilterProxy : public QAbstractProxyModel {
  Q_OBJECT
 public:
  NetworkFilterProxy(NetworkTableModel* model, QObject* parent = nullptr);
  ~NetworkFilterProxy() override;

  TableId table() const { return table_; }
  // A filter that narrows the one shown narrows the rows shown; any other
  // runs over the whole log.
  void setFilter(const FilterState& f);
  const FilterState& filter() const { return wanted_.filter.state(); }
  bool accepts(const NetworkRecord& r) const { return wanted_.filter.accepts(r); }
  // The controller's own order: newest first in the log, scan order in the scan table.
  void defaultOrder() { sort(-1); }
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  // Filters and sorts over more rows than this run on the worker (log only).
  void setWorkerRows(size_t rows) { workerRows_ = rows; }
  size_t workerRows() const { return workerRows_; }
  // Percent of the worker's filter or sort done; -1 when none runs.
  int progress() const;
  // True when the worker's result still waits for a filter change rather than a sort.
  bool filtering() const;

  // Between these, what the model tells (a batch of the log) waits, and is
  // shown at the end as one change: its rows are read where they stand
  // once the batch is told.
  void beginBatch();
  void endBatch();

  // The model's row behind a row shown, -1 when none.
  int sourceRowOf(int row) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  QModelIndex sibling(int row, int column, const QModelIndex&) const override { return index(row, column); }
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override { return !parent.isValid() && rowCount() > 0; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

 signals:
  // The worker's progress, in percent; -1 once its result is shown.
  void progressChanged(int percent);

 private:
  using Id = SortedRows::Id;
  // What a cell sorts by: nothing first, then numbers (dates included), then
  // texts (MACs by their bytes), then anything else.
  struct SortKey {
    enum Rank : uint8_t { None, Number, Text, Other } rank = None;
    uint8_t positionSize = 0;  // a position's text is made here, in `position`
    double number = 0;
    uint64_t mac = 0;
    union {
      std::string_view text{};  // into the record, alive while the sort runs
      char position[16];
    };
    std::string_view shown() const { return positionSize ? std::string_view(position, positionSize) : text; }
  };
  static SortKey sortKeyOf(const NetworkRecord* r, KeyId key);
  static bool keyLess(const SortKey& a, const SortKey& b);
  struct Order {
    int column = -1;  // -1: the model's order
    KeyId key = 0;
    bool descending = false;
    bool operator==(const Order&) const = default;
  };
  struct View {
    FilterMatch filter;
    Order order;
  };
  struct Job;
  friend struct Job;
  // Rows (of a snapshot or the model) in the order `o` puts them, ties in the model's order.
  template <class RecordAt>
  static void orderRows(std::vector<uint32_t>& rows, const Order& o, RecordAt at);

  const NetworkRecord* recordOf(Id id) const;
  Id idOf(int sourceRow) const { return base_ + sourceRow; }
  // The row where id goes in the order shown.
  size_t placeOf(Id id) const;
  bool inPlace(size_t row) const;
  // A change of many rows at once: one layout change, persistent indexes
  // (selection, editors, the row under the pointer) kept on their ids.
  template <class F>
  void relayout(F change);
  // Shows what wanted_ asks for: at once over few rows, else on the worker;
  // again: from the whole model, whatever is shown.
  void request(bool again = false);
  void finished(Job* job);
  void replay(std::vector<Id> ids);  // entries changed or new while the worker ran

  void sourceRowsInserted(int first, int last);
  void sourceRowsRemoved(int first, int last);
  void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
  void sourceReset();
  void settle();  // shows what the model told since

  struct Changed {
    Id id;
    int left, right;  // columns
    QList<int> roles;
  };
  std::vector<Id> entered_;       // told, not shown yet
  std::vector<Changed> changed_;
  int batch_ = 0;

  NetworkTableModel* model_;
  TableId table_;
  std::vector<KeyId> keys_;  // the record key of each column
  SortedRows rows_;
  Id base_ = 0;             // the id of the model's row 0
  int sourceRows_ = 0;      // the model's rows as told
  View shown_, wanted_;     // what rows_ holds; what was asked for
  size_t workerRows_ = 10000;
  std::shared_ptr<Job> job_;
  QTimer progressTimer_;  // while the worker runs: its progress, and whether it is done
  int shownPercent_ = -1;
};

}  // namespace tw
