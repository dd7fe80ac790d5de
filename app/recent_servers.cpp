// The recent servers list: parsing, ordering and its section of the settings file.
#include "app/recent_servers.h"

#include <algorithm>

#include "files/ini_file.h"
#include "text/text.h"

namespace kestrova {
namespace {

// Key numbers start at 1: index 0 gives "Server1", index 9 "Server10".
std::string keyName(std::size_t index) { return std::string(kRecentServerKeyPrefix) + std::to_string(index + 1); }

bool sameServer(const RecentServer& a, const RecentServer& b) {
  // The port must match exactly and the host only up to letter case: "Alpha:23" repeats "alpha:23"
  // but not "alpha:24".
  return a.port == b.port && upperCase(a.host) == upperCase(b.host);
}

}  // namespace

std::string RecentServer::Text() const { return host + ":" + std::to_string(port); }

std::optional<RecentServer> parseRecentServer(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  // The split is at the last colon, so "a:b:23" gives host "a:b" and port 23; a colon at the start
  // would leave the host empty.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::optional<int> port = parseServerPort(text.substr(colon + 1));
  if (!port) return std::nullopt;
  return RecentServer{std::string(text.substr(0, colon)), *port};
}

std::vector<RecentServer> LoadRecentServers(const std::filesystem::path& file) {
  std::vector<RecentServer> servers;
  try {
    const IniFile ini(file);
    for (std::size_t i = 0; i < kRecentServersKept; ++i) {
      const std::optional<RecentServer> server =
          parseRecentServer(ini.readString(kRecentServersSection, keyName(i), ""));
      if (!server) continue;
      const bool repeated = std::any_of(servers.begin(), servers.end(),
                                        [&](const RecentServer& earlier) { return sameServer(earlier, *server); });
      // The first of two equal entries is kept, and the list is newest first, so a repeat keeps
      // its newer place.
      if (!repeated) servers.push_back(*server);
    }
  } catch (const std::exception&) {
    // An unreadable file has no recent servers.
  }
  return servers;
}

std::vector<RecentServer> rememberServer(std::vector<RecentServer> servers, const RecentServer& server) {
  // Removing the old entry before inserting keeps each server once; resizing then drops the oldest
  // past kRecentServersKept.
  std::erase_if(servers, [&](const RecentServer& earlier) { return sameServer(earlier, server); });
  servers.insert(servers.begin(), server);
  if (servers.size() > kRecentServersKept) servers.resize(kRecentServersKept);
  return servers;
}

void SaveRecentServers(const std::filesystem::path& file, const std::vector<RecentServer>& servers) {
  IniFile ini(file);
  for (std::size_t i = 0; i < kRecentServersKept; ++i) {
    // All ten keys are written, so empty values overwrite what a longer earlier list left behind.
    ini.writeString(kRecentServersSection, keyName(i), i < servers.size() ? servers[i].Text() : "");
  }
  ini.updateFile();
}

}  // namespace kestrova
