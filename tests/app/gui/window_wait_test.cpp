// What the window shows while a Connect or a send waits (greyed controls,
// "Connecting...", the busy cursor), Enter in the port field, and the
// commands kept meanwhile that then find no connection.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "net/errors.h"
#include "support/window_fixture.h"

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;

// Turns a control's QString into std::string, so looks and console lines compare with plain
// strings and print readably when a check fails.
std::string Text(const QString& text) { return text.toStdString(); }

// The window's look at one moment.
struct Look {
  bool addressEnabled = false;
  bool portEnabled = false;
  bool connectEnabled = false;
  std::string telnetStatus;
  // Shape of the console viewport's cursor; it is BusyCursor while a Connect or a send waits.
  Qt::CursorShape consoleCursor = Qt::ArrowCursor;

  // The defaulted comparison checks all five fields, so a single EXPECT_EQ catches any control
  // that differs.
  bool operator==(const Look&) const = default;
};

// Lets gtest print a Look when EXPECT_EQ fails; bools print as 1 or 0 and the cursor as its enum
// number.
std::ostream& operator<<(std::ostream& out, const Look& look) {
  return out << "address " << look.addressEnabled << ", port " << look.portEnabled << ", Connect "
             << look.connectEnabled << ", '" << look.telnetStatus << "', cursor " << look.consoleCursor;
}

class WindowWaitTest : public WindowTest {
 protected:
  // Reads the look by the controls' object names: the address and port fields, DOroviButton2
  // (clicked to connect), the labels Label7 and Label8, and the console viewport.
  Look Now() const {
    return {Control("Edit_IP")->isEnabled(), Control("Edit_Port")->isEnabled(), Control("DOroviButton2")->isEnabled(),
            Text(Control<QLabel>("Label7")->text()) + " | " + Text(Control<QLabel>("Label8")->text()),
            window_->Console()->viewport()->cursor().shape()};
  }
  // Types a command into Edit1 and presses Return, as a user sends one line.
  void Enter(const char* command) {
    auto* field = Control<QLineEdit>("Edit1");
    QTest::keyClicks(field, command);
    QTest::keyClick(field, Qt::Key_Return);
  }
};

TEST_F(WindowWaitTest, AConnectGreysTheFieldsAndSaysConnectingUntilItEnds) {
  // Opens the window and takes its idle cursor first, so each case can expect the cursor to come
  // back to it after the wait.
  const Qt::CursorShape consoleCursor = [&] {
    Open();
    return window_->Console()->viewport()->cursor().shape();
  }();
  // A busy cursor when idle would make the waiting look indistinguishable from the idle one.
  ASSERT_NE(consoleCursor, Qt::BusyCursor);
  // Expected inside every wait, whatever the case ends in; the port 2300 is the one set in the
  // loop.
  const Look waiting{false, false, false, "Connecting... | IP:127.0.0.1:2300", Qt::BusyCursor};
  const struct {
    const char* name;
    std::string failure;      // what Connect raises, if anything
    bool disconnectMeanwhile;  // Disconnect clicked during the wait
    Look after;
  } cases[] = {
      {"connected", "", false, {true, true, true, "Connected | IP:127.0.0.1:2300", consoleCursor}},
      {"refused", "server not responding", false, {true, true, true, "Not Connected | ", consoleCursor}},
      {"called off", "", true, {true, true, true, "Not Connected | ", consoleCursor}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The window and the connection stay open across cases, so each case resets what the previous
    // one left.
    reported_.clear();
    connection_->connected = false;
    connection_->connectFailure = c.failure;
    Control<QLineEdit>("Edit_Port")->setText(QStringLiteral("2300"));
    Look during;
    // Runs while the connect waits, so Now() here sees the waiting look rather than the end state.
    connection_->duringConnect = [&] {
      during = Now();
      if (c.disconnectMeanwhile) {
        QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
        // Called off: the connect ends as a real one does.
        throw EIdConnClosedGracefully();
      }
    };
    // The click returns only once the connect has ended, so by the next line both during and the
    // final look are set.
    QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton);
    EXPECT_EQ(during, waiting);
    EXPECT_EQ(Now(), c.after);
    // Only a failure is reported, once and with its text; the called-off case throws but reports
    // nothing.
    EXPECT_EQ(reported_, c.failure.empty() ? TextLines{} : TextLines{c.failure});
  }
}

