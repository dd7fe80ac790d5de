// Tests of the INI reader and writer: reading as the Windows private-profile
// functions do, line ends and the byte order mark, values written and read
// back, names refused.
#include "files/ini_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using testsupport::TemporaryFolder;

// Binary mode, so line ends and NUL bytes are written exactly as given.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Reads the whole file byte for byte, for comparison with the expected output.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class IniFileTest : public ::testing::Test {
 protected:
  // Overwrites the fixture's file with content and loads it; each call replaces the previous
  // content.
  IniFile withText(const std::string& content) {
    writeFile(file, content);
    return IniFile(file);
  }
  TemporaryFolder folder;
  fs::path file = folder.Path() / "test.ini";
};

// Section and key names match without regard to case, and blanks around names and values are
// trimmed. A value in matching quotes loses them and keeps its inner blanks; an unmatched or lone
// quote stays. Lines starting with ';' or lacking '=' are skipped, and a value runs past further
// '='. Keys before any section are not found, and an unclosed header leaves the keys after it in
// the previous section.
TEST_F(IniFileTest, ReadsAsTheWindowsProfileFunctionsDo) {
  const IniFile ini = withText(
      "top=before any section\n"
      "[ Main ]\n"
      "  Spaced Key  =  spaced value  \n"
      "Tabbed\t=\tvalue\t\n"
      "double=\"quoted value\"\n"
      "single=' kept blanks '\n"
      "mismatch=\"open\n"
      "inner=a \"b\" c\n"
      "lone=\"\n"
      "empty=\n"
      "; commented=yes\n"
      "equals=a=b\n"
      "no equals sign here\n"
      "[other]\n"
      "key=other section\n"
      "[unclosed\n"
      "after=still in other\n");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
  };
  for (const Case& c : {Case{"main", "SPACED KEY", "spaced value"},
                        {"MAIN", "tabbed", "value"},
                        {"Main", "double", "quoted value"},
                        {"Main", "single", " kept blanks "},
                        {"Main", "mismatch", "\"open"},
                        {"Main", "inner", "a \"b\" c"},
                        {"Main", "lone", "\""},
                        {"Main", "empty", ""},
                        {"Main", "; commented", "<default>"},
                        {"Main", "equals", "a=b"},
                        {"Main", "key", "<default>"},
                        {"Other", "key", "other section"},
                        {"Other", "after", "still in other"},
                        {"unclosed", "after", "<default>"},
                        {"", "top", "<default>"},
                        {"Missing", "key", "<default>"}}) {
    // "<default>" marks a key the reader must not find.
    EXPECT_EQ(ini.readString(c.section, c.key, "<default>"), c.value) << c.section << "/" << c.key;
  }
}

// Reading drops a final lone CR. The text is then kept with that line ended by CR LF, the style of
// the line before it.
TEST_F(IniFileTest, LastLineEndedByALoneCrReadsWithoutIt) {
  const IniFile ini = withText("[s]\r\nk=1\r");
  EXPECT_EQ(ini.readString("s", "k", ""), "1");
  EXPECT_EQ(ini.text(), "[s]\r\nk=1\r\n");
}

