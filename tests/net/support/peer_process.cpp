// Starting and stopping peer programs; temporary directories for their files.
#include "support/peer_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrova::peer {

PeerProcess::PeerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath,
                         int lifeSeconds) {
  // The program runs under timeout(1), which puts itself and the program in a
  // process group of their own and passes a SIGTERM on to the whole group, so
  // a program that forks helpers ends with all of them.
  const std::string timeout = FindProgram({"timeout"});
  if (timeout.empty()) throw std::runtime_error("timeout(1) not found");
  // With -k 2, timeout sends SIGKILL two seconds after its own TERM if the program still runs;
  // lifeSeconds bounds the program's whole life.
  std::vector<std::string> command{timeout, "-k", "2", std::to_string(lifeSeconds), program};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of command, which stay alive and unchanged until execv.
  for (auto& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);

  // Read before fork so the child can tell whether the parent died before the death signal was
  // set: an orphan sees a different parent and exits at once.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    // Output goes to the truncated log file when it opens, otherwise to the inherited streams;
    // input comes from /dev/null.
    int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::close(log);
    }
    int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // Reaping the child clears pid_, so Stop and later calls do nothing.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void PeerProcess::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // SIGTERM reaches timeout(1), which forwards it; after 5 seconds of 10 ms polls, SIGKILL goes to
  // its process group and to it, then a blocking wait reaps it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

// Names are tried in the given order, each across PATH then /usr/sbin and /usr/bin, so an earlier
// name wins even if a later one sits sooner in PATH; empty PATH entries are skipped and no match
// gives an empty string.
std::string FindProgram(std::initializer_list<const char*> names) {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream parts(path);
    std::string folder;
    while (std::getline(parts, folder, ':')) {
      if (!folder.empty()) folders.push_back(folder);
    }
  }
  folders.push_back("/usr/sbin");
  folders.push_back("/usr/bin");
  for (const char* name : names) {
    for (const auto& folder : folders) {
      std::string candidate = folder + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

}  // namespace kestrova::peer
