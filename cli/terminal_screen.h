// kestrova-cli's output with the line being typed below it: the console's lines written as they complete, and the
// line editor kept under them in interactive mode on a terminal.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/console_printer.h"
#include "cli/line_editor.h"

namespace kestrova {

// The screen of a run: what the console's line store writes, and, once the
// editor is started, the line being typed below it, with the server's open
// line as its prompt. Output goes through Above, which takes the typed line
// off the screen meanwhile. Without the editor, Above only writes. Main
// thread only.
class TerminalScreen {
 public:
  explicit TerminalScreen(PrintingConsoleLines& lines) : lines_(lines) {}

  // Starts the line editor on input and output: history are the lines Up
  // offers, oldest first; onLine gets each line typed, and nothing at the
  // end of the input. Raises what LineEditor raises.
  void StartEditor(int input, int output, const std::vector<std::string>& history, LineEditor::LineHandler onLine);
  bool Editing() const { return editor_ != nullptr; }
  // Whether the editor hides what is typed (false without one).
  bool Secret() const { return editor_ && editor_->Secret(); }
  // Reads the keys typed (see LineEditor::ReadAvailable).
  void ReadKeys() { editor_->ReadAvailable(); }

  // Runs write (output to the terminal) with the line being typed taken off
  // the screen, then shows it again below, after the server's open line;
  // secret, asked after write, tells whether it then hides what is typed.
  void Above(const std::function<void()>& write, const std::function<bool()>& secret);
  // A line was typed: the server's open line, its prompt, stays on the
  // screen as it is, and Up offers the line again unless it was secret.
  void Typed(const std::string& line, bool secret);
  // Takes the editor off the screen for good.
  void StopEditor();
  // Ends the editor without writing anything more (the output failed).
  void DropEditor() { editor_.reset(); }

 private:
  PrintingConsoleLines& lines_;
  std::unique_ptr<LineEditor> editor_;
};

}  // namespace kestrova
