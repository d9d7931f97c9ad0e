// The kernel's scan, survey and interface replies as raw bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats/Bss.h"
#include "formats/Nl80211Parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto e = tw::parseBssMessage(data, size)) {
    if (e->ssid.size() > 32) std::abort();
    tw::InfoBlock b = tw::toInfoBlock(*e);
    (void)b;
    (void)tw::splitByType({*e});
  }
  (void)tw::parseSurveyMessage(data, size);
  (void)tw::parseInterfaceMessage(data, size);
  (void)tw::ssidFromElements(data, size);
  (void)tw::dsChannelFromElements(data, size);
  return 0;
}
