// The servers of a run: the servers file in its two forms, --host values, and the names their lines carry.
#include "cli/fleet_servers.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/recent_servers.h"
#include "app/server_list.h"
#include "app/settings.h"
#include "cli/console_printer.h"

namespace kestrova {

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trimmed(std::string_view text) {
  const std::size_t start = text.find_first_not_of(kBlanks);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlanks) - start + 1);
}

// text with its control characters written visibly (see AppendEscaped): a
// message quoting a file must not drive the terminal it is shown on.
std::string Shown(std::string_view text) {
  std::string shown;
  AppendEscaped(shown, text);
  return shown;
}

bool HasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// "host:port", or "host" with the default port; nothing for a port that is
// no port, an empty host or one with a control character.
std::optional<FleetServer> ParseAddress(std::string_view text, int defaultPort) {
  if (HasControlCharacter(text)) return std::nullopt;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    if (text.empty()) return std::nullopt;
    return FleetServer{{}, std::string(text), defaultPort, std::nullopt};
  }
  const std::optional<RecentServer> address = parseRecentServer(text);
  if (!address) return std::nullopt;
  return FleetServer{{}, address->host, address->port, std::nullopt};
}

std::string Where(const std::filesystem::path& file, std::size_t line) {
  return file.string() + ":" + std::to_string(line) + ": ";
}

// One line of the text form that is neither blank nor a comment.
FleetServer ParseServerLine(std::string_view line, const std::filesystem::path& file, std::size_t number,
                            int defaultPort) {
  const std::size_t blank = line.find_last_of(kBlanks);
  if (blank == std::string_view::npos) {
    throw FleetServersError(Where(file, number) + "expected a name and host:port, not '" + Shown(line) + "'");
  }
  const std::string name(Trimmed(line.substr(0, blank)));
  const std::string_view address = line.substr(blank + 1);
  if (!isServerName(name)) {
    throw FleetServersError(Where(file, number) + "'" + Shown(name) +
                            "' is no server name (no '|', no control characters)");
  }
  std::optional<FleetServer> server = ParseAddress(address, defaultPort);
  if (!server) {
    throw FleetServersError(Where(file, number) + "'" + Shown(address) + "' is no host:port (port 1 to 65535)");
  }
  server->name = name;
  return *server;
}

std::vector<FleetServer> ReadSavedServers(const std::filesystem::path& file) {
  const LoadedServerList loaded = LoadServerList(file);
  if (!loaded.problems.empty()) {
    const SettingsProblem& problem = loaded.problems.front();
    throw FleetServersError(file.string() + ": [" + std::string(kServersSection) + "] " + problem.key + ": " +
                            problem.text);
  }
  std::vector<FleetServer> servers;
  for (const ServerEntry& entry : loaded.servers) {
    servers.push_back({entry.name, entry.host, entry.port, entry.encoding});
  }
  return servers;
}

// Whether the first line that is neither blank nor a comment (of either
// form: '#', or ';' in a settings file) is a section heading.
bool IsSettingsFile(const std::string& text) {
  std::istringstream lines(text);
  std::string raw;
  while (std::getline(lines, raw)) {
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    return line.front() == '[';
  }
  return false;
}

bool SameName(const FleetServer& a, const FleetServer& b) { return equalsIgnoringCase(a.name, b.name); }

// The servers of the text form, in file order.
std::vector<FleetServer> ReadServerLines(const std::string& text, const std::filesystem::path& file, int defaultPort) {
  std::vector<FleetServer> servers;
  std::istringstream lines(text);
  std::string raw;
  std::size_t number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const std::string_view line = Trimmed(raw);
    if (line.empty() || line.front() == '#') continue;
    servers.push_back(ParseServerLine(line, file, number, defaultPort));
    for (std::size_t i = 0; i + 1 < servers.size(); ++i) {
      if (SameName(servers[i], servers.back())) {
        throw FleetServersError(Where(file, number) + "the name '" + servers.back().name + "' is taken by '" +
                                servers[i].name + "' already");
      }
    }
  }
  return servers;
}

}  // namespace

FleetServer ParseHostOption(const std::string& value, int defaultPort) {
  std::optional<FleetServer> server = ParseAddress(value, defaultPort);
  if (!server) throw FleetServersError("--host expects HOST or HOST:PORT (port 1 to 65535), not '" + value + "'");
  return *server;
}

std::vector<FleetServer> ReadServersFile(const std::filesystem::path& file, int defaultPort) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FleetServersError("cannot read the servers file " + file.string());
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw FleetServersError("cannot read the servers file " + file.string());
  // A byte order mark from an editor on Windows is no part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  const std::vector<FleetServer> servers =
      IsSettingsFile(text) ? ReadSavedServers(file) : ReadServerLines(text, file, defaultPort);
  if (servers.empty()) throw FleetServersError("the servers file " + file.string() + " lists no server");
  return servers;
}

void NameServers(std::vector<FleetServer>& servers) {
  std::vector<bool> unnamed;
  for (const FleetServer& server : servers) unnamed.push_back(server.name.empty());
  const auto sharesHost = [&](std::size_t index) {
    for (std::size_t other = 0; other < servers.size(); ++other) {
      if (other != index && unnamed[other] && equalsIgnoringCase(servers[other].host, servers[index].host)) return true;
    }
    return false;
  };
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (unnamed[i]) servers[i].name = sharesHost(i) ? servers[i].Address() : servers[i].host;
  }
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (!isServerName(servers[i].name)) {
      throw FleetServersError("--host '" + servers[i].host + "' cannot name a server (no '|', no control characters)");
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (SameName(servers[i], servers[j])) {
        throw FleetServersError("two servers are named '" + servers[i].name + "' (" + servers[j].Address() + " and " +
                                servers[i].Address() + ")");
      }
    }
  }
}

}  // namespace kestrova
