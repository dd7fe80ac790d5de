// Running a command line through the system's shell in a test and reading
// what it prints.
#pragma once

#include <cstdio>
#include <string>

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace kestrova::testsupport {

// The output and exit status of a command run by the shell.
struct CommandRun {
  std::string output;
  // The exit status; 128 + the signal's number for a program a signal
  // ended (POSIX); -1 when the command could not be started.
  int status = -1;
};

// Runs command through the shell (sh, or cmd on Windows) and reads its
// standard output to the end.
inline CommandRun RunCommand(const std::string& command) {
  CommandRun run;
#ifdef _WIN32
  FILE* pipe = _popen(command.c_str(), "rb");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, read);
#ifdef _WIN32
  run.status = _pclose(pipe);
#else
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
  return run;
}

}  // namespace kestrova::testsupport
