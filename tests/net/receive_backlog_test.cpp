// Tests of the receive backlog: the count against the bound, and a reader's wait for room and its end.
#include "net/receive_backlog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/support/wait_until.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Generous: only a fault makes a test wait this long.
constexpr auto kPatience = 10s;

TEST(ReceiveBacklogTest, FullFromTheBoundOnAndReleasingMoreThanHeldEmptiesIt) {
  ReceiveBacklog backlog(100);
  EXPECT_FALSE(backlog.Full());
  backlog.Add(99);
  EXPECT_FALSE(backlog.Full());
  backlog.Add(1);
  EXPECT_TRUE(backlog.Full());
  backlog.Add(50);
  backlog.Release(50);
  EXPECT_TRUE(backlog.Full());
  backlog.Release(1);
  EXPECT_FALSE(backlog.Full());
  backlog.Release(1000);
  EXPECT_EQ(backlog.Held(), 0u);
  // Room at once: no wait counted, stop not needed.
  EXPECT_TRUE(backlog.WaitForRoom({}));
  EXPECT_EQ(backlog.Waits(), 0u);
}

// A reader that finds the backlog full waits until a release makes room,
// or until it is told to stop; a release that leaves it full keeps it.
TEST(ReceiveBacklogTest, AReaderWaitsUntilThereIsRoomOrItIsToldToStop) {
  for (const bool stopped : {false, true}) {
    ReceiveBacklog backlog(10);
    backlog.Add(25);
    std::atomic<bool> stop{false};
    std::future<bool> reader =
        std::async(std::launch::async, [&] { return backlog.WaitForRoom([&] { return stop.load(); }); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return backlog.ReadersWaiting() == 1; }));
    backlog.Release(10);  // 15 held: still full
    backlog.Wake();       // and stop not set: the wait goes on
    EXPECT_EQ(reader.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(backlog.ReadersWaiting(), 1);
    if (stopped) {
      stop.store(true);
      backlog.Wake();
    } else {
      backlog.Release(6);
    }
    ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(reader.get(), !stopped);
    EXPECT_EQ(backlog.ReadersWaiting(), 0);
    EXPECT_EQ(backlog.Waits(), 1u);
  }
}

}  // namespace
}  // namespace kestrova
