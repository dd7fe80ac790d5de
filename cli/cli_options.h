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
  std::optional<std::string> host;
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
