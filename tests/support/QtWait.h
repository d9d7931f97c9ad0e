#pragma once
// Waiting on the GUI thread: the event loop keeps turning while the test waits.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "support/Wait.h"

namespace tw::test {

template <class Pred>
::testing::AssertionResult processUntil(const std::string& what, Pred pred, std::chrono::milliseconds limit = kWaitLimit) {
  return waitFor(what, pred, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }, 1ms);
}

// Lets the event loop run for a while, for tests that check nothing happens.
inline void processFor(std::chrono::milliseconds span) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace tw::test
