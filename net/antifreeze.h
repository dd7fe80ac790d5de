// The anti-freeze hook: lets blocking socket waits give the GUI a turn.
#pragma once

#include <string>

#include "net/component.h"

namespace kestrova {

// Base of a GUI pump. Creating an instance makes it ActiveAntiFreeze
// (replacing any earlier one); destroying any instance clears
// ActiveAntiFreeze. Create, configure and destroy in the main thread: only
// the main thread reads the instance (waits in other threads are never
// sliced and never pump).
class TIdAntiFreezeBase : public TIdBaseComponent {
 public:
  TIdAntiFreezeBase();
  ~TIdAntiFreezeBase() override;

  bool Active = true;
  bool ApplicationHasPriority = true;
  int IdleTimeOut = 250;
  bool OnlyWhenIdle = true;

  // Lets the GUI process what is pending. Called in the main thread only.
  virtual void PumpOnce() = 0;

  // Calls PumpOnce on ActiveAntiFreeze when called in the main thread and
  // (idle or not OnlyWhenIdle or force) and Active. Otherwise nothing.
  static void YieldToUI(bool idle, bool force);
};

// The current instance, or null. Set and cleared in the main thread.
extern TIdAntiFreezeBase* ActiveAntiFreeze;

// A wait in the main thread while an anti-freeze is switched on is cut into
// slices with a GUI turn after each.

// The anti-freeze that cuts the calling thread's waits into slices:
// ActiveAntiFreeze while it is switched on, in the main thread only; null
// otherwise (no other thread reads ActiveAntiFreeze). Any thread.
TIdAntiFreezeBase* SlicingAntiFreeze();

// The length in ms of the next slice of a sliced wait: the anti-freeze's
// IdleTimeOut, and never less than kShortestSliceMs (an IdleTimeOut of 0 or
// less would make a wait spin). When a GUI turn has removed or switched off
// the anti-freeze, the slices go on at kLoneSliceMs (a release must still end
// the wait) and nobody pumps. Main thread.
inline constexpr int kShortestSliceMs = 1;
inline constexpr int kLoneSliceMs = 250;
int SliceMs();

// GStack's ResolveToAddress(host). When it has to ask the resolver (host is
// neither "LOCALHOST" nor dotted) in the main thread with an anti-freeze
// switched on, the lookup runs on a helper thread while this one waits in
// slices with a GUI turn after each, so a slow resolver does not freeze the
// window. A lookup cannot be cut short: it is waited for to its end, also
// when a GUI turn called off what it was for. Raises what the lookup raises.
std::string ResolveBesideTheGui(const std::string& host);

}  // namespace kestrova
