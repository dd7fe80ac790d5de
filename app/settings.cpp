// The four remembered settings: where the settings file lives, loading and saving.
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
  std::error_code error;
  return fs::is_regular_file(folder / ".." / kInstalledMarker, error);
}

fs::path absoluteVariable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    return {};
  }
  fs::path path(value);
  return path.is_absolute() ? path : fs::path();
}

}  // namespace

fs::path settingsFilePath(const fs::path& programPath) {
  fs::path beside = programPath;
  beside.replace_extension(".ini");
  const fs::path folder = beside.has_parent_path() ? beside.parent_path() : fs::path(".");
  if (!installedProgramFolder(folder) && FolderWritable(folder.string())) {
    return beside;
  }
  const fs::path user = userSettingsFilePath();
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

std::vector<SettingsProblem> LoadSettings(const fs::path& file, SettingsForm& form, ConsoleModel& console) {
  const IniFile ini(file);
  std::vector<SettingsProblem> problems;
  // A value that does not convert: told, and read as the key's default.
  const auto unusable = [&](std::string_view key, const EConvertError& error, const std::string& used) {
    problems.push_back({std::string(key), error.what() + std::string("; ") + used + " is used."});
  };
  form.setAddressText(ini.readString(kSettingsSection, kAddressKey, form.addressText()));
  form.setPortText(ini.readString(kSettingsSection, kPortKey, form.portText()));

  const std::string limitDefault = std::to_string(console.consoleLineLimit());
  const std::string limitText = ini.readString(kSettingsSection, kConsoleLimitKey, limitDefault);
  int limit = console.consoleLineLimit();
  std::optional<EConvertError> badLimit;
  try {
    limit = parseInteger(limitText);
  } catch (const EConvertError& error) {
    badLimit = error;
  }
  if (limit < 1) {
    limit = kDefaultConsoleLineLimit;
  }
  if (limit < kMinimumConsoleLineLimit) {
    limit = kMinimumConsoleLineLimit;
  }
  if (badLimit) unusable(kConsoleLimitKey, *badLimit, std::to_string(limit));
  console.setConsoleLineLimit(limit);
  console.lines().add("Console limit: " + std::to_string(limit) + " lines.");

  const std::string timeCodeText = ini.readString(kSettingsSection, kTimeCodeKey, booleanText(form.timeCodeChecked()));
  try {
    form.setTimeCodeChecked(parseBoolean(timeCodeText));
  } catch (const EConvertError& error) {
    unusable(kTimeCodeKey, error, booleanText(form.timeCodeChecked()) + (form.timeCodeChecked() ? " (on)" : " (off)"));
  }
  return problems;
}

std::string settingsProblemLine(const fs::path& file, const SettingsProblem& problem) {
  return "Settings file " + file.string() + ", key " + problem.key + ": " + problem.text;
}

void SaveSettingsWithFallback(fs::path& file, fs::path& fallback, const SettingsForm& form,
                              const ConsoleModel& console) {
  try {
    SaveSettings(file, form, console);
  } catch (const EIniFileError&) {
    if (fallback.empty() || fallback == file) {
      throw;
    }
    const std::exception_ptr first = std::current_exception();
    try {
      SaveSettings(fallback, form, console);
    } catch (const EIniFileError&) {
      std::rethrow_exception(first);
    }
    file = fallback;
    fallback.clear();
  }
}

void SaveSettings(const fs::path& file, const SettingsForm& form, const ConsoleModel& console) {
  IniFile ini(file);
  ini.writeString(kSettingsSection, kAddressKey, form.addressText());
  ini.writeString(kSettingsSection, kPortKey, form.portText());
  ini.writeString(kSettingsSection, kConsoleLimitKey, std::to_string(console.consoleLineLimit()));
  ini.writeString(kSettingsSection, kTimeCodeKey, booleanText(form.timeCodeChecked()));
  ini.updateFile();
}

bool LoadFlagSetting(const fs::path& file, std::string_view key, bool fallback) {
  try {
    return parseBoolean(ReadSetting(file, key, booleanText(fallback)));
  } catch (const EConvertError&) {
    return fallback;
  }
}

void SaveFlagSetting(const fs::path& file, std::string_view key, bool value) {
  WriteSetting(file, key, value ? "1" : "0");
}

std::optional<TextEncoding> parseEncoding(std::string_view text) {
  if (equalsIgnoringCase(text, "UTF-8") || equalsIgnoringCase(text, "UTF8")) return TextEncoding::utf8;
  if (equalsIgnoringCase(text, "Latin-1") || equalsIgnoringCase(text, "Latin1")) return TextEncoding::latin1;
  return std::nullopt;
}

std::string_view encodingName(TextEncoding encoding) { return encoding == TextEncoding::utf8 ? "UTF-8" : "Latin-1"; }

std::string ReadSetting(const fs::path& file, std::string_view key, std::string_view defaultValue) {
  return IniFile(file).readString(kSettingsSection, key, defaultValue);
}

void WriteSetting(const fs::path& file, std::string_view key, std::string_view value) {
  IniFile ini(file);
  ini.writeString(kSettingsSection, key, value);
  ini.updateFile();
}

}  // namespace kestrova
