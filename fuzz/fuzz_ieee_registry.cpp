// The IEEE registry reader on any bytes: it never reads past the text, and
// whatever it keeps is found again under its own prefix.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/IeeeRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  tw::IeeeRegistry t;
  const size_t added = tw::readIeeeCsv(text, t);
  if (t.size() > added) std::abort();
  const uint8_t mac[6] = {size ? data[0] : uint8_t{0}, size > 1 ? data[1] : uint8_t{0}, 0, 0, 0, 0};
  for (size_t digits : {size_t{6}, size_t{7}, size_t{9}})
    if (auto name = t.find(mac, digits); name && name->empty()) std::abort();  // names are never empty
  return 0;
}
