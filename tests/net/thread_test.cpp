// Worker thread base: cycling, halting, termination, exceptions, running
// requests in the main thread (the test's thread).
#include "net/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/errors.h"
#include "net/global.h"
#include "support/loopback_sockets.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using loopback::Eventually;

// Counts its hooks; each cycle runs the step given by the test (a short
// sleep by default).
class CountingThread : public TIdThread {
 public:
  explicit CountingThread(bool startHalted) : TIdThread(startHalted) {}
  // Joining here, before the members below are destroyed, keeps a running cycle from using
  // counters that are already gone.
  ~CountingThread() override { TerminateAndJoin(); }

  // The default 1 ms sleep keeps the cycle loop from spinning while tests wait for counts.
  std::function<void(int cycle)> step = [](int) { std::this_thread::sleep_for(1ms); };
  std::atomic<int> cyclesStarted{0};
  std::atomic<int> cyclesFinished{0};
  std::atomic<int> befores{0};
  std::atomic<int> afters{0};
  // Cycles finished when AfterCycles last ran.
  std::atomic<int> finishedAtAfter{-1};

 protected:
  void DoCycle() override {
    // The pre-increment makes cycle numbers start at 1, which the tests' step functions check.
    const int cycle = ++cyclesStarted;
    step(cycle);
    ++cyclesFinished;
  }
  void BeforeCycles() override { ++befores; }
  void AfterCycles() override {
    // Recording the finished count here lets a test check that AfterCycles ran only after the last
    // cycle had finished.
    finishedAtAfter = cyclesFinished.load();
    ++afters;
  }
};

TEST(TIdThread, DoesNotRunBeforeItIsStarted) {
  CountingThread thread(false);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(thread.cyclesStarted, 0);
  thread.Start();
  EXPECT_TRUE(Eventually([&] { return thread.cyclesStarted > 2; }));
}

TEST(TIdThread, CreatedHaltedWaitsForLaunch) {
  CountingThread thread(true);
  EXPECT_TRUE(thread.IsHalted());
  thread.Start();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(thread.cyclesStarted, 0);
  EXPECT_EQ(thread.befores, 0);
  // Only Launch releases a thread created halted. BeforeCycles then runs once before the first
  // cycle.
  thread.Launch();
  EXPECT_TRUE(Eventually([&] { return thread.cyclesStarted > 2; }));
  EXPECT_FALSE(thread.IsHalted());
}

TEST(TIdThread, LaunchOnACyclingThreadDoesNothing) {
  CountingThread thread(true);
  // Launch on a halted thread that was never started starts it.
  thread.Launch();
  ASSERT_TRUE(Eventually([&] { return thread.cyclesStarted > 0; }));
  thread.Launch();
  thread.Launch();
  std::this_thread::sleep_for(10ms);
  // Extra Launches on a cycling thread neither run BeforeCycles again nor end the cycling.
  EXPECT_EQ(thread.befores, 1);
  EXPECT_EQ(thread.afters, 0);
}

TEST(TIdThread, HaltStopsCyclingAndLaunchResumes) {
  CountingThread thread(false);
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return thread.cyclesStarted > 0; }));
  // Halting ends the cycling with one AfterCycles. The Launch below starts a new run with another
  // BeforeCycles, so the count reaches 2.
  thread.Halted = true;
  ASSERT_TRUE(Eventually([&] { return thread.afters == 1; }));
  const int cycles = thread.cyclesStarted;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(thread.cyclesStarted, cycles);
  thread.Launch();
  EXPECT_TRUE(Eventually([&] { return thread.cyclesStarted > cycles; }));
  EXPECT_EQ(thread.befores, 2);
}

