// Parsing the terminal front end's command line, and its help, from one table of options.
#include "cli/cli_options.h"

#include <span>
#include <string_view>

#include "cli/fleet_servers.h"
#include "text/text.h"

namespace kestrova {

namespace {

// Upper bound of --wait and --timeout: one hour in milliseconds, 3600 * 1000 = 3600000, the figure
// their messages quote.
constexpr int kLongestWait = 3600 * 1000;
// Upper bound of --parallel, the 1000 its message quotes.
constexpr int kMostParallel = 1000;

// The whole text as a decimal number (see parseDecimal) from lowest to highest.
std::optional<int> ParseNumber(const std::string& text, int lowest, int highest) {
  // The bounds arrive as ints, so a number accepted between them fits the int returned by the cast
  // below.
  const std::optional<std::int64_t> number = parseDecimal(text, lowest, highest);
  if (!number) return std::nullopt;
  return static_cast<int>(*number);
}

// What an option does to the command line read so far, given its name and
// its value (empty for a switch); the message when the value is wrong,
// else empty.
using Apply = std::string (*)(CliCommandLine& line, const std::string& name, const std::string& value);

// One option: how it is written, what the help says of it and what reading
// it does.
struct OptionEntry {
  const char* shortName;  // "-q", or null
  const char* name;       // "--quiet"
  const char* value;      // what the help calls its value; null for a switch
  const char* help;       // the help's lines about it, '\n' between them
  // Called with the long name even when the short one was written, so every message names the
  // option as "--quiet" or "--help".
  Apply apply;
};

// Shared by --port and --socks-port. The range in the text is built from kLowestServerPort and
// kHighestPort, so it follows those constants.
std::string PortError(const std::string& name, const std::string& value) {
  return name + " expects a port from " + std::to_string(kLowestServerPort) + " to " + std::to_string(kHighestPort) +
         ", not '" + value + "'";
}

// Sets target to value, which must not be empty (what is one, is named).
std::string TakeNonEmpty(std::optional<std::string>& target, const std::string& name, const std::string& value,
                         const char* what) {
  // For example, "--log=" gives "--log expects a file name" and leaves the target as it was.
  if (value.empty()) return name + " expects " + what;
  target = value;
  return {};
}

// "4a" is taken in either case. Any other text, empty included, gives the error and leaves
// socksVersion at its previous value.
std::string TakeSocksVersion(CliOptions& options, const std::string& name, const std::string& value) {
  if (value == "4") {
    options.socksVersion = TSocksVersion::svSocks4;
  } else if (value == "4a" || value == "4A") {
    options.socksVersion = TSocksVersion::svSocks4A;
  } else if (value == "5") {
    options.socksVersion = TSocksVersion::svSocks5;
  } else {
    return name + " expects 4, 4a or 5, not '" + value + "'";
  }
  return {};
}

// Each table's entries are listed in the help in this order. An apply that returns an empty string
// accepts the value.
const OptionEntry kConnectionOptions[] = {
    {nullptr, "--host", "HOST",
     "server name or address; HOST:PORT gives its\n"
     "port too. Given more than once, each --exec\n"
     "runs on every host (see Several servers)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       if (value.empty()) return name + " expects a host name or address";
       // ParseHostOption is called only to check HOST or HOST:PORT, and its result is dropped. A
       // FleetServersError becomes the command-line error, and the raw text is stored only when no
       // error was thrown.
       try {
         ParseHostOption(value, kLowestServerPort);
       } catch (const FleetServersError& error) {
         return std::string(error.what());
       }
       // host keeps only the last --host, for a run with one server, while hosts collects them
       // all. A second --host makes Fleet() true.
       line.options.host = value;
       line.options.hosts.push_back(value);
       return std::string();
     }},
    {nullptr, "--port", "PORT", "server port (1 to 65535)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // Assigned before the check, so a bad value empties an earlier --port. The run then fails
       // anyway.
       line.options.port = parseServerPort(value);
       return line.options.port ? std::string() : PortError(name, value);
     }},
    {nullptr, "--servers", "FILE",
     "run each --exec on every server of FILE: one\n"
     "\"name host:port\" a line (# begins a comment),\n"
     "or a settings file whose [Servers] section\n"
     "holds the window's saved servers",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       if (value.empty()) return name + " expects a file name";
       // The file is only recorded here. Any one file makes Fleet() true, even a file that lists a
       // single server.
       line.options.serversFiles.push_back(value);
       return std::string();
     }},
    {nullptr, "--parallel", "N",
     "several servers: at most N connections open at\n"
     "once (1 to 1000, default 32)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // "0" and "1001" give the error, and "32" sets parallel to 32.
       const std::optional<int> number = ParseNumber(value, 1, kMostParallel);
       if (!number) return name + " expects a number from 1 to 1000, not '" + value + "'";
       line.options.parallel = *number;
       return std::string();
     }},
    {nullptr, "--socks-version", "V", "connect through a SOCKS proxy: 4, 4a or 5",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       return TakeSocksVersion(line.options, name, value);
     }},
    {nullptr, "--socks-host", "HOST", "the proxy's name or address",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       if (value.empty()) return name + " expects a host name or address";
       line.options.socksHost = value;
       return std::string();
     }},
    {nullptr, "--socks-port", "PORT", "the proxy's port (default 1080)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // Unlike --port, a value is stored only on success, so a bad one leaves the default 1080
       // untouched.
       const std::optional<int> port = parseServerPort(value);
       if (!port) return PortError(name, value);
       line.options.socksPort = *port;
       return std::string();
     }},
    {nullptr, "--socks-user", "NAME", "user id (SOCKS 4) or user name (SOCKS 5)",
     [](CliCommandLine& line, const std::string&, const std::string& value) {
       // An empty user name is accepted, unlike an empty --socks-host.
       line.options.socksUser = value;
       return std::string();
     }},
    {nullptr, "--socks-password", "PW",
     "password (SOCKS 5 user name and password\n"
     "authentication, used when given); other users\n"
     "of the machine can read it in the process\n"
     "list: prefer --socks-password-file or the\n"
     "environment's KESTROVA_SOCKS_PASSWORD",
     [](CliCommandLine& line, const std::string&, const std::string& value) {
       // Any text, even empty, sets socksPassword. Conflict refuses it together with
       // --socks-password-file.
       line.options.socksPassword = value;
       return std::string();
     }},
    {nullptr, "--socks-password-file", "FILE",
     "the password is the first line of FILE\n"
     "(KESTROVA_SOCKS_PASSWORD in the environment\n"
     "gives it too)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // Only the file name is kept here. Reading its first line is not done by the parser.
       return TakeNonEmpty(line.options.socksPasswordFile, name, value, "a file name");
     }},
};

