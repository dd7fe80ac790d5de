// A socket stack whose local addresses (and, when the test gives one, name
// lookup) the test sets, swapped in for GStack.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/component.h"
#include "net/posix/posix_stack.h"

namespace kestrova::testsupport {

// The POSIX stack with a scripted local address list. An address list of
// std::nullopt makes the refresh fail with a socket error.
class ScriptedStack : public TIdStackPosix {
 public:
  using Lookup = std::function<std::string(const std::string& hostName)>;

  void RefreshLocalAddresses() override;
  // The test's lookup when it gave one, the system's otherwise.
  std::string LookupHostAddress(const std::string& hostName) override;

  // Any thread.
  void SetAddresses(std::optional<std::vector<std::string>> addresses);
  int Lookups() const { return lookups_.load(); }
  // Set before the lookups it answers begin; it runs in the thread that looks up.
  void SetLookup(Lookup lookup);

 private:
  std::mutex mutex_;
  Lookup lookup_;
  std::optional<std::vector<std::string>> addresses_ = std::vector<std::string>{};
  std::atomic<int> lookups_{0};
};

// Makes GStack the scripted stack while it lives. A component of its own
// keeps the platform stack alive meanwhile, so that the components of a test
// never free the scripted one. Create before, destroy after, the test's
// components; main thread.
class ScriptedStackScope {
 public:
  ScriptedStackScope();
  ~ScriptedStackScope();
  ScriptedStackScope(const ScriptedStackScope&) = delete;
  ScriptedStackScope& operator=(const ScriptedStackScope&) = delete;

  ScriptedStack& Stack() { return stack_; }

 private:
  TIdComponent anchor_;
  ScriptedStack stack_;
  TIdStack* saved_;
};

}  // namespace kestrova::testsupport