TEST(TIdThread, TerminateAndJoinLetsTheCurrentCycleFinishThenRunsAfterCycles) {
  CountingThread thread(false);
  std::atomic<bool> inLongCycle{false};
  thread.step = [&](int cycle) {
    if (cycle == 1) {
      inLongCycle = true;
      std::this_thread::sleep_for(100ms);
    }
  };
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return inLongCycle.load(); }));
  // The join waits for the 100 ms cycle 1 to finish instead of cutting it short. That is why the
  // started and finished counts match.
  thread.TerminateAndJoin();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.cyclesStarted, thread.cyclesFinished);
  EXPECT_EQ(thread.afters, 1);
  EXPECT_EQ(thread.finishedAtAfter, thread.cyclesFinished);
  EXPECT_TRUE(thread.TerminationMessage().empty());
}

TEST(TIdThread, TerminateAndJoinWakesAHaltedThread) {
  CountingThread thread(true);
  thread.Start();
  // Most likely waiting for Launch by now; a thread that is not would end
  // at its first look at the flags.
  std::this_thread::sleep_for(20ms);
  // A halted thread must wake to end. It runs neither BeforeCycles nor any cycle.
  thread.TerminateAndJoin();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.cyclesStarted, 0);
  EXPECT_EQ(thread.befores, 0);
}

TEST(TIdThread, TerminateAndJoinReturnsTheExitCode) {
  class ExitingThread : public TIdThread {
   public:
    ExitingThread() : TIdThread(false) {}
    ~ExitingThread() override { TerminateAndJoin(); }

   protected:
    void DoCycle() override {
      // The return value is set before Terminate, so it survives until the join reads it.
      SetReturnValue(7);
      Terminate();
    }
  } thread;
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return thread.Finished(); }));
  // The join still returns the stored code after the thread has already finished.
  EXPECT_EQ(thread.TerminateAndJoin(), 7);
}

TEST(TIdThread, NeverStartedThreadJoinsAtOnce) {
  CountingThread thread(true);
  // A thread that never started joins at once with 0 and runs no hooks.
  EXPECT_EQ(thread.TerminateAndJoin(), 0);
  EXPECT_EQ(thread.afters, 0);
}

TEST(TIdThread, ExceptionInACycleEndsTheThreadWithItsMessage) {
  CountingThread thread(false);
  thread.step = [](int cycle) {
    // The throw comes at cycle 3, so cycles 1 and 2 finish and no fourth one starts.
    if (cycle == 3) throw EIdSocketError(10054, FormatSocketError(10054));
  };
  std::atomic<int> notices{0};
  std::string noticed;
  TIdThread* sender = nullptr;
  thread.OnLoopException = [&](TIdThread* Sender, const std::exception& E) {
    sender = Sender;
    noticed = E.what();
    ++notices;
  };
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return thread.Finished(); }));
  // The short wait gives any late cycle or second notice time to show up before the counts are
  // checked.
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(thread.cyclesStarted, 3);
  EXPECT_EQ(thread.afters, 1);
  EXPECT_TRUE(thread.Terminated());
  EXPECT_EQ(thread.TerminationMessage(), "Socket Error # 10054\r\nConnection reset by peer.");
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(noticed, thread.TerminationMessage());
  EXPECT_EQ(sender, &thread);
  // An exception derived from std::exception is recorded as a message and not kept as a fatal
  // exception.
  EXPECT_FALSE(thread.FatalException());
}

TEST(TIdThread, ExceptionInBeforeCyclesStillRunsAfterCycles) {
  class FailingStart : public CountingThread {
   public:
    FailingStart() : CountingThread(false) {}

   protected:
    // A failing BeforeCycles skips every cycle, yet AfterCycles still runs and the message is
    // recorded.
    void BeforeCycles() override { throw std::runtime_error("no start"); }
  } thread;
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return thread.Finished(); }));
  EXPECT_EQ(thread.cyclesStarted, 0);
  EXPECT_EQ(thread.afters, 1);
  EXPECT_EQ(thread.TerminationMessage(), "no start");
}