const OptionEntry kCommandOptions[] = {
    {nullptr, "--exec", "CMD",
     "send CMD (may be given several times, sent in\n"
     "order), wait until the server has been quiet\n"
     "for --wait milliseconds, print and exit",
     [](CliCommandLine& line, const std::string&, const std::string& value) {
       // Commands are appended in the order given, and an empty CMD is kept too. Any --exec at all
       // ends interactive mode.
       line.options.exec.push_back(value);
       return std::string();
     }},
    {nullptr, "--password-file", "FILE",
     "answer the console's password prompt (its last\n"
     "line ends in \"password:\") with the first line\n"
     "of FILE, once a connection; KESTROVA_PASSWORD\n"
     "in the environment gives it too. Nothing is\n"
     "sent before the answer (or before the server\n"
     "has been quiet for --wait milliseconds without\n"
     "asking); when the server asks again, the\n"
     "password was wrong: the program ends (status\n"
     "1; after --reconnect it only says so)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       return TakeNonEmpty(line.options.passwordFile, name, value, "a file name");
     }},
    {nullptr, "--wait", "MS", "quiet time that ends the output (default 500)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // 0 is allowed here: output is complete as soon as the server is quiet at all.
       const std::optional<int> number = ParseNumber(value, 0, kLongestWait);
       if (!number) return name + " expects milliseconds from 0 to 3600000, not '" + value + "'";
       line.options.waitMilliseconds = *number;
       return std::string();
     }},
    {nullptr, "--timeout", "MS",
     "bound on each server's time, from the start of\n"
     "its connect to the end of its output (0: none;\n"
     "default 60000 with several servers, 0 with one)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // An explicit 0 is stored as a value, not left unset. TimeoutMilliseconds then gives 0, no
       // bound, even in a fleet run, where unset would give 60000.
       const std::optional<int> number = ParseNumber(value, 0, kLongestWait);
       if (!number) return name + " expects milliseconds from 0 to 3600000, not '" + value + "'";
       line.options.timeoutMilliseconds = *number;
       return std::string();
     }},
    {nullptr, "--ping", nullptr,
     "in place of a connection: send ten ICMP echo\n"
     "requests to the host (one at a time, each\n"
     "waiting up to 1000 ms for its reply) and print\n"
     "the lines the window's Ping button writes into\n"
     "its console: each reply (followed by an empty\n"
     "line), then the average round trip (\"<1 ms\"\n"
     "when under a millisecond) or, when an echo went\n"
     "unanswered, \"Timeout.\", then the packet loss.\n"
     "Needs root or CAP_NET_RAW (raw sockets)",
     [](CliCommandLine& line, const std::string&, const std::string&) {
       line.options.ping = true;
       return std::string();
     }},
};

