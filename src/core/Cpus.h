#pragma once
#include <functional>

namespace tw {

// CPUs this process may run on (its affinity, as taskset sets it); at least 1.
unsigned usableCpus();

// f(t) for t in [0, threads) side by side, f(0) on the calling thread, all
// done when it returns. When no more threads can be had, the calling thread
// does the shares left.
void sideBySide(unsigned threads, const std::function<void(unsigned)>& f);

}  // namespace tw
