// The kernel's scan, survey and interface replies and scan events as raw bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Records.h"
#include "formats/Dot11.h"
#include "formats/Nl80211Parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto e = tw::parseBssMessage(data, size)) {
    if (e->ssid.size() > 32) std::abort();
    (void)tw::makeRecord(*e, "unknown", "N 0.000000", "E 0.000000", 0);
    (void)tw::splitByType({*e});
  }
  (void)tw::parseSurveyMessage(data, size);
  (void)tw::parseInterfaceMessage(data, size);
  (void)tw::parseScanEventMessage(data, size);
  // The same bytes as a run of information elements.
  size_t walked = 0;
  for (tw::Element el : tw::Elements(data, size)) walked += 2 + el.body.size();
  if (walked > size) std::abort();
  (void)tw::ssidFromElements(tw::Elements(data, size));
  (void)tw::dsChannelFromElements(tw::Elements(data, size));
  return 0;
}