const OptionEntry kConsoleOptions[] = {
    {nullptr, "--timecode", nullptr, "put the time of day in front of every line",
     [](CliCommandLine& line, const std::string&, const std::string&) {
       // --timecode and --no-timecode set the same optional, so the later of the two wins. Either
       // one overrides the settings file.
       line.options.timeCode = true;
       return std::string();
     }},
    {nullptr, "--no-timecode", nullptr, "no time stamps",
     [](CliCommandLine& line, const std::string&, const std::string&) {
       line.options.timeCode = false;
       return std::string();
     }},
    {nullptr, "--max-lines", "N",
     "lines the console keeps in memory (at least\n"
     "100; below 1 means 3000); every line is printed\n"
     "whatever the limit",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // No floor is applied here: any whole number from -2147483647 to 2147483647 is stored as
       // given, so the help's minimum of 100 and its meaning for values below 1 are not enforced
       // by this lambda.
       const std::optional<int> number = ParseNumber(value, -2147483647, 2147483647);
       if (!number) return name + " expects a whole number, not '" + value + "'";
       line.options.maxLines = *number;
       return std::string();
     }},
    {nullptr, "--settings", "FILE", "read this settings file instead",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       return TakeNonEmpty(line.options.settingsFile, name, value, "a file name");
     }},
    {nullptr, "--reconnect", nullptr,
     "interactive mode: when the server closes the\n"
     "connection or it fails, say \"Reconnecting to\n"
     "HOST:PORT in N s.\" on standard error and\n"
     "connect again after 2, 4, 8, 16, 30, 30, ...\n"
     "seconds (2 again once a connection has lasted\n"
     "a minute), until standard input ends",
     [](CliCommandLine& line, const std::string&, const std::string&) {
       line.options.reconnect = true;
       return std::string();
     }},
    {nullptr, "--encoding", "E",
     "the server's encoding: latin-1 (the default):\n"
     "its bytes are printed as received, and text\n"
     "typed on a terminal is sent one byte a\n"
     "character; utf-8: they are decoded, each invalid\n"
     "sequence printed as the replacement character\n"
     "U+FFFD, and typed text is sent in UTF-8",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       // When parseEncoding gives nothing, encoding is left unset and the same empty result
       // selects the error message.
       line.options.encoding = parseEncoding(value);
       return line.options.encoding ? std::string() : name + " expects utf-8 or latin-1, not '" + value + "'";
     }},
    {nullptr, "--log", "FILE",
     "append the lines received and the commands sent\n"
     "(\"> \" and the command) to a log: one file per\n"
     "day, FILE with the date after its name\n"
     "(game.log -> game-2026-12-13.log)",
     [](CliCommandLine& line, const std::string& name, const std::string& value) {
       return TakeNonEmpty(line.options.logFile, name, value, "a file name");
     }},
    {"-q", "--quiet", nullptr, "no status lines on standard error",
     [](CliCommandLine& line, const std::string&, const std::string&) {
       line.options.quiet = true;
       return std::string();
     }},
    {"-h", "--help", nullptr, "show this help and exit",
     [](CliCommandLine& line, const std::string&, const std::string&) {
       // With action set to showHelp, ParseCliArguments returns straight away. Later arguments are
       // not read and no conflict is checked, so "--help --bogus" still shows the help.
       line.action = CliAction::showHelp;
       return std::string();
     }},
};

// The options under their headings, in the order the help lists them.
struct OptionGroup {
  const char* heading;
  // A span over one of the tables above, so a group needs no count of its own.
  std::span<const OptionEntry> entries;
};

