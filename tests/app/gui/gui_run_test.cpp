// A window run that waits for the network: its anti-freeze, a cancel from one
// of its GUI turns, and how it ends when its body raises.
#include "app/gui/gui_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "net/antifreeze.h"
#include "net/errors.h"

namespace kestrova {
namespace {

// A run whose cancel releases a wait that the body spins on with GUI turns,
// as a socket released under a wait ends it with EIdConnClosedGracefully.
class GuiRunTest : public ::testing::Test {
 protected:
  void WaitUntilReleased() {
    SpinUntilReleased();
    throw EIdConnClosedGracefully();
  }

  // As a sliced socket wait does: a short wait, then a GUI turn that takes
  // what is pending. (A turn that waits for more events may never wake on
  // Windows when a timer's event is all that comes.)
  void SpinUntilReleased() {
    while (!released_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }

  bool released_ = false;
  int ends_ = 0;
  GuiRun run_{[this] { released_ = true; }, [this] { ++ends_; }};
};

TEST_F(GuiRunTest, ACancelFromAGuiTurnEndsTheRunQuietly) {
  bool pumpedMeanwhile = false;
  bool runningMeanwhile = false;
  QTimer::singleShot(10, [&] {
    runningMeanwhile = run_.Running();
    pumpedMeanwhile = ActiveAntiFreeze != nullptr;
    run_.Cancel();
    EXPECT_TRUE(run_.Cancelled());
  });
  EXPECT_FALSE(run_.Run([this] { WaitUntilReleased(); }));
  EXPECT_TRUE(runningMeanwhile);
  EXPECT_TRUE(pumpedMeanwhile);
  EXPECT_FALSE(run_.Running());
  EXPECT_FALSE(run_.Cancelled());
  EXPECT_EQ(ActiveAntiFreeze, nullptr);
  EXPECT_EQ(ends_, 1);
}

TEST_F(GuiRunTest, ARunThatIsNotCancelledPassesItsExceptionsOn) {
  EXPECT_TRUE(run_.Run([] {}));
  EXPECT_THROW(run_.Run([] { throw EIdConnClosedGracefully(); }), EIdConnClosedGracefully);
  EXPECT_THROW(run_.Run([] { throw std::runtime_error("lookup failed"); }), std::runtime_error);
  EXPECT_FALSE(run_.Running());
  EXPECT_EQ(ends_, 3);
  // Outside a run a cancel does nothing.
  run_.Cancel();
  EXPECT_FALSE(released_);
  EXPECT_FALSE(run_.Cancelled());
}

TEST_F(GuiRunTest, ACancelledRunStillPassesOtherExceptionsOn) {
  QTimer::singleShot(10, [this] { run_.Cancel(); });
  EXPECT_THROW(run_.Run([this] {
    SpinUntilReleased();
    throw std::runtime_error("write failed");
  }),
               std::runtime_error);
  EXPECT_EQ(ends_, 1);
}

}  // namespace
}  // namespace kestrova
