// The terminal line editor over libedit's readline interface.
#include "cli/line_editor.h"

#include <editline/readline.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "cli/terminal.h"

namespace kestrova {
namespace {

// libedit calls back through a plain function: the editor it belongs to.
LineEditor* activeEditor = nullptr;
LineEditor::LineHandler* activeHandler = nullptr;

// Carriage return, then erase to the end of the row.
constexpr std::string_view kEraseRow = "\r\x1b[K";

// Turns the terminal's echo on or off, leaving the rest as it is.
void SetEcho(int fd, bool on) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return;
  if (on) {
    settings.c_lflag |= ECHO;
  } else {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  }
  ::tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace

bool LineEditingAvailable() { return true; }

LineEditor::LineEditor(int inputFd, int outputFd, LineHandler handler)
    : inputFd_(inputFd), outputFd_(outputFd), handler_(std::move(handler)) {
  if (activeEditor != nullptr) throw std::runtime_error("a line editor is running already");
  rl_instream = ::fdopen(::dup(inputFd_), "r");
  rl_outstream = ::fdopen(::dup(outputFd_), "w");
  if (rl_instream == nullptr || rl_outstream == nullptr) throw std::runtime_error("cannot open the terminal");
  // Unbuffered: a key's bytes left in a stream buffer would wait for the
  // next key, since the caller polls the descriptor.
  std::setvbuf(rl_instream, nullptr, _IONBF, 0);
  activeEditor = this;
  activeHandler = &handler_;
  using_history();
  rl_callback_handler_install(prompt_.c_str(), &LineEditor::LineTyped);
}

LineEditor::~LineEditor() {
  if (secret_) {
    SetEcho(inputFd_, true);
  } else {
    rl_callback_handler_remove();
  }
  std::fclose(rl_instream);
  std::fclose(rl_outstream);
  rl_instream = nullptr;
  rl_outstream = nullptr;
  activeEditor = nullptr;
  activeHandler = nullptr;
}

void LineEditor::LineTyped(char* line) {
  std::optional<std::string> typed;
  if (line != nullptr) {
    typed = std::string(line);
    std::free(line);
  }
  if (activeHandler != nullptr) {
    // The line typed is still libedit's while its handler runs: shown now,
    // it would stand in front of the next line. The handler installed anew
    // below shows the prompt.
    if (activeEditor != nullptr) activeEditor->inHandler_ = true;
    (*activeHandler)(std::move(typed));
    if (activeEditor != nullptr) activeEditor->inHandler_ = false;
  }
  // libedit starts the next line cleanly (prompt shown, keys bound) only
  // when the handler is installed anew.
  if (activeEditor != nullptr && !activeEditor->secret_) {
    rl_callback_handler_remove();
    rl_callback_handler_install(activeEditor->prompt_.c_str(), &LineEditor::LineTyped);
  }
}

void LineEditor::AddHistory(const std::string& line) {
  // libedit would offer a line that is no text in the terminal's encoding as
  // an empty one.
  if (!line.empty() && TerminalCharacters(line)) add_history(line.c_str());
}

void LineEditor::ReadAvailable() {
  if (!secret_) {
    // A key may be several bytes (an arrow key: ESC [ A): all that is there.
    pollfd entry{inputFd_, POLLIN, 0};
    do {
      rl_callback_read_char();
    } while (!secret_ && activeEditor == this && ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0);
    return;
  }
  // The terminal hands over whole lines (canonical mode) without echo.
  char buffer[4096];
  ssize_t got;
  do {
    got = ::read(inputFd_, buffer, sizeof buffer);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    handler_(std::nullopt);
    return;
  }
  secretLine_.append(buffer, static_cast<std::size_t>(got));
  const std::size_t end = secretLine_.find_first_of("\r\n");
  if (end == std::string::npos) return;
  std::string line = secretLine_.substr(0, end);
  secretLine_.clear();
  // Enter was not echoed either.
  WriteAllIgnoringFailure(outputFd_, "\n");
  handler_(std::move(line));
}

void LineEditor::Hide() {
  if (hidden_) return;
  hidden_ = true;
  WriteAllIgnoringFailure(outputFd_, kEraseRow);
}

void LineEditor::Show() {
  if (!hidden_) return;
  hidden_ = false;
  if (secret_) {
    WriteAllIgnoringFailure(outputFd_, prompt_);
  } else if (!inHandler_) {
    rl_forced_update_display();
  }
}

void LineEditor::SetPrompt(const std::string& prompt) {
  // libedit decodes the prompt in the terminal's encoding and crashes on a
  // byte sequence that is no character there.
  prompt_ = ShowableText(prompt);
  if (!secret_) rl_set_prompt(prompt_.c_str());
}

void LineEditor::SetSecret(bool secret) {
  if (secret == secret_) return;
  // Only between lines: a line half typed keeps its mode.
  if (!secret && !secretLine_.empty()) return;
  if (secret && rl_end > 0) return;
  secret_ = secret;
  if (secret) {
    rl_callback_handler_remove();
    SetEcho(inputFd_, false);
  } else {
    SetEcho(inputFd_, true);
    rl_callback_handler_install(prompt_.c_str(), &LineEditor::LineTyped);
    // The handler shows the prompt itself when installed.
    hidden_ = false;
  }
}

}  // namespace kestrova
