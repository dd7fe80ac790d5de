// Tests of the terminal front end's command line parsing and help text.
#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// With no arguments the parse still succeeds and runs; every optional setting stays unset so
// another source can fill it, while the wait gets a fixed 500 ms and no SOCKS proxy, ping or
// reconnect is chosen.
TEST(CliOptionsTest, DefaultsLeaveEverythingToTheSettingsFile) {
  const CliCommandLine parsed = ParseCliArguments({});
  ASSERT_EQ(parsed.action, CliAction::run);
  EXPECT_FALSE(parsed.options.host);
  EXPECT_FALSE(parsed.options.port);
  EXPECT_FALSE(parsed.options.timeCode);
  EXPECT_FALSE(parsed.options.maxLines);
  EXPECT_FALSE(parsed.options.settingsFile);
  EXPECT_TRUE(parsed.options.exec.empty());
  EXPECT_EQ(parsed.options.waitMilliseconds, 500);
  EXPECT_FALSE(parsed.options.quiet);
  EXPECT_EQ(parsed.options.socksVersion, TSocksVersion::svNoSocks);
  EXPECT_FALSE(parsed.options.ping);
  EXPECT_FALSE(parsed.options.reconnect);
}

// Ping sits beside the host and settings options without conflict, unlike ping with --exec or a
// SOCKS version, which the bad-command-line cases reject.
TEST(CliOptionsTest, PingTakesTheHostAndTheSettingsLikeAConnection) {
  const CliCommandLine parsed = ParseCliArguments({"--ping", "--host", "127.0.0.1", "--settings", "/tmp/k.ini"});
  ASSERT_EQ(parsed.action, CliAction::run) << parsed.error;
  EXPECT_TRUE(parsed.options.ping);
  EXPECT_EQ(parsed.options.host, "127.0.0.1");
  EXPECT_EQ(parsed.options.settingsFile, "/tmp/k.ini");
}

// Options are given in both forms, "--name value" and "--name=value", mixed freely; a value passed
// as its own argument keeps any '=' inside it, as "secret=1" shows.
TEST(CliOptionsTest, ReadsEveryOptionWithItsValueAfterItOrAfterEquals) {
  const CliCommandLine parsed = ParseCliArguments({"--host",
                                                   "game.local",
                                                   "--port=2001",
                                                   "--exec",
                                                   "a();",
                                                   "--exec=b(\"x y\");",
                                                   "--wait",
                                                   "0",
                                                   "--timecode",
                                                   "--max-lines",
                                                   "50",
                                                   "--settings",
                                                   "/tmp/k.ini",
                                                   "-q",
                                                   "--socks-version",
                                                   "4a",
                                                   "--socks-host=proxy",
                                                   "--socks-port",
                                                   "1081",
                                                   "--socks-user",
                                                   "admin",
                                                   "--socks-password",
                                                   "secret=1",
                                                   "--password-file",
                                                   "/run/console.pw",
                                                   "--log=/tmp/game.log",
                                                   "--encoding",
                                                   "UTF-8"});
  // Asserted first so that a failed parse stops here with its error, instead of a cascade of field
  // mismatches.
  ASSERT_EQ(parsed.action, CliAction::run) << parsed.error;
  const CliOptions& options = parsed.options;
  EXPECT_EQ(options.host, "game.local");
  EXPECT_EQ(options.port, 2001);
  // Each --exec adds one command, in command-line order, whichever of the two forms it used.
  EXPECT_EQ(options.exec, (std::vector<std::string>{"a();", "b(\"x y\");"}));
  EXPECT_EQ(options.waitMilliseconds, 0);
  EXPECT_EQ(options.timeCode, true);
  EXPECT_EQ(options.maxLines, 50);
  EXPECT_EQ(options.settingsFile, "/tmp/k.ini");
  EXPECT_TRUE(options.quiet);
  // The lowercase "4a" selects SOCKS 4A; the versions test below shows the uppercase "4A" does
  // too.
  EXPECT_EQ(options.socksVersion, TSocksVersion::svSocks4A);
  EXPECT_EQ(options.socksHost, "proxy");
  EXPECT_EQ(options.socksPort, 1081);
  EXPECT_EQ(options.socksUser, "admin");
  EXPECT_EQ(options.socksPassword, "secret=1");
  EXPECT_EQ(options.passwordFile, "/run/console.pw");
  EXPECT_EQ(options.logFile, "/tmp/game.log");
  EXPECT_EQ(options.encoding, TextEncoding::utf8);
}

