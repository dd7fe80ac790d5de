// Parsing the terminal front end's command line.
#include "cli/cli_options.h"

#include <functional>
#include <map>

#include "text/text.h"

namespace kestrova {

namespace {

constexpr int kLongestWait = 3600 * 1000;

// The whole text as a decimal number (see parseDecimal) from lowest to highest.
std::optional<int> ParseNumber(const std::string& text, int lowest, int highest) {
  const std::optional<std::int64_t> number = parseDecimal(text, lowest, highest);
  if (!number) return std::nullopt;
  return static_cast<int>(*number);
}

}  // namespace

std::string CliHelpText() {
  return R"(Usage: kestrova-cli [OPTION]...
Talks to a game server's telnet admin console from a terminal or a script,
with the same connection, negotiation and console line handling as the
Kestrova window.

Without --exec, command lines are read from standard input and each is sent
as the window's command field sends it (the text, CR, CR, LF); everything
the server prints goes to standard output, each line whole (the window
wraps lines longer than 4096 characters for its pane; this does not). The
program ends when the server closes the connection, or when standard input
ends and the server has then been quiet for --wait milliseconds.

Connection (defaults from the settings file, see below):
      --host HOST            server name or address
      --port PORT            server port (1 to 65535)
      --socks-version V      connect through a SOCKS proxy: 4, 4a or 5
      --socks-host HOST      the proxy's name or address
      --socks-port PORT      the proxy's port (default 1080)
      --socks-user NAME      user id (SOCKS 4) or user name (SOCKS 5)
      --socks-password PW    password (SOCKS 5 user name and password
                             authentication, used when given); other users
                             of the machine can read it in the process
                             list: prefer --socks-password-file or the
                             environment's KESTROVA_SOCKS_PASSWORD
      --socks-password-file FILE
                             the password is the first line of FILE
                             (KESTROVA_SOCKS_PASSWORD in the environment
                             gives it too)

Commands:
      --exec CMD             send CMD (may be given several times, sent in
                             order), wait until the server has been quiet
                             for --wait milliseconds, print and exit
      --password-file FILE   answer the console's password prompt (its last
                             line ends in "password:") with the first line
                             of FILE, once a connection; KESTROVA_PASSWORD
                             in the environment gives it too. Nothing is
                             sent before the answer (or before the server
                             has been quiet for --wait milliseconds without
                             asking); when the server asks again, the
                             password was wrong: the program ends (status
                             1; after --reconnect it only says so)
      --wait MS              quiet time that ends the output (default 500)
      --ping                 in place of a connection: send ten ICMP echo
                             requests to the host (one at a time, each
                             waiting up to 1000 ms for its reply) and print
                             the lines the window's Ping button writes into
                             its console: each reply (followed by an empty
                             line), then the average round trip ("<1 ms"
                             when under a millisecond) or, when an echo went
                             unanswered, "Timeout.", then the packet loss.
                             Needs root or CAP_NET_RAW (raw sockets)

Console:
      --timecode             put the time of day in front of every line
      --no-timecode          no time stamps
      --max-lines N          lines the console keeps in memory (at least
                             100; below 1 means 3000); every line is printed
                             whatever the limit
      --settings FILE        read this settings file instead
      --reconnect            interactive mode: when the server closes the
                             connection or it fails, say "Reconnecting to
                             HOST:PORT in N s." on standard error and
                             connect again after 2, 4, 8, 16, 30, 30, ...
                             seconds (2 again once a connection has lasted
                             a minute), until standard input ends
      --encoding E           the server's encoding: latin-1 (the default):
                             its bytes are printed as received, and text
                             typed on a terminal is sent one byte a
                             character; utf-8: they are decoded, each invalid
                             sequence printed as the replacement character
                             U+FFFD, and typed text is sent in UTF-8
      --log FILE             append the lines received and the commands sent
                             ("> " and the command) to a log: one file per
                             day, FILE with the date after its name
                             (game.log -> game-2026-12-13.log)
  -q, --quiet                no status lines on standard error
  -h, --help                 show this help and exit

Settings file: the window's own, found from this program's folder: the
window "kestrova" beside this program keeps its settings in kestrova.ini in
that folder, or, when the folder is not writable or the programs are
installed (as in /usr/bin), in $XDG_CONFIG_HOME/kestrova/kestrova.ini
(~/.config/kestrova/kestrova.ini).
Keys IP, Port, MaxConsoleLines, TimeCode and Encoding of section [Kestrova]
give the defaults of --host, --port, --max-lines, --timecode and --encoding;
without a file they are 127.0.0.1, 2000, 3000, off and latin-1. This program never writes the file.

Output: lines end with LF. When standard output is a terminal, control
characters from the server other than tab are shown escaped (^[ for ESC,
\x9b for a C1 control), so the server cannot drive the terminal. The text of
a line that is still open is printed when the server goes quiet.
Status lines ("Connecting to ...") go to standard error in interactive mode
unless --quiet is given.

On a terminal (standard input and output), the line being typed can be
edited, Up and Down walk the command history, Ctrl+D on an empty line ends
the input, what the server prints appears above the line being typed, and
the answer to a password prompt is not shown.

Text typed on a terminal is read in the terminal's encoding, the one the
locale names (LC_ALL, LC_CTYPE, LANG; the C locale counts as UTF-8), and
sent in the server's (--encoding). In latin-1, a line with a character
Latin-1 lacks is not sent: a message names the characters, and Up brings
the line back. Piped input and --exec commands are sent byte for byte.

Command history: when standard input is a terminal, the commands sent are
kept with the window's in kestrova.history beside the settings file (the
last 500; a line typed at a password prompt is kept as "********").

Exit status: 0 normal end (also when the server closes the connection),
2 could not connect ("server not responding"), 1 any other failure.
With --ping: 0 when the ten echoes ran (also when replies were lost),
1 when the run failed, for instance "Cannot allocate socket." without
permission to open raw sockets or a host name that does not resolve.
)";
}

