// Tests of the command field, the history walk and the scratch pad's Send button.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using Lines = std::vector<std::string>;

// Stands in for the connection. It counts every IsConnected query and keeps all sent text in wire.
class FakeLink : public CommandLink {
 public:
  bool IsConnected() override {
    ++connectionTests;
    return connected;
  }
  // A failing link throws before it appends, so wire is left as it was before the failed call.
  void SendLine(const std::string& text) override {
    if (failing) {
      throw std::runtime_error("Socket Error # 10054");
    }
    // What the connection puts on the wire: the text and CR LF.
    wire += text + "\r\n";
  }
  bool connected = true;
  bool failing = false;
  // OtherCharactersAreLeftToTheField expects this to stay 0, so a key other than Enter must not
  // query the link.
  int connectionTests = 0;
  std::string wire;
};

// label starts as the bare heading; after each recorded command the tests expect the command line
// to have rewritten it as "Command History     Lines: N".
class FakeForm : public CommandForm {
 public:
  std::string commandText() const override { return field; }
  void setCommandText(const std::string& text) override { field = text; }
  void setHistoryLabel(const std::string& text) override { label = text; }
  std::string scratchPadText() const override { return scratchPad; }
  std::string field;
  std::string label = "Command History";
  std::string scratchPad;
};

Lines linesOf(const MemoryConsoleLines& store) {
  Lines result;
  for (int i = 0; i < store.count(); ++i) {
    result.emplace_back(store.text(i));
  }
  return result;
}

// commandLine is declared after link, history, console and form, so those members are already
// constructed when it is handed references to them.
class CommandLineTest : public ::testing::Test {
 protected:
  // Types text into the field and presses Enter; returns the key after the handler.
  char enter(const std::string& text) {
    form.field = text;
    // A handled Enter comes back as 0, which the tests check through the return value.
    char key = kEnterCharacter;
    commandLine.Edit1KeyPress(key);
    return key;
  }

  FakeLink link;
  MemoryConsoleLines history;
  MemoryConsoleLines console;
  FakeForm form;
  CommandLine commandLine{link, history, console, form};
};

// The wire shows "\r\r\n": the command line sends the text followed by a CR, and SendLine adds its
// own CR LF.
TEST_F(CommandLineTest, EnterWhileConnectedSendsAndRecords) {
  EXPECT_EQ(commandLine.historyCursor(), 1);
  EXPECT_EQ(enter("listplayers();"), 0);
  EXPECT_EQ(link.wire, "listplayers();\r\r\n");
  EXPECT_EQ(linesOf(history), Lines{"listplayers();"});
  EXPECT_EQ(form.label, "Command History     Lines: 1");
  EXPECT_EQ(commandLine.historyCursor(), 1);
  EXPECT_EQ(form.field, "");
  EXPECT_EQ(console.count(), 0);
}

// An empty field is still sent (CR plus CR LF) and recorded as an empty history line; the cursor
// then follows the count to 2.
TEST_F(CommandLineTest, EnterOnAnEmptyFieldSendsALineEnd) {
  enter("first");
  enter("");
  EXPECT_EQ(link.wire, "first\r\r\n\r\r\n");
  EXPECT_EQ(linesOf(history), (Lines{"first", ""}));
  EXPECT_EQ(form.label, "Command History     Lines: 2");
  EXPECT_EQ(commandLine.historyCursor(), 2);
}

// Without a connection, only the console report and the emptied field change; history, label and
// cursor stay as they were.
TEST_F(CommandLineTest, EnterWhileNotConnectedReportsAndEmptiesTheField) {
  link.connected = false;
  EXPECT_EQ(enter("listplayers();"), 0);
  EXPECT_EQ(link.wire, "");
  EXPECT_EQ(linesOf(console), Lines{"No telnet connection."});
  EXPECT_EQ(form.field, "");
  EXPECT_EQ(history.count(), 0);
  EXPECT_EQ(form.label, "Command History");
  EXPECT_EQ(commandLine.historyCursor(), 1);
}

TEST_F(CommandLineTest, OtherCharactersAreLeftToTheField) {
  form.field = "abc";
  char key = 'x';
  commandLine.Edit1KeyPress(key);
  EXPECT_EQ(key, 'x');
  EXPECT_EQ(form.field, "abc");
  EXPECT_EQ(link.connectionTests, 0);
}

// Everything is checked unchanged after the throw, so the command must be recorded, and the field
// emptied, only after SendLine returns.
TEST_F(CommandLineTest, FailedSendLeavesEverythingAsItWas) {
  enter("one");
  link.failing = true;
  form.field = "two";
  char key = kEnterCharacter;
  EXPECT_THROW(commandLine.Edit1KeyPress(key), std::runtime_error);
  EXPECT_EQ(linesOf(history), Lines{"one"});
  EXPECT_EQ(form.label, "Command History     Lines: 1");
  EXPECT_EQ(commandLine.historyCursor(), 1);
  EXPECT_EQ(form.field, "two");
}

