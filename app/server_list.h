// The operator's saved servers: named entries with what a console needs to
// reach each one, kept in a section of their own in the settings file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "text/text.h"

namespace kestrova {

// Section and keys: [Servers] Name1=alpha Address1=host:port Encoding1=UTF-8
// LogFile1=... Reconnect1=-1, then Name2 and so on; the list ends at the
// first number whose Name and Address are both missing or empty.
inline constexpr std::string_view kServersSection = "Servers";

// One saved server.
struct ServerEntry {
  // What the operator calls it; not empty, no control character, no '|'
  // (kestrova-cli puts it in front of the server's lines as "name| ").
  std::string name;
  std::string host;
  int port = 0;
  TextEncoding encoding = TextEncoding::latin1;
  // Empty: no session log.
  std::filesystem::path logFile;
  bool reconnect = true;

  // "host:port".
  std::string Address() const;
  friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

// Whether name can name a saved server (see ServerEntry::name).
bool isServerName(std::string_view name);

// What a load found: the readable entries in file order, and a problem for
// each entry skipped (its key and why).
struct LoadedServerList {
  std::vector<ServerEntry> servers;
  std::vector<SettingsProblem> problems;
};

// Reads the list. An entry with a bad name, an address that is no host:port
// (port 1 to 65535), an unknown encoding, a reconnect value that is no
// boolean, or a name already used (letter case ignored) is skipped and told.
// A missing or unreadable file gives an empty list. Never raises.
LoadedServerList LoadServerList(const std::filesystem::path& file);

// Writes the list, blanking the keys of entries past its end that the file
// held, and keeps everything else the file holds. Raises EIniFileError when
// the file cannot be written, std::invalid_argument for an entry whose name
// isServerName refuses or that repeats an earlier name.
void SaveServerList(const std::filesystem::path& file, const std::vector<ServerEntry>& servers);

// The entry named name (letter case ignored); nothing when none is.
std::optional<ServerEntry> findServer(const std::vector<ServerEntry>& servers, std::string_view name);

}  // namespace kestrova
