// Tests that the files holding what the operator typed (the kept history, the session logs) and the settings folder
// are created readable by their owner only, whatever the umask lets others read, and that existing ones keep theirs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/kept_history.h"
#include "app/session_log.h"
#include "app/settings.h"
#include "tests/support/local_time.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testsupport::TemporaryFolder;

// The usual umask for the test's duration: others may read what it creates.
class UsualUmask {
 public:
  UsualUmask() : old_(::umask(022)) {}
  ~UsualUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t ModeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return static_cast<mode_t>(-1);
  return status.st_mode & 07777;
}

std::chrono::system_clock::time_point Noon() { return testsupport::LocalAt(14, 12); }

void SaveHistory(const fs::path& file) {
  KeptHistory history(file);
  history.Add("login(\"admin\", \"secret\");");
  ASSERT_TRUE(history.Save());
}

void WriteLog(const fs::path& base) {
  SessionLog log(base, {}, Noon);
  log.Command("login(\"admin\", \"secret\");", false);
}

// Each writer, given a file in folders that do not exist yet where it makes
// them (the log is given an existing folder: it makes none).
struct OwnerOnlyCase {
  const char* name;
  // The file written, below the test's folder, and the folders it makes.
  const char* file;
  std::vector<const char*> madeFolders;
  std::function<void(const fs::path& given)> write;
  // The name the writer was given, when it is not the file written.
  const char* given;
};

TEST(OwnerOnlyFilesTest, NewFilesAndFoldersAreTheOwnersOnly) {
  const OwnerOnlyCase cases[] = {
      {"kept history", "config/kestrova/kestrova.history", {"config", "config/kestrova"}, SaveHistory, nullptr},
      {"session log", "game-2026-03-14.log", {}, WriteLog, "game.log"},
      {"settings folder",
       "config/kestrova/kestrova.ini",
       {"config", "config/kestrova"},
       [](const fs::path& file) { WriteSetting(file, "IP", "127.0.0.1"); },
       nullptr},
  };
  UsualUmask umask;
  for (const OwnerOnlyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    c.write(folder.Path() / (c.given != nullptr ? c.given : c.file));
    ASSERT_TRUE(fs::exists(folder.Path() / c.file));
    for (const char* made : c.madeFolders) EXPECT_EQ(ModeOf(folder.Path() / made), 0700u) << made;
    // The settings file itself holds no command: it is made as usual.
    const mode_t expected = std::string(c.name) == "settings folder" ? 0644 : 0600;
    EXPECT_EQ(ModeOf(folder.Path() / c.file), expected);
  }
}

// An operator who let others read a file keeps it so: only new files are
// made private.
TEST(OwnerOnlyFilesTest, ExistingFilesKeepTheirPermissions) {
  UsualUmask umask;
  TemporaryFolder folder;
  const fs::path history = folder.Path() / "kestrova.history";
  const fs::path log = folder.Path() / "game-2026-03-14.log";
  folder.Write("kestrova.history", "earlier();\n");
  folder.Write("game-2026-03-14.log", "earlier\n");
  ::chmod(history.c_str(), 0644);
  ::chmod(log.c_str(), 0640);
  SaveHistory(history);
  WriteLog(folder.Path() / "game.log");
  EXPECT_EQ(ModeOf(history), 0644u);
  EXPECT_EQ(ModeOf(log), 0640u);
  EXPECT_EQ(folder.Read("game-2026-03-14.log"), "earlier\n> login(\"admin\", \"secret\");\n");
}

}  // namespace
}  // namespace kestrova
