// The command field, its history and the scratch pad's Send button.
#pragma once

#include <string>
#include <vector>

#include "app/console_lines.h"

namespace kestrova {

// What the command line needs of the telnet client.
class CommandLink {
 public:
  virtual ~CommandLink() = default;
  // Whether a connection is open.
  virtual bool IsConnected() = 0;
  // Sends text followed by CR LF; raises the connection's exception on failure.
  virtual void SendLine(const std::string& text) = 0;
};

// What the command line needs of the window.
class CommandForm {
 public:
  virtual ~CommandForm() = default;
  // Text of the command field.
  virtual std::string commandText() const = 0;
  virtual void setCommandText(const std::string& text) = 0;
  // Text of the history label.
  virtual void setHistoryLabel(const std::string& text) = 0;
  // Whole text of the scratch pad, lines separated by CR LF.
  virtual std::string scratchPadText() const = 0;
};

// Key codes the handlers act on.
inline constexpr char kEnterCharacter = 13;
inline constexpr int kUpKey = 38;
inline constexpr int kDownKey = 40;

// The command line's logic. The link, the history pane, the console and the
// form must outlive it. Main thread only.
class CommandLine {
 public:
  CommandLine(CommandLink& link, ConsoleLines& history, ConsoleLines& console, CommandForm& form);

  // Key press in the command field. Enter (character 13): when connected,
  // sends the field's text followed by CR, adds the text to the history, sets
  // the history label to "Command History     Lines: <count>", moves the
  // history cursor to the history's line count and empties the field; when
  // not connected, adds "No telnet connection." to the console and empties the
  // field. Either way key becomes 0 (consumed). Other characters are left
  // alone. When SendLine raises, its exception passes through and history,
  // label, cursor and field stay as they were.
  void Edit1KeyPress(char& key);

  // Enter for a command taken from the field earlier (typed while the window
  // waited for the network): the same, but the field is left as it is now.
  // True when the command was sent and added to the history.
  bool EnterCommand(const std::string& text);

  // Puts commands kept from an earlier run into the history, oldest first,
  // sets the history label and moves the history cursor past them, so that
  // Up shows the newest. Nothing changes for an empty list.
  void LoadHistory(const std::vector<std::string>& commands);

  // Key down in the command field. Up (38) moves the history cursor one back,
  // wrapping below 0 to the last line; Down (40) one forward, wrapping past
  // the last line to 0; the field then shows the history line at the cursor
  // (empty when that index is outside the history). Other keys are ignored;
  // no key is consumed.
  void Edit1KeyDown(int key);

  // The Send button: when connected and the scratch pad holds text, sends
  // that text with every LF removed and one CR appended. Otherwise adds
  // "No telnet connection." (checked first) or "No text in the scratch pad to
  // send." to the console. Exceptions of SendLine pass through.
  void DOroviButton4Click();

  // The Send button for a scratch pad text taken earlier (Send clicked while
  // the window waited for the network).
  void SendScratchPad(std::string text);

  // The history pane changed: asks it to scroll one line down.
  void RichEdit2Change();

  // The history cursor: 1 at start.
  int historyCursor() const;

 private:
  // The label shows the history's line count; the cursor goes past its end.
  void ShowHistoryEnd();

  CommandLink& link_;
  ConsoleLines& history_;
  ConsoleLines& console_;
  CommandForm& form_;
  int historyCursor_ = 1;
};

}  // namespace kestrova
