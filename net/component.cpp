// Network component base: the stack's lifetime, status texts, work counting,
// and free notification between components.
#include "net/component.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "net/stack.h"

namespace kestrova {

namespace {

// Live TIdComponent instances. Changed in the main thread only; atomic so
// that a worker reading it is well defined.
std::atomic<int> gComponentCount{0};

// Holds the stack created for the components; GStack points into it.
std::unique_ptr<TIdStack>& OwnedStack() {
  static std::unique_ptr<TIdStack> stack;
  return stack;
}

constexpr const char* kStatusFormats[] = {
    "Resolving hostname %s.", "Connecting to %s.", "Connected.", "Disconnecting from %s.", "Not connected.", "%s",
};

// Puts arg in place of the first "%s"; a format without one ignores arg.
std::string FormatStatus(const char* format, const std::string& arg) {
  std::string text = format;
  const auto at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, arg);
  return text;
}

void Erase(std::vector<TIdBaseComponent*>& list, TIdBaseComponent* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TIdBaseComponent::~TIdBaseComponent() {
  // Forget the components this one asked about, then tell the ones that
  // asked about this one. Copies: a handler may change the lists.
  const auto subjects = subjects_;
  for (TIdBaseComponent* subject : subjects) Erase(subject->observers_, this);
  const auto observers = observers_;
  for (TIdBaseComponent* observer : observers) {
    Erase(observer->subjects_, this);
    observer->Notification(this);
  }
}

void TIdBaseComponent::FreeNotification(TIdBaseComponent* observer) {
  if (!observer || observer == this) return;
  if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
  observers_.push_back(observer);
  observer->subjects_.push_back(this);
}

void TIdBaseComponent::RemoveFreeNotification(TIdBaseComponent* observer) {
  if (!observer) return;
  Erase(observers_, observer);
  Erase(observer->subjects_, this);
}

const char* StatusFormat(TIdStatus status) {
  const auto index = static_cast<std::size_t>(status);
  return index < std::size(kStatusFormats) ? kStatusFormats[index] : "";
}

TIdComponent::TIdComponent() {
  if (!GStack) {
    OwnedStack() = TIdStack::NewPlatformStack();
    GStack = OwnedStack().get();
  }
  ++gComponentCount;
}

TIdComponent::~TIdComponent() {
  if (--gComponentCount == 0) {
    GStack = nullptr;
    OwnedStack().reset();
  }
}

void TIdComponent::RaiseStatus(TIdStatus status, const std::string& arg) {
  if (!OnStatus) return;
  OnStatus(this, status, FormatStatus(StatusFormat(status), arg));
}

void TIdComponent::StartWork(TWorkMode mode, std::int32_t total) {
  WorkSlot& slot = workSlots_[static_cast<std::size_t>(mode)];
  if (++slot.Depth == 1) {
    slot.Total = total;
    slot.Done = 0;
    if (OnWorkBegin) OnWorkBegin(this, mode, total);
  }
}

void TIdComponent::AddWork(TWorkMode mode, std::int32_t count) {
  WorkSlot& slot = workSlots_[static_cast<std::size_t>(mode)];
  if (slot.Depth < 1) return;
  // Wraps like the 32-bit counter it is instead of overflowing.
  slot.Done = static_cast<std::int32_t>(static_cast<std::uint32_t>(slot.Done) + static_cast<std::uint32_t>(count));
  if (OnWork) OnWork(this, mode, slot.Done);
}

void TIdComponent::FinishWork(TWorkMode mode) {
  WorkSlot& slot = workSlots_[static_cast<std::size_t>(mode)];
  if (slot.Depth < 1) return;
  const bool outermost = --slot.Depth == 0;
  if (outermost && OnWorkEnd) OnWorkEnd(this, mode);
}

std::string TIdComponent::HostName() const { return GStack ? GStack->LocalHostName() : std::string(); }

int TIdComponent::ComponentCount() { return gComponentCount.load(); }

}  // namespace kestrova
