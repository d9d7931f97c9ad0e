/*
 * Counts the processors open to the process and spreads numbered shares of work over short-lived
 * threads.
 */
#include "core/Cpus.h"

#include <sched.h>

#include <system_error>
#include <thread>
#include <vector>

namespace tw {

unsigned usableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<unsigned>(n) : 1;
}

void sideBySide(unsigned threads, const std::function<void(unsigned)>& f) {
  std::vector<std::jthread> helpers;  // joined as it goes
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(f, t);
    } catch (const std::system_error&) {
      // Share t never started, so the caller runs it and the later ones itself.
      for (unsigned rest = t; rest < threads; ++rest) f(rest);
      break;
    }
  }
  f(0);
}

}  // namespace tw
