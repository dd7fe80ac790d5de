// The terminal front end's anti-freeze: what the main thread does between the slices of a wait for the network.
#pragma once

#include <functional>
#include <utility>

#include "net/antifreeze.h"

namespace kestrova {

// While it lives, the main thread's waits for a connect or a send are cut
// into slices of kSliceMs, and turn runs after each: it hands on what
// readers have queued for the main thread, and may end the wait by closing
// the connection waited for (the connect then raises
// EIdConnClosedGracefully, the send stops). Main thread only; one at a
// time.
class WaitPump final : public TIdAntiFreezeBase {
 public:
  static constexpr int kSliceMs = 10;

  explicit WaitPump(std::function<void()> turn) : turn_(std::move(turn)) {
    IdleTimeOut = kSliceMs;
    OnlyWhenIdle = false;
  }
  void PumpOnce() override { turn_(); }

 private:
  std::function<void()> turn_;
};

}  // namespace kestrova
