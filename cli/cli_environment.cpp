// What a run of kestrova-cli is given, its settings and its error messages.
#include "cli/cli_environment.h"

#include <utility>

#include "cli/terminal.h"

namespace kestrova {

namespace {

// Used only by ReportCliError, so every message on the error descriptor begins with the same
// program name, whatever name the program was run under.
constexpr const char* kProgramName = "kestrova-cli";

}  // namespace

void ReportCliError(const CliEnvironment& environment, const std::string& message) {
  // The write goes through WriteAllIgnoringFailure, so reporting an error never adds an error of
  // its own.
  WriteAllIgnoringFailure(environment.error, std::string(kProgramName) + ": " + message + "\n");
}

CliSettings ReadCliSettings(const CliOptions& options, const CliEnvironment& environment) {
  CliSettings settings;
  // --settings takes precedence; without it, the window's file next to this program is used.
  settings.file =
      options.settingsFile ? std::filesystem::path(*options.settingsFile) : CliSettingsFile(environment.programPath);
  LoadedSettings loaded = LoadSettings(settings.file);
  // Every problem is reported, one line each, before the encoding warning, and none of them stops
  // the read.
  for (const SettingsProblem& problem : loaded.problems) {
    ReportCliError(environment, settingsProblemLine(settings.file, problem));
  }
  if (!loaded.unknownEncoding.empty()) {
    ReportCliError(environment, "settings file " + settings.file.string() + ": unknown Encoding '" +
                                    loaded.unknownEncoding + "' (UTF-8 or Latin-1); Latin-1 is used");
  }
  settings.values = std::move(loaded.settings);
  return settings;
}

std::filesystem::path CliSettingsFile(const std::filesystem::path& programPath) {
  // A bare program name with no folder, such as "kestrova-cli", gives "." and so a settings file
  // in the current directory.
  const std::filesystem::path folder = programPath.has_parent_path() ? programPath.parent_path() : ".";
  return settingsFilePath(folder / "kestrova");
}

}  // namespace kestrova
