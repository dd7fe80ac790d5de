// The anti-freeze hook: the one process-wide GUI pump that blocking waits call.
#include "net/antifreeze.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "net/global.h"
#include "net/stack.h"
#include "text/text.h"

namespace kestrova {

TIdAntiFreezeBase* ActiveAntiFreeze = nullptr;

TIdAntiFreezeBase::TIdAntiFreezeBase() { ActiveAntiFreeze = this; }

TIdAntiFreezeBase::~TIdAntiFreezeBase() { ActiveAntiFreeze = nullptr; }

TIdAntiFreezeBase* SlicingAntiFreeze() {
  // Tested before ActiveAntiFreeze is read, so a worker thread never reads the pointer that the
  // main thread sets and clears.
  if (!OnMainThread()) return nullptr;
  return ActiveAntiFreeze && ActiveAntiFreeze->Active ? ActiveAntiFreeze : nullptr;
}

int SliceMs() {
  const TIdAntiFreezeBase* const antiFreeze = SlicingAntiFreeze();
  // With IdleTimeOut 0 a slice lasts 1 ms and with 400 it lasts 400 ms; with no switched-on
  // anti-freeze the slice lasts 250 ms.
  return antiFreeze ? std::max(kShortestSliceMs, antiFreeze->IdleTimeOut) : kLoneSliceMs;
}

void TIdAntiFreezeBase::YieldToUI(bool idle, bool force) {
  // The thread test comes first: only the main thread touches ActiveAntiFreeze.
  if (!OnMainThread()) return;
  TIdAntiFreezeBase* const instance = ActiveAntiFreeze;
  // A caller passing idle false pumps only when OnlyWhenIdle is false or force is set.
  if (instance && (idle || !instance->OnlyWhenIdle || force) && instance->Active) instance->PumpOnce();
}

std::string ResolveBesideTheGui(const std::string& host) {
  if (!SlicingAntiFreeze() || TIdStack::IsDottedQuad(host) || equalsIgnoringCase(host, "LOCALHOST")) {
    return GStack->ResolveToAddress(host);
  }
  // GStack is read once here, and host is captured by value, so the helper's copy outlives this
  // call's argument.
  TIdStack* const stack = GStack;
  std::future<std::string> lookup =
      std::async(std::launch::async, [stack, host] { return stack->ResolveToAddress(host); });
  // SliceMs is read again on every pass, so a GUI turn that changes IdleTimeOut or removes the
  // anti-freeze changes the next slice.
  while (lookup.wait_for(std::chrono::milliseconds(SliceMs())) != std::future_status::ready) {
    TIdAntiFreezeBase::YieldToUI(true, false);
  }
  // get rethrows any exception the helper's lookup raised.
  return lookup.get();
}

}  // namespace kestrova
