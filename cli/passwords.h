// Passwords kept off the command line (where every user of the machine can
// read them in the process list): from a file or an environment variable.
#pragma once

#include <optional>
#include <string>

#include "cli/cli_options.h"

namespace kestrova {

// The variables the passwords may come from.
inline constexpr const char* kConsolePasswordVariable = "KESTROVA_PASSWORD";
inline constexpr const char* kSocksPasswordVariable = "KESTROVA_SOCKS_PASSWORD";

// Looks an environment variable up; null when it is not set.
using VariableLookup = const char* (*)(const char* name);

// A password and where it came from, for messages ("KESTROVA_PASSWORD",
// "the file /run/pw").
struct GivenPassword {
  std::string text;
  std::string source;
};

// The first line of file, without its line end (LF, CR LF or CR); bytes as
// they are. Raises std::runtime_error naming the file when it cannot be read
// or its first line is empty.
std::string ReadPasswordFile(const std::string& file);

// The password to answer the console's password prompt with: the file of
// --password-file, else the variable KESTROVA_PASSWORD (when set and not
// empty); nothing when neither is given. Raises as ReadPasswordFile.
std::optional<GivenPassword> ConsolePassword(const CliOptions& options, VariableLookup variable);

// The SOCKS 5 password: --socks-password, else the file of
// --socks-password-file, else the variable KESTROVA_SOCKS_PASSWORD (when set
// and not empty), for a connection through a proxy only; nothing otherwise.
// Raises as ReadPasswordFile.
std::optional<std::string> SocksPassword(const CliOptions& options, VariableLookup variable);

}  // namespace kestrova
