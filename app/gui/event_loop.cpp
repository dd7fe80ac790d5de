// Runs the workers' main-thread requests from Qt's event loop.
#include "app/gui/event_loop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <atomic>

#include "net/global.h"
#include "net/thread.h"

namespace kestrova {
namespace {

// Receives the drain events in the main thread. At most one drain event is
// queued at a time, and it is posted at the low priority of Qt's repaint
// requests, so that a stream of worker requests takes its turn with painting
// (posted events of higher priority overtake lower ones and would starve it).
class QueueDrainer final : public QObject {
 public:
  static const QEvent::Type kDrainEvent;

  explicit QueueDrainer(QObject* parent) : QObject(parent) {}

  // Any thread: makes sure a drain event is queued.
  void Wake() {
    if (!posted_.exchange(true)) {
      QCoreApplication::postEvent(this, new QEvent(kDrainEvent), Qt::LowEventPriority);
    }
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != kDrainEvent) return QObject::event(event);
    posted_ = false;
    MainThreadQueue::Instance().DrainQueued();
    return true;
  }

 private:
  std::atomic<bool> posted_{false};
};

const QEvent::Type QueueDrainer::kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void DrainMainThreadQueueFromEventLoop() {
  MarkMainThread();
  auto* drainer = new QueueDrainer(QCoreApplication::instance());
  MainThreadQueue::Instance().SetWakeup([drainer] { drainer->Wake(); });
}

}  // namespace kestrova
