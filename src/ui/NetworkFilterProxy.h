#pragma once
// Sorting and filtering of one table, over its NetworkTableModel: rows stay
// where the controller keeps them and the proxy maps between the two, so a
// selection, the drawer and an edit always reach the entry they were made on.
#include <QSortFilterProxyModel>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Channels.h"
#include "scan/ScanView.h"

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

class NetworkFilterProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  NetworkFilterProxy(NetworkTableModel* model, QObject* parent = nullptr);

  TableId table() const { return table_; }
  void setFilter(const FilterState& f);
  const FilterState& filter() const { return filter_; }
  bool accepts(const NetworkRecord& r) const;
  // The controller's own order: newest first in the log, scan order in the scan table.
  void defaultOrder() { sort(-1); }
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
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
  SortKey sortKeyOf(int sourceRow, uint32_t key) const;
  static bool keyLess(const SortKey& a, const SortKey& b);
  const NetworkRecord* recordAt(int sourceRow) const;

  NetworkTableModel* model_;
  TableId table_;
  FilterState filter_;
  std::string folded_;  // filter_.text, ASCII lower case
  std::vector<uint32_t> keys_;  // the record key of each column
  std::vector<SortKey> cache_;  // during sort() only
  int cacheColumn_ = -1;
};

}  // namespace tw