// A conflicting pair of switches is no error: whichever comes later sets the value.
TEST(CliOptionsTest, TheLastTimecodeSwitchWins) {
  EXPECT_EQ(ParseCliArguments({"--timecode", "--no-timecode"}).options.timeCode, false);
  EXPECT_EQ(ParseCliArguments({"--no-timecode", "--timecode"}).options.timeCode, true);
}

// Each case adds --socks-host because a version without a host fails with "--socks-version needs
// --socks-host".
TEST(CliOptionsTest, SocksVersionsByName) {
  EXPECT_EQ(ParseCliArguments({"--socks-version", "4", "--socks-host", "p"}).options.socksVersion,
            TSocksVersion::svSocks4);
  EXPECT_EQ(ParseCliArguments({"--socks-version", "4A", "--socks-host", "p"}).options.socksVersion,
            TSocksVersion::svSocks4A);
  EXPECT_EQ(ParseCliArguments({"--socks-version", "5", "--socks-host", "p"}).options.socksVersion,
            TSocksVersion::svSocks5);
}

// A fleet is two or more --host options or any --servers file. The timeout is 0 for one server
// unless --timeout gives one, and 60000 ms for a fleet unless it is given, with an explicit 0
// kept.
TEST(CliOptionsTest, SeveralHostsOrAServersFileMakeAFleetRun) {
  struct Case {
    std::vector<std::string> arguments;
    bool fleet;
    int timeout;
  };
  // For example, "--host a --host b:2001" gives two hosts, so Fleet() is true, and with no
  // --timeout TimeoutMilliseconds() returns 60000.
  const Case cases[] = {
      {{"--exec", "x"}, false, 0},
      {{"--host", "a", "--exec", "x"}, false, 0},
      {{"--host", "a", "--timeout", "900", "--exec", "x"}, false, 900},
      {{"--host", "a", "--host", "b:2001", "--exec", "x"}, true, 60000},
      {{"--servers", "f", "--exec", "x"}, true, 60000},
      {{"--servers", "f", "--timeout", "0", "--exec", "x"}, true, 0},
  };
  // Only the first argument goes into the failure message, so a failing case is identified by how
  // it starts.
  for (const Case& entry : cases) {
    const CliCommandLine parsed = ParseCliArguments(entry.arguments);
    ASSERT_EQ(parsed.action, CliAction::run) << parsed.error;
    EXPECT_EQ(parsed.options.Fleet(), entry.fleet) << entry.arguments[0];
    EXPECT_EQ(parsed.options.TimeoutMilliseconds(), entry.timeout) << entry.arguments[0];
  }
  // Hosts and servers files are kept in separate lists, each in command-line order, even when the
  // options are interleaved.
  const CliCommandLine parsed =
      ParseCliArguments({"--host", "a", "--servers", "f", "--host", "b:2001", "--parallel", "3", "--exec", "x"});
  EXPECT_EQ(parsed.options.hosts, (std::vector<std::string>{"a", "b:2001"}));
  EXPECT_EQ(parsed.options.serversFiles, std::vector<std::string>{"f"});
  EXPECT_EQ(parsed.options.parallel, 3);
  // Without --parallel the class constant applies.
  EXPECT_EQ(ParseCliArguments({}).options.parallel, CliOptions::kDefaultParallel);
}

// --help anywhere in the line decides the action, even beside an unknown option that on its own
// makes the parse fail.
TEST(CliOptionsTest, HelpWinsOverEverythingElse) {
  EXPECT_EQ(ParseCliArguments({"-h"}).action, CliAction::showHelp);
  EXPECT_EQ(ParseCliArguments({"--port", "1", "--help", "--bogus"}).action, CliAction::showHelp);
}

// Pairs a command line with the exact error text its parse must give.
struct BadCommandLine {
  std::vector<std::string> arguments;
  std::string message;
};

