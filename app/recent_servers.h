// The servers connected to last, newest first, kept in a section of their own
// in the settings file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Section and keys: [RecentServers] Server1=host:port ... Server10=host:port.
// A reader that knows only the section Kestrova passes them by.
inline constexpr std::string_view kRecentServersSection = "RecentServers";
inline constexpr std::string_view kRecentServerKeyPrefix = "Server";
inline constexpr std::size_t kRecentServersKept = 10;

struct RecentServer {
  std::string host;
  int port = 0;

  // "host:port".
  std::string Text() const;
  friend bool operator==(const RecentServer&, const RecentServer&) = default;
};

// Reads "host:port" (split at the last colon; the port a number from 1 to
// 65535, the host not empty); nothing for any other text. Any thread.
std::optional<RecentServer> parseRecentServer(std::string_view text);

// The list in the file, newest first: Server1 to Server10 as far as they are
// readable; damaged or empty entries and repeats of an earlier entry are
// skipped. A missing or unreadable file gives an empty list. Never raises.
// Main thread.
std::vector<RecentServer> LoadRecentServers(const std::filesystem::path& file);

// The list with server put first: an earlier entry for the same server (host
// compared without regard to letter case) goes, and the list keeps at most
// kRecentServersKept. Any thread.
std::vector<RecentServer> rememberServer(std::vector<RecentServer> servers, const RecentServer& server);

// Writes Server1 to Server10 of the list (empty values past its end),
// keeping everything else the file holds. Raises EIniFileError "Unable to
// write to <file>" when the file cannot be written. Main thread.
void SaveRecentServers(const std::filesystem::path& file, const std::vector<RecentServer>& servers);

}  // namespace kestrova
