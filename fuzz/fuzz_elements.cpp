// Information elements as a beacon or probe response carries them. The
// first byte picks the privacy bit and the band the BSS was heard on, so one
// corpus covers the Open/WEP choice and all three bands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Records.h"
#include "formats/InfoElements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr uint32_t kFrequencies[] = {0, 2437, 5180, 6135};
  tw::BssEntry e;
  e.capability = (data[0] & 1) ? tw::kCapPrivacy : 0;
  e.frequency = kFrequencies[(data[0] >> 1) % 4];
  e.ies.assign(data + 1, data + size);
  tw::decodeEntry(e);
  const tw::WirelessInfo& w = e.info;
  if (w.width && *w.width != 20 && *w.width != 40 && *w.width != 80 && *w.width != 160 && *w.width != 320)
    std::abort();
  if (w.utilisation && *w.utilisation > 100) std::abort();
  if (w.country.size() != 0 && w.country.size() != 2) std::abort();
  if (tw::countElements(e.ies) > e.ies.size() / 2) std::abort();
  if (w.malformedElements > tw::countElements(e.ies)) std::abort();
  (void)tw::makeRecord(e, "unknown", "N 0.000000", "E 0.000000", 0);
  return 0;
}
