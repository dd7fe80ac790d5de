// The four remembered settings: where the settings file lives, loading and saving.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_model.h"
#include "text/text.h"

namespace kestrova {

// Section and keys of the settings file.
inline constexpr std::string_view kSettingsSection = "Kestrova";
inline constexpr std::string_view kAddressKey = "IP";
inline constexpr std::string_view kPortKey = "Port";
inline constexpr std::string_view kConsoleLimitKey = "MaxConsoleLines";
inline constexpr std::string_view kTimeCodeKey = "TimeCode";
// Keys that only this program's later additions know; LoadSettings and
// SaveSettings leave them alone, so a file with them still loads in a reader
// that knows only the four keys above.
// Whether a connection that was up is tried again after it ends ("1"/"0").
inline constexpr std::string_view kReconnectKey = "Reconnect";
// The session log's chosen file (empty: no log).
inline constexpr std::string_view kLogFileKey = "LogFile";
// How received bytes are shown and commands are sent: "Latin-1" (missing:
// the default, each byte one character) or "UTF-8".
inline constexpr std::string_view kEncodingKey = "Encoding";

// The encoding text names: "UTF-8" or "Latin-1" in any letter case, with or
// without the hyphen; nothing for any other text. Any thread.
std::optional<TextEncoding> parseEncoding(std::string_view text);
// "UTF-8" or "Latin-1". Any thread.
std::string_view encodingName(TextEncoding encoding);

// The console line limit used when the file gives none, or a value below 1.
inline constexpr int kDefaultConsoleLineLimit = 3000;
// The smallest console line limit.
inline constexpr int kMinimumConsoleLineLimit = 100;

// A value of the settings file that could not be used: its key, and what is
// wrong with it and what is used instead ("'lots' is not a valid integer
// value; 3000 is used.").
struct SettingsProblem {
  std::string key;
  std::string text;
  friend bool operator==(const SettingsProblem&, const SettingsProblem&) = default;
};

// What loading and saving need of the window (or of a terminal front end).
class SettingsForm {
 public:
  virtual ~SettingsForm() = default;
  // Text of the server address field.
  virtual std::string addressText() const = 0;
  virtual void setAddressText(const std::string& text) = 0;
  // Text of the port field.
  virtual std::string portText() const = 0;
  virtual void setPortText(const std::string& text) = 0;
  // Checked state of the timecode check box. Setting a different state must
  // fire the box's click handler (ConsoleModel::CheckBoxTimeCodeClick).
  virtual bool timeCodeChecked() const = 0;
  virtual void setTimeCodeChecked(bool checked) = 0;
};

// The file that marks an installed program, relative to the parent of the
// program's folder (/usr/share/kestrova/installed for /usr/bin/kestrova).
inline constexpr std::string_view kInstalledMarker = "share/kestrova/installed";

// Where the settings file is: programPath with its extension replaced by
// ".ini" when the program's folder is writable (as its permissions say:
// nothing is written to find out) and the program is not an installed one
// (see kInstalledMarker), else userSettingsFilePath(). Without a usable HOME
// either, the file beside the program. Any thread.
std::filesystem::path settingsFilePath(const std::filesystem::path& programPath);

// The settings file in the user's configuration folder: on Windows
// %APPDATA%\kestrova\kestrova.ini when APPDATA holds an absolute path; else
// $XDG_CONFIG_HOME/kestrova/kestrova.ini (when that variable holds an
// absolute path) or $HOME/.config/kestrova/kestrova.ini; empty when HOME is
// not an absolute path either. Any thread.
std::filesystem::path userSettingsFilePath();

// Loads the settings from file into form and console, in this order: IP into
// the address field, Port into the port field, MaxConsoleLines into the
// console line limit (values below 1 become 3000, then values below 100
// become 100), the line "Console limit: <n> lines." added to the console,
// TimeCode into the check box. Each key missing from the file keeps the
// current value. A missing or unreadable file loads nothing but the limit
// (from its current value) and the console line.
// A value that does not convert (MaxConsoleLines not an integer, TimeCode
// not a boolean) is read as if its key were missing, and the rest of the
// file is read all the same; the result tells each such value. Main thread.
[[nodiscard]] std::vector<SettingsProblem> LoadSettings(const std::filesystem::path& file, SettingsForm& form,
                                                       ConsoleModel& console);

// A problem on one line, with the file: "Settings file <file>, key <key>:
// <text>". Any thread.
std::string settingsProblemLine(const std::filesystem::path& file, const SettingsProblem& problem);

// Writes IP, Port, MaxConsoleLines (the limit in effect) and TimeCode ("-1"
// checked, "0" not) into file, keeping everything else the file holds, and
// replaces the file in one step. Raises EIniFileError "Unable to write to
// <file>" when the file cannot be written. Main thread.
void SaveSettings(const std::filesystem::path& file, const SettingsForm& form, const ConsoleModel& console);

// SaveSettings into file; when that fails and fallback names another file,
// into fallback instead, which file then names (and fallback is emptied), so
// that later loads and saves use it. For a folder whose permissions promised
// more than it allows. Raises the first EIniFileError when there is no other
// file or it cannot be written either. Main thread.
void SaveSettingsWithFallback(std::filesystem::path& file, std::filesystem::path& fallback, const SettingsForm& form,
                              const ConsoleModel& console);

// An on/off option of the settings section ("1" or "0" in the file): the
// value of key, or fallback when the file has no such key or a value that is
// not a boolean. Never raises. Main thread.
bool LoadFlagSetting(const std::filesystem::path& file, std::string_view key, bool fallback);

// Writes key as "1" or "0", keeping everything else the file holds. Raises
// EIniFileError "Unable to write to <file>" when the file cannot be written.
// Main thread.
void SaveFlagSetting(const std::filesystem::path& file, std::string_view key, bool value);
// The value of key in the settings section of file, or defaultValue when the
// file or key is missing. Main thread.
std::string ReadSetting(const std::filesystem::path& file, std::string_view key, std::string_view defaultValue);

// Sets key in the settings section of file to value, keeping everything else
// the file holds. Raises EIniFileError "Unable to write to <file>". Main thread.
void WriteSetting(const std::filesystem::path& file, std::string_view key, std::string_view value);

}  // namespace kestrova
