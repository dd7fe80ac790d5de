// The rotation thread's loop and the handshake with the GUI thread.
#include "widgets/rotation/ia_rotate_timer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace kestrova {

// Runs the rotation thread's loop and the calls the owning thread uses to steer it, all sharing
// one mutex and one condition variable that every state change notifies. Execute waits until
// resumed, sleeps a pause, posts one step, then waits for StepDone before timing that step and
// looping. Resume starts the thread on first use, and destruction terminates before joining.
TiaRotateTimer::TiaRotateTimer(int interval, std::function<void()> postStep)
    : interval_(interval), postStep_(std::move(postStep)) {}

TiaRotateTimer::~TiaRotateTimer() {
  Terminate();
  WaitFor();
}

void TiaRotateTimer::SetInterval(int interval) {
  std::lock_guard lock(mutex_);
  interval_ = interval;
  ++changes_;
  wake_.notify_all();
}

int TiaRotateTimer::Interval() const {
  std::lock_guard lock(mutex_);
  return interval_;
}

void TiaRotateTimer::Resume() {
  std::lock_guard lock(mutex_);
  if (terminated_) return;
  suspended_ = false;
  // The thread is created only once; later Resumes just clear suspended_.
  if (!thread_.joinable()) thread_ = std::thread(&TiaRotateTimer::Execute, this);
  wake_.notify_all();
}

void TiaRotateTimer::Suspend() {
  std::lock_guard lock(mutex_);
  suspended_ = true;
  ++changes_;
  wake_.notify_all();
}

bool TiaRotateTimer::Suspended() const {
  std::lock_guard lock(mutex_);
  return suspended_;
}

void TiaRotateTimer::Terminate() {
  std::lock_guard lock(mutex_);
  terminated_ = true;
  wake_.notify_all();
}

void TiaRotateTimer::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TiaRotateTimer::StepDone() {
  std::lock_guard lock(mutex_);
  stepOutstanding_ = false;
  wake_.notify_all();
}

void TiaRotateTimer::Execute() {
  using Clock = std::chrono::steady_clock;
  std::unique_lock lock(mutex_);
  Clock::duration lastStep{};
  while (true) {
    wake_.wait(lock, [this] { return terminated_ || !suspended_; });
    if (terminated_) return;
    // A suspension or a new interval during the sleep starts it afresh.
    const unsigned seen = changes_;
    // Example: interval 5 ms and a previous step handled in 30 ms give a 30 ms pause.
    const Clock::duration pause =
        std::max({Clock::duration(std::chrono::milliseconds(interval_)), Clock::duration(kShortestPause), lastStep});
    const auto end = Clock::now() + pause;
    // True means the wait was cut short, so the loop rechecks suspension and restarts the pause.
    if (wake_.wait_until(lock, end, [&] { return terminated_ || suspended_ || changes_ != seen; })) continue;
    stepOutstanding_ = true;
    // The mutex is released so the GUI thread can call StepDone while postStep runs.
    lock.unlock();
    const auto posted = Clock::now();
    postStep_();
    lock.lock();
    wake_.wait(lock, [this] { return terminated_ || !stepOutstanding_; });
    lastStep = Clock::now() - posted;
  }
}

}  // namespace kestrova
