// The main-thread request queue run from Qt's event loop: workers' requests run
// in the main thread, and a worker that queues again at once does not keep the
// loop from its timers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

#include "app/gui/event_loop.h"
#include "net/global.h"
#include "net/thread.h"

namespace kestrova {
namespace {

TEST(EventLoopDrain, WorkerRequestsRunInTheMainThreadBetweenTimerTicks) {
  DrainMainThreadQueueFromEventLoop();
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

}  // namespace
}  // namespace kestrova