// Range checks include their bounds: port 0 and 65536 fail, wait 3600001 fails. An empty value
// after '=' is quoted as ''. Rules that relate options, such as ping with exec, hold in either
// order. Several checks apply only after the whole line is read.
TEST(CliOptionsTest, BadCommandLinesFailWithAMessage) {
  const BadCommandLine cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--port"}, "--port expects a value"},
      {{"--port", "0"}, "--port expects a port from 1 to 65535, not '0'"},
      {{"--port", "65536"}, "--port expects a port from 1 to 65535, not '65536'"},
      {{"--port", "23x"}, "--port expects a port from 1 to 65535, not '23x'"},
      {{"--port="}, "--port expects a port from 1 to 65535, not ''"},
      {{"--host", ""}, "--host expects a host name or address"},
      {{"--wait", "-1"}, "--wait expects milliseconds from 0 to 3600000, not '-1'"},
      {{"--wait", "3600001"}, "--wait expects milliseconds from 0 to 3600000, not '3600001'"},
      {{"--max-lines", "many"}, "--max-lines expects a whole number, not 'many'"},
      {{"--settings="}, "--settings expects a file name"},
      {{"--log="}, "--log expects a file name"},
      {{"--encoding", "utf-16"}, "--encoding expects utf-8 or latin-1, not 'utf-16'"},
      {{"--socks-version", "6", "--socks-host", "p"}, "--socks-version expects 4, 4a or 5, not '6'"},
      {{"--socks-version", "5"}, "--socks-version needs --socks-host"},
      {{"--socks-host", "p"}, "the --socks-... options need --socks-version"},
      {{"--socks-port", "1080"}, "the --socks-... options need --socks-version"},
      {{"--socks-version", "5", "--socks-host", "p", "--socks-port", "x"},
       "--socks-port expects a port from 1 to 65535, not 'x'"},
      {{"--ping", "--exec", "x();"}, "--ping and --exec cannot be combined"},
      {{"--exec", "x();", "--ping"}, "--ping and --exec cannot be combined"},
      {{"--ping", "--socks-version", "5", "--socks-host", "p"}, "--ping does not go through a SOCKS proxy"},
      {{"--reconnect", "--exec", "x();"}, "--reconnect belongs to interactive mode (no --exec, no --ping)"},
      {{"--password-file="}, "--password-file expects a file name"},
      {{"--socks-version", "5", "--socks-host", "p", "--socks-password-file", ""},
       "--socks-password-file expects a file name"},
      {{"--socks-password-file", "pw"}, "the --socks-... options need --socks-version"},
      {{"--socks-version", "5", "--socks-host", "p", "--socks-password", "x", "--socks-password-file", "pw"},
       "--socks-password and --socks-password-file cannot be combined"},
      {{"--ping", "--reconnect"}, "--reconnect belongs to interactive mode (no --exec, no --ping)"},
      {{"--host", "a:70000"}, "--host expects HOST or HOST:PORT (port 1 to 65535), not 'a:70000'"},
      {{"--servers="}, "--servers expects a file name"},
      {{"--parallel", "0", "--exec", "x"}, "--parallel expects a number from 1 to 1000, not '0'"},
      {{"--parallel", "1001"}, "--parallel expects a number from 1 to 1000, not '1001'"},
      {{"--timeout", "-5"}, "--timeout expects milliseconds from 0 to 3600000, not '-5'"},
      {{"--host", "a", "--host", "b"}, "several servers need --exec (interactive mode and --reconnect take one server)"},
      {{"--servers", "f", "--reconnect"},
       "several servers need --exec (interactive mode and --reconnect take one server)"},
      {{"--servers", "f", "--ping"}, "--ping takes one host"},
      {{"--timeout", "5", "--reconnect"}, "--timeout cannot be combined with --reconnect or --ping"},
      {{"--timeout", "5", "--ping"}, "--timeout cannot be combined with --reconnect or --ping"},
      {{"--host", "a", "--host", "b", "--exec", "x", "--log", "l"}, "--log takes one server"},
  };
  // Both the failing action and the exact wording are checked, so a change to any message text
  // breaks its case.
  for (const BadCommandLine& entry : cases) {
    const CliCommandLine parsed = ParseCliArguments(entry.arguments);
    EXPECT_EQ(parsed.action, CliAction::fail) << entry.message;
    EXPECT_EQ(parsed.error, entry.message);
  }
}

