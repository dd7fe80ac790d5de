// The anti-freeze hook: the one process-wide GUI pump that blocking waits call.
#include "net/antifreeze.h"

#include <algorithm>

#include "net/global.h"

namespace kestrova {

TIdAntiFreezeBase* ActiveAntiFreeze = nullptr;

TIdAntiFreezeBase::TIdAntiFreezeBase() { ActiveAntiFreeze = this; }

TIdAntiFreezeBase::~TIdAntiFreezeBase() { ActiveAntiFreeze = nullptr; }

TIdAntiFreezeBase* SlicingAntiFreeze() {
  if (!OnMainThread()) return nullptr;
  return ActiveAntiFreeze && ActiveAntiFreeze->Active ? ActiveAntiFreeze : nullptr;
}

int SliceMs() {
  const TIdAntiFreezeBase* const antiFreeze = SlicingAntiFreeze();
  return antiFreeze ? std::max(kShortestSliceMs, antiFreeze->IdleTimeOut) : kLoneSliceMs;
}

void TIdAntiFreezeBase::YieldToUI(bool idle, bool force) {
  // The thread test comes first: only the main thread touches ActiveAntiFreeze.
  if (!OnMainThread()) return;
  TIdAntiFreezeBase* const instance = ActiveAntiFreeze;
  if (instance && (idle || !instance->OnlyWhenIdle || force) && instance->Active) instance->PumpOnce();
}

}  // namespace kestrova
