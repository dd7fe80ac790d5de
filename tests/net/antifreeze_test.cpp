// The anti-freeze hook: when it pumps, and how it slices a socket wait.
#include "net/antifreeze.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "net/socket_handle.h"
#include "support/loopback_sockets.h"

namespace kestrova {
namespace {

// Counts its pumps; each pump may run a step given by the test.
class CountingAntiFreeze : public TIdAntiFreezeBase {
 public:
  void PumpOnce() override {
    ++pumps;
    if (onPump) onPump(pumps);
  }
  int pumps = 0;
  std::function<void(int pump)> onPump;
};

TEST(ActiveAntiFreeze, FollowsCreationAndDestruction) {
  EXPECT_EQ(ActiveAntiFreeze, nullptr);
  {
    CountingAntiFreeze first;
    EXPECT_EQ(ActiveAntiFreeze, &first);
    EXPECT_TRUE(first.Active);
    EXPECT_TRUE(first.ApplicationHasPriority);
    EXPECT_EQ(first.IdleTimeOut, 250);
    EXPECT_TRUE(first.OnlyWhenIdle);
    CountingAntiFreeze second;
    EXPECT_EQ(ActiveAntiFreeze, &second);
  }
  EXPECT_EQ(ActiveAntiFreeze, nullptr);
}

TEST(YieldToUI, DoesNothingWithoutAnInstance) {
  ASSERT_EQ(ActiveAntiFreeze, nullptr);
  EXPECT_NO_THROW(TIdAntiFreezeBase::YieldToUI(true, true));
}

struct PumpCase {
  bool idle;
  bool force;
  bool onlyWhenIdle;
  bool active;
  bool pumps;
};

class YieldToUITest : public testing::TestWithParam<PumpCase> {};

TEST_P(YieldToUITest, PumpsWhenIdleOrForcedOrAlwaysAllowed) {
  CountingAntiFreeze antiFreeze;
  antiFreeze.OnlyWhenIdle = GetParam().onlyWhenIdle;
  antiFreeze.Active = GetParam().active;
  TIdAntiFreezeBase::YieldToUI(GetParam().idle, GetParam().force);
  EXPECT_EQ(antiFreeze.pumps, GetParam().pumps ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, YieldToUITest,
    testing::Values(PumpCase{true, false, true, true, true}, PumpCase{false, false, true, true, false},
                    PumpCase{false, true, true, true, true}, PumpCase{false, false, false, true, true},
                    PumpCase{true, true, false, false, false}, PumpCase{true, false, true, false, false}));

TEST(YieldToUI, DoesNothingInAWorkerThread) {
  CountingAntiFreeze antiFreeze;
  std::thread([] { TIdAntiFreezeBase::YieldToUI(true, true); }).join();
  EXPECT_EQ(antiFreeze.pumps, 0);
}

// A handle on a connected socket whose peer the test controls.
class SlicedWaitTest : public testing::Test {
 protected:
  void SetUp() override {
    int port = 0;
    listener_ = loopback::Listen(port);
    handle_.Open(Id_SOCK_STREAM, 0);
    handle_.SetPeerAddress("127.0.0.1", port);
    ASSERT_EQ(handle_.ConnectPeer(Id_PF_INET), 0);
    peer_ = loopback::Accept(listener_);
  }

  TIdComponent component_;  // keeps the stack
  loopback::Fd listener_;
  loopback::Fd peer_;
  TIdSocketHandle handle_;
};

TEST_F(SlicedWaitTest, LongWaitIsCutIntoSlicesWithAPumpAfterEach) {
  CountingAntiFreeze antiFreeze;
  EXPECT_FALSE(handle_.WaitReadable(600));
  EXPECT_EQ(antiFreeze.pumps, 3);  // 100, 250, 250
}

TEST_F(SlicedWaitTest, WaitWithinOneSliceIsNotCut) {
  CountingAntiFreeze antiFreeze;
  antiFreeze.IdleTimeOut = 1000;
  EXPECT_FALSE(handle_.WaitReadable(300));
  EXPECT_EQ(antiFreeze.pumps, 1);
}

TEST_F(SlicedWaitTest, InactiveAntiFreezeNeitherCutsNorPumps) {
  CountingAntiFreeze antiFreeze;
  antiFreeze.Active = false;
  EXPECT_FALSE(handle_.WaitReadable(300));
  EXPECT_EQ(antiFreeze.pumps, 0);
}

TEST_F(SlicedWaitTest, WaitEndsAfterTheSliceInWhichDataArrived) {
  CountingAntiFreeze antiFreeze;
  antiFreeze.IdleTimeOut = 50;
  // The second pump makes data arrive; the third slice finds it.
  antiFreeze.onPump = [&](int pump) {
    if (pump == 2) {
      ASSERT_TRUE(loopback::SendAll(peer_.Get(), "x"));
    }
  };
  EXPECT_TRUE(handle_.WaitReadable(10000));
  // Readable is not idle: no pump after the last slice.
  EXPECT_EQ(antiFreeze.pumps, 2);
}

TEST_F(SlicedWaitTest, UnlimitedWaitBecomesSlicesUntilData) {
  CountingAntiFreeze antiFreeze;
  antiFreeze.IdleTimeOut = 20;
  antiFreeze.OnlyWhenIdle = false;
  antiFreeze.onPump = [&](int pump) {
    if (pump == 4) {
      ASSERT_TRUE(loopback::SendAll(peer_.Get(), "x"));
    }
  };
  EXPECT_TRUE(handle_.WaitReadable(IdTimeoutInfinite));
  // Four idle slices, then the ready one, which pumps too (not only when idle).
  EXPECT_EQ(antiFreeze.pumps, 5);
}

// An IdleTimeOut of 0 or less still gives slices of a millisecond: the wait
// ends at its time-out (it neither spins nor nests a call per slice).
TEST_F(SlicedWaitTest, AnIdleTimeOutOfZeroOrLessSlicesByTheMillisecond) {
  for (const int idleTimeOut : {0, -1}) {
    SCOPED_TRACE("IdleTimeOut " + std::to_string(idleTimeOut));
    {
      CountingAntiFreeze antiFreeze;
      antiFreeze.IdleTimeOut = idleTimeOut;
      EXPECT_FALSE(handle_.WaitReadable(300));
      EXPECT_GE(antiFreeze.pumps, 1);
      EXPECT_LE(antiFreeze.pumps, 300) << "slices shorter than a millisecond";
    }
    {
      CountingAntiFreeze antiFreeze;
      antiFreeze.IdleTimeOut = idleTimeOut;
      antiFreeze.onPump = [&](int pump) {
        if (pump == 3) {
          ASSERT_TRUE(loopback::SendAll(peer_.Get(), "x"));
        }
      };
      EXPECT_TRUE(handle_.WaitReadable(IdTimeoutInfinite));
      EXPECT_EQ(antiFreeze.pumps, 3);
      char byte;
      ASSERT_EQ(handle_.ReceiveInto(&byte, 1, 0), 1);
    }
  }
}

TEST_F(SlicedWaitTest, WorkerThreadWaitsInOnePieceWithoutPumping) {
  CountingAntiFreeze antiFreeze;
  antiFreeze.IdleTimeOut = 10;
  bool readable = true;
  std::thread([&] { readable = handle_.WaitReadable(100); }).join();
  EXPECT_FALSE(readable);
  EXPECT_EQ(antiFreeze.pumps, 0);
}

TEST_F(SlicedWaitTest, WithoutAnInstanceOneWait) {
  EXPECT_FALSE(handle_.WaitReadable(50));
  ASSERT_TRUE(loopback::SendAll(peer_.Get(), "x"));
  EXPECT_TRUE(handle_.WaitReadable(5000));
}

}  // namespace
}  // namespace kestrova
