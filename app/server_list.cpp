// The saved servers: reading and writing their section of the settings file.
#include "app/server_list.h"

#include <algorithm>
#include <stdexcept>

#include "app/conversions.h"
#include "app/recent_servers.h"
#include "files/ini_file.h"

namespace kestrova {
namespace {

// The field and a 1-based number make the key: key("Name", 3) is "Name3".
std::string key(std::string_view field, std::size_t number) { return std::string(field) + std::to_string(number); }

struct RawEntry {
  std::string name, address, encoding, logFile, reconnect;
};

RawEntry readRaw(const IniFile& ini, std::size_t number) {
  // A key the file lacks reads as empty, which the later checks treat like an empty value.
  const auto read = [&](std::string_view field) { return ini.readString(kServersSection, key(field, number), ""); };
  return {read("Name"), read("Address"), read("Encoding"), read("LogFile"), read("Reconnect")};
}

bool sameName(std::string_view a, std::string_view b) { return equalsIgnoringCase(a, b); }

// The entry raw describes, or the reason it cannot be used.
std::optional<ServerEntry> parseEntry(const RawEntry& raw, std::string& why) {
  // Checks run name, address, encoding, reconnect; the first that fails sets why and ends the
  // parse, so each skipped entry gets one reason.
  if (!isServerName(raw.name)) {
    why = "'" + raw.name + "' is no server name.";
    return std::nullopt;
  }
  const std::optional<RecentServer> address = parseRecentServer(raw.address);
  if (!address) {
    why = "'" + raw.address + "' is no host:port (port 1 to 65535).";
    return std::nullopt;
  }
  ServerEntry entry;
  entry.name = raw.name;
  entry.host = address->host;
  entry.port = address->port;
  // Empty Encoding and Reconnect values keep the defaults of ServerEntry, latin1 and true.
  if (!raw.encoding.empty()) {
    const std::optional<TextEncoding> encoding = parseEncoding(raw.encoding);
    if (!encoding) {
      why = "'" + raw.encoding + "' names no encoding.";
      return std::nullopt;
    }
    entry.encoding = *encoding;
  }
  entry.logFile = raw.logFile;
  if (!raw.reconnect.empty()) {
    try {
      entry.reconnect = parseBoolean(raw.reconnect);
    } catch (const EConvertError& error) {
      why = error.what();
      return std::nullopt;
    }
  }
  return entry;
}

// How many numbered entries the file holds, counting damaged ones.
std::size_t storedEntries(const IniFile& ini) {
  std::size_t number = 1;
  while (true) {
    const RawEntry raw = readRaw(ini, number);
    // The count ends at the first number with both Name and Address empty; an entry with only one
    // of them still counts and is told as damaged. Name1, Name2, then Name3 and Address3 empty
    // gives 2, even if Name4 is set.
    if (raw.name.empty() && raw.address.empty()) return number - 1;
    ++number;
  }
}

}  // namespace

std::string ServerEntry::Address() const { return host + ":" + std::to_string(port); }

bool isServerName(std::string_view name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so UTF-8 names are accepted.
    return byte < 0x20 || byte == 0x7F || c == '|';
  });
}

LoadedServerList LoadServerList(const std::filesystem::path& file) {
  LoadedServerList loaded;
  try {
    const IniFile ini(file);
    const std::size_t stored = storedEntries(ini);
    for (std::size_t number = 1; number <= stored; ++number) {
      std::string why;
      std::optional<ServerEntry> entry = parseEntry(readRaw(ini, number), why);
      // Only entries already accepted are searched, so the first good entry keeps a name and a
      // damaged earlier one claims nothing.
      if (entry && findServer(loaded.servers, entry->name)) {
        why = "'" + entry->name + "' names an earlier server too.";
        entry.reset();
      }
      if (entry) {
        loaded.servers.push_back(std::move(*entry));
      } else {
        loaded.problems.push_back({key("Name", number), why + " The entry is skipped."});
      }
    }
  } catch (const std::exception&) {
    // An unreadable file has no saved servers.
  }
  return loaded;
}

void SaveServerList(const std::filesystem::path& file, const std::vector<ServerEntry>& servers) {
  for (std::size_t i = 0; i < servers.size(); ++i) {
    // The whole list is checked before the file is opened, so a refused list writes nothing.
    if (!isServerName(servers[i].name)) throw std::invalid_argument("'" + servers[i].name + "' is no server name.");
    const auto earlier = servers.begin() + static_cast<std::ptrdiff_t>(i);
    if (std::any_of(servers.begin(), earlier,
                    [&](const ServerEntry& e) { return sameName(e.name, servers[i].name); })) {
      throw std::invalid_argument("'" + servers[i].name + "' names two servers.");
    }
  }
  IniFile ini(file);
  const std::size_t stored = storedEntries(ini);
  // Running to the larger of the stored and new counts blanks old entries: 5 stored and 3 given
  // writes 4 and 5 empty, and the empty Name4 and Address4 end the next load's count at 3.
  for (std::size_t i = 0; i < std::max(stored, servers.size()); ++i) {
    const std::size_t number = i + 1;
    const bool kept = i < servers.size();
    const auto write = [&](std::string_view field, const std::string& value) {
      ini.writeString(kServersSection, key(field, number), kept ? value : "");
    };
    // Past the list, none only supplies something to read; kept is false there, so write stores an
    // empty value for every field, defaults included.
    const ServerEntry none;
    const ServerEntry& entry = kept ? servers[i] : none;
    write("Name", entry.name);
    write("Address", kept ? entry.Address() : "");
    write("Encoding", std::string(encodingName(entry.encoding)));
    write("LogFile", entry.logFile.string());
    write("Reconnect", booleanText(entry.reconnect));
  }
  ini.updateFile();
}

std::optional<ServerEntry> findServer(const std::vector<ServerEntry>& servers, std::string_view name) {
  const auto found =
      std::find_if(servers.begin(), servers.end(), [&](const ServerEntry& e) { return sameName(e.name, name); });
  if (found == servers.end()) return std::nullopt;
  // A copy of the first match is returned; a later entry with the same name never is.
  return *found;
}

}  // namespace kestrova
