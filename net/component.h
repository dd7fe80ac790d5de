// Network component base: keeps the stack alive, status and work events, host name.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrova {

// Common root of every network component and hook. Components that refer to
// another can ask to be told when it is destroyed (FreeNotification). Main
// thread only.
class TIdBaseComponent {
 public:
  TIdBaseComponent() = default;
  virtual ~TIdBaseComponent();
  TIdBaseComponent(const TIdBaseComponent&) = delete;
  TIdBaseComponent& operator=(const TIdBaseComponent&) = delete;

  // Calls observer->Notification(this) when this component is destroyed. An
  // observer destroyed first is forgotten, so it is never called after that.
  void FreeNotification(TIdBaseComponent* observer);
  void RemoveFreeNotification(TIdBaseComponent* observer);

  // True while the component is being set up from a stored layout.
  bool Loading() const { return loading_; }
  void SetLoading(bool loading) { loading_ = loading; }

 protected:
  // A component this one asked about is being destroyed. Only its address
  // may be used: its derived parts are already gone.
  virtual void Notification(TIdBaseComponent* destroyed) { (void)destroyed; }

 private:
  // Who is told when this one goes, and whom this one is told about.
  std::vector<TIdBaseComponent*> observers_;
  std::vector<TIdBaseComponent*> subjects_;
  bool loading_ = false;
};

enum class TIdStatus : std::uint8_t { stResolving, stConnecting, stConnected, stDisconnecting, stDisconnected, stText };
enum class TWorkMode : std::uint8_t { wkRead = 0, wkWrite = 1 };

using TIdStatusEvent = std::function<void(void* axSender, TIdStatus axStatus, const std::string& asStatusText)>;
using TWorkBeginEvent = std::function<void(void* Sender, TWorkMode AWorkMode, std::int32_t AWorkCountMax)>;
using TWorkEvent = std::function<void(void* Sender, TWorkMode AWorkMode, std::int32_t AWorkCount)>;
using TWorkEndEvent = std::function<void(void* Sender, TWorkMode AWorkMode)>;

// The status text table: "Resolving hostname %s." and so on.
const char* StatusFormat(TIdStatus status);

// Base of every network component. Construction creates GStack when none
// exists (a failure propagates and the component is not counted); destruction
// of the last component frees it. Construct and destroy in the main thread.
class TIdComponent : public TIdBaseComponent {
 public:
  TIdComponent();
  ~TIdComponent() override;

  TIdStatusEvent OnStatus;
  TWorkEvent OnWork;
  TWorkBeginEvent OnWorkBegin;
  TWorkEndEvent OnWorkEnd;

  // Formats the status text with arg and calls OnStatus; nothing when unassigned.
  void RaiseStatus(TIdStatus status, const std::string& arg = {});

  // Opens a level of work; the outermost level sets the total, resets the
  // count and raises OnWorkBegin.
  virtual void StartWork(TWorkMode mode, std::int32_t total);
  // Adds count while work is open and raises OnWork with the running count.
  virtual void AddWork(TWorkMode mode, std::int32_t count);
  // Closes a level; closing the outermost raises OnWorkEnd. A close without
  // an open level does nothing. Handler exceptions propagate after the level
  // is closed.
  virtual void FinishWork(TWorkMode mode);

  // The local machine's host name, as the stack reports it.
  std::string HostName() const;

  // Number of live components (decides the stack's lifetime).
  static int ComponentCount();

 private:
  struct WorkSlot {
    std::int32_t Done = 0;
    std::int32_t Total = 0;
    std::int32_t Depth = 0;
  };
  std::array<WorkSlot, 2> workSlots_{};
};

}  // namespace kestrova
