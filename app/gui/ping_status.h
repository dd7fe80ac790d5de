// The window's network tools: the pump that keeps the window answering while
// a Ping run waits for echoes (the report lines come from app/ping_report.h).
#pragma once

#include <memory>

#include "app/ping_report.h"
#include "icmp/icmp_client.h"
#include "net/antifreeze.h"

namespace kestrova {

// While it lives, the main thread's socket waits are cut into slices of
// kSliceMs with one pass of Qt's event processing after each, so the window
// keeps answering input during a Ping run or a Connect. Main thread only;
// QtAntiFreezeScope nests them.
class QtAntiFreeze final : public TIdAntiFreezeBase {
 public:
  static constexpr int kSliceMs = 10;

  QtAntiFreeze();
  void PumpOnce() override;
};

// While it lives a QtAntiFreeze is the active anti-freeze; when it ends, the
// one that was active before it is again, so a run started from a GUI turn of
// another run (a Ping during a Connect) leaves the outer run its pump. Main
// thread only; scopes end in the reverse order of their start.
class QtAntiFreezeScope {
 public:
  QtAntiFreezeScope();
  ~QtAntiFreezeScope();
  QtAntiFreezeScope(const QtAntiFreezeScope&) = delete;
  QtAntiFreezeScope& operator=(const QtAntiFreezeScope&) = delete;

 private:
  TIdAntiFreezeBase* previous_;
  std::unique_ptr<QtAntiFreeze> pump_;
};

}  // namespace kestrova
