#pragma once
// The BSSID of an entry as tshark prints it, for assertions against its output.
#include <cstdio>
#include <string>

#include "core/Bss.h"

namespace tw::test {

inline std::string mac(const BssEntry& e) {
  char text[18];
  const auto& b = e.bssid;
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

}  // namespace tw::test