// Both the help and FindOption walk this array, so an entry added to a table is listed and
// recognized alike.
const OptionGroup kOptionGroups[] = {
    {"Connection (defaults from the settings file, see below):", kConnectionOptions},
    {"Commands:", kCommandOptions},
    {"Console:", kConsoleOptions},
};

// The help before the options and after them.
constexpr std::string_view kHelpIntro = R"(Usage: kestrova-cli [OPTION]...
Talks to a game server's telnet admin console from a terminal or a script,
with the same connection, negotiation and console line handling as the
Kestrova window.

Without --exec, command lines are read from standard input and each is sent
as the window's command field sends it (the text, CR, CR, LF); everything
the server prints goes to standard output, each line whole (the window
wraps lines longer than 4096 characters for its pane; this does not). The
program ends when the server closes the connection, or when standard input
ends and the server has then been quiet for --wait milliseconds.

)";

// Appended after the option groups by CliHelpText.
constexpr std::string_view kHelpTrailer = R"(Settings file: the window's own, found from this program's folder: the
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

Several servers (--host more than once, or --servers): each --exec runs on
every server, at most --parallel connections at a time, and each line a
server prints goes out whole with the server's name in front:
"alpha| Players online: 3". A server's lines keep their order; lines of
different servers alternate, but never share a line. A line longer than
256 KiB, and a server's open line (a prompt) when its output ends, are
printed in parts, each on a line of its own with the name in front. A
server given by --host alone is named by its host (host:port when two
share a host). Servers start one after another: a connect that hangs holds
up the next start (not the servers open) until its --timeout. The saved
servers' encodings are used unless --encoding is given; their log files
and reconnect are the window's. Interactive mode, --ping, --reconnect and
--log take one server. After the output, standard error has a line for
each server that failed: "kestrova-cli: NAME: why".

Exit status: 0 normal end (also when the server closes the connection),
2 could not connect ("server not responding"), 1 any other failure.
When --timeout runs out: 2 before the connection is open, 1 after.
With several servers: 0 when all succeeded, else the worst of theirs,
where 1 is worse than 2: a 2 means that every server that failed could not
be reached, and nothing was sent to it.
With --ping: 0 when the ten echoes ran (also when replies were lost),
1 when the run failed, for instance "Cannot allocate socket." without
permission to open raw sockets or a host name that does not resolve.
)";

// The column at which the help's descriptions of the options start.
constexpr std::size_t kHelpColumn = 29;

// The option's lines of the help: its names and value, then its description
// from kHelpColumn on (on a line of its own when the names reach that far).
void AppendOptionHelp(std::string& out, const OptionEntry& entry) {
  // A short name gives "  -q, ". Otherwise six spaces take its place, so every long name starts in
  // the same column.
  std::string head = entry.shortName != nullptr ? std::string("  ") + entry.shortName + ", " : std::string(6, ' ');
  head += entry.name;
  if (entry.value != nullptr) head += std::string(" ") + entry.value;
  // "      --socks-password-file FILE" is 6 + 21 + 5 = 32 characters, at least 29, so it gets a
  // line of its own. "      --host HOST" is 17 and is padded on the same line instead.
  if (head.size() >= kHelpColumn) {
    out += head + '\n';
    head.clear();
  }
  // Pads to the description column. After the clear above, the head becomes 29 spaces.
  head.resize(kHelpColumn, ' ');
  std::string_view help = entry.help;
  while (!help.empty()) {
    // find gives npos on the last line, which has no '\n', and min turns that into the remaining
    // size so that line is taken whole.
    const std::size_t end = std::min(help.find('\n'), help.size());
    out += head;
    out += help.substr(0, end);
    out += '\n';
    // end + 1 skips the newline. min stops the prefix from running past the end when the last line
    // had none.
    help.remove_prefix(std::min(end + 1, help.size()));
    // Continuation lines carry no names, only the indent.
    head.assign(kHelpColumn, ' ');
  }
}

