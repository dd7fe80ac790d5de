// The window's look during a network wait: greyed controls, the busy cursor,
// and the focus handed back.
#include "app/gui/wait_look.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace kestrova {
namespace {

// A small window: two fields and a button that wait, a pane that shows the
// busy cursor, and a field that stays usable.
class WaitLookTest : public testing::Test {
 protected:
  void SetUp() override {
    auto* layout = new QVBoxLayout(&window_);
    for (QWidget* control : std::initializer_list<QWidget*>{address_, port_, connect_, pane_, command_}) {
      layout->addWidget(control);
    }
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  QWidget window_;
  QLineEdit* address_ = new QLineEdit(&window_);
  QLineEdit* port_ = new QLineEdit(&window_);
  QPushButton* connect_ = new QPushButton(QStringLiteral("Connect"), &window_);
  QPlainTextEdit* pane_ = new QPlainTextEdit(&window_);
  QLineEdit* command_ = new QLineEdit(&window_);
};

TEST_F(WaitLookTest, ControlsAreGreyedAndTheBusyCursorShownUntilTheWaitEnds) {
  const Qt::CursorShape paneCursor = pane_->viewport()->cursor().shape();
  ASSERT_NE(paneCursor, Qt::BusyCursor);
  {
    const WaitLook look({address_, port_, connect_}, pane_->viewport());
    EXPECT_FALSE(address_->isEnabled());
    EXPECT_FALSE(port_->isEnabled());
    EXPECT_FALSE(connect_->isEnabled());
    EXPECT_TRUE(command_->isEnabled());
    EXPECT_EQ(pane_->viewport()->cursor().shape(), Qt::BusyCursor);
    // Typing reaches no greyed field.
    QTest::keyClicks(port_, "9");
    EXPECT_EQ(port_->text(), QString());
  }
  EXPECT_TRUE(address_->isEnabled());
  EXPECT_TRUE(port_->isEnabled());
  EXPECT_TRUE(connect_->isEnabled());
  EXPECT_EQ(pane_->viewport()->cursor().shape(), paneCursor);
}

TEST_F(WaitLookTest, ACursorOfTheWidgetsOwnOrNoneComesBack) {
  // None set: the widget goes back to its parent's.
  command_->unsetCursor();
  {
    const WaitLook look({}, command_);
    EXPECT_EQ(command_->cursor().shape(), Qt::BusyCursor);
  }
  EXPECT_FALSE(command_->testAttribute(Qt::WA_SetCursor));
  command_->setCursor(Qt::PointingHandCursor);
  {
    const WaitLook look({}, command_);
    EXPECT_EQ(command_->cursor().shape(), Qt::BusyCursor);
  }
  EXPECT_EQ(command_->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(WaitLookTest, TheFocusGoesBackUnlessTheOperatorMovedIt) {
  port_->setFocus();
  ASSERT_TRUE(port_->hasFocus());
  {
    const WaitLook look({address_, port_, connect_}, pane_->viewport());
    EXPECT_FALSE(port_->hasFocus()) << "a greyed field keeps no focus";
  }
  EXPECT_TRUE(port_->hasFocus());

  port_->setFocus();
  {
    const WaitLook look({address_, port_, connect_}, pane_->viewport());
    // The operator clicks into the command field meanwhile.
    command_->setFocus();
  }
  EXPECT_TRUE(command_->hasFocus());

  // A focus outside the greyed controls stays where it is.
  command_->setFocus();
  {
    const WaitLook look({address_, port_, connect_}, pane_->viewport());
    EXPECT_TRUE(command_->hasFocus());
  }
  EXPECT_TRUE(command_->hasFocus());
}

TEST_F(WaitLookTest, AControlGreyedBeforeStaysGreyedAndOneDestroyedIsSkipped) {
  connect_->setEnabled(false);
  auto* doomed = new QLineEdit(&window_);
  {
    const WaitLook look({address_, connect_, doomed}, pane_->viewport());
    delete doomed;
  }
  EXPECT_TRUE(address_->isEnabled());
  EXPECT_FALSE(connect_->isEnabled());
}

}  // namespace
}  // namespace kestrova
