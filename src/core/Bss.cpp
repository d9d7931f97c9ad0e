/*
 * Moves each scanned entry into the ad-hoc or managed list by capability bit.
 */
#include "core/Bss.h"

namespace tw {

ScanLists splitByType(std::vector<BssEntry> entries) {
  ScanLists lists;
  for (auto& e : entries) (e.capability & kCapIbss ? lists.adhoc : lists.managed).push_back(std::move(e));
  return lists;
}

}  // namespace tw
