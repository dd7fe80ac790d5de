// The front end's terminal and main-loop wait on POSIX systems: a pipe
// carries the wake-up, poll waits for it and for input.
#include "cli/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrova {

void PrepareStandardStreams() {}

void WriteAllOrThrow(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot write the output");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

std::filesystem::path OwnProgramPath(const char* argv0) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error && argv0) path = std::filesystem::absolute(argv0, error);
  return path;
}

struct LoopWaiter::State {
  int input;
  int fds[2] = {-1, -1};
};

LoopWaiter::LoopWaiter(int input) : state_(std::make_shared<State>()) {
  state_->input = input;
  if (::pipe2(state_->fds, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
}

LoopWaiter::~LoopWaiter() {
  ::close(state_->fds[0]);
  ::close(state_->fds[1]);
}

void LoopWaiter::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t ignored = ::write(state_->fds[1], &byte, 1);
}

LoopWaiter::Ready LoopWaiter::Wait(bool watchInput, std::chrono::milliseconds wait) {
  pollfd entries[2] = {{state_->fds[0], POLLIN, 0}, {state_->input, POLLIN, 0}};
  const int ready = ::poll(entries, watchInput ? 2 : 1, static_cast<int>(wait.count()));
  if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  Ready result;
  if (ready > 0 && entries[0].revents != 0) {
    result.woken = true;
    char bytes[256];
    while (::read(state_->fds[0], bytes, sizeof bytes) > 0) {
    }
  }
  result.input = ready > 0 && watchInput && entries[1].revents != 0;
  return result;
}

long LoopWaiter::ReadInput(char* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(state_->input, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
  // A failed read ends the input as its end would.
  return got < 0 ? 0 : static_cast<long>(got);
}

}  // namespace kestrova
