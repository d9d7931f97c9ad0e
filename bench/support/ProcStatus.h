#pragma once
// A field of /proc/self/status in kB (VmHWM:, VmRSS:), 0 when absent.
#include <cstdlib>
#include <fstream>
#include <string>

namespace tw::bench {

inline long statusKb(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::char_traits<char>::length(field));
  return 0;
}

}  // namespace tw::bench
