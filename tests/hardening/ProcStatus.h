#pragma once
// This process's memory as the kernel counts it.
#include <fstream>
#include <string>

namespace tw::hardening {

// A "Vm..." line of /proc/self/status in kB; -1 when it cannot be read.
inline long procStatusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line, want = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(want, 0) == 0) return std::stol(line.substr(want.size()));
  return -1;
}

inline long rssKb() { return procStatusKb("VmRSS"); }
inline long peakRssKb() { return procStatusKb("VmHWM"); }

}  // namespace tw::hardening
