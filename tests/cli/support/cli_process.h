// Runs the kestrova-cli program for the tests: with pipes for its standard streams or on a pseudo-terminal, every wait
// bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::clitest {

using namespace std::chrono_literals;

// The program under test, in the build tree.
std::string CliProgram();

struct CliResult {
  int exitStatus = -1;  // -1: it did not end in time and was killed
  std::string output;
  std::string error;
};

// A running kestrova-cli with its standard input, output and error on pipes
// (or its output and error on a pseudo-terminal). The destructor kills it if
// it still runs.
class CliProcess {
 public:
  // console: standard input, output and error all on one pseudo-terminal in
  // its usual (cooked) mode, as in a terminal window; Write types, and the
  // output holds everything the terminal shows, echo included.
  enum class Output { pipe, terminal, console };

  // environment: variables ("NAME=value") added to the test's own, or
  // replacing them; program: what to run.
  explicit CliProcess(const std::vector<std::string>& arguments, Output output = Output::pipe,
                      const std::vector<std::string>& environment = {}, const std::string& program = CliProgram());
  ~CliProcess();
  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void Write(std::string_view text);
  // Ends its standard input.
  void CloseInput();
  // Reads its output until text has appeared (or it ended, or time ran out);
  // returns all output so far.
  std::string ReadOutputUntil(std::string_view text, std::chrono::milliseconds wait = 10s);
  // The same for its standard error.
  std::string ReadErrorUntil(std::string_view text, std::chrono::milliseconds wait = 10s);
  // Console only: waits until the program has taken the terminal out of its
  // line mode (ICANON off), as a program that reads key by key does before
  // it reads; what is typed earlier is edited by the terminal instead.
  // Reads the output meanwhile. False when time ran out.
  bool WaitForKeyByKeyInput(std::chrono::milliseconds wait = 10s);
  // Waits for its end (killing it after wait) and collects what is left.
  CliResult Wait(std::chrono::milliseconds wait = 20s);

 private:
  void ReadAvailable(int timeoutMs);
  std::string ReadUntil(const std::string& stream, std::string_view text, std::chrono::milliseconds wait);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  bool terminal_ = false;
  std::string outputText_;
  std::string errorText_;
};

// Runs the program with the arguments and the given standard input to its end.
CliResult RunCliProgram(const std::vector<std::string>& arguments, std::string_view input = {},
                        std::chrono::milliseconds wait = 20s);

}  // namespace kestrova::clitest
