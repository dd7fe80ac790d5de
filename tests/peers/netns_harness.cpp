// Test harness for network namespaces, shell commands and child processes.
#include "netns_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

// Passed to posix_spawnp, so the child inherits the test process's environment.
extern char** environ;

namespace kestrova::testpeers {

namespace {

// Reads errno as it stands, so it must run right after the failing call, before anything else can
// change errno.
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// Deletes namespaces named by this harness whose test process has ended.
void DeleteStaleNamespaces() {
  const CommandResult list = RunCommand("ip netns list", 10);
  std::istringstream lines(list.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first word of each line is taken as the name, since 'ip netns list' may add text
    // after a space.
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind("kst-", 0) != 0) continue;
    // Names end in "-<pid>-<counter>", e.g. "kst-udp-4711-3". Searching from the right finds the
    // counter's dash first and then the pid's dash, even when the tag itself holds dashes.
    const std::size_t counterDash = name.rfind('-');
    if (counterDash == std::string::npos || counterDash == 0) continue;
    const std::size_t pidDash = name.rfind('-', counterDash - 1);
    if (pidDash == std::string::npos) continue;
    const std::string pidText = name.substr(pidDash + 1, counterDash - pidDash - 1);
    // A pid part that is not all digits is skipped rather than passed to stol.
    if (pidText.empty() || pidText.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    // Signal 0 only probes the pid. A namespace is deleted only when the process is gone (ESRCH),
    // not when kill fails for another reason.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    RunCommand("ip netns del " + ShellQuote(name), 10);
  }
}

}  // namespace

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen). For example, it's becomes 'it'\''s', which the shell reads as one literal word.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

CommandResult RunCommand(const std::string& commandLine, int timeoutSeconds) {
  // timeout ends the shell after the limit and sends KILL two seconds later. 2>&1 merges stderr
  // into the captured output.
  const std::string full =
      "timeout -k 2 " + std::to_string(timeoutSeconds) + " sh -c " + ShellQuote(commandLine) + " 2>&1";
  CommandResult result;
  std::FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) {
    // If popen fails, the errno text becomes the output and the status is left as the result's
    // default.
    result.output = ErrnoText("popen");
    return result;
  }
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  const int status = ::pclose(pipe);
  // The status is -1 if pclose fails or the shell died by a signal. Otherwise it is the exit code,
  // so a timed-out command reports timeout's own exit code.
  result.status = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string NamespaceUnavailableReason() {
  // Probed once per process and cached. A trial namespace is actually added and deleted, so the
  // check covers what ip can really do here, not just root rights.
  static const std::string reason = [] {
    if (::geteuid() != 0) return std::string("network namespaces need root (run the tests as root, as CI does)");
    // The probe uses counter 0, which the constructor never hands out because it pre-increments
    // from 0.
    const std::string name = "kst-probe-" + std::to_string(::getpid()) + "-0";
    const CommandResult add = RunCommand("ip netns add " + name, 10);
    if (!add.Succeeded()) return "'ip netns add' fails here: " + add.output;
    RunCommand("ip netns del " + name, 10);
    return std::string();
  }();
  return reason;
}

NetworkNamespace::NetworkNamespace(const std::string& tag) {
  // Shared by all instances: the counter keeps names unique within the process, and the pid keeps
  // them apart across processes.
  static std::atomic<int> counter{0};
  // Clears namespaces left by test processes that died, before adding a new one.
  DeleteStaleNamespaces();
  name_ = "kst-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  const CommandResult add = RunCommand("ip netns add " + name_, 10);
  if (!add.Succeeded()) throw std::runtime_error("ip netns add " + name_ + " failed: " + add.output);
  const CommandResult up = RunCommand("ip -n " + name_ + " link set lo up", 10);
  if (!up.Succeeded()) {
    // The half-made namespace is deleted here because a constructor that throws never reaches the
    // destructor.
    RunCommand("ip netns del " + name_, 10);
    throw std::runtime_error("bringing up lo in " + name_ + " failed: " + up.output);
  }
}

NetworkNamespace::~NetworkNamespace() { RunCommand("ip netns del " + name_, 10); }

// The trailing space lets callers append a command directly.
std::string NetworkNamespace::ExecPrefix() const { return "ip netns exec " + name_ + " "; }

void NetworkNamespace::Run(const std::string& commandLine) const {
  const CommandResult result = TryRun(commandLine);
  if (!result.Succeeded()) {
    throw std::runtime_error("in " + name_ + ": '" + commandLine + "' failed (" + std::to_string(result.status) +
                             "): " + result.output);
  }
}

CommandResult NetworkNamespace::TryRun(const std::string& commandLine, int timeoutSeconds) const {
  // The line is quoted twice because it runs under sh -c inside the namespace, and the whole
  // command runs again under RunCommand's own sh -c.
  return RunCommand(ExecPrefix() + "sh -c " + ShellQuote(commandLine), timeoutSeconds);
}

void LinkNamespaces(const NetworkNamespace& a, const std::string& aName, const NetworkNamespace& b,
                    const std::string& bName) {
  // Creates the veth pair in a and moves its peer end into b in one command. The interface names
  // go in unquoted.
  const std::string command =
      "ip -n " + a.Name() + " link add " + aName + " type veth peer name " + bName + " netns " + b.Name();
  const CommandResult result = RunCommand(command, 10);
  if (!result.Succeeded()) throw std::runtime_error("'" + command + "' failed: " + result.output);
}

