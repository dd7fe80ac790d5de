// The remembered settings as a value: where the settings file lives, loading and saving.
#include "app/settings.h"

#include <cstdlib>
#include <exception>

#include "app/conversions.h"
#include "files/file_system.h"
#include "files/ini_file.h"
#include "text/text.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A program installed by the package lies in <prefix>/bin with this file under
// <prefix>. Its folder may well be writable (root can write into /usr/bin), but
// settings have no place among the system's programs.
bool installedProgramFolder(const fs::path& folder) {
  // The error_code overload reports false instead of throwing when the marker cannot be examined,
  // so an unreadable parent folder counts as not installed; for "/usr/bin" the file looked for is
  // "/usr/bin/../share/kestrova/installed".
  std::error_code error;
  return fs::is_regular_file(folder / ".." / kInstalledMarker, error);
}

fs::path absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  // An unset or empty variable gives an empty path, which callers take as no usable folder.
  if (value == nullptr || *value == '\0') {
    return {};
  }
  fs::path path(value);
  // A relative value is turned down the same way as a missing one.
  return path.is_absolute() ? path : fs::path();
}

}  // namespace

fs::path settingsFilePath(const fs::path& programPath) {
  fs::path beside = programPath;
  // replace_extension adds ".ini" when the program has no extension: "/opt/k/kestrova" becomes
  // "/opt/k/kestrova.ini", and "kestrova.exe" becomes "kestrova.ini".
  beside.replace_extension(".ini");
  // A bare program name has no parent path, so "." stands in for it and the marker and permission
  // checks look at the current folder.
  const fs::path folder = beside.has_parent_path() ? beside.parent_path() : fs::path(".");
  if (!installedProgramFolder(folder) && FolderWritable(folder.string())) {
    return beside;
  }
  const fs::path user = userSettingsFilePath();
  // When no user folder can be found, the file beside the program is returned even though its
  // folder failed the checks above.
  return user.empty() ? beside : user;
}

fs::path userSettingsFilePath() {
#if defined(_WIN32)
  // Windows programs keep their users' settings in the roaming application
  // data folder; HOME is usually not set there at all.
  const fs::path appData = absoluteVariable("APPDATA");
  if (!appData.empty()) {
    return appData / "kestrova" / "kestrova.ini";
  }
#endif
  // XDG_CONFIG_HOME wins over HOME; on Windows this is reached only when APPDATA is unset or
  // relative.
  fs::path configHome = absoluteVariable("XDG_CONFIG_HOME");
  if (configHome.empty()) {
    const fs::path home = absoluteVariable("HOME");
    if (home.empty()) {
      return {};
    }
    configHome = home / ".config";
  }
  return configHome / "kestrova" / "kestrova.ini";
}

namespace {

// MaxConsoleLines, read with current as its default and made a limit in
// effect; a value that is no integer is told and current is used.
int LoadConsoleLimit(const IniFile& ini, int current, std::vector<SettingsProblem>& problems) {
  // The default is current's limit as text, so a missing key parses back to current and still goes
  // through the clamping below.
  const std::string text = ini.readString(kSettingsSection, kConsoleLimitKey, std::to_string(current));
  int limit = current;
  std::optional<EConvertError> bad;
  try {
    // limit was set to current before the try, so a failed conversion leaves it at current.
    limit = parseInteger(text);
  } catch (const EConvertError& error) {
    bad = error;
  }
  // The order matters: a value of 0 or less becomes 3000 before the minimum applies, so "-5" gives
  // 3000 while "50" gives 100; a current of 0 with a missing key also gives 3000.
  if (limit < 1) limit = kDefaultConsoleLineLimit;
  if (limit < kMinimumConsoleLineLimit) limit = kMinimumConsoleLineLimit;
  // The text ends with the limit after clamping, so it names the value really used.
  if (bad) problems.push_back({std::string(kConsoleLimitKey), bad->what() + ("; " + std::to_string(limit)) + " is used."});
  // Only the maximum is reported; raising a value to 3000 or 100 adds no problem.
  if (limit > kMaximumConsoleLineLimit) {
    problems.push_back({std::string(kConsoleLimitKey), std::to_string(limit) + " is more lines than the console keeps (at most " +
                                                           std::to_string(kMaximumConsoleLineLimit) + "); " +
                                                           std::to_string(kMaximumConsoleLineLimit) + " is used."});
    limit = kMaximumConsoleLineLimit;
  }
  return limit;
}

// TimeCode, read with current as its default; a value that is no boolean
// is told and current is kept.
bool LoadTimeCode(const IniFile& ini, bool current, std::vector<SettingsProblem>& problems) {
  const std::string text = ini.readString(kSettingsSection, kTimeCodeKey, booleanText(current));
  try {
    return parseBoolean(text);
  } catch (const EConvertError& error) {
    // The text gives the used value both in its file form and as on or off.
    problems.push_back({std::string(kTimeCodeKey),
                        error.what() + ("; " + booleanText(current)) + (current ? " (on)" : " (off)") + " is used."});
    return current;
  }
}

// The keys that only later versions know.
void LoadLaterKeys(const IniFile& ini, LoadedSettings& loaded) {
  Settings& settings = loaded.settings;
  try {
    // Unlike TimeCode, an unreadable Reconnect keeps its value and adds no problem.
    settings.reconnect = parseBoolean(ini.readString(kSettingsSection, kReconnectKey, booleanText(settings.reconnect)));
  } catch (const EConvertError&) {
    // An unreadable flag keeps its value, unnamed.
  }
  // The empty default separates a missing key, which keeps current's encoding, from a value that
  // was given.
  const std::string encoding = ini.readString(kSettingsSection, kEncodingKey, "");
  if (const std::optional<TextEncoding> known = parseEncoding(encoding)) {
    settings.encoding = *known;
  } else if (!encoding.empty()) {
    // An unknown name does not keep current's encoding but falls back to Latin-1, and the name is
    // kept for the caller to report.
    settings.encoding = TextEncoding::latin1;
    loaded.unknownEncoding = encoding;
  }
  settings.logFile = ini.readString(kSettingsSection, kLogFileKey, settings.logFile.string());
}

}  // namespace