CliCommandLine ParseCliArguments(const std::vector<std::string>& arguments) {
  CliCommandLine result;
  CliOptions& options = result.options;
  auto fail = [&](std::string message) {
    if (result.action != CliAction::fail) {
      result.action = CliAction::fail;
      result.error = std::move(message);
    }
  };

  // Options that take a value, by name.
  using Setter = std::function<void(const std::string& name, const std::string& value)>;
  auto port = [&](int& target) {
    return [&target, &fail](const std::string& name, const std::string& value) {
      const std::optional<int> number = parseServerPort(value);
      if (!number) {
        return fail(name + " expects a port from " + std::to_string(kLowestServerPort) + " to " +
                    std::to_string(kHighestPort) + ", not '" + value + "'");
      }
      target = *number;
    };
  };
  int serverPort = 0;
  const std::map<std::string, Setter> valued = {
      {"--host",
       [&](const std::string& name, const std::string& value) {
         if (value.empty()) return fail(name + " expects a host name or address");
         options.host = value;
       }},
      {"--port",
       [&](const std::string& name, const std::string& value) {
         port(serverPort)(name, value);
         options.port = serverPort;
       }},
      {"--max-lines",
       [&](const std::string& name, const std::string& value) {
         const auto number = ParseNumber(value, -2147483647, 2147483647);
         if (!number) return fail(name + " expects a whole number, not '" + value + "'");
         options.maxLines = *number;
       }},
      {"--settings",
       [&](const std::string& name, const std::string& value) {
         if (value.empty()) return fail(name + " expects a file name");
         options.settingsFile = value;
       }},
      {"--socks-version",
       [&](const std::string& name, const std::string& value) {
         if (value == "4") {
           options.socksVersion = TSocksVersion::svSocks4;
         } else if (value == "4a" || value == "4A") {
           options.socksVersion = TSocksVersion::svSocks4A;
         } else if (value == "5") {
           options.socksVersion = TSocksVersion::svSocks5;
         } else {
           fail(name + " expects 4, 4a or 5, not '" + value + "'");
         }
       }},
      {"--socks-host",
       [&](const std::string& name, const std::string& value) {
         if (value.empty()) return fail(name + " expects a host name or address");
         options.socksHost = value;
       }},
      {"--socks-port", port(options.socksPort)},
      {"--socks-user", [&](const std::string&, const std::string& value) { options.socksUser = value; }},
      {"--socks-password", [&](const std::string&, const std::string& value) { options.socksPassword = value; }},
      {"--socks-password-file",
       [&](const std::string& name, const std::string& value) {
         if (value.empty()) return fail(name + " expects a file name");
         options.socksPasswordFile = value;
       }},
      {"--password-file",
       [&](const std::string& name, const std::string& value) {
         if (value.empty()) return fail(name + " expects a file name");
         options.passwordFile = value;
       }},
      {"--log",
       [&](const std::string& name, const std::string& value) {
         if (value.empty()) return fail(name + " expects a file name");
         options.logFile = value;
       }},
      {"--encoding",
       [&](const std::string& name, const std::string& value) {
         const std::optional<TextEncoding> encoding = parseEncoding(value);
         if (!encoding) return fail(name + " expects utf-8 or latin-1, not '" + value + "'");
         options.encoding = *encoding;
       }},
      {"--exec", [&](const std::string&, const std::string& value) { options.exec.push_back(value); }},
      {"--wait",
       [&](const std::string& name, const std::string& value) {
         const auto number = ParseNumber(value, 0, kLongestWait);
         if (!number) return fail(name + " expects milliseconds from 0 to 3600000, not '" + value + "'");
         options.waitMilliseconds = *number;
       }},
  };

  bool socksDetails = false;
  for (std::size_t i = 0; i < arguments.size() && result.action == CliAction::run; ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      result.action = CliAction::showHelp;
      return result;
    }
    if (argument == "-q" || argument == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (argument == "--ping") {
      options.ping = true;
      continue;
    }
    if (argument == "--reconnect") {
      options.reconnect = true;
      continue;
    }
    if (argument == "--timecode" || argument == "--no-timecode") {
      options.timeCode = argument == "--timecode";
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const auto setter = valued.find(name);
    if (setter == valued.end()) {
      fail(argument.starts_with("-") ? "unknown option '" + name + "'" : "unexpected argument '" + argument + "'");
      break;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      fail(name + " expects a value");
      break;
    }
    if (name.starts_with("--socks-") && name != "--socks-version") socksDetails = true;
    setter->second(name, value);
  }
  if (result.action != CliAction::run) return result;

  if (options.socksVersion != TSocksVersion::svNoSocks && options.socksHost.empty()) {
    fail("--socks-version needs --socks-host");
  } else if (options.socksVersion == TSocksVersion::svNoSocks && socksDetails) {
    fail("the --socks-... options need --socks-version");
  } else if (options.socksPassword && options.socksPasswordFile) {
    fail("--socks-password and --socks-password-file cannot be combined");
  } else if (options.ping && !options.exec.empty()) {
    fail("--ping and --exec cannot be combined");
  } else if (options.reconnect && (options.ping || !options.exec.empty())) {
    fail("--reconnect belongs to interactive mode (no --exec, no --ping)");
  } else if (options.ping && options.socksVersion != TSocksVersion::svNoSocks) {
    fail("--ping does not go through a SOCKS proxy");
  }
  return result;
}

}  // namespace kestrova
