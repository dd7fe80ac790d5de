// Reading passwords from files and the environment.
#include "cli/passwords.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kestrova {
namespace {

// A password is one line; a file (or a pipe) is not read further.
constexpr std::size_t kLongestPassword = 4096;

// An unset variable and an empty one both give nothing, so an empty KESTROVA_PASSWORD falls
// through exactly as if it were absent.
std::optional<std::string> Variable(VariableLookup variable, const char* name) {
  const char* value = variable(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::string ReadPasswordFile(const std::string& file) {
  // errno is cleared first so that an open failing without setting it reports ENOENT rather than a
  // code left over from an earlier call.
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int why = errno != 0 ? errno : ENOENT;
    throw std::runtime_error("cannot read the password file " + file + ": " + std::generic_category().message(why));
  }
  std::string line;
  char c = 0;
  while (line.size() <= kLongestPassword && in.get(c) && c != '\n' && c != '\r') line += c;
  // Only bad() counts as a read failure; reaching the end of the file without a line end still
  // returns what was read.
  if (in.bad()) throw std::runtime_error("cannot read the password file " + file);
  if (line.size() > kLongestPassword) {
    throw std::runtime_error("the password file " + file + " holds no password: its first line is longer than " +
                             std::to_string(kLongestPassword) + " bytes");
  }
  if (line.empty())
    throw std::runtime_error("the password file " + file + " holds no password: its first line is empty");
  return line;
}

// The file wins over the variable, and a file that cannot be used raises instead of falling back
// to the variable.
std::optional<GivenPassword> ConsolePassword(const CliOptions& options, VariableLookup variable) {
  if (options.passwordFile)
    return GivenPassword{ReadPasswordFile(*options.passwordFile), "the file " + *options.passwordFile};
  if (std::optional<std::string> value = Variable(variable, kConsolePasswordVariable)) {
    return GivenPassword{std::move(*value), kConsolePasswordVariable};
  }
  return std::nullopt;
}

std::optional<std::string> SocksPassword(const CliOptions& options, VariableLookup variable) {
  // Without a proxy no source is consulted, so --socks-password-file is not even opened.
  if (options.socksVersion == TSocksVersion::svNoSocks) return std::nullopt;
  if (options.socksPassword) return options.socksPassword;
  if (options.socksPasswordFile) return ReadPasswordFile(*options.socksPasswordFile);
  return Variable(variable, kSocksPasswordVariable);
}

}  // namespace kestrova
