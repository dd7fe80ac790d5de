// TiaRotateTimer, the thread that turns a shaped button: it sleeps its interval, hands one step to the GUI
// thread and waits until that step has been handled, so steps never pile up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrova {

// The rule: the thread never touches the button. It only sleeps and calls
// postStep, which hands a step to the GUI thread without waiting; the GUI
// thread handles the step and answers with StepDone. Every field the two
// threads share is guarded by one mutex, and every wait of the thread also
// ends when it is told to terminate, so the GUI thread can always stop and
// join it, even while a step it never handles is outstanding.
//
// The thread is created suspended and starts at the first Resume; it lives
// until Terminate (or destruction). Every operation except postStep's call
// may be called from the GUI thread (any one thread that owns the timer).
class TiaRotateTimer {
 public:
  // The shortest pause after a step, whatever the interval: without it a
  // button turning with interval 0 would keep the GUI thread busy with
  // steps. The pause is also never shorter than the GUI thread took to
  // handle the step before (from posting it to StepDone), so a heavy step
  // (a large button) leaves the GUI thread at least half its time.
  static constexpr std::chrono::milliseconds kShortestPause{10};

  // interval: milliseconds between the end of one step and the next one.
  // postStep: called in the rotation thread for each step; it must hand the
  // step over and return at once (never wait for the GUI thread).
  TiaRotateTimer(int interval, std::function<void()> postStep);
  // Terminates the thread and waits for it.
  ~TiaRotateTimer();
  TiaRotateTimer(const TiaRotateTimer&) = delete;
  TiaRotateTimer& operator=(const TiaRotateTimer&) = delete;

  // Replaces the interval; a sleep under way starts again with it.
  void SetInterval(int interval);
  int Interval() const;

  // Lets the thread run (starting it the first time); after a step it then
  // sleeps and steps again.
  void Resume();
  // Stops stepping after the sleep or the step under way.
  void Suspend();
  bool Suspended() const;

  // Tells the thread to end; it ends at once from any wait.
  void Terminate();
  // Waits until the thread has ended (returns at once when it never
  // started). Call Terminate first.
  void WaitFor();

  // The step handed over by postStep has been handled (or dropped): the
  // thread may go on.
  void StepDone();

 private:
  void Execute();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  int interval_;
  bool suspended_ = true;
  bool terminated_ = false;
  bool stepOutstanding_ = false;
  // Counts suspensions and interval changes, which cut a sleep short.
  unsigned changes_ = 0;
  const std::function<void()> postStep_;
  std::thread thread_;
};

}  // namespace kestrova
