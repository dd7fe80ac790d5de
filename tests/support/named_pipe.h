// A named pipe in place of a file that a program writes: its writer blocks until the test reads it (POSIX only).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace kestrova::testsupport {

// Made at path (mkfifo). A writer that opens it blocks in its open, and then
// in its writes once the pipe's buffer is full, until Read starts a thread
// that reads everything to the end. Text waits for that end; when nothing
// ever opened the pipe for writing, it ends the wait itself. Main thread.
class NamedPipe {
 public:
  explicit NamedPipe(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) error_ = std::strerror(errno);
  }
  ~NamedPipe() { Text(); }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  // Why the pipe could not be made; empty when it was.
  const std::string& Error() const { return error_; }

  // Starts reading (once).
  void Read() {
    if (started_ || !error_.empty()) return;
    started_ = true;
    reader_ = std::thread([this] {
      const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        done_.store(true);
        return;
      }
      char buffer[64 * 1024];
      for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text_.append(buffer, static_cast<std::size_t>(got));
      }
      ::close(fd);
      done_.store(true);
    });
  }

  // Everything read, once the last writer has closed the pipe. Starts
  // reading when that has not begun. Call only once the program has
  // closed its end (or never opened it).
  const std::string& Text() {
    Read();
    if (!reader_.joinable()) return text_;
    // A reader still in its open (no writer came), or not there yet, gets an
    // end of its own: a writer that comes and goes.
    while (!done_.load()) {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader_.join();
    return text_;
  }

 private:
  std::filesystem::path path_;
  std::string error_;
  std::string text_;
  bool started_ = false;
  std::atomic<bool> done_{false};
  std::thread reader_;
};

}  // namespace kestrova::testsupport
