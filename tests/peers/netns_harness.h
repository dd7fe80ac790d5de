// Test harness for network namespaces: private namespaces with unique names
// that are always deleted, commands and child processes run inside them, and
// entering a namespace from the test's own thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::testpeers {

struct CommandResult {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // standard output and standard error together
  bool Succeeded() const { return status == 0; }
};

// Quotes text for /bin/sh.
std::string ShellQuote(const std::string& text);

// Runs a shell command line, bounded by timeoutSeconds (then killed).
CommandResult RunCommand(const std::string& commandLine, int timeoutSeconds = 30);

// Empty when this process may create network namespaces; otherwise why not
// (not root, or "ip netns add" fails here). Tests skip with this reason.
std::string NamespaceUnavailableReason();

// A network namespace of its own, named "kst-<tag>-<pid>-<n>", with its
// loopback interface up. Deleted on destruction, also when a test fails;
// namespaces left by a test process that no longer runs are deleted when the
// next one is created.
class NetworkNamespace {
 public:
  // Raises std::runtime_error with the command's output when creation fails.
  explicit NetworkNamespace(const std::string& tag);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& Name() const { return name_; }
  // "ip netns exec <name> ": prefix for a command run inside.
  std::string ExecPrefix() const;
  // Runs a shell command line inside; raises std::runtime_error with its
  // output when it fails.
  void Run(const std::string& commandLine) const;
  // Runs a shell command line inside and returns its result.
  CommandResult TryRun(const std::string& commandLine, int timeoutSeconds = 30) const;

 private:
  std::string name_;
};

// Joins two namespaces by a veth pair: interface aName in a, bName in b (both
// down, without addresses). Raises std::runtime_error when that fails.
void LinkNamespaces(const NetworkNamespace& a, const std::string& aName, const NetworkNamespace& b,
                    const std::string& bName);

// Moves the calling thread into a namespace (sockets it opens belong there)
// and back on destruction. Raises std::runtime_error when that fails.
class NamespaceEntry {
 public:
  explicit NamespaceEntry(const NetworkNamespace& target);
  ~NamespaceEntry();
  NamespaceEntry(const NamespaceEntry&) = delete;
  NamespaceEntry& operator=(const NamespaceEntry&) = delete;

 private:
  int original_ = -1;
};

// A child process with a pipe to its standard input and one from its standard
// output and error together. Killed (with its process group) and reaped on
// destruction when still running.
class ChildProcess {
 public:
  // Starts argv[0] (searched in PATH) with argv. Raises std::runtime_error.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Write(const std::string& text);
  void CloseInput();
  // Reads lines until one satisfies match (returned) or the time runs out or
  // the output ends (returns empty and sets *found false). Each call looks
  // only at lines after those earlier calls examined. Every line read is kept
  // in Transcript.
  std::string WaitForLine(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout,
                          bool* found = nullptr);
  // Reads the rest of the output until the child closes it or the time runs out.
  void ReadToEnd(std::chrono::milliseconds timeout);
  // Waits for the child to exit; kills it when the time runs out. Returns its
  // exit status, or -1 when it was killed or ended by a signal.
  int Wait(std::chrono::milliseconds timeout);
  // Sends a signal to the child's process group.
  void Signal(int signal);

  const std::vector<std::string>& Transcript() const { return transcript_; }
  std::string TranscriptText() const;

 private:
  bool ReadMore(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string pending_;
  std::vector<std::string> transcript_;
  std::size_t nextLine_ = 0;
};

}  // namespace kestrova::testpeers