// A lone CR ends a line, as CR LF and LF do, also in the middle of a file of
// CR LF lines, and a file of lone CRs keeps them when written.
TEST_F(IniFileTest, ALoneCrEndsALine) {
  // Only a file with no LF keeps lone CRs when written. Where CR LF or LF appears, written lines
  // take that style, and a doubled CR turns into an empty line.
  const struct {
    std::string file;
    std::string written;  // after Port is set to 3
  } cases[] = {
      {"[Kestrova]\rIP=a\rPort=2\r", "[Kestrova]\rIP=a\rPort=3\r"},
      {"[Other]\rIP=x\r[Kestrova]\rIP=a\rPort=2", "[Other]\rIP=x\r[Kestrova]\rIP=a\rPort=3"},
      {"[Kestrova]\r\nIP=a\rPort=2\r\n", "[Kestrova]\r\nIP=a\r\nPort=3\r\n"},
      {"[Kestrova]\nIP=a\r\rPort=2\n", "[Kestrova]\nIP=a\n\nPort=3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    IniFile ini = withText(c.file);
    EXPECT_EQ(ini.readString("Kestrova", "IP", "-"), "a");
    EXPECT_EQ(ini.readString("Kestrova", "Port", "-"), "2");
    ini.writeString("Kestrova", "Port", "3");
    EXPECT_EQ(ini.text(), c.written);
  }
}

// A value ends at a NUL byte; the lines after it are read as ever.
TEST_F(IniFileTest, ANulByteEndsAValue) {
  // The explicit length 43 keeps the embedded NULs; building from a char pointer alone would stop
  // at the first NUL.
  const IniFile ini = withText(std::string("[Kestrova]\r\nIP=ab\0cd\r\nPort=2\0\r\nTimeCode=\0\r\n", 43));
  EXPECT_EQ(ini.readString("Kestrova", "IP", "-"), "ab");
  EXPECT_EQ(ini.readString("Kestrova", "Port", "-"), "2");
  EXPECT_EQ(ini.readString("Kestrova", "TimeCode", "-"), "");
}

// The limit applies to the default as well: a 5000-character default also comes back cut to 2047.
TEST_F(IniFileTest, ReadReturnsAtMost2047Characters) {
  const std::string value(5000, 'q');
  const IniFile ini = withText("[s]\nk=" + value + "\n");
  EXPECT_EQ(ini.readString("s", "k", ""), value.substr(0, 2047));
  EXPECT_EQ(ini.readString("s", "missing", value), value.substr(0, 2047));
}

// An empty file is written with CR LF ends. A file whose last line has no line end keeps none, and
// a leading byte order mark stays.
TEST_F(IniFileTest, KeepsTheLineEndStyleAndByteOrderMark) {
  struct Case {
    std::string before;
    std::string after;
  };
  for (const Case& c : {Case{"[s]\nk=1\n", "[s]\nk=2\n"},
                        {"[s]\r\nk=1\r\n", "[s]\r\nk=2\r\n"},
                        {"\xEF\xBB\xBF[s]\r\nk=1", "\xEF\xBB\xBF[s]\r\nk=2"},
                        {"", "[s]\r\nk=2\r\n"}}) {
    IniFile ini = withText(c.before);
    ini.writeString("s", "k", "2");
    ini.updateFile();
    EXPECT_EQ(readFile(file), c.after) << testing::PrintToString(c.before);
  }
}

TEST_F(IniFileTest, WrittenValuesReadBackAsWritten) {
  // Starts from a file that does not exist yet.
  IniFile ini(file);
  // Leading or trailing blanks and surrounding quotes would be changed by the reading rules above,
  // yet each value must read back unchanged.
  const std::string values[] = {"plain", " lead", "trail ", "\"quoted\"", "'single'", "", "a=b", "x\"y"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    ini.writeString("s", "k" + std::to_string(i), values[i]);
  }
  ini.updateFile();
  const IniFile back(file);
  for (std::size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(back.readString("s", "k" + std::to_string(i), "<none>"), values[i]);
  }
}

// The CR LF in the value is stored as two spaces, so "Port=666" stays part of the IP value and no
// Port key appears.
TEST_F(IniFileTest, LineBreaksInAValueCannotAddKeys) {
  IniFile ini(file);
  ini.writeString("Kestrova", "IP", "1.2.3.4\r\nPort=666");
  ini.updateFile();
  const IniFile back(file);
  EXPECT_EQ(back.readString("Kestrova", "Port", "none"), "none");
  EXPECT_EQ(back.readString("Kestrova", "IP", ""), "1.2.3.4  Port=666");
}

// Names are refused when they hold ']' or a line break in a section, or when a key is empty, holds
// '=', or starts with '[' or ';'.
TEST_F(IniFileTest, InvalidNamesAreRefused) {
  IniFile ini(file);
  EXPECT_THROW(ini.writeString("a]b", "k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.writeString("s\n", "k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.writeString("s", "", "v"), std::invalid_argument);
  EXPECT_THROW(ini.writeString("s", "a=b", "v"), std::invalid_argument);
  EXPECT_THROW(ini.writeString("s", "[k", "v"), std::invalid_argument);
  EXPECT_THROW(ini.writeString("s", ";k", "v"), std::invalid_argument);
}

}  // namespace
}  // namespace kestrova
