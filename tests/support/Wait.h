#pragma once
// The one way a test waits: for a condition, with a deadline, failing with a
// message that names what it waited for. Never waits without a limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace tw::test {

using namespace std::chrono_literals;

// Polls pred every `step` until it holds or `limit` has passed; `between`
// runs before each poll (an event loop turn, say).
template <class Pred, class Between>
::testing::AssertionResult waitFor(const std::string& what, Pred pred, std::chrono::milliseconds limit,
                                   Between between, std::chrono::milliseconds step = 5ms) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    between();
    if (pred()) return ::testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() - start > limit)
      return ::testing::AssertionFailure() << "timed out after " << limit.count() << " ms waiting for " << what;
    std::this_thread::sleep_for(step);
  }
}

// The default limit fits a loaded 2-core machine running a sanitizer build:
// a wait that holds returns as soon as it holds, so only a failure costs it.
inline constexpr std::chrono::milliseconds kWaitLimit = 30s;

template <class Pred>
::testing::AssertionResult waitFor(const std::string& what, Pred pred, std::chrono::milliseconds limit = kWaitLimit) {
  return waitFor(what, pred, limit, [] {});
}

}  // namespace tw::test
