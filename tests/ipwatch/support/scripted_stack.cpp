// A socket stack with scripted local addresses.
#include "support/scripted_stack.h"

#include "net/stack.h"

namespace kestrova::testsupport {

// Counts every refresh, including failing ones. The list is copied under the mutex, so
// SetAddresses from another thread cannot change it mid-refresh.
void ScriptedStack::RefreshLocalAddresses() {
  ++lookups_;
  std::optional<std::vector<std::string>> addresses;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    addresses = addresses_;
  }
  if (!addresses) ThrowSocketError(Id_WSANO_RECOVERY);
  SetLocalAddresses(*addresses);
}

std::string ScriptedStack::LookupHostAddress(const std::string& hostName) {
  Lookup lookup;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The function is copied under the lock and called outside it, so a slow lookup never holds
    // the mutex.
    lookup = lookup_;
  }
  return lookup ? lookup(hostName) : TIdStackPosix::LookupHostAddress(hostName);
}

void ScriptedStack::SetLookup(Lookup lookup) {
  std::lock_guard<std::mutex> lock(mutex_);
  lookup_ = std::move(lookup);
}

void ScriptedStack::SetAddresses(std::optional<std::vector<std::string>> addresses) {
  std::lock_guard<std::mutex> lock(mutex_);
  addresses_ = std::move(addresses);
}

// Saves the previous GStack and installs the scripted stack; the destructor puts the saved one
// back.
ScriptedStackScope::ScriptedStackScope() : saved_(GStack) { GStack = &stack_; }

ScriptedStackScope::~ScriptedStackScope() { GStack = saved_; }

}  // namespace kestrova::testsupport
