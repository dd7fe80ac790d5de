// Line editing with history for kestrova-cli on a terminal, with other text
// printed above the line being typed.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace kestrova {

// Whether the front end edits lines itself on this platform: on POSIX
// terminals with libedit; the Windows console edits the line being typed
// (and walks its own history) before the program reads it.
bool LineEditingAvailable();

// The one line editor of a terminal session (libedit underneath, which keeps
// its state in globals: at most one LineEditor exists at a time). The arrow
// keys edit the line and walk the history; Enter hands the line to the
// handler, Ctrl+D on an empty line ends the input. Main thread only.
class LineEditor {
 public:
  // The line typed (without its end, in the terminal's encoding), or nothing
  // when the input ended.
  using LineHandler = std::function<void(std::optional<std::string> line)>;

  // Takes over the terminal on inputFd (output to outputFd) until destroyed.
  // Raises std::runtime_error when the editor cannot be started.
  LineEditor(int inputFd, int outputFd, LineHandler handler);
  ~LineEditor();
  LineEditor(const LineEditor&) = delete;
  LineEditor& operator=(const LineEditor&) = delete;

  // Adds a line (in the terminal's encoding) to the end of the history the
  // Up key walks; a line that is no text in that encoding is left out.
  void AddHistory(const std::string& line);

  // Reads what the terminal has for the editor (call when inputFd is
  // readable); may call the handler.
  void ReadAvailable();

  // Takes the prompt and the line being typed off the screen, so that other
  // text can be written in their place; Show puts them back below it.
  void Hide();
  void Show();
  // The text shown in front of the line being typed (the server's open line),
  // any bytes: those that are no text in the terminal's encoding are shown
  // as the terminal shows them when written (ShowableText).
  void SetPrompt(const std::string& prompt);

  // Secret: what is typed is not shown (a password); the line is still
  // handed to the handler, and not added to the history by the editor.
  void SetSecret(bool secret);
  bool Secret() const { return secret_; }

 private:
  static void LineTyped(char* line);

  int inputFd_;
  int outputFd_;
  LineHandler handler_;
  std::string prompt_;
  bool hidden_ = false;
  bool secret_ = false;
  // The handler of a line typed is running.
  bool inHandler_ = false;
  // The secret line typed so far (read without the editor).
  std::string secretLine_;
};

}  // namespace kestrova