TEST_F(WindowWaitTest, EnterInThePortFieldConnectsAndAFailureLeavesTheFocusThere) {
  Open();
  auto* port = Control<QLineEdit>("Edit_Port");
  // Focus is put on the port field so the failure can be shown to leave it there.
  port->setFocus();
  connection_->connectFailure = "server not responding";
  QTest::keyClick(port, Qt::Key_Return);
  EXPECT_EQ(reported_, TextLines{"server not responding"});
  EXPECT_EQ(window_->focusWidget(), port) << "the focus stays where it was";

  connection_->connectFailure.clear();
  // The keypad's Enter connects as Return does; a successful connect moves the focus to the
  // command field.
  QTest::keyClick(port, Qt::Key_Enter);
  EXPECT_TRUE(connection_->connected);
  EXPECT_EQ(window_->focusWidget(), Control("Edit1"));

  // A port that is no number connects nothing, as from the button.
  connection_->connected = false;
  reported_.clear();
  port->setText(QStringLiteral("abc"));
  port->setFocus();
  QTest::keyClick(port, Qt::Key_Return);
  EXPECT_FALSE(connection_->connected);
  // The bad port gives exactly one report and no connect.
  EXPECT_EQ(reported_.size(), 1u);
}

// A Connect is ignored during a send: the button shows it.
TEST_F(WindowWaitTest, ASendThatWaitsShowsTheBusyCursorAndGreysConnect) {
  Open();
  const Look idle = Now();
  // With a connection present the command is sent at once instead of being kept.
  connection_->connected = true;
  Look during;
  connection_->duringSend = [&] { during = Now(); };
  Enter("listplayers();");
  Look expected = idle;
  // Only Connect is greyed and the cursor turned busy; the address and port fields stay as they
  // were idle.
  expected.connectEnabled = false;
  expected.consoleCursor = Qt::BusyCursor;
  // The address may be edited meanwhile: it is for the next Connect.
  EXPECT_EQ(during, expected);
  EXPECT_EQ(Now(), idle);
  // The window adds a carriage return to the line it sends.
  EXPECT_EQ(connection_->sent, TextLines{"listplayers();\r"});
}

TEST_F(WindowWaitTest, KeptCommandsThatFindNoConnectionAreNamed) {
  Open();
  connection_->connectFailure = "server not responding";
  // Everything entered while the connect waits is kept, then named in the console when the connect
  // fails.
  connection_->duringConnect = [&] {
    Enter("listplayers();");
    // The scratch pad RichEdit3 is sent with DOroviButton4 twice, first with two lines and then
    // with one, to check the counts and singular wording.
    Control<QPlainTextEdit>("RichEdit3")->setPlainText(QStringLiteral("a();\nb();"));
    QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
    Control<QPlainTextEdit>("RichEdit3")->setPlainText(QStringLiteral("c();"));
    QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  };
  QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton);
  TextLines console = ConsoleText();
  // Checked first so that taking the last three lines stays within the vector.
  ASSERT_GE(console.size(), 3u);
  EXPECT_EQ(TextLines(console.end() - 3, console.end()),
            (TextLines{"No telnet connection: listplayers();",
                       "No telnet connection: the scratch pad (2 lines) was not sent.",
                       "No telnet connection: the scratch pad (1 line) was not sent."}));
  EXPECT_TRUE(connection_->sent.empty());

  // The answer to a password prompt is not shown.
  window_->QTelnetDataAvailable("Password: ");
  connection_->duringConnect = [&] { Enter("hunter2"); };
  QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton);
  console = ConsoleText();
  EXPECT_EQ(console.back(), "No telnet connection: ********");
  // Searches every console line, so the typed text appears nowhere, not just in the last line.
  EXPECT_EQ(std::count_if(console.begin(), console.end(),
                          [](const std::string& line) { return line.find("hunter2") != std::string::npos; }),
            0);
}

}  // namespace
}  // namespace kestrova::testing
