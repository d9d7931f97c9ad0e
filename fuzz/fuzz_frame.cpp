// Captured frames of the three wireless link types. The first byte picks the
// link type so one corpus covers all three.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Records.h"
#include "formats/FrameParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr int kTypes[] = {tw::kDltIeee80211, tw::kDltPrism, tw::kDltRadiotap};
  int dlt = kTypes[data[0] % 3];
  auto e = tw::parseFrame(dlt, data + 1, size - 1);
  // A replay keeps the frames peekFrame takes and parses them later: both must agree.
  auto head = tw::peekFrame(dlt, data + 1, size - 1);
  if (head.has_value() != e.has_value()) std::abort();
  if (e) {
    if (head->bssid != e->bssid || head->signalDbm != e->signalDbm) std::abort();
    if (e->ssid.size() > 32) std::abort();
    (void)tw::makeRecord(*e, "unknown", "N 0.000000", "E 0.000000", 0);
  }
  return 0;
}
