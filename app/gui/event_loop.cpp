// Runs the workers' main-thread requests from Qt's event loop.
#include "app/gui/event_loop.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "net/thread.h"

namespace kestrova {

void DrainMainThreadQueueFromEventLoop() {
  QCoreApplication* application = QCoreApplication::instance();
  MainThreadQueue::Instance().SetWakeup([application] {
    QMetaObject::invokeMethod(application, [] { MainThreadQueue::Instance().Drain(); }, Qt::QueuedConnection);
  });
}

}  // namespace kestrova
