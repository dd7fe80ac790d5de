// Passwords from files and the environment: the file's first line, and which
// source wins.
#include "cli/passwords.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using testsupport::TemporaryFolder;

// One row of the password-file table: name labels both the file written and the failure report. An
// empty failure means ReadPasswordFile must return password; otherwise it must throw.
struct FileCase {
  const char* name;
  std::string text;
  // The password read, or part of the message when none is.
  std::string password;
  // The text after "the password file <path> " in the expected runtime_error message; empty when
  // the read must succeed.
  std::string failure;
};

// Only the first line counts, and LF, CR LF or a lone CR ends it. Blanks, tabs and non-ASCII bytes
// inside that line come back unchanged. An empty first line, or one over 4096 bytes, is refused.
TEST(PasswordsTest, APasswordFileGivesItsFirstLine) {
  const FileCase cases[] = {
      {"LineFeed", "hunter2\nsecond line\n", "hunter2", ""},
      {"CarriageReturnLineFeed", "hunter2\r\n", "hunter2", ""},
      {"CarriageReturn", "hunter2\rmore", "hunter2", ""},
      {"NoLineEnd", "hunter2", "hunter2", ""},
      {"BlanksAndBytesKept", " p\xe4ss w\xc3\xb6rd \t\n", " p\xe4ss w\xc3\xb6rd \t", ""},
      {"Empty", "", "", "holds no password: its first line is empty"},
      {"EmptyFirstLine", "\nhunter2\n", "", "holds no password: its first line is empty"},
      {"EndlessLine", std::string(5000, 'x'), "", "holds no password: its first line is longer than 4096 bytes"},
  };
  TemporaryFolder folder;
  for (const FileCase& entry : cases) {
    // Each case gets its own file named after the case, so every failure message names a distinct
    // path.
    const std::string file = folder.Write(entry.name, entry.text).string();
    if (entry.failure.empty()) {
      EXPECT_EQ(ReadPasswordFile(file), entry.password) << entry.name;
      continue;
    }
    try {
      ReadPasswordFile(file);
      ADD_FAILURE() << entry.name << ": no failure";
    } catch (const std::runtime_error& error) {
      // The message carries the full path, so the expected text is built from the same string that
      // was passed in.
      EXPECT_EQ(std::string(error.what()), "the password file " + file + " " + entry.failure) << entry.name;
    }
  }
}

TEST(PasswordsTest, AMissingPasswordFileIsNamedWithTheReason) {
  TemporaryFolder folder;
  // The path lies inside the folder but is never written, so opening it fails and the system's
  // reason ends the message.
  const std::string file = (folder.Path() / "none").string();
  try {
    ReadPasswordFile(file);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "cannot read the password file " + file + ": No such file or directory");
  }
}

// The environment of the cases below.
std::map<std::string, std::string> variables;
// Answers name lookups from variables the way getenv does: null when the name is unset, otherwise
// a pointer into the map's string, which stays valid until variables is next assigned.
const char* Lookup(const char* name) {
  const auto found = variables.find(name);
  return found == variables.end() ? nullptr : found->second.c_str();
}

TEST(PasswordsTest, TheConsolePasswordComesFromTheFileElseTheEnvironment) {
  TemporaryFolder folder;
  CliOptions options;
  // variables is shared by every test here, so each test assigns it before its first lookup.
  variables = {};
  EXPECT_FALSE(ConsolePassword(options, Lookup));
  variables = {{kConsolePasswordVariable, ""}};
  EXPECT_FALSE(ConsolePassword(options, Lookup)) << "an empty variable gives none";
  variables = {{kConsolePasswordVariable, "from-environment"}};
  std::optional<GivenPassword> password = ConsolePassword(options, Lookup);
  ASSERT_TRUE(password);
  EXPECT_EQ(password->text, "from-environment");
  EXPECT_EQ(password->source, "KESTROVA_PASSWORD");
  // Setting the file option makes it win over the variable, which is still set; source then names
  // the file instead of the variable.
  options.passwordFile = folder.Write("pw", "from-file\n").string();
  password = ConsolePassword(options, Lookup);
  ASSERT_TRUE(password);
  EXPECT_EQ(password->text, "from-file");
  EXPECT_EQ(password->source, "the file " + *options.passwordFile);
}

TEST(PasswordsTest, TheSocksPasswordComesFromTheOptionElseTheFileElseTheEnvironment) {
  TemporaryFolder folder;
  CliOptions options;
  variables = {{kSocksPasswordVariable, "from-environment"}};
  // With no SOCKS version set, the environment is ignored and no password is returned at all.
  EXPECT_FALSE(SocksPassword(options, Lookup)) << "no proxy, no proxy password";
  options.socksVersion = TSocksVersion::svSocks5;
  EXPECT_EQ(SocksPassword(options, Lookup), "from-environment");
  options.socksPasswordFile = folder.Write("pw", "from-file\n").string();
  EXPECT_EQ(SocksPassword(options, Lookup), "from-file");
  options.socksPasswordFile.reset();
  options.socksPassword = "from-option";
  EXPECT_EQ(SocksPassword(options, Lookup), "from-option");
  variables = {};
  options.socksPassword.reset();
  // With the option and the variable both gone, and no file, nothing is returned even though a
  // SOCKS version is set.
  EXPECT_FALSE(SocksPassword(options, Lookup));
}

}  // namespace
}  // namespace kestrova
