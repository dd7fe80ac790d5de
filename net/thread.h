// Worker thread base and the main-thread request queue.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {

// Requests that worker threads hand to the main thread. The main thread's
// loop (Qt's event loop, the terminal client's loop, a test) drains it.
class MainThreadQueue {
 public:
  static MainThreadQueue& Instance();

  // Runs fn in the main thread and blocks until it has run; an exception it
  // raises is raised again here. Called in the main thread, runs fn at once.
  // Any thread; a worker waits until the main thread drains the queue.
  void RunInMainThread(const std::function<void()>& fn);

  // Main thread: runs every queued request, in order. Returns how many ran.
  std::size_t Drain();

  // Main thread: runs the requests that were queued when it was called, in
  // order; requests queued meanwhile wait for the next call. An event loop
  // uses this so that a worker that queues again at once cannot keep it from
  // its other events. Returns how many ran.
  std::size_t DrainQueued();

  // Main thread: waits until a request is queued or the time has passed,
  // then drains. Returns how many ran.
  std::size_t WaitAndDrain(std::chrono::milliseconds timeout);

  // Called (in the queuing thread) each time a request is queued, so that a
  // GUI can post itself an event that drains the queue. Set in the main thread.
  void SetWakeup(std::function<void()> wakeup);

  // Main thread, inside a request: runs fn right after the request has
  // finished and its worker goes on, before anything else the drain runs,
  // so that the main thread's share of the work overlaps the worker's next
  // step. Several run in the order given. Outside a request, fn runs at
  // once. An exception fn raises goes to the caller of the drain.
  void AfterRequest(std::function<void()> fn);

 private:
  friend class TIdThread;
  struct Request;

  // Runs one request and hands its outcome to the waiting worker.
  void RunRequest(Request& request);
  // Wakes a main thread that waits in WaitAndDrainAfter without a request
  // (a worker has ended).
  void Poke();
  std::uint64_t Pokes();
  // WaitAndDrain that also returns early once Poke was called after the
  // count pokes was read.
  std::size_t WaitAndDrainAfter(std::uint64_t pokes, std::chrono::milliseconds timeout);

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable done_;
  std::deque<Request*> requests_;
  // Main thread: for each request running now (nested drains nest them),
  // what AfterRequest gave it.
  std::vector<std::vector<std::function<void()>>> afterRequests_;
  std::function<void()> wakeup_;
  std::uint64_t pokes_ = 0;
};

// Base of the worker threads: calls DoCycle again and again until halted or
// asked to terminate; an exception ends the thread in order (its message is
// kept in TerminationMessage and OnLoopException is raised).
//
// The body calls the subclass's virtual operations, so it cannot run while
// the object is still being constructed: the thread begins with Start (or
// Launch) once the object is complete, also when it is created with
// startHalted false. A subclass whose cycle uses its own members must stop
// the thread (TerminateAndJoin) in its own destructor, before they go.
class TIdThread {
 public:
  using TIdExceptionEvent = std::function<void(TIdThread* Sender, const std::exception& E)>;

  // Halted = startHalted. Does not begin the thread yet (see Start).
  explicit TIdThread(bool startHalted);
  // Requests termination, resumes a halted thread and waits for its end
  // (draining the main-thread queue while waiting in the main thread). A
  // thread that frees itself is destroyed by its own thread, after its body
  // has returned; nothing else may destroy it.
  virtual ~TIdThread();
  TIdThread(const TIdThread&) = delete;
  TIdThread& operator=(const TIdThread&) = delete;

  bool IsHalted() const { return Terminated() || Halted.load(); }
  // Begins the thread once: it cycles at once unless Halted, in which case
  // it waits for Launch. Call when the object is complete. Any thread.
  void Start();
  // Begins the thread if needed; when IsHalted, clears Halted and resumes it.
  // Nothing when cycling. Any thread.
  void Launch();
  // Requests termination, sets Halted, waits for the end (main thread: keeps
  // draining the main-thread queue). Returns the exit code. A thread that was
  // never begun returns at once; called from the thread itself it only
  // requests termination.
  virtual int TerminateAndJoin();

  // Asks the body to end after the current cycle; wakes a halted thread.
  // Any thread.
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

  // When set before the body returns, the object deletes itself at the end
  // (in its own thread).
  void SetFreeOnTerminate(bool free);

  // Runs fn in the main thread and waits for it (see MainThreadQueue).
  void RunInMainThread(const std::function<void()>& fn);

  // Written by the worker when an exception ends it; read after it has ended.
  std::string TerminationMessage() const;
  bool Finished() const { return finished_.load(); }
  // An exception that is not a std::exception and so left the body; null
  // when there was none. Read after the thread has ended.
  std::exception_ptr FatalException() const;

  std::atomic<bool> Halted{false};
  // Set before the thread begins; raised in the worker.
  TIdExceptionEvent OnLoopException;

 protected:
  virtual void DoCycle() = 0;
  virtual void BeforeCycles() {}
  virtual void AfterCycles() {}
  // The exit code TerminateAndJoin returns (0 unless set). Worker thread.
  void SetReturnValue(int value) { returnValue_.store(value); }

 private:
  void Run();
  void Body();
  // True on the thread that runs this object's body.
  bool OnOwnThread() const;
  // Waits until the body has returned; in the main thread it keeps draining.
  void WaitForEnd();
  void Join();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> freeOnTerminate_{false};
  std::atomic<int> returnValue_{0};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  bool started_ = false;
  std::string terminationMessage_;
  std::exception_ptr fatalException_;
  std::thread thread_;
};

}  // namespace kestrova
