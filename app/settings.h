// The remembered settings as a value: where the settings file lives, loading and saving.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_model.h"
#include "app/recent_servers.h"
#include "text/text.h"

namespace kestrova {

// Section and keys of the settings file.
inline constexpr std::string_view kSettingsSection = "Kestrova";
inline constexpr std::string_view kAddressKey = "IP";
inline constexpr std::string_view kPortKey = "Port";
inline constexpr std::string_view kConsoleLimitKey = "MaxConsoleLines";
inline constexpr std::string_view kTimeCodeKey = "TimeCode";
// Keys that only this program's later additions know; SaveSettings leaves
// them alone, so a file with them still loads in a reader that knows only
// the four keys above.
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
// The largest console line limit; a larger value loaded becomes this one.
inline constexpr int kMaximumConsoleLineLimit = 1'000'000;

// A value of the settings file that could not be used: its key, and what is
// wrong with it and what is used instead ("'lots' is not a valid integer
// value; 3000 is used.").
struct SettingsProblem {
  std::string key;
  std::string text;
  friend bool operator==(const SettingsProblem&, const SettingsProblem&) = default;
};

// What the settings file holds, as a value that the window and kestrova-cli
// read and that saving takes. A default value is what a first start uses
// (the console line limit 0: not loaded yet).
struct Settings {
  // The four keys that every version of the file has.
  // IP and Port: the server's address and port as typed (the port unchecked).
  std::string address = "127.0.0.1";
  std::string port = "2000";
  // MaxConsoleLines: 100 or more once loaded.
  int consoleLineLimit = 0;
  bool timeCode = false;
  // The later keys (see kReconnectKey and after) and the recent servers.
  bool reconnect = true;
  TextEncoding encoding = TextEncoding::latin1;
  // Empty: no session log.
  std::filesystem::path logFile;
  std::vector<RecentServer> recentServers;
};

// What a load found: the settings, and what could not be used.
struct LoadedSettings {
  Settings settings;
  // Values of MaxConsoleLines and TimeCode that did not convert, in that
  // order; their keys kept the value they had before the load. A
  // MaxConsoleLines above kMaximumConsoleLineLimit is told here too: that
  // bound is used.
  std::vector<SettingsProblem> problems;
  // An Encoding value that names no encoding (Latin-1 is used); empty when
  // the key is missing, empty or known.
  std::string unknownEncoding;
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

// Loads the settings from file. Each key missing from the file keeps the
// value it has in current; a missing or unreadable file loads nothing. IP
// and Port are taken as they stand. MaxConsoleLines: values below 1 become
// 3000, then values below 100 become 100, values above 1,000,000 become
// 1,000,000 and are told in problems (a missing key: current's limit, made
// so). A value that does not convert (MaxConsoleLines not an integer,
// TimeCode not a boolean) is read as if its key were missing, is told in
// problems, and the rest of the file is read all the same. Reconnect: a
// value that is not a boolean keeps current's. Encoding: see
// unknownEncoding. The recent servers: see LoadRecentServers. Main thread.
[[nodiscard]] LoadedSettings LoadSettings(const std::filesystem::path& file, const Settings& current = {});

// The console's part of loaded settings, as the window takes it at its
// start: the console line limit, the line "Console limit: <n> lines." added
// to the console, and the time stamp flag. Main thread.
void ApplyToConsole(const Settings& settings, ConsoleModel& console);

// A problem on one line, with the file: "Settings file <file>, key <key>:
// <text>". Any thread.
std::string settingsProblemLine(const std::filesystem::path& file, const SettingsProblem& problem);

// Writes the four keys of settings, IP, Port, MaxConsoleLines and TimeCode
// ("-1" on, "0" off), into file, keeping everything else the file holds
// (the later keys are written when they change, see WriteSetting), and
// replaces the file in one step. Raises EIniFileError "Unable to write to
// <file>" when the file cannot be written. Main thread.
void SaveSettings(const std::filesystem::path& file, const Settings& settings);

// SaveSettings into file; when that fails and fallback names another file,
// into fallback instead, which file then names (and fallback is emptied), so
// that later loads and saves use it. For a folder whose permissions promised
// more than it allows. Raises the first EIniFileError when there is no other
// file or it cannot be written either. Main thread.
void SaveSettingsWithFallback(std::filesystem::path& file, std::filesystem::path& fallback, const Settings& settings);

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

// WriteSetting for a choice the operator made: when the file cannot be
// written, the choice holds for this run, and the result is the line that
// says so ("Unable to write to <file>: the choice holds until the program
// ends."); nothing when it was written. Main thread.
std::optional<std::string> RememberSetting(const std::filesystem::path& file, std::string_view key,
                                           std::string_view value);

}  // namespace kestrova
