#pragma once
// The texts the window shows of a record outside its cells: the drawer's
// lines and fields, and the log's date. Plain text; the window sets them.
#include <string>
#include <utility>
#include <vector>

#include "core/NetworkRecord.h"
#include "scan/ScanView.h"

namespace tw {

struct DrawerText {
  // The labels to set, in order; the position lines only while GPS is on
  // (off, they keep what they showed).
  std::vector<std::pair<DetailField, std::string>> lines;
  // Every other value of the record, as (title, text) in the record's order.
  std::vector<std::pair<std::string, std::string>> fields;
};
DrawerText drawerText(const NetworkRecord& r, bool gpsEnabled);

// The drawer's wireless lines for a record: only what it knows.
std::string wirelessDetails(const NetworkRecord& r);

// "%I:%M%p %m/%d/%y" in local time.
std::string logDateText(double seconds);

}  // namespace tw
