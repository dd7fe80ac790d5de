// Worker thread base and the main-thread request queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kestrova {

// Requests that worker threads hand to the main thread. The main thread's
// loop (Qt's event loop, the terminal client's loop, a test) drains it.
class MainThreadQueue {
 public:
  static MainThreadQueue& Instance();

  // Runs fn in the main thread and blocks until it has run; an exception it
  // raises is raised again here. Called in the main thread, runs fn at once.
  void RunInMainThread(const std::function<void()>& fn);

  // Main thread: runs every queued request, in order. Returns how many ran.
  std::size_t Drain();

  // Main thread: waits until a request is queued or the time has passed,
  // then drains. Returns how many ran.
  std::size_t WaitAndDrain(std::chrono::milliseconds timeout);

  // Called (in the queuing thread) each time a request is queued, so that a
  // GUI can post itself an event that drains the queue. Set in the main thread.
  void SetWakeup(std::function<void()> wakeup);

 private:
  struct Request;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<Request*> requests_;
  std::function<void()> wakeup_;
};

// Base of the worker threads: calls DoCycle again and again until halted or
// asked to terminate; an exception ends the thread in order (its message is
// kept in TerminationMessage and OnLoopException is raised).
class TIdThread {
 public:
  using TIdExceptionEvent = std::function<void(TIdThread* Sender, const std::exception& E)>;

  explicit TIdThread(bool startHalted);
  // Requests termination, resumes a halted thread and waits for its end
  // (draining the main-thread queue while waiting in the main thread).
  // Never call on a thread that frees itself.
  virtual ~TIdThread();
  TIdThread(const TIdThread&) = delete;
  TIdThread& operator=(const TIdThread&) = delete;

  bool IsHalted() const { return Terminated() || Halted.load(); }
  // Clears Halted and resumes a halted thread; nothing when cycling.
  void Launch();
  // Requests termination, sets Halted, waits for the end (main thread: keeps
  // draining the main-thread queue). Returns the exit code.
  virtual int TerminateAndJoin();

  void Terminate() { terminated_.store(true); wake_.notify_all(); }
  bool Terminated() const { return terminated_.load(); }

  // When set before the body returns, the object deletes itself at the end.
  void SetFreeOnTerminate(bool free);

  // Runs fn in the main thread and waits for it (see MainThreadQueue).
  void RunInMainThread(const std::function<void()>& fn);

  // Written by the worker when an exception ends it; read after it has ended.
  std::string TerminationMessage() const;
  bool Finished() const { return finished_.load(); }

  std::atomic<bool> Halted{false};
  TIdExceptionEvent OnLoopException;

 protected:
  virtual void DoCycle() = 0;
  virtual void BeforeCycles() {}
  virtual void AfterCycles() {}

 private:
  void Body();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> freeOnTerminate_{false};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string terminationMessage_;
  std::thread thread_;
};

}  // namespace kestrova
