// The window's open tabs, kept from one run to the next in a section of
// their own in the settings file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Section and keys: [Tabs] Count=2 Current=2 Server1=alpha Address1=host:port
// Server2= Address2=..., the tabs in their order; Current numbers the tab
// shown (from 1).
inline constexpr std::string_view kTabsSection = "Tabs";

// One open tab: the saved server it was opened from (by name; empty for a
// tab that is not one of them) and the server its fields named.
struct OpenTab {
  std::string serverName;
  std::string host;
  int port = 0;
  friend bool operator==(const OpenTab&, const OpenTab&) = default;
};

struct OpenTabs {
  std::vector<OpenTab> tabs;
  // Index of the tab shown; below tabs.size() unless tabs is empty.
  std::size_t current = 0;
  friend bool operator==(const OpenTabs&, const OpenTabs&) = default;
};

// Reads the section. A tab with neither a server name nor an address that
// is host:port (port 1 to 65535) is skipped; a Current that numbers no tab
// kept shows the first. A missing file or section gives no tabs. Never raises.
OpenTabs LoadOpenTabs(const std::filesystem::path& file);

// Writes the section, blanking the keys of tabs past the end that the file
// held, and keeps everything else the file holds. Raises EIniFileError when
// the file cannot be written.
void SaveOpenTabs(const std::filesystem::path& file, const OpenTabs& tabs);

}  // namespace kestrova
