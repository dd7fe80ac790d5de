// The window's anti-freeze: Qt's event processing as the socket waits' pump.
#include "app/gui/anti_freeze.h"

#include <QCoreApplication>

namespace kestrova {

QtAntiFreeze::QtAntiFreeze() { IdleTimeOut = kSliceMs; }

void QtAntiFreeze::PumpOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

QtAntiFreezeScope::QtAntiFreezeScope() : previous_(ActiveAntiFreeze), pump_(std::make_unique<QtAntiFreeze>()) {}

QtAntiFreezeScope::~QtAntiFreezeScope() {
  // Destroying the pump clears ActiveAntiFreeze; the outer run's comes back.
  pump_.reset();
  ActiveAntiFreeze = previous_;
}

}  // namespace kestrova
