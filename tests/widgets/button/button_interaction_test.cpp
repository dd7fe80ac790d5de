// The shaped button's glyph animations, focus rules and continuous rotation with its thread.
#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "button_fixture.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

using testing::ButtonTest;

// A strip of solid frames: red, green, blue, ...
QImage Strip(int frames) {
  const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
  QImage strip(10 * frames, 10, QImage::Format_RGB888);
  for (int f = 0; f < frames; ++f) {
    for (int x = 0; x < 10; ++x) {
      for (int y = 0; y < 10; ++y) strip.setPixelColor(10 * f + x, y, colors[f % 4]);
    }
  }
  return strip;
}

class AnimationTest : public ButtonTest {
 protected:
  void SetUp() override {
    ButtonTest::SetUp();
    timer_ = button_->findChild<QTimer*>(QStringLiteral("animationTimer"));
    ASSERT_NE(timer_, nullptr);
    // The animations tick only when the test says so.
    for (auto setter :
         {&TDOroviButton::SetOnEnterInterval, &TDOroviButton::SetOnExitInterval, &TDOroviButton::SetOnClickInterval}) {
      (Button().*setter)(60'000);
    }
  }

  void Tick() { ASSERT_TRUE(QMetaObject::invokeMethod(timer_, "timeout")); }

  // The colour the window shows at (5, 5), where a frame is drawn.
  QColor Shown() const { return button_->grab().toImage().pixelColor(5, 5); }

  void Enter() {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(button_, &enter);
  }

  QTimer* timer_ = nullptr;
};

TEST_F(AnimationTest, EnterAnimationShowsEachFrameThenTheFaceAgain) {
  Button().SetOnEnterBitmap(Strip(3));
  Button().SetOnEnterGlyphs(3);
  const QColor face = Shown();
  Enter();
  EXPECT_TRUE(timer_->isActive());
  EXPECT_EQ(Shown(), face);
  Tick();
  EXPECT_EQ(Shown(), QColor(Qt::red));
  Tick();
  EXPECT_EQ(Shown(), QColor(Qt::green));
  Tick();
  EXPECT_EQ(Shown(), QColor(Qt::blue));
  Tick();
  EXPECT_FALSE(timer_->isActive());
  EXPECT_EQ(Shown(), face);
}

TEST_F(AnimationTest, AnimationWithoutBitmapEndsAtItsSecondTickShowingNothing) {
  const QColor face = Shown();
  Enter();
  Tick();
  EXPECT_EQ(Shown(), face);
  EXPECT_TRUE(timer_->isActive());
  Tick();
  EXPECT_FALSE(timer_->isActive());
}

TEST_F(AnimationTest, IntervalOfARunningAnimationCannotChange) {
  Enter();
  Button().SetOnEnterInterval(5);
  EXPECT_EQ(Button().OnEnterInterval(), 60'000);
}

TEST_F(AnimationTest, ClickDuringTheEnterAnimationEndsItAndPlaysTheClick) {
  Button().SetOnEnterBitmap(Strip(3));
  Button().SetOnEnterGlyphs(3);
  Button().SetOnClickBitmap(Strip(4));
  Button().SetOnClickGlyphs(4);
  Enter();
  Tick();
  QTest::mousePress(button_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(timer_->isActive());
  Tick();
  EXPECT_EQ(Shown(), QColor(Qt::red));  // the click's first frame
  Tick();
  EXPECT_EQ(Shown(), QColor(Qt::green));
  QTest::mouseRelease(button_, Qt::LeftButton, {}, QPoint(5, 5));
  // Leaving ends the click animation and starts the exit one, on the same timer.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button_, &leave);
  EXPECT_TRUE(timer_->isActive());
  Tick();
  Tick();
  EXPECT_FALSE(timer_->isActive());
}

TEST_F(AnimationTest, SpaceKeyStartsTheClickAnimationAfterTheButtonsOwnHandling) {
  int clicks = 0;
  QObject::connect(button_, &QPushButton::clicked, [&] { ++clicks; });
  button_->setFocus();
  QTest::keyClick(button_, Qt::Key_Space);
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(timer_->isActive());
}

TEST_F(AnimationTest, FirstFocusChangePlaysNoAnimationTheNextOnesDo) {
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(button_, &in);
  EXPECT_FALSE(timer_->isActive());
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(button_, &out);
  EXPECT_TRUE(timer_->isActive());
}

TEST_F(ButtonTest, FocusedButtonShowsItsFocusOutline) {
  Button().SetButtonWidth(85);
  // The focus outline lies D + 4 = 6 pixels inside.
  EXPECT_EQ(Pixel(42, 6), RGBColor(192, 192, 192));
  button_->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(Button().Active());
  EXPECT_EQ(Pixel(42, 6), RGBColor(128, 128, 128));
  Button().SetShowFocusRGN(false);
  EXPECT_EQ(Pixel(42, 6), RGBColor(192, 192, 192));
}

// --- Continuous rotation -------------------------------------------------------

// Counts the steps and stops turning after a given number of them.
class CountingButton : public TDOroviButton {
 public:
  using TDOroviButton::TDOroviButton;
  void SetButtonAngle(int value) override {
    TDOroviButton::SetButtonAngle(value);
    angles.push_back(ButtonAngle());
    if (static_cast<int>(angles.size()) == stopAfter) SetRotated(false);
  }
  std::vector<int> angles;
  int stopAfter = 0;
};

TEST_F(ButtonTest, TurningButtonStepsByTheRotatedAngleThroughItsVirtualSetter) {
  auto* turning = new CountingButton(parent_.get());
  turning->stopAfter = 46;
  turning->SetRotatedTime(1);
  // Set before the button is shown: the thread exists with the button.
  turning->SetRotated(true);
  turning->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return turning->angles.size() >= 46u; }, 20'000));
  // A step that was on its way when Rotated was cleared is dropped.
  QTest::qWait(20);
  ASSERT_EQ(turning->angles.size(), 46u);
  EXPECT_EQ(turning->angles[9], 400);
  EXPECT_EQ(turning->angles[44], 1800);
  EXPECT_EQ(turning->angles[45], -1760);
  delete turning;
}

TEST_F(ButtonTest, TurningButtonsCanBeDestroyedAnyTimeAlsoFromTheirOwnClick) {
  // While turning, with a step outstanding or not.
  for (int i = 0; i < 20; ++i) {
    auto* turning = new TDOroviButton(parent_.get());
    turning->SetRotatedTime(0);
    turning->SetRotated(true);
    QTest::qWait(i % 3);
    delete turning;
  }
  // From its own click handler, at once and later.
  for (const bool later : {false, true}) {
    QPointer<TDOroviButton> turning = new TDOroviButton(parent_.get());
    turning->SetRotatedTime(1);
    turning->SetRotationCenterFixed(true);
    turning->SetRotated(true);
    turning->show();
    QObject::connect(turning, &QPushButton::clicked, [&turning, later] {
      if (later) {
        turning->deleteLater();
      } else {
        delete turning.data();
      }
    });
    QTest::qWait(10);
    QTest::mouseClick(turning, Qt::LeftButton, {}, turning->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return turning.isNull(); }, 5000));
  }
  // Toggled quickly, then the window that holds it closes.
  auto* toggled = new TDOroviButton(parent_.get());
  toggled->SetRotatedTime(0);
  for (int i = 0; i < 200; ++i) {
    toggled->SetRotated(i % 2 == 0);
    QApplication::processEvents();
  }
  parent_->close();
  parent_.reset();
}

TEST_F(ButtonTest, OnPaintDrawsOverTheFaceAfterEveryPaint) {
  int paints = 0;
  Button().OnPaint = [&](TDOroviButton* sender) {
    ++paints;
    ASSERT_NE(sender->Canvas(), nullptr);
    sender->Canvas()->fillRect(QRect(10, 10, 4, 4), Qt::magenta);
  };
  const QImage shown = Button().grab().toImage();
  EXPECT_GE(paints, 1);
  EXPECT_EQ(shown.pixelColor(11, 11), QColor(Qt::magenta));
  EXPECT_EQ(Button().Canvas(), nullptr);
  // The face image itself stays as rendered.
  EXPECT_EQ(Pixel(11, 11), RGBColor(192, 192, 192));
}

}  // namespace
}  // namespace kestrova
