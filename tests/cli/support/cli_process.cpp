// Starting kestrova-cli with pipes or a pseudo-terminal, feeding and reading it with bounded waits.
#include "support/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

// The test process's own environment; the child gets a copy in which each given variable takes the
// place of the inherited one of that name.
extern char** environ;

namespace kestrova::clitest {

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from now to deadline, clamped at zero so that poll never gets a negative timeout,
// which would mean waiting forever.
int Remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace

// KESTROVA_BINARY_DIR comes from the build as a macro; the program is taken from its bin folder.
std::string CliProgram() { return std::string(KESTROVA_BINARY_DIR) + "/bin/kestrova-cli"; }

// pipe gives separate pipes for all three streams. terminal puts standard output on a raw
// pseudo-terminal and keeps input and error on pipes. console puts all three on one cooked
// pseudo-terminal. terminal_ is true in both pseudo-terminal modes.
CliProcess::CliProcess(const std::vector<std::string>& arguments, Output output,
                       const std::vector<std::string>& environment, const std::string& program)
    : terminal_(output != Output::pipe) {
  int inputPipe[2] = {-1, -1};
  int outputPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
  // The input and error pipes are made in every mode, console included, where the parent closes
  // its ends afterwards. O_CLOEXEC keeps them out of the executed program except where dup2 copies
  // them onto 0 to 2.
  if (::pipe2(inputPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  // openpty returns the master in outputPipe[0] and the program's side in outputPipe[1], so the
  // code below treats them like a pipe's read and write ends.
  if (output == Output::console) {
    if (::openpty(&outputPipe[0], &outputPipe[1], nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    ::fcntl(outputPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(outputPipe[1], F_SETFD, FD_CLOEXEC);
  } else if (terminal_) {
    // Raw: the terminal passes the bytes unchanged (no CR added before LF).
    termios settings{};
    ::cfmakeraw(&settings);
    // cfmakeraw also clears ECHO and ICANON, so nothing typed is echoed back into the output.
    if (::openpty(&outputPipe[0], &outputPipe[1], nullptr, &settings, nullptr) != 0) {
      throw std::runtime_error("openpty");
    }
    ::fcntl(outputPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(outputPipe[1], F_SETFD, FD_CLOEXEC);
  } else if (::pipe2(outputPipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }

  // Everything the child needs is made before fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // A variable given replaces the test's own of that name.
  const auto given = [&environment](std::string_view variable) {
    // The name is everything before the first '='. A match needs that same name followed by '=',
    // so FOO does not hide FOOBAR; with {"HOME=/x"} given, the inherited HOME is dropped and
    // HOMEDIR is kept.
    const std::string_view name = variable.substr(0, variable.find('='));
    for (const std::string& added : environment) {
      if (added.size() > name.size() && added.compare(0, name.size(), name) == 0 && added[name.size()] == '=')
        return true;
    }
    return false;
  };
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (!given(*variable)) envp.push_back(*variable);
  }
  // Given variables are appended after the filtered inherited ones.
  for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  const bool console = output == Output::console;
  // In the child pid_ is 0. If fork fails, pid_ is negative and the parent still closes the
  // child's ends before throwing below.
  pid_ = ::fork();
  if (pid_ == 0) {
    if (console) {
      // The terminal becomes the child's controlling terminal, as in a terminal window.
      ::setsid();
      ::ioctl(outputPipe[1], TIOCSCTTY, 0);
    }
    ::dup2(console ? outputPipe[1] : inputPipe[0], 0);
    ::dup2(outputPipe[1], 1);
    ::dup2(console ? outputPipe[1] : errorPipe[1], 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(inputPipe[0]);
  ::close(outputPipe[1]);
  ::close(errorPipe[1]);
  if (pid_ < 0) {
    ::close(inputPipe[1]);
    ::close(outputPipe[0]);
    ::close(errorPipe[0]);
    throw std::runtime_error("fork");
  }
  // In every mode output_ is the pipe's read end or the pseudo-terminal's master.
  output_ = outputPipe[0];
  if (console) {
    ::close(inputPipe[1]);
    ::close(errorPipe[0]);
    // Typing on the console means writing to the master through a separate descriptor, so
    // CloseInput closes it without ending the reading side. error_ stays -1 because standard error
    // shares the terminal.
    input_ = ::dup(outputPipe[0]);
    error_ = -1;
  } else {
    input_ = inputPipe[1];
    error_ = errorPipe[0];
  }
}

// Kills and reaps a child that is still running, so a test that stops early leaves no program
// behind. Wait sets pid_ to -1, so an ended child is not killed again.
CliProcess::~CliProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (const int fd : {input_, output_, error_}) {
    if (fd >= 0) ::close(fd);
  }
}

void CliProcess::Write(std::string_view text) {
  // Loops over partial writes and retries EINTR. Any other failed write, or a write after
  // CloseInput, drops the rest without a report.
  while (!text.empty() && input_ >= 0) {
    const ssize_t written = ::write(input_, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// With pipes this gives the program end of file on its standard input.
void CliProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// One poll over both streams, then at most one read of up to 64 KiB from each ready stream,
// appended to its text. poll ignores an fd of -1. On end of file or a hard error the descriptor is
// closed and set to -1, which is how ReadUntil and Wait learn that a stream has ended.
void CliProcess::ReadAvailable(int timeoutMs) {
  pollfd entries[2] = {{output_, POLLIN, 0}, {error_, POLLIN, 0}};
  if (::poll(entries, 2, timeoutMs) <= 0) return;
  int* fds[2] = {&output_, &error_};
  std::string* texts[2] = {&outputText_, &errorText_};
  for (int i = 0; i < 2; ++i) {
    if (*fds[i] < 0 || entries[i].revents == 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(*fds[i], buffer, sizeof buffer);
    if (got > 0) {
      texts[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
      // End of the stream; a terminal whose other side is gone reports EIO.
      ::close(*fds[i]);
      *fds[i] = -1;
    }
  }
}

std::string CliProcess::ReadOutputUntil(std::string_view text, std::chrono::milliseconds wait) {
  return ReadUntil(outputText_, text, wait);
}

std::string CliProcess::ReadErrorUntil(std::string_view text, std::chrono::milliseconds wait) {
  return ReadUntil(errorText_, text, wait);
}

// Polls in slices of at most 50 ms until text appears anywhere in the accumulated stream, both
// streams have ended, or the deadline passes. Earlier reads are kept, so asking again for text
// already seen returns at once, with everything read so far.
std::string CliProcess::ReadUntil(const std::string& stream, std::string_view text, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (stream.find(text) == std::string::npos && (output_ >= 0 || error_ >= 0) && Clock::now() < deadline) {
    ReadAvailable(std::min(Remaining(deadline), 50));
  }
  return stream;
}

// Checks before each read, so a terminal already out of line mode returns at once; the reads in
// between collect whatever the program writes meanwhile.
bool CliProcess::WaitForKeyByKeyInput(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    // The terminal's master side reports the settings of the program's side.
    termios settings{};
    if (::tcgetattr(output_, &settings) == 0 && (settings.c_lflag & ICANON) == 0) return true;
    if (output_ < 0 || Clock::now() >= deadline) return false;
    ReadAvailable(std::min(Remaining(deadline), 20));
  }
}

// Each 20 ms slice reads and checks for exit without blocking. With pipes it stops once the child
// has ended and both pipes reached end of file. With a pseudo-terminal the output end is not
// required to close: an ended child and a finished error stream are enough.
CliResult CliProcess::Wait(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  CliResult result;
  int status = 0;
  bool ended = false;
  while (Clock::now() < deadline) {
    ReadAvailable(std::min(Remaining(deadline), 20));
    if (!ended && ::waitpid(pid_, &status, WNOHANG) == pid_) ended = true;
    if (ended && error_ < 0 && (output_ < 0 || terminal_)) break;
  }
  if (ended) {
    // Whatever is still buffered on the terminal.
    for (int i = 0; i < 5 && output_ >= 0; ++i) ReadAvailable(10);
    for (int i = 0; i < 5 && error_ >= 0; ++i) ReadAvailable(10);
    // A death by signal is reported as 128 plus the signal number, as shells do; SIGKILL (9) gives
    // 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // Reset so that the destructor neither kills nor waits again.
  pid_ = -1;
  result.output = outputText_;
  result.error = errorText_;
  return result;
}

// Pipe mode: all input is written and closed before waiting, so the program sees end of file after
// it.
CliResult RunCliProgram(const std::vector<std::string>& arguments, std::string_view input,
                        std::chrono::milliseconds wait) {
  CliProcess process(arguments);
  process.Write(input);
  process.CloseInput();
  return process.Wait(wait);
}

}  // namespace kestrova::clitest
