// The command field, its history and the scratch pad's Send button.
#include "app/command_line.h"

#include <algorithm>

namespace kestrova {

CommandLine::CommandLine(CommandLink& link, ConsoleLines& history, ConsoleLines& console, CommandForm& form)
    : link_(link), history_(history), console_(console), form_(form) {}

void CommandLine::Edit1KeyPress(char& key) {
  if (key != kEnterCharacter) {
    return;
  }
  // Zeroing the key consumes Enter. The field is emptied even when EnterCommand refuses for lack
  // of a connection, but not when SendLine raises, because the raise skips the next line.
  key = 0;
  EnterCommand(form_.commandText());
  form_.setCommandText("");
}

bool CommandLine::EnterCommand(const std::string& text) {
  if (!link_.IsConnected()) {
    console_.add("No telnet connection.");
    return false;
  }
  // This CR goes out before the CR LF that SendLine adds. History changes only after SendLine
  // returns, so a send that raises leaves it as it was.
  link_.SendLine(text + "\r");
  history_.add(text);
  ShowHistoryEnd();
  return true;
}

void CommandLine::LoadHistory(const std::vector<std::string>& commands) {
  if (commands.empty()) return;
  for (const std::string& command : commands) history_.add(command);
  ShowHistoryEnd();
}

void CommandLine::ShowHistoryEnd() {
  form_.setHistoryLabel("Command History     Lines: " + std::to_string(history_.count()));
  historyCursor_ = history_.count();
}

void CommandLine::Edit1KeyDown(int key) {
  if (key == kUpKey) {
    --historyCursor_;
    // With an empty history, Up leaves the cursor at -1 and Down wraps it to 0. get returns empty
    // text for both.
    if (historyCursor_ < 0) {
      historyCursor_ = history_.count() - 1;
    }
  } else if (key == kDownKey) {
    ++historyCursor_;
    if (historyCursor_ > history_.count() - 1) {
      historyCursor_ = 0;
    }
  } else {
    return;
  }
  form_.setCommandText(history_.get(historyCursor_));
}

void CommandLine::DOroviButton4Click() { SendScratchPad(form_.scratchPadText()); }

void CommandLine::SendScratchPad(std::string text) {
  if (!link_.IsConnected()) {
    console_.add("No telnet connection.");
    return;
  }
  if (text.empty()) {
    console_.add("No text in the scratch pad to send.");
    return;
  }
  // Dropping the LF of each CR LF pair leaves CR as the line end the server sees.
  text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
  text += '\r';
  link_.SendLine(text);
}

void CommandLine::RichEdit2Change() { history_.scrollLineDown(); }

int CommandLine::historyCursor() const { return historyCursor_; }

}  // namespace kestrova
