// The main-thread request queue run from Qt's event loop: workers' requests run
// in the main thread, and a worker that queues again at once does not keep the
// loop from its timers.
#include "app/gui/event_loop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "net/global.h"
#include "net/thread.h"

namespace kestrova {
namespace {

// The suite's main hooks the queue to the event loop as the program does.
class EventLoopDrain : public ::testing::Test {};

TEST_F(EventLoopDrain, WorkerRequestsRunInTheMainThreadBetweenTimerTicks) {
  std::atomic<bool> stop{false};
  std::atomic<int> ran{0};
  std::atomic<bool> offMainThread{false};
  std::atomic<bool> workerDone{false};
  std::thread worker([&] {
    while (!stop) {
      MainThreadQueue::Instance().RunInMainThread([&] {
        if (!OnMainThread()) offMainThread = true;
        ++ran;
      });
    }
    workerDone = true;
  });

  // The worker queues its next request as soon as the last one ran; the
  // timer must still get its turns while that goes on.
  int ticks = 0;
  int ranAtFirstTick = -1;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 1) ranAtFirstTick = ran;
    if (ticks == 3) stop = true;
  });
  timer.start(5);
  const bool stopped = QTest::qWaitFor([&] { return stop.load(); }, 20000);
  if (!stopped) stop = true;
  // The last request may be waiting for the main thread: keep draining until the worker ends.
  const bool ended = QTest::qWaitFor([&] { return workerDone.load(); }, 20000);
  worker.join();
  EXPECT_TRUE(ended);

  EXPECT_TRUE(stopped) << "the timer starved while the worker kept queuing";
  EXPECT_GT(ran.load(), ranAtFirstTick);
  EXPECT_GT(ranAtFirstTick, -1);
  EXPECT_FALSE(offMainThread);
}

TEST_F(EventLoopDrain, ARequestQueuedDuringADrainWaitsForTheLoopsNextTurn) {
  std::vector<std::string> order;
  std::atomic<bool> secondComing{false};
  std::atomic<bool> done{false};

  std::thread second;
  std::thread first([&] {
    MainThreadQueue::Instance().RunInMainThread([&] {
      order.push_back("first");
      second = std::thread([&] {
        secondComing = true;
        MainThreadQueue::Instance().RunInMainThread([&] { order.push_back("second"); });
        done = true;
      });
      // Give the second worker time to put its request in the queue, then
      // leave an event for the loop: it must come before the second request.
      while (!secondComing) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [&] { order.push_back("loop"); }, Qt::QueuedConnection);
    });
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 20000));
  first.join();
  second.join();
  EXPECT_EQ(order, (std::vector<std::string>{"first", "loop", "second"}));
}

}  // namespace
}  // namespace kestrova
