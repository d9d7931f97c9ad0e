#include "platform/qt/QueuedCalls.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <cstdint>

namespace tw {
namespace {

const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Qt's event queue orders a post before its delivery, but with locks that
// ThreadSanitizer cannot see in the distribution's Qt; this counter states
// the same order in a form it can. The call is built before the release, so
// everything it holds is ordered before its run.
std::atomic<std::uint64_t> gPosted{0};

struct CallEvent final : QEvent {
  explicit CallEvent(std::function<void()> call) : QEvent(kCallEvent), f(std::move(call)) {}
  std::function<void()> f;
};

}  // namespace

QueuedCalls::QueuedCalls(QObject* parent) : QObject(parent) {}

void QueuedCalls::post(std::function<void()> f) {
  auto* e = new CallEvent(std::move(f));
  gPosted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, e);
}

bool QueuedCalls::event(QEvent* e) {
  gPosted.load(std::memory_order_acquire);  // before anything of the event is read
  if (e->type() != kCallEvent) return QObject::event(e);
  static_cast<CallEvent*>(e)->f();
  return true;
}

}  // namespace tw
