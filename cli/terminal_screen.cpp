// kestrova-cli's output with the line being typed below it.
#include "cli/terminal_screen.h"

#include <utility>

namespace kestrova {

void TerminalScreen::StartEditor(int input, int output, const std::vector<std::string>& history,
                                 LineEditor::LineHandler onLine) {
  editor_ = std::make_unique<LineEditor>(input, output, std::move(onLine));
  for (const std::string& line : history) editor_->AddHistory(line);
}

void TerminalScreen::Above(const std::function<void()>& write, const std::function<bool()>& secret) {
  if (!editor_) {
    write();
    return;
  }
  editor_->Hide();
  try {
    write();
  } catch (...) {
    editor_->Show();
    throw;
  }
  // A long line written in pieces stops inside a row: the editor goes on
  // the row below, or taking it off the screen again would erase the end of
  // the piece.
  if (lines_.OutputEndsInsideALine()) lines_.WriteRaw("\n");
  // The server's open line is the editor's prompt; it is written as a line
  // of its own once it is complete.
  std::string open;
  if (lines_.count() > 0 && !lines_.CurrentLineStarted()) AppendEscaped(open, lines_.get(lines_.count() - 1));
  editor_->SetPrompt(open);
  editor_->SetSecret(secret());
  editor_->Show();
}

void TerminalScreen::Typed(const std::string& line, bool secret) {
  // The server's open line was the prompt of this line: it stays on the
  // screen as it is.
  lines_.PassPartial();
  editor_->SetPrompt("");
  // A password typed at the server's prompt is not offered again by Up.
  if (!editor_->Secret() && !secret) editor_->AddHistory(line);
}

void TerminalScreen::StopEditor() {
  if (editor_) editor_->Hide();
  editor_.reset();
}

}  // namespace kestrova
