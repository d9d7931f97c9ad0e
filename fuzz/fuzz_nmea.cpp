// The $GPGGA step on any bytes a serial line can deliver. The reader never
// hands over more than kMaxChunk bytes, but the step must hold for any count.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/Position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw::Position p;
  p.wake();
  p.scanSentence(reinterpret_cast<const char*>(data), size);
  // The hemisphere letters are kept as read; the texts must still be whole.
  std::string a = p.getLatitude(), b = p.getLongitude(), c = p.positionAsString();
  std::string d = p.windowLatitude(), e = p.windowLongitude();
  if (c.size() != a.size() + 1 + b.size()) std::abort();
  // Without "$GPGGA" nothing may change.
  if (std::string(reinterpret_cast<const char*>(data), size).find("$GPGGA") == std::string::npos) {
    if (p.lat() != 0.0f || p.lon() != 0.0f || p.nsdir() != 'N' || p.ewdir() != 'E') std::abort();
  }
  // A second chunk on top of whatever the first left.
  p.scanSentence(reinterpret_cast<const char*>(data), size < tw::Position::kMaxChunk ? size : tw::Position::kMaxChunk);
  (void)p.positionAsString();
  return 0;
}
