// The open tabs: reading and writing their section of the settings file.
#include "app/open_tabs.h"

#include <algorithm>
#include <optional>

#include "app/conversions.h"
#include "app/recent_servers.h"
#include "files/ini_file.h"

namespace kestrova {
namespace {

// Builds a numbered key, e.g. key("Address", 3) gives "Address3"; tabs are numbered from 1 in the
// file.
std::string key(std::string_view field, std::size_t number) { return std::string(field) + std::to_string(number); }

// A count the file gives; 0 for anything that is no count.
std::size_t readCount(const IniFile& ini, std::string_view name) {
  const std::string text = ini.readString(kTabsSection, name, "");
  // At most six digits keeps std::stoul from overflowing or throwing; a sign, space or empty value
  // reads as 0, so a Count of "-1" loads no tabs.
  if (text.empty() || text.size() > 6 || !std::all_of(text.begin(), text.end(), [](char c) {
        return c >= '0' && c <= '9';
      })) {
    return 0;
  }
  return static_cast<std::size_t>(std::stoul(text));
}

}  // namespace

OpenTabs LoadOpenTabs(const std::filesystem::path& file) {
  OpenTabs loaded;
  // Any exception while reading discards the tabs already read: the result is empty, not partial.
  try {
    const IniFile ini(file);
    const std::size_t count = readCount(ini, "Count");
    const std::size_t current = readCount(ini, "Current");
    for (std::size_t number = 1; number <= count; ++number) {
      OpenTab tab;
      tab.serverName = ini.readString(kTabsSection, key("Server", number), "");
      const std::optional<RecentServer> address =
          parseRecentServer(ini.readString(kTabsSection, key("Address", number), ""));
      if (address) {
        tab.host = address->host;
        tab.port = address->port;
      }
      // A skipped tab takes no index, so Current maps onto the position in loaded.tabs; if Current
      // numbers a skipped tab, current stays 0.
      if (tab.serverName.empty() && !address) continue;
      if (number == current) loaded.current = loaded.tabs.size();
      loaded.tabs.push_back(std::move(tab));
    }
  } catch (const std::exception&) {
    // An unreadable file has no open tabs.
    return {};
  }
  return loaded;
}

void SaveOpenTabs(const std::filesystem::path& file, const OpenTabs& tabs) {
  IniFile ini(file);
  // The old count is read before Count is overwritten, so that keys past the new end can be
  // blanked: 5 stored, 2 open writes empty Server3 to Address5.
  const std::size_t stored = readCount(ini, "Count");
  ini.writeString(kTabsSection, "Count", std::to_string(tabs.tabs.size()));
  ini.writeString(kTabsSection, "Current", tabs.tabs.empty() ? "0" : std::to_string(tabs.current + 1));
  for (std::size_t i = 0; i < std::max(stored, tabs.tabs.size()); ++i) {
    const bool kept = i < tabs.tabs.size();
    const OpenTab none;
    const OpenTab& tab = kept ? tabs.tabs[i] : none;
    ini.writeString(kTabsSection, key("Server", i + 1), tab.serverName);
    // A tab with an empty host writes an empty Address, whatever its port.
    ini.writeString(kTabsSection, key("Address", i + 1),
                    kept && !tab.host.empty() ? tab.host + ":" + std::to_string(tab.port) : "");
  }
  ini.updateFile();
}

}  // namespace kestrova