// Two checks per option: the help text mentions it, and a sample command line using it parses
// without failing.
TEST(CliOptionsTest, HelpNamesEveryOptionTheParserTakes) {
  const std::string help = CliHelpText();
  for (const char* option : {"--host",          "--port",       "--socks-version",  "--socks-host",
                             "--socks-port",    "--socks-user", "--socks-password", "--socks-password-file",
                             "--password-file", "--exec",       "--wait",           "--timecode",
                             "--no-timecode",   "--max-lines",  "--settings",       "--quiet",
                             "--help",          "--ping",       "--reconnect",      "--log",
                             "--encoding",      "--servers",    "--parallel",       "--timeout"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
    // Each one is also accepted.
    const std::string name(option);
    std::vector<std::string> arguments{name};
    // The six switches take no value; every other option gets a sample value suited to it.
    if (name != "--quiet" && name != "--help" && name != "--timecode" && name != "--no-timecode" && name != "--ping" &&
        name != "--reconnect") {
      // Any name containing "port" (--port, --socks-port), plus --max-lines, --wait and --timeout,
      // gets "1080". That lies inside every numeric range seen above: ports 1 to 65535,
      // milliseconds 0 to 3600000. --parallel instead gets "8", because 1080 exceeds its limit of
      // 1000.
      const bool numeric = name.find("port") != std::string::npos || name == "--max-lines" || name == "--wait" ||
                           name == "--timeout";
      arguments.push_back(name == "--socks-version" ? "5"
                          : name == "--encoding"    ? "latin-1"
                          : name == "--parallel"    ? "8"
                          : numeric                 ? "1080"
                                                    : "v");
    }
    // A servers file alone would be interactive mode with several servers, which fails with
    // "several servers need --exec".
    if (name == "--servers") arguments.insert(arguments.end(), {"--exec", "x"});
    // SOCKS options other than the host need --socks-host, and those other than the version need
    // --socks-version. So --socks-version gets a host, --socks-host gets a version, and the rest
    // get both.
    if (name.starts_with("--socks-") && name != "--socks-host")
      arguments.insert(arguments.end(), {"--socks-host", "p"});
    if (name.starts_with("--socks-") && name != "--socks-version") {
      arguments.insert(arguments.end(), {"--socks-version", "5"});
    }
    // Only failure is ruled out, so --help counts as accepted even though its action is showHelp.
    EXPECT_NE(ParseCliArguments(arguments).action, CliAction::fail) << option;
  }
  // The leading newline in "\n1 when the run failed" makes that phrase match only at the start of
  // a line.
  for (const char* status : {"0 normal end", "2 could not connect", "1 any other failure",
                             "With --ping: 0 when the ten echoes ran", "\n1 when the run failed",
                             "With several servers: 0 when all succeeded, else the worst"}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
}

// The option list reads as a table: each option's names from column 2 or 6,
// its description from column 29 (below the names when they reach that far),
// every line within 79 columns.
TEST(CliOptionsTest, HelpListsTheOptionsAsATable) {
  const std::string help = CliHelpText();
  // The slice starts at the "Connection" heading and runs through the newline just before
  // "Settings file:", so that heading and what follows it are left out.
  const std::size_t from = help.find("\nConnection");
  const std::size_t to = help.find("\nSettings file:");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  std::istringstream list(help.substr(from + 1, to - from));
  std::string line;
  int options = 0;
  // Set when an option's names run on without the two-blank gap. The next line must then be its
  // description at column 29.
  bool descriptionDue = false;
  while (std::getline(list, line)) {
    SCOPED_TRACE(line);
    EXPECT_LE(line.size(), 79u);
    const std::size_t text = line.find_first_not_of(' ');
    // A heading starts at column 0, and a blank line has no text at all; neither may come while a
    // description is still owed.
    if (text == 0 || text == std::string::npos) {  // a heading, or the blank line after a group
      EXPECT_FALSE(descriptionDue);
      continue;
    }
    // A line indented exactly 29 is a description, either below long names or continuing the one
    // above, and it settles any owed description.
    if (text == 29) {
      descriptionDue = false;
      continue;
    }
    EXPECT_FALSE(descriptionDue);
    // Every other line must start an option name with '-'.
    ASSERT_TRUE(line.compare(text, 2, "--") == 0 || line.compare(text, 1, "-") == 0);
    // A line that begins with a long name ("--") is indented 6; one that begins with a single '-'
    // is a short name and is indented 2.
    EXPECT_EQ(text, line.compare(text, 2, "--") == 0 ? 6u : 2u);
    ++options;
    // Two blanks end the names. The description must then begin at column 29 on the same line; for
    // example, names that end at column 20 are padded with blanks up to column 29.
    const std::size_t names = line.find("  ", text);
    if (names == std::string::npos) {
      descriptionDue = true;
    } else {
      EXPECT_EQ(line.find_first_not_of(' ', names), 29u);
    }
  }
  // The last option in the list must not be left without its description.
  EXPECT_FALSE(descriptionDue);
  // 24 option lines, the same count as the options named in the help test above.
  EXPECT_EQ(options, 24);
}

}  // namespace
}  // namespace kestrova
