// What a run of kestrova-cli is given (its descriptors, where it is
// installed), its exit statuses, its settings and its error messages.
#pragma once

#include <filesystem>
#include <string>

#include "app/settings.h"
#include "cli/cli_options.h"

namespace kestrova {

// Where the front end reads and writes, and where it is installed.
struct CliEnvironment {
  int input = 0;
  int output = 1;
  int error = 2;
  // Control characters from the server are escaped on a terminal.
  bool outputIsTerminal = false;
  // Commands typed on a terminal are kept in the history file shared with
  // the window; piped commands are not.
  bool inputIsTerminal = false;
  // This program's own path; the settings file is the one of the window
  // "kestrova" in the same folder.
  std::filesystem::path programPath;
};

// Exit statuses.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitNotConnected = 2;

// The worse of two servers' exit statuses, for a run against several:
// kExitFailure over kExitNotConnected over kExitSuccess. A failure on an
// open connection outweighs a server that could not be reached: a run
// whose worst is kExitNotConnected sent nothing to the servers that failed.
constexpr int WorseExitStatus(int a, int b) {
  const auto rank = [](int status) { return status == kExitSuccess ? 0 : status == kExitNotConnected ? 1 : 2; };
  return rank(a) >= rank(b) ? a : b;
}

// The settings file the front end reads by default: the window's, which is
// that of a program "kestrova" beside programPath (see settingsFilePath).
std::filesystem::path CliSettingsFile(const std::filesystem::path& programPath);

// Writes "kestrova-cli: " and message as a line on the error descriptor.
void ReportCliError(const CliEnvironment& environment, const std::string& message);

// The settings the front end reads, and their file.
struct CliSettings {
  std::filesystem::path file;
  Settings values;
};

// Reads the settings file of --settings, or the window's. A value that
// cannot be used is reported on the error descriptor, and its key keeps its
// default; a file that cannot be read gives the defaults.
CliSettings ReadCliSettings(const CliOptions& options, const CliEnvironment& environment);

}  // namespace kestrova
