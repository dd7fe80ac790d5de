// The servers one run of kestrova-cli talks to at once: read from a servers file (one "name host:port" a line, or
// the window's saved servers) and from --host options, each with the name its output lines carry.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace kestrova {

// One server of a run.
struct FleetServer {
  // Put in front of each of its output lines as "name| ": not empty, no
  // control character, no '|' (see isServerName).
  std::string name;
  std::string host;
  int port = 0;
  // The window's saved servers give each one's encoding; unset: the run's.
  std::optional<TextEncoding> encoding;

  std::string Address() const { return host + ":" + std::to_string(port); }
  friend bool operator==(const FleetServer&, const FleetServer&) = default;
};

// A servers file or a --host that cannot be used; what() names the file and
// line (or the option) and says what is wrong, in one line.
class FleetServersError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A --host value: "host" (the port is defaultPort) or "host:port". A value
// with more than one colon is a host by itself (an IPv6 address). Raises
// FleetServersError for a port that is no port, or a host that is empty or
// holds a control character.
FleetServer ParseHostOption(const std::string& value, int defaultPort);

// Reads a servers file. Its text form holds one server a line, "name
// host:port" or "name host" (the port is then defaultPort): the name is
// everything before the last run of blanks; blank lines and lines whose
// first non-blank character is '#' are skipped. A file whose first other
// line is a section heading ("[...]") is a settings file: its [Servers]
// section is the window's saved servers (see LoadServerList), each with its
// encoding. Raises FleetServersError naming the file and line (or key) of
// the first entry that cannot be used, or the file when it cannot be read
// or lists no server.
std::vector<FleetServer> ReadServersFile(const std::filesystem::path& file, int defaultPort);

// Names the servers given by --host (those whose name is empty) after their
// host, or "host:port" when another of them has the same host (letter case
// ignored),
// and checks that no two servers share a name (letter case ignored). Raises
// FleetServersError naming the two.
void NameServers(std::vector<FleetServer>& servers);

}  // namespace kestrova