LoadedSettings LoadSettings(const fs::path& file, const Settings& current) {
  const IniFile ini(file);
  // The result starts as a copy of current with no problems, so every missing key keeps current's
  // value.
  LoadedSettings loaded{current, {}, {}};
  Settings& settings = loaded.settings;
  settings.address = ini.readString(kSettingsSection, kAddressKey, current.address);
  settings.port = ini.readString(kSettingsSection, kPortKey, current.port);
  // These two calls run in this order so that problems list MaxConsoleLines before TimeCode.
  settings.consoleLineLimit = LoadConsoleLimit(ini, current.consoleLineLimit, loaded.problems);
  settings.timeCode = LoadTimeCode(ini, current.timeCode, loaded.problems);
  LoadLaterKeys(ini, loaded);
  // current's recent servers are replaced by what the file holds, not merged with it.
  settings.recentServers = LoadRecentServers(file);
  return loaded;
}

void ApplyToConsole(const Settings& settings, ConsoleModel& console) {
  console.setConsoleLineLimit(settings.consoleLineLimit);
  // The line is added each time this runs.
  console.lines().add("Console limit: " + std::to_string(settings.consoleLineLimit) + " lines.");
  // The time code handler is called only when the flag differs, so an unchanged setting never
  // toggles it.
  if (console.timeCode() != settings.timeCode) console.CheckBoxTimeCodeClick(settings.timeCode);
}

std::string settingsProblemLine(const fs::path& file, const SettingsProblem& problem) {
  return "Settings file " + file.string() + ", key " + problem.key + ": " + problem.text;
}

void SaveSettingsWithFallback(fs::path& file, fs::path& fallback, const Settings& settings) {
  try {
    SaveSettings(file, settings);
  } catch (const EIniFileError&) {
    // Without another file to try, the first error goes on unchanged.
    if (fallback.empty() || fallback == file) {
      throw;
    }
    // The first exception is kept because a second failure would replace it as the current one;
    // the caller then sees the error for the first file.
    const std::exception_ptr first = std::current_exception();
    try {
      SaveSettings(fallback, settings);
    } catch (const EIniFileError&) {
      std::rethrow_exception(first);
    }
    // file and fallback change only after the fallback save worked, so on any failure both stay as
    // given.
    file = fallback;
    fallback.clear();
  }
}

void SaveSettings(const fs::path& file, const Settings& settings) {
  IniFile ini(file);
  ini.writeString(kSettingsSection, kAddressKey, settings.address);
  ini.writeString(kSettingsSection, kPortKey, settings.port);
  ini.writeString(kSettingsSection, kConsoleLimitKey, std::to_string(settings.consoleLineLimit));
  ini.writeString(kSettingsSection, kTimeCodeKey, booleanText(settings.timeCode));
  // Nothing is written before updateFile, which raises EIniFileError when the file cannot be
  // written.
  ini.updateFile();
}

bool LoadFlagSetting(const fs::path& file, std::string_view key, bool fallback) {
  try {
    // The default is fallback as text, so a missing key gives fallback.
    return parseBoolean(ReadSetting(file, key, booleanText(fallback)));
  } catch (const EConvertError&) {
    return fallback;
  }
}

void SaveFlagSetting(const fs::path& file, std::string_view key, bool value) {
  WriteSetting(file, key, value ? "1" : "0");
}

std::optional<TextEncoding> parseEncoding(std::string_view text) {
  // Only these four spellings match, in any letter case; names such as "UTF 8" give nothing.
  if (equalsIgnoringCase(text, "UTF-8") || equalsIgnoringCase(text, "UTF8")) return TextEncoding::utf8;
  if (equalsIgnoringCase(text, "Latin-1") || equalsIgnoringCase(text, "Latin1")) return TextEncoding::latin1;
  return std::nullopt;
}

// Every encoding other than UTF-8 is named "Latin-1".
std::string_view encodingName(TextEncoding encoding) { return encoding == TextEncoding::utf8 ? "UTF-8" : "Latin-1"; }

std::string ReadSetting(const fs::path& file, std::string_view key, std::string_view defaultValue) {
  // Each call opens and reads the file again.
  return IniFile(file).readString(kSettingsSection, key, defaultValue);
}

void WriteSetting(const fs::path& file, std::string_view key, std::string_view value) {
  IniFile ini(file);
  ini.writeString(kSettingsSection, key, value);
  ini.updateFile();
}

std::optional<std::string> RememberSetting(const fs::path& file, std::string_view key, std::string_view value) {
  try {
    WriteSetting(file, key, value);
  } catch (const EIniFileError& error) {
    // Only EIniFileError is caught here; its message starts the returned line.
    return std::string(error.what()) + ": the choice holds until the program ends.";
  }
  return std::nullopt;
}

}  // namespace kestrova
