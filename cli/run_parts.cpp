// Pieces shared by the run against one server and the run against many.
#include "cli/run_parts.h"

#include "app/settings.h"

namespace kestrova {

int LimitFromOption(int requested) {
  if (requested < 1) return kDefaultConsoleLineLimit;
  return requested < kMinimumConsoleLineLimit ? kMinimumConsoleLineLimit : requested;
}

std::optional<TSocksInfo> SocksFromOptions(const CliOptions& options, const std::optional<std::string>& password) {
  if (options.socksVersion == TSocksVersion::svNoSocks) return std::nullopt;
  TSocksInfo socks;
  socks.Version = options.socksVersion;
  socks.Host = options.socksHost;
  socks.Port = options.socksPort;
  socks.UserID = options.socksUser;
  if (password) {
    socks.Password = *password;
    socks.Authentication = TSocksAuthentication::saUsernamePassword;
  }
  return socks;
}

}  // namespace kestrova
