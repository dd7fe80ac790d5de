// The window's anti-freeze: the pump that gives Qt's event loop turns while the
// main thread waits for the network, and the scope that makes it the active one.
#pragma once

#include <memory>

#include "net/antifreeze.h"

namespace kestrova {

// While it lives, the main thread's socket waits are cut into slices of
// kSliceMs with one pass of Qt's event processing after each, so the window
// keeps answering input during a Ping run, a Connect or a send. Main thread
// only; QtAntiFreezeScope nests them.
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
