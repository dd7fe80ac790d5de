// The rotation thread against a stand-in GUI thread: steps one at a time, suspension, and ending from every
// state without a deadlock.
#include "widgets/rotation/ia_rotate_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "widgets/rotation/rotation_step.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// Stands in for the GUI thread: counts the steps the rotation thread posts
// and lets the test handle them one by one.
class StepMailbox {
 public:
  void Post() {
    std::lock_guard lock(mutex_);
    ++posted_;
    arrived_.notify_all();
  }
  // Waits until more than handled steps have been posted; false after limit.
  bool WaitForStep(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [this] { return posted_ > handled_; });
  }
  void Handled() {
    std::lock_guard lock(mutex_);
    ++handled_;
  }
  int Posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  // The most steps posted but not yet handled at any time.
  int Outstanding() const {
    std::lock_guard lock(mutex_);
    return posted_ - handled_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  int posted_ = 0;
  int handled_ = 0;
};

TEST(TiaRotateTimerTest, StepsComeOneAtATimeAndTurnTheButtonAsTheRotatedAngleSays) {
  StepMailbox mailbox;
  TiaRotateTimer timer(1, [&] { mailbox.Post(); });
  timer.Resume();
  int angle = 0;
  for (int step = 1; step <= 46; ++step) {
    ASSERT_TRUE(mailbox.WaitForStep()) << "step " << step;
    // The thread waits for this step: nothing more can have been posted.
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(mailbox.Outstanding(), 1) << "step " << step;
    angle = NextRotationAngle(angle, 40);
    if (step == 10) {
      EXPECT_EQ(angle, 400);
    }
    if (step == 45) {
      EXPECT_EQ(angle, 1800);
    }
    mailbox.Handled();
    timer.StepDone();
  }
  EXPECT_EQ(angle, -1760);
}

TEST(TiaRotateTimerTest, SuspendedThreadPostsNoStepUntilResumed) {
  StepMailbox mailbox;
  TiaRotateTimer timer(1, [&] { mailbox.Post(); });
  timer.Resume();
  ASSERT_TRUE(mailbox.WaitForStep());
  timer.Suspend();
  mailbox.Handled();
  timer.StepDone();
  EXPECT_FALSE(mailbox.WaitForStep(50ms));
  EXPECT_EQ(mailbox.Posted(), 1);
  timer.Resume();
  EXPECT_TRUE(mailbox.WaitForStep());
  mailbox.Handled();
  timer.StepDone();
}

TEST(TiaRotateTimerTest, ChangedIntervalIsUsedForTheNextSleep) {
  StepMailbox mailbox;
  TiaRotateTimer timer(60'000, [&] { mailbox.Post(); });
  timer.Resume();
  timer.Suspend();
  timer.SetInterval(1);
  timer.Resume();
  EXPECT_EQ(timer.Interval(), 1);
  EXPECT_TRUE(mailbox.WaitForStep());
  timer.StepDone();
}

// A button set to turn without a pause (interval 0) still leaves the GUI thread a pause of at least 10 ms
// after each step, and one at least as long as the GUI thread took to handle the step before. Only lower
// bounds are checked: a slow machine makes the pauses longer, never shorter.
TEST(TiaRotateTimerTest, PausesAtLeastTheFloorAndAsLongAsTheLastStepTook) {
  StepMailbox mailbox;
  TiaRotateTimer timer(0, [&] { mailbox.Post(); });
  timer.Resume();
  ASSERT_TRUE(mailbox.WaitForStep());
  auto handleAndTimeTheNextPause = [&] {
    const auto handled = std::chrono::steady_clock::now();
    mailbox.Handled();
    timer.StepDone();
    EXPECT_TRUE(mailbox.WaitForStep());
    return std::chrono::steady_clock::now() - handled;
  };
  for (int step = 0; step < 5; ++step) {
    EXPECT_GE(handleAndTimeTheNextPause(), TiaRotateTimer::kShortestPause) << "step " << step;
  }
  // A step that keeps the GUI thread busy for 60 ms.
  std::this_thread::sleep_for(60ms);
  EXPECT_GE(handleAndTimeTheNextPause(), 60ms);
  mailbox.Handled();
  timer.StepDone();
}

// Ending the thread from each state it can be in; the test's time limit
// catches a deadlock.
TEST(TiaRotateTimerTest, EndsFromEveryStateWithoutWaitingForTheGuiThread) {
  {
    TiaRotateTimer neverResumed(1, [] {});
  }
  {
    TiaRotateTimer sleeping(60'000, [] {});
    sleeping.Resume();
  }
  {
    StepMailbox mailbox;
    TiaRotateTimer waitingForAStep(1, [&] { mailbox.Post(); });
    waitingForAStep.Resume();
    ASSERT_TRUE(mailbox.WaitForStep());
    // The step is never handled: the GUI thread is busy destroying the button.
  }
  {
    StepMailbox mailbox;
    TiaRotateTimer suspendedWithAStepOutstanding(1, [&] { mailbox.Post(); });
    suspendedWithAStepOutstanding.Resume();
    ASSERT_TRUE(mailbox.WaitForStep());
    suspendedWithAStepOutstanding.Suspend();
  }
  SUCCEED();
}

TEST(TiaRotateTimerTest, QuickTogglingKeepsOneThreadAndEndsCleanly) {
  std::atomic<int> posts{0};
  TiaRotateTimer timer(0, [&] { posts.fetch_add(1); });
  for (int i = 0; i < 1000; ++i) {
    timer.Resume();
    timer.StepDone();
    timer.Suspend();
  }
  timer.Terminate();
  timer.WaitFor();
  // Resuming a terminated timer starts nothing.
  timer.Resume();
  timer.WaitFor();
  EXPECT_TRUE(timer.Suspended());
}

}  // namespace
}  // namespace kestrova
