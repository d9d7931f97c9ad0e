// The WiGLE CSV and wi-scan readers on any bytes: each line is taken or
// named as broken, never a crash, and every network taken is one a log can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Geo.h"
#include "formats/FieldImport.h"

namespace {

void check(const tw::ImportResult& r) {
  for (const tw::RecordPtr& p : r.records) {
    const tw::NetworkRecord& rec = *p;
    if (!tw::isBssid(rec.text(tw::key::mac))) std::abort();
    // A position is either none or one the map exports can place.
    const bool lat = tw::fixDegrees(rec.get(tw::key::bestlatitude)).has_value();
    const bool lon = tw::fixDegrees(rec.get(tw::key::bestlongitude)).has_value();
    if (lat != lon) std::abort();
  }
  for (const std::string& p : r.problems)
    if (p.rfind("fuzz line ", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  if (auto r = tw::parseWigleCsv(bytes, "fuzz", &why)) check(*r);
  if (auto r = tw::parseWiScan(bytes, "fuzz", &why)) check(*r);
  return 0;
}