NamespaceEntry::NamespaceEntry(const NetworkNamespace& target) {
  // Saves the thread's current namespace first so the destructor can return to it. setns changes
  // only the calling thread, so entry and exit belong on the same thread.
  original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (original_ < 0) throw std::runtime_error(ErrnoText("open /proc/thread-self/ns/net"));
  const std::string path = "/run/netns/" + target.Name();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Enters the namespace through the file ip keeps under /run/netns. On failure both descriptors
  // are closed here, since the destructor will not run.
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
    const std::string error = ErrnoText("entering " + path);
    if (fd >= 0) ::close(fd);
    ::close(original_);
    throw std::runtime_error(error);
  }
  ::close(fd);
}

NamespaceEntry::~NamespaceEntry() {
  if (::setns(original_, CLONE_NEWNET) != 0) {
    // The thread would go on in the test's namespace: nothing after this can be trusted.
    std::perror("returning from the test namespace");
    std::abort();
  }
  ::close(original_);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  int toChild[2];
  int fromChild[2];
  // O_CLOEXEC keeps these pipe ends out of other children. The dup2 actions give the child copies
  // at 0, 1 and 2 without that flag.
  if (::pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error(ErrnoText("pipe"));
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    throw std::runtime_error(ErrnoText("pipe"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  // stdout and stderr share one pipe, so the transcript interleaves them in arrival order.
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Puts the child in a new process group whose id is its own pid, so Signal reaches it and
  // anything it spawns.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char*> args;
  // The pointers point into argv's strings, which stay alive across the spawn call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int spawned = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  // The child's pipe ends were closed above on both paths, so on success EOF on output_ means
  // every holder of the write end has exited.
  if (spawned != 0) {
    ::close(toChild[1]);
    ::close(fromChild[0]);
    throw std::runtime_error("starting " + argv[0] + ": " + std::strerror(spawned));
  }
  input_ = toChild[1];
  output_ = fromChild[0];
}

ChildProcess::~ChildProcess() {
  // A child not yet reaped is killed and waited for, so it does not outlive the object.
  if (!exited_) {
    Signal(SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

void ChildProcess::Write(const std::string& text) {
  std::size_t done = 0;
  // Once CloseInput has run, writes do nothing. Partial writes resume from done.
  while (input_ >= 0 && done < text.size()) {
    const ssize_t sent = ::write(input_, text.data() + done, text.size() - done);
    if (sent <= 0) {
      if (sent < 0 && errno == EINTR) continue;
      throw std::runtime_error(ErrnoText("writing to the child"));
    }
    done += static_cast<std::size_t>(sent);
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  // Closing the write end gives the child EOF on its stdin.
  input_ = -1;
}

// Does at most one read per call. It returns false on timeout, poll error, EOF or closed output,
// and true when bytes arrived.
bool ChildProcess::ReadMore(std::chrono::milliseconds timeout) {
  if (output_ < 0) return false;
  pollfd entry{output_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return false;
  char chunk[4096];
  const ssize_t got = ::read(output_, chunk, sizeof chunk);
  // EOF or a read error closes output_ and keeps any unterminated last line, so every later call
  // returns false at once.
  if (got <= 0) {
    ::close(output_);
    output_ = -1;
    if (!pending_.empty()) {
      transcript_.push_back(pending_);
      pending_.clear();
    }
    return false;
  }
  pending_.append(chunk, static_cast<std::size_t>(got));
  std::size_t end;
  // Only complete lines move to the transcript. For example, "ab\ncd" yields "ab" and keeps "cd"
  // in pending_.
  while ((end = pending_.find('\n')) != std::string::npos) {
    transcript_.push_back(pending_.substr(0, end));
    pending_.erase(0, end + 1);
  }
  return true;
}

std::string ChildProcess::WaitForLine(const std::function<bool(const std::string&)>& match,
                                      std::chrono::milliseconds timeout, bool* found) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // nextLine_ advances past every line examined, matching or not, so a later call never looks at
    // those lines again.
    while (nextLine_ < transcript_.size()) {
      const std::string& line = transcript_[nextLine_++];
      if (match(line)) {
        if (found != nullptr) *found = true;
        return line;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Gives up when the deadline has passed or the output has ended without a match.
    if (left.count() <= 0 || output_ < 0) break;
    ReadMore(left);
  }
  if (found != nullptr) *found = false;
  return {};
}

void ChildProcess::ReadToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reads until EOF or the deadline, whichever comes first.
  while (output_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    ReadMore(left);
  }
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  // Once the child is reaped, its cached status is returned, since a second waitpid on the same
  // pid would fail.
  if (exited_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exited_ = true;
      // A child killed by a signal reports -1.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Keep the pipe drained so that a chatty child cannot block on it.
    if (!ReadMore(std::chrono::milliseconds(20))) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // On timeout the whole group is killed and reaped, and the status is -1.
  Signal(SIGKILL);
  int status;
  ::waitpid(pid_, &status, 0);
  exited_ = true;
  status_ = -1;
  return status_;
}

void ChildProcess::Signal(int signal) {
  // The negative pid sends the signal to the whole process group created at spawn.
  if (!exited_ && pid_ > 0) ::kill(-pid_, signal);
}

std::string ChildProcess::TranscriptText() const {
  std::string text;
  for (const std::string& line : transcript_) text += line + "\n";
  // A trailing partial line is added without a newline.
  return text + pending_;
}

}  // namespace kestrova::testpeers
