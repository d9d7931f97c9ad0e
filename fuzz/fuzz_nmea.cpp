// The NMEA sentence parser and the serial step on any bytes a line can
// deliver, in one read or split across two.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Nmea.h"
#include "core/Position.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const tw::nmea::Parsed parsed = tw::nmea::parseSentence(bytes);
  const tw::nmea::Report& r = parsed.report;
  // A position comes only with its letters, inside the globe, from a fix.
  if (r.lat.has_value() != r.lon.has_value()) std::abort();
  if (r.lat) {
    if (r.noFix || parsed.verdict != tw::nmea::Verdict::Used) std::abort();
    if (!(*r.lat >= 0 && *r.lat < 9060 && *r.lon >= 0 && *r.lon < 18060)) std::abort();
    if ((r.ns != 'N' && r.ns != 'S') || (r.ew != 'E' && r.ew != 'W')) std::abort();
  }
  if (parsed.verdict == tw::nmea::Verdict::BadChecksum && tw::nmea::checksumMatches(bytes) != false) std::abort();

  tw::Position p;
  p.wake();
  const size_t cut = size ? data[0] % (size + 1) : 0;
  p.scanSentence(bytes.data(), cut);
  p.scanSentence(bytes.data() + cut, size - cut);
  p.scanSentence("\n", 1);
  const std::string a = p.getLatitude(), b = p.getLongitude(), c = p.positionAsString();
  if (c.size() != a.size() + 1 + b.size()) std::abort();
  (void)p.windowLatitude();
  (void)p.fixText();
  return 0;
}