TEST(TIdThread, OtherExceptionsLeaveTheBodyWithoutNotice) {
  CountingThread thread(false);
  // A thrown int is not a std::exception. The test expects no notice and no message, and the
  // thrown value kept for rethrow.
  thread.step = [](int) { throw 42; };
  std::atomic<int> notices{0};
  thread.OnLoopException = [&](TIdThread*, const std::exception&) { ++notices; };
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return thread.Finished(); }));
  EXPECT_EQ(notices, 0);
  EXPECT_TRUE(thread.TerminationMessage().empty());
  ASSERT_TRUE(thread.FatalException());
  EXPECT_THROW(std::rethrow_exception(thread.FatalException()), int);
}

TEST(TIdThread, FreeOnTerminateDeletesItselfWhenTheBodyEnds) {
  // The flag is static because the thread object deletes itself. Nothing of it may be read after
  // that.
  static std::atomic<bool> destroyed;
  destroyed = false;
  class SelfFreeing : public TIdThread {
   public:
    SelfFreeing() : TIdThread(false) { SetFreeOnTerminate(true); }
    // Joins, as a subclass whose cycle uses its own members must; run by the
    // thread itself, the join may not wait for it.
    ~SelfFreeing() override {
      TerminateAndJoin();
      destroyed = true;
    }

   protected:
    // The exception ends the body, which then triggers the self-deletion.
    void DoCycle() override { throw EIdConnClosedGracefully(); }
  };
  (new SelfFreeing)->Start();
  EXPECT_TRUE(Eventually([] { return destroyed.load(); }));
}

// --- running requests in the main thread ------------------------------------

TEST(RunInMainThread, RunsInTheMainThreadAndWaitsForIt) {
  CountingThread thread(false);
  std::atomic<int> ranInMain{0};
  std::atomic<int> returned{0};
  thread.step = [&](int cycle) {
    if (cycle > 2) {
      std::this_thread::sleep_for(1ms);
      return;
    }
    // A run off the main thread would add 100. The expected total of 2 shows both requests ran on
    // the main thread.
    thread.RunInMainThread([&] { ranInMain += OnMainThread() ? 1 : 100; });
    ++returned;
  };
  thread.Start();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (returned < 2 && std::chrono::steady_clock::now() < deadline) {
    // The requests run only while the main thread drains the queue. The deadline bounds the loop
    // if they never arrive.
    MainThreadQueue::Instance().WaitAndDrain(10ms);
  }
  EXPECT_EQ(ranInMain, 2);
  EXPECT_EQ(returned, 2);
}

TEST(RunInMainThread, InTheMainThreadRunsAtOnce) {
  int ran = 0;
  MainThreadQueue::Instance().RunInMainThread([&] { ++ran; });
  // Called on the main thread, the request runs inline and nothing is queued.
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(MainThreadQueue::Instance().Drain(), 0u);
}

TEST(RunInMainThread, AnExceptionIsRaisedAgainInTheWorker) {
  CountingThread thread(false);
  // The exception raised on the main thread comes back in the worker, ends the cycle early and
  // ends the thread.
  thread.step = [&](int) { thread.RunInMainThread([] { throw EIdNotAllBytesSent(); }); };
  thread.Start();
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!thread.Finished() && std::chrono::steady_clock::now() < deadline) {
    MainThreadQueue::Instance().WaitAndDrain(10ms);
  }
  ASSERT_TRUE(thread.Finished());
  EXPECT_EQ(thread.TerminationMessage(), "Not all bytes sent.");
  // The cycle never finishes because the request raised inside it.
  EXPECT_EQ(thread.cyclesFinished, 0);
}

