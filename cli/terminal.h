// What the terminal front end needs of the operating system: its own path,
// whether the output is a terminal, the terminal's character encoding, and
// the main loop's wait for a wake-up or input. One implementation per
// platform (posix/, windows/).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kestrova {

// Sets the standard streams up for the front end (bytes pass unchanged).
void PrepareStandardStreams();

// Writes all of text to the descriptor; raises std::system_error when the
// system refuses ("cannot write the output").
void WriteAllOrThrow(int fd, std::string_view text);

// Writes all of text it can to the descriptor, for text that has nowhere
// else to go when the system refuses it (messages, the editor's redraws).
inline void WriteAllIgnoringFailure(int fd, std::string_view text) {
  try {
    WriteAllOrThrow(fd, text);
  } catch (const std::system_error&) {
  }
}

// True when the descriptor is a terminal.
bool IsTerminal(int fd);

// Takes the terminal's character encoding from the environment, for the line
// editor and for what is typed. POSIX: the locale's character type, as
// LC_ALL, LC_CTYPE and LANG give it; the C and POSIX locales, which name no
// encoding beyond ASCII, are taken as UTF-8 (the encoding of today's
// terminals) when the system has the C.UTF-8 locale. Windows: text typed
// into the console is read as UTF-8 (see LoopWaiter). Call first in main,
// before any other thread starts; the functions below follow it.
void UseTerminalEncoding();
// Its name, for messages ("UTF-8", "ISO-8859-1").
std::string TerminalEncodingName();
// The characters of text in the terminal's encoding (Unicode code points);
// nothing when it holds a byte sequence that is no character there.
std::optional<std::u32string> TerminalCharacters(std::string_view text);
// The characters in the terminal's encoding; nothing when one of them has no
// form there.
std::optional<std::string> TerminalText(std::u32string_view characters);
// bytes as the terminal shows them, as text that is whole in its encoding:
// each byte sequence that is no character there becomes U+FFFD ('?' where
// the encoding has no U+FFFD); everything else passes unchanged.
std::string ShowableText(std::string_view bytes);

// This program's own path; argv0 when the system cannot tell.
std::filesystem::path OwnProgramPath(const char* argv0);

// The main loop's wait: until Wake is called (from any thread), input is
// there to read, or the time runs out.
class LoopWaiter {
 public:
  explicit LoopWaiter(int input);
  ~LoopWaiter();
  LoopWaiter(const LoopWaiter&) = delete;
  LoopWaiter& operator=(const LoopWaiter&) = delete;

  struct Ready {
    bool woken = false;
    bool input = false;
  };
  // Waits at most wait; input counts only when watchInput. Clears the wake-up
  // it reports.
  Ready Wait(bool watchInput, std::chrono::milliseconds wait);
  // Any thread: ends the current or next Wait.
  void Wake();
  // Reads what input is there: the byte count, 0 at its end, -1 when nothing
  // is there now. Raises std::system_error when reading fails.
  long ReadInput(char* buffer, std::size_t size);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kestrova
