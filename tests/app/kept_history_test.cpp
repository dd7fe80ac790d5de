// Tests of the kept command history: loading good and damaged files, the cap,
// atomic saves, failing saves and the save interval.
#include "app/kept_history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using testsupport::TemporaryFolder;

std::vector<std::string> AsVector(const std::deque<std::string>& lines) { return {lines.begin(), lines.end()}; }

TEST(KeptHistory, FileLiesBesideTheSettings) {
  EXPECT_EQ(keptHistoryPath("/home/op/.config/kestrova/kestrova.ini"), "/home/op/.config/kestrova/kestrova.history");
  EXPECT_EQ(keptHistoryPath("/opt/k/kestrova"), "/opt/k/kestrova.history");
}

struct LoadCase {
  const char* name;
  std::string content;
  std::vector<std::string> lines;
};

TEST(KeptHistory, LoadsWhatTheFileHolds) {
  const std::string longLine(kKeptHistoryLineLength + 10, 'x');
  const std::vector<LoadCase> cases = {
      {"empty", "", {}},
      {"lines", "listplayers();\nfun();\n", {"listplayers();", "fun();"}},
      {"no line end at the end", "a\nb", {"a", "b"}},
      {"CR LF and empty lines kept", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"NUL bytes dropped, other bytes kept", std::string("e\0cho(\xe9\xff);\n", 11), {"echo(\xe9\xff);"}},
      {"overlong line cut", longLine + "\nnext\n", {longLine.substr(0, kKeptHistoryLineLength), "next"}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryFolder folder;
    KeptHistory history(folder.Write("kestrova.history", c.content));
    EXPECT_EQ(AsVector(history.Load()), c.lines);
    EXPECT_FALSE(history.Unsaved());
  }
}

TEST(KeptHistory, MissingOrUnreadableFileGivesAnEmptyHistory) {
  TemporaryFolder folder;
  KeptHistory missing(folder.Path() / "none.history");
  EXPECT_TRUE(missing.Load().empty());
  // A folder where the file should be cannot be read as one.
  std::filesystem::create_directory(folder.Path() / "folder.history");
  KeptHistory folderInstead(folder.Path() / "folder.history");
  EXPECT_TRUE(folderInstead.Load().empty());
}

TEST(KeptHistory, KeepsOnlyTheLast500OnLoadAndOnAdd) {
  TemporaryFolder folder;
  std::string content;
  for (int i = 0; i < 700; ++i) content += "cmd" + std::to_string(i) + "\n";
  KeptHistory history(folder.Write("kestrova.history", content));
  const std::deque<std::string>& lines = history.Load();
  ASSERT_EQ(lines.size(), kKeptHistoryLines);
  EXPECT_EQ(lines.front(), "cmd200");
  EXPECT_EQ(lines.back(), "cmd699");

  history.Add("newest");
  ASSERT_EQ(history.Lines().size(), kKeptHistoryLines);
  EXPECT_EQ(history.Lines().front(), "cmd201");
  EXPECT_EQ(history.Lines().back(), "newest");
  ASSERT_TRUE(history.Save());
  KeptHistory again(history.File());
  EXPECT_EQ(AsVector(again.Load()), AsVector(history.Lines()));
}

TEST(KeptHistory, HugeFileIsReadFromItsEnd) {
  TemporaryFolder folder;
  // Far more than 500 longest lines: only the end is read, the lines are whole.
  std::string content(kKeptHistoryLines * (kKeptHistoryLineLength + 1) * 3, 'y');
  content += "\nlast();\n";
  KeptHistory history(folder.Write("kestrova.history", content));
  const std::deque<std::string>& lines = history.Load();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "last();");
  for (const std::string& line : lines) EXPECT_LE(line.size(), kKeptHistoryLineLength);
}

TEST(KeptHistory, AddKeepsOneLineOfACommand) {
  TemporaryFolder folder;
  KeptHistory history(folder.Path() / "kestrova.history");
  history.Add("first\r\nsecond");
  EXPECT_EQ(AsVector(history.Lines()), std::vector<std::string>{"first"});
  EXPECT_TRUE(history.Unsaved());
}

// The new list replaces the old file in one step: a reader that opened the
// old file goes on reading the old list (on POSIX systems; Windows refuses
// to replace a file that another handle holds open), and no temporary file
// is left.
TEST(KeptHistory, SaveReplacesTheFileWhole) {
  TemporaryFolder folder;
  const std::filesystem::path file = folder.Write("kestrova.history", "old1\nold2\n");
#ifndef _WIN32
  std::ifstream reader(file, std::ios::binary);
#endif
  KeptHistory history(file);
  history.Load();
  history.Add("new");
  ASSERT_TRUE(history.Save());
  EXPECT_FALSE(history.Unsaved());
#ifndef _WIN32
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(reader), {}), "old1\nold2\n");
#endif
  EXPECT_EQ(folder.Read("kestrova.history"), "old1\nold2\nnew\n");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(KeptHistory, FailedSaveKeepsTheListUnsaved) {
  TemporaryFolder folder;
  // A file where the folder should be: nothing can be written below it.
  folder.Write("blocker", "");
  KeptHistory history(folder.Path() / "blocker" / "kestrova.history");
  history.Add("cmd");
  EXPECT_FALSE(history.Save());
  EXPECT_TRUE(history.Unsaved());
  EXPECT_EQ(folder.Read("blocker"), "");
}

TEST(KeptHistory, SavesAtMostOncePerInterval) {
  TemporaryFolder folder;
  KeptHistory history(folder.Path() / "kestrova.history");
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  history.Add("a");
  ASSERT_TRUE(history.SaveIfDue(start));
  EXPECT_EQ(folder.Read("kestrova.history"), "a\n");
  history.Add("b");
  ASSERT_TRUE(history.SaveIfDue(start + kKeptHistorySaveInterval - std::chrono::milliseconds(1)));
  EXPECT_TRUE(history.Unsaved());
  EXPECT_EQ(folder.Read("kestrova.history"), "a\n");
  ASSERT_TRUE(history.SaveIfDue(start + kKeptHistorySaveInterval));
  EXPECT_FALSE(history.Unsaved());
  EXPECT_EQ(folder.Read("kestrova.history"), "a\nb\n");
}

}  // namespace
}  // namespace kestrova
