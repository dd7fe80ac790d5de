// Where a Windows build keeps the settings when the program's folder is not
// writable (as under Program Files): the roaming application data folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/settings.h"

namespace kestrova {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    _putenv_s(name, value);
  }
  ~ScopedVariable() { _putenv_s(name_.c_str(), old_ ? old_->c_str() : ""); }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

TEST(UserSettingsOnWindows, TheRoamingApplicationDataFolderComesFirst) {
  const ScopedVariable appData("APPDATA", "C:\\Users\\op\\AppData\\Roaming");
  const ScopedVariable home("HOME", "C:\\Users\\op");
  EXPECT_EQ(userSettingsFilePath(),
            std::filesystem::path("C:\\Users\\op\\AppData\\Roaming") / "kestrova" / "kestrova.ini");
}

TEST(UserSettingsOnWindows, WithoutApplicationDataTheHomeRuleHolds) {
  // An empty value removes the variable (_putenv_s).
  const ScopedVariable appData("APPDATA", "");
  const ScopedVariable config("XDG_CONFIG_HOME", "");
  const ScopedVariable home("HOME", "C:\\Users\\op");
  EXPECT_EQ(userSettingsFilePath(), std::filesystem::path("C:\\Users\\op") / ".config" / "kestrova" / "kestrova.ini");
  const ScopedVariable noHome("HOME", "");
  EXPECT_EQ(userSettingsFilePath(), std::filesystem::path());
}

}  // namespace
}  // namespace kestrova
