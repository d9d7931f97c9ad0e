#pragma once
// Runs closures on the thread of an object's event loop, posted from any
// thread. A posted call whose owner is gone is dropped with the owner.
#include <QObject>
#include <functional>

namespace tw {

class QueuedCalls final : public QObject {
 public:
  // Lives on parent's thread and goes with it.
  explicit QueuedCalls(QObject* parent);
  // Any thread; f runs later on this object's thread.
  void post(std::function<void()> f);

 protected:
  bool event(QEvent* e) override;
};

}  // namespace tw
