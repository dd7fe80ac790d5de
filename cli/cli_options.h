// The terminal front end's command line: options, their parsing and the help text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "net/tcp_client.h"

namespace kestrova {

// What the command line asks for. Unset values come from the settings file.
struct CliOptions {
  // The last --host (HOST or HOST:PORT): the server of a run with one.
  std::optional<std::string> host;
  // Every --host, in order, and every --servers file: more than one server
  // between them makes a fleet run (see Fleet).
  std::vector<std::string> hosts;
  std::vector<std::string> serversFiles;
  // A fleet run's bound on the connections open at once.
  int parallel = kDefaultParallel;
  // Each server's time from the start of its connect to the end of its
  // output; unset: kDefaultFleetTimeout in a fleet run, no bound with one
  // server; 0: no bound.
  std::optional<int> timeoutMilliseconds;
  std::optional<int> port;
  std::optional<bool> timeCode;
  std::optional<int> maxLines;
  // Settings file to read instead of the one the window uses.
  std::optional<std::string> settingsFile;

  TSocksVersion socksVersion = TSocksVersion::svNoSocks;
  std::string socksHost;
  int socksPort = 1080;
  std::string socksUser;
  std::optional<std::string> socksPassword;
  // Files whose first line is the SOCKS password, or the console's password
  // (kept off the command line; see passwords.h).
  std::optional<std::string> socksPasswordFile;
  std::optional<std::string> passwordFile;

  // Commands to send, in order; none means interactive mode.
  std::vector<std::string> exec;
  // Ten ICMP echoes to the host in place of a console connection.
  bool ping = false;
  // How long the server has to be quiet before the output is complete.
  int waitMilliseconds = 500;
  // No status lines on standard error.
  bool quiet = false;
  // Interactive mode: after the server closed the connection or it failed,
  // connect again after 2, 4, 8, 16, 30, 30, ... seconds.
  bool reconnect = false;
  // The session log's file (see SessionLog); none: no log.
  std::optional<std::string> logFile;
  // How received bytes are printed; unset: the settings file's Encoding.
  std::optional<TextEncoding> encoding;

  static constexpr int kDefaultParallel = 32;
  static constexpr int kDefaultFleetTimeout = 60000;

  // Whether the run talks to several servers: --host given more than once,
  // or a servers file (which may list one).
  bool Fleet() const { return hosts.size() > 1 || !serversFiles.empty(); }
  // The bound on each server's time (see timeoutMilliseconds); 0: none.
  int TimeoutMilliseconds() const { return timeoutMilliseconds.value_or(Fleet() ? kDefaultFleetTimeout : 0); }
};

enum class CliAction { run, showHelp, fail };

struct CliCommandLine {
  CliAction action = CliAction::run;
  CliOptions options;
  std::string error;  // for fail: what is wrong, one line
};

// Reads the arguments (without the program name). Options take their value
// as the next argument or after '='. Never raises: a bad option, a missing
// or malformed value or a stray argument gives action fail with a message.
CliCommandLine ParseCliArguments(const std::vector<std::string>& arguments);

// The text --help prints.
std::string CliHelpText();

}  // namespace kestrova