TEST(RunInMainThread, TerminateAndJoinRunsTheRequestOfABlockedWorker) {
  CountingThread thread(false);
  std::atomic<bool> requesting{false};
  std::atomic<bool> requestRan{false};
  thread.step = [&](int) {
    requesting = true;
    // The worker blocks here until the main thread runs the request.
    thread.RunInMainThread([&] { requestRan = true; });
  };
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return requesting.load(); }));
  // The worker is (or is about to be) blocked until the main thread runs its
  // request; joining from the main thread must run it.
  thread.TerminateAndJoin();
  EXPECT_TRUE(requestRan);
  EXPECT_TRUE(thread.Finished());
  // The one request ran during the join, so the cycle finished and termination stopped a second
  // one.
  EXPECT_EQ(thread.cyclesStarted, 1);
  EXPECT_EQ(thread.cyclesFinished, 1);
  EXPECT_EQ(thread.afters, 1);
}

TEST(MainThreadQueue, RequestsRunInOrderAndTheWakeupIsCalledForEach) {
  auto& queue = MainThreadQueue::Instance();
  std::atomic<int> wakeups{0};
  queue.SetWakeup([&] { ++wakeups; });
  std::vector<int> order;
  std::atomic<int> queued{0};
  std::thread first([&] {
    ++queued;
    queue.RunInMainThread([&] { order.push_back(1); });
  });
  // Waiting for the first wakeup before starting the second thread fixes the order in the queue.
  ASSERT_TRUE(Eventually([&] { return wakeups == 1; }));
  std::thread second([&] {
    ++queued;
    queue.RunInMainThread([&] { order.push_back(2); });
  });
  ASSERT_TRUE(Eventually([&] { return wakeups == 2; }));
  // Drain runs both queued requests in order and returns how many it ran.
  EXPECT_EQ(queue.Drain(), 2u);
  first.join();
  second.join();
  // The wakeup is cleared so the lambda, which refers to this test's locals, is not called from
  // later tests.
  queue.SetWakeup(nullptr);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(queue.WaitAndDrain(1ms), 0u);
}

TEST(MainThreadQueue, WhatARequestLeavesForAfterItRunsOnceItsWorkerGoesOn) {
  auto& queue = MainThreadQueue::Instance();
  std::atomic<bool> workerOn{false};
  std::vector<std::string> order;
  bool workerWentOnFirst = false;
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    queue.RunInMainThread([&] {
      order.push_back("request");
      // Work queued with AfterRequest inside a request runs after the request, once its worker has
      // been released. It runs in the order it was queued.
      queue.AfterRequest([&] {
        // The worker is no longer held: it gets on without the main thread.
        workerWentOnFirst = Eventually([&] { return workerOn.load(); });
        order.push_back("after 1");
      });
      queue.AfterRequest([&] { order.push_back("after 2"); });
    });
    // Setting this only after the first RunInMainThread returns proves the worker was released
    // before "after 1" ran.
    workerOn = true;
    queue.RunInMainThread([&] { order.push_back("next request"); });
    workerDone = true;
  });
  // The worker ends once its requests have run.
  while (!workerDone) queue.WaitAndDrain(10ms);
  worker.join();
  EXPECT_TRUE(workerWentOnFirst);
  EXPECT_EQ(order, (std::vector<std::string>{"request", "after 1", "after 2", "next request"}));

  bool ranAtOnce = false;
  // Outside a request, the work runs at once.
  queue.AfterRequest([&] { ranAtOnce = true; });
  EXPECT_TRUE(ranAtOnce) << "outside a request it runs at once";
}

TEST(TIdThread, JoinFromAnotherWorkerWaitsForTheEnd) {
  CountingThread thread(false);
  thread.Start();
  ASSERT_TRUE(Eventually([&] { return thread.cyclesStarted > 0; }));
  // The join is made from a thread that is neither the worker nor the main thread, and it still
  // waits for the end and AfterCycles.
  std::thread([&] { thread.TerminateAndJoin(); }).join();
  EXPECT_TRUE(thread.Finished());
  EXPECT_EQ(thread.afters, 1);
}

}  // namespace
}  // namespace kestrova
