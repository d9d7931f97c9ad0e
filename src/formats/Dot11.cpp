/*
 * Finds the SSID and the current channel in a run of 802.11 information elements, each in one walk
 * that ends at the first match.
 */
#include "formats/Dot11.h"

#include <algorithm>

#include "core/Plausible.h"

namespace tw {

std::optional<std::string> ssidFromElements(Elements elements, bool* tooLong) {
  if (tooLong) *tooLong = false;
  for (Element e : elements) {
    if (e.id != kElementSsid) continue;
    std::string ssid(e.body.begin(), e.body.end());
    // A first SSID that fails here ends the search.
    if (!plausibleSsidBytes(ssid)) {
      if (tooLong) *tooLong = true;
      return std::nullopt;
    }
    return ssid;
  }
  return std::nullopt;
}

std::optional<uint8_t> dsChannelFromElements(Elements elements) {
  for (Element e : elements)
    if (e.id == kElementDsParameters && !e.body.empty()) return e.body[0];
  return std::nullopt;
}

}  // namespace tw
