#pragma once
// Runs the GUI thread's event loop until a condition holds or time runs out.
#include <QCoreApplication>
#include <chrono>
#include <thread>

namespace tw::test {

template <class Pred>
bool processUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    QCoreApplication::processEvents();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tw::test
