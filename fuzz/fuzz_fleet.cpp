// Fleet messages off the broker. What parses must come back the same after
// writing it again, so the collector never stores what it could not send on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/FleetMessage.h"
#include "formats/JsonLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tw::FleetKeyBudget budget(64);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tw::FleetParse p = tw::parseFleetMessage(bytes, &budget);
  if (!p.message) {
    if (p.error.empty()) std::abort();
    return 0;
  }
  tw::FleetParse again = tw::parseFleetMessage(tw::formatFleetMessage(*p.message), &budget);
  if (!again.message || again.message->sensor != p.message->sensor ||
      again.message->networks.size() != p.message->networks.size())
    std::abort();
  for (size_t i = 0; i < p.message->networks.size(); ++i)
    // As JSON: a real such as 1e2 is written 100 and read back a whole number.
    if (tw::toJson(again.message->networks[i]) != tw::toJson(p.message->networks[i])) std::abort();
  return 0;
}
