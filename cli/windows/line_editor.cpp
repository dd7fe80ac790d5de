// The Windows console edits the line being typed and keeps its own history
// before the program reads it, so the front end reads lines there as it
// reads piped input and never makes a LineEditor (LineEditingAvailable).
#include "cli/line_editor.h"

#include <stdexcept>

namespace kestrova {

bool LineEditingAvailable() { return false; }

LineEditor::LineEditor(int inputFd, int outputFd, LineHandler handler)
    : inputFd_(inputFd), outputFd_(outputFd), handler_(std::move(handler)) {
  throw std::runtime_error("the Windows console edits lines itself; no line editor is made here");
}

LineEditor::~LineEditor() = default;

// Never reached: no LineEditor is ever made on Windows.
void LineEditor::LineTyped(char*) {}
void LineEditor::AddHistory(const std::string&) {}
void LineEditor::ReadAvailable() {}
void LineEditor::Hide() {}
void LineEditor::Show() {}
void LineEditor::SetPrompt(const std::string&) {}
void LineEditor::SetSecret(bool) {}

}  // namespace kestrova