// The option written as argument: a switch by its whole text, an option
// with a value by the text before any '='. Null for none.
const OptionEntry* FindOption(const std::string& argument) {
  // With no '=', substr(0, npos) is the whole argument.
  const std::string name = argument.substr(0, argument.find('='));
  for (const OptionGroup& group : kOptionGroups) {
    for (const OptionEntry& entry : group.entries) {
      const bool takesValue = entry.value != nullptr;
      // A switch is compared by its whole text, so "--quiet=1" matches nothing and is reported as
      // an unknown option. An option with a value is matched by the text before '='.
      const std::string& written = takesValue ? name : argument;
      if (written == entry.name || (entry.shortName != nullptr && written == entry.shortName)) return &entry;
    }
  }
  return nullptr;
}

// What the options read cannot mean together; empty when they fit.
std::string Conflict(const CliOptions& options, bool socksDetails) {
  // The checks run in this order, and only the first conflict found is reported.
  const bool socks = options.socksVersion != TSocksVersion::svNoSocks;
  if (socks && options.socksHost.empty()) return "--socks-version needs --socks-host";
  // socksDetails is true when any --socks-... option other than --socks-version was given.
  if (!socks && socksDetails) return "the --socks-... options need --socks-version";
  if (options.socksPassword && options.socksPasswordFile) {
    return "--socks-password and --socks-password-file cannot be combined";
  }
  if (options.ping && !options.exec.empty()) return "--ping and --exec cannot be combined";
  if (options.reconnect && (options.ping || !options.exec.empty())) {
    return "--reconnect belongs to interactive mode (no --exec, no --ping)";
  }
  if (options.ping && socks) return "--ping does not go through a SOCKS proxy";
  // The optional is tested for presence, not for a value, so even "--timeout 0" is refused next to
  // --reconnect or --ping.
  if (options.timeoutMilliseconds && (options.reconnect || options.ping)) {
    return "--timeout cannot be combined with --reconnect or --ping";
  }
  // A servers file counts as a fleet here even when it lists one server, so it too needs --exec.
  if (options.Fleet()) {
    if (options.ping) return "--ping takes one host";
    if (options.exec.empty()) return "several servers need --exec (interactive mode and --reconnect take one server)";
    if (options.logFile) return "--log takes one server";
  }
  return {};
}

}  // namespace

std::string CliHelpText() {
  // Every group is its heading line, its options and a blank line, between the intro and the
  // trailer.
  std::string help(kHelpIntro);
  for (const OptionGroup& group : kOptionGroups) {
    help += group.heading;
    help += '\n';
    for (const OptionEntry& entry : group.entries) AppendOptionHelp(help, entry);
    help += '\n';
  }
  help += kHelpTrailer;
  return help;
}

CliCommandLine ParseCliArguments(const std::vector<std::string>& arguments) {
  CliCommandLine result;
  std::string error;
  bool socksDetails = false;
  // The loop also stops when an apply returns a message, through error.empty(), without the
  // explicit breaks below.
  for (std::size_t i = 0; i < arguments.size() && error.empty(); ++i) {
    const std::string& argument = arguments[i];
    const OptionEntry* entry = FindOption(argument);
    if (entry == nullptr) {
      const std::string name = argument.substr(0, argument.find('='));
      // "-x" gives "unknown option '-x'" and "--foo=1" gives "unknown option '--foo'". "alpha"
      // gives "unexpected argument 'alpha'".
      error = argument.starts_with("-") ? "unknown option '" + name + "'" : "unexpected argument '" + argument + "'";
      break;
    }
    std::string value;
    const std::size_t equals = argument.find('=');
    // "--wait=100" gives "100", and "--wait=" gives an empty value for the apply to judge.
    if (entry->value != nullptr && equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (entry->value != nullptr && i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like: "--host --port" makes "--port" the
      // host.
      value = arguments[++i];
    } else if (entry->value != nullptr) {
      // Reached only when an option that takes a value is the last argument.
      error = std::string(entry->name) + " expects a value";
      break;
    }
    const std::string name(entry->name);
    // Recorded for Conflict, to reject SOCKS details given without --socks-version.
    if (name.starts_with("--socks-") && name != "--socks-version") socksDetails = true;
    error = entry->apply(result, name, value);
    if (result.action == CliAction::showHelp) return result;
  }
  // Conflicts are checked only when every argument was read without error, so a bad value is
  // reported before any conflict.
  if (error.empty()) error = Conflict(result.options, socksDetails);
  if (!error.empty()) {
    result.action = CliAction::fail;
    result.error = std::move(error);
  }
  return result;
}

}  // namespace kestrova