// Each case starts fresh with history one, two, three and cursor 3. Up from 3 reads index 2
// ("three"), then 1 and 0, and then wraps to "three". Down from 3 wraps to index 0 ("one").
TEST_F(CommandLineTest, UpAndDownWalkTheHistoryWithWrap) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    Lines fields;
  };
  const Case cases[] = {
      {"UpFromTheEnd", {kUpKey, kUpKey, kUpKey, kUpKey}, {"three", "two", "one", "three"}},
      {"DownFromTheEndWrapsToTheFirst", {kDownKey, kDownKey}, {"one", "two"}},
      {"UpThenDown", {kUpKey, kUpKey, kDownKey, kDownKey, kDownKey}, {"three", "two", "three", "one", "two"}},
  };
  for (const Case& c : cases) {
    FakeLink freshLink;
    MemoryConsoleLines freshHistory;
    MemoryConsoleLines freshConsole;
    FakeForm freshForm;
    CommandLine line(freshLink, freshHistory, freshConsole, freshForm);
    for (const char* command : {"one", "two", "three"}) {
      freshForm.field = command;
      char key = kEnterCharacter;
      line.Edit1KeyPress(key);
    }
    ASSERT_EQ(line.historyCursor(), 3);
    Lines fields;
    for (const int key : c.keys) {
      line.Edit1KeyDown(key);
      fields.push_back(freshForm.field);
    }
    EXPECT_EQ(fields, c.fields) << c.name;
  }
}

// With no history lines, either arrow empties the field every time; none of the three presses
// keeps the typed text.
TEST_F(CommandLineTest, EmptyHistoryEmptiesTheField) {
  form.field = "typed";
  commandLine.Edit1KeyDown(kUpKey);
  EXPECT_EQ(form.field, "");
  form.field = "typed";
  commandLine.Edit1KeyDown(kUpKey);
  EXPECT_EQ(form.field, "");
  form.field = "typed";
  commandLine.Edit1KeyDown(kDownKey);
  EXPECT_EQ(form.field, "");
}

// Two lines are deleted under the command line, leaving one line at cursor 3. Up moves the cursor
// to 2, where no line exists, so the field reads empty. Down then wraps to 0 and reads "one".
TEST_F(CommandLineTest, CursorOutsideAnEditedHistoryReadsEmpty) {
  enter("one");
  enter("two");
  enter("three");
  history.del(2);
  history.del(1);  // the operator removed lines: cursor 3, one line left
  commandLine.Edit1KeyDown(kUpKey);
  EXPECT_EQ(commandLine.historyCursor(), 2);
  EXPECT_EQ(form.field, "");
  commandLine.Edit1KeyDown(kDownKey);
  EXPECT_EQ(commandLine.historyCursor(), 0);
  EXPECT_EQ(form.field, "one");
}

// These are key codes other than kUpKey and kDownKey; they must leave both the field and the
// cursor alone.
TEST_F(CommandLineTest, OtherKeysAreIgnored) {
  enter("one");
  form.field = "typed";
  commandLine.Edit1KeyDown(37);
  commandLine.Edit1KeyDown(39);
  EXPECT_EQ(form.field, "typed");
  EXPECT_EQ(commandLine.historyCursor(), 1);
}

// A lone LF vanishes and CR LF becomes CR: "line\n\nlast\r\n" goes out as "linelast\r". Then the
// extra CR and SendLine's CR LF follow. Nothing goes to history, and the pad keeps its text.
TEST_F(CommandLineTest, SendJoinsTheScratchPadLinesWithCr) {
  form.scratchPad = "a\r\nb";
  commandLine.DOroviButton4Click();
  EXPECT_EQ(link.wire, "a\rb\r\r\n");
  form.scratchPad = "line\n\nlast\r\n";
  commandLine.DOroviButton4Click();
  EXPECT_EQ(link.wire, "a\rb\r\r\nlinelast\r\r\r\n");
  EXPECT_EQ(history.count(), 0);
  EXPECT_EQ(form.scratchPad, "line\n\nlast\r\n");
  EXPECT_EQ(console.count(), 0);
}

// The connection is tested before the text: an empty pad with no link reports the missing
// connection, not the missing text.
TEST_F(CommandLineTest, SendReportsWhatIsMissingConnectionFirst) {
  link.connected = false;
  form.scratchPad = "";
  commandLine.DOroviButton4Click();
  link.connected = true;
  commandLine.DOroviButton4Click();
  link.connected = false;
  form.scratchPad = "text";
  commandLine.DOroviButton4Click();
  EXPECT_EQ(linesOf(console),
            (Lines{"No telnet connection.", "No text in the scratch pad to send.", "No telnet connection."}));
  EXPECT_EQ(link.wire, "");
}

// A send failure propagates to the caller and is not turned into a console report.
TEST_F(CommandLineTest, SendFailurePassesThrough) {
  link.failing = true;
  form.scratchPad = "x";
  EXPECT_THROW(commandLine.DOroviButton4Click(), std::runtime_error);
  EXPECT_EQ(console.count(), 0);
}

// RichEdit2Change scrolls only the history list; the console's scroll count stays 0.
TEST_F(CommandLineTest, HistoryChangeScrollsTheHistory) {
  commandLine.RichEdit2Change();
  EXPECT_EQ(history.scrollRequests(), 1u);
  EXPECT_EQ(console.scrollRequests(), 0u);
}

}  // namespace
}  // namespace kestrova
