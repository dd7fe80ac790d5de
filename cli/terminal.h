// What the terminal front end needs of the operating system: its own path,
// whether the output is a terminal, and the main loop's wait for a wake-up
// or input. One implementation per platform (posix/, windows/).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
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
