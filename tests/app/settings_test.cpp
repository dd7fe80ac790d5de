// Tests of the settings: conversions, loading, saving and the file's location.
#include "app/settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/conversions.h"
#include "files/ini_file.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using testsupport::TemporaryFolder;

// Written in binary so CR LF, a BOM and NUL bytes reach the file exactly as given, with no newline
// translation.
void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Reads the whole file byte for byte, so tests can compare exact line endings and the BOM.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Loads file with current as the values before the load, as the window does
// at its start: the values loaded replace current and go to console. Returns
// the values that could not be used.
std::vector<SettingsProblem> LoadInto(const fs::path& file, Settings& current, ConsoleModel& console) {
  // Current values go in so that keys the file lacks or spoils keep them; the BothValuesBad test
  // shows 250 kept rather than the default.
  LoadedSettings loaded = LoadSettings(file, current);
  current = std::move(loaded.settings);
  // Applied after the replace, so the console gets the loaded limit and time code and adds its
  // "Console limit" line.
  ApplyToConsole(current, console);
  return loaded.problems;
}

class SettingsTest : public ::testing::Test {
 protected:
  // lines is declared before console and so built first; console is handed lines and reports into
  // it.
  SettingsTest() : console(lines) {}

  // The values the load could not use, as told.
  std::vector<SettingsProblem> load(const std::string& content) {
    writeFile(file, content);
    return LoadInto(file, settings, console);
  }

  // Copies the lines the console holds, such as the "Console limit" line each load adds.
  std::vector<std::string> consoleLines() const {
    std::vector<std::string> result;
    for (int i = 0; i < lines.count(); ++i) {
      result.emplace_back(lines.text(i));
    }
    return result;
  }

  TemporaryFolder folder;
  // Its initializer uses folder, which is declared above it and so already exists.
  fs::path file = folder.Path() / "kestrova.ini";
  MemoryConsoleLines lines;
  ConsoleModel console;
  // The values as the window's fields and box hold them.
  Settings settings;
};

// Covers both ends of the 32-bit range. The least value is written as -2147483647 - 1 because the
// literal 2147483648 does not fit in an int.
TEST(Conversions, IntegerAcceptsDecimalWithOptionalSign) {
  EXPECT_EQ(parseInteger("0"), 0);
  EXPECT_EQ(parseInteger("-5"), -5);
  EXPECT_EQ(parseInteger("+250"), 250);
  EXPECT_EQ(parseInteger("2147483647"), 2147483647);
  EXPECT_EQ(parseInteger("-2147483648"), -2147483647 - 1);
}

TEST(Conversions, IntegerRejectsEverythingElse) {
  // Spaces at either end, hex, exponents, doubled or lone signs and 2147483648 (one past the
  // largest int) are all refused. The message quotes the text exactly as given.
  for (const char* text :
       {"", " 12", "12 ", "abc", "12a", "1.5", "0x10", "+-1", "--1", "+", "-", "2147483648", "1e3"}) {
    try {
      parseInteger(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

// Text is read as a number first, and any nonzero value is true ("2.5", "1e2", ".5"), while zero
// in any form is false ("-0", "0e5"). Failing that, the words true and false count in any letter
// case.
TEST(Conversions, BooleanReadsNumbersThenWords) {
  struct Case {
    const char* text;
    bool value;
  };
  for (const Case& c : {Case{"-1", true},
                        {"1", true},
                        {"2.5", true},
                        {"+3", true},
                        {"1e2", true},
                        {".5", true},
                        {"true", true},
                        {"TRUE", true},
                        {"tRuE", true},
                        {"0", false},
                        {"0.0", false},
                        {"-0", false},
                        {"0e5", false},
                        {"False", false},
                        {"FALSE", false}}) {
    EXPECT_EQ(parseBoolean(c.text), c.value) << c.text;
  }
}

TEST(Conversions, BooleanRejectsOtherText) {
  // Words other than true and false, a comma decimal, hex, inf, nan and a leading space are all
  // refused.
  for (const char* text : {"garbage", "", "yes", "on", "truee", "1,5", "inf", "nan", "0x1", " 1"}) {
    try {
      parseBoolean(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& error) {
      EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid boolean value");
    }
  }
  // Written as -1 and 0, the forms the loader reads back as on and off.
  EXPECT_EQ(booleanText(true), "-1");
  EXPECT_EQ(booleanText(false), "0");
}

// With no file, the address and port keep the fields' values, the limit falls to 3000 with its
// console line, and loading creates no file.
TEST_F(SettingsTest, NoFileKeepsTheFieldsAndGivesTheDefaultLimit) {
  EXPECT_TRUE(LoadInto(file, settings, console).empty());
  EXPECT_EQ(settings.address, "127.0.0.1");
  EXPECT_EQ(settings.port, "2000");
  EXPECT_EQ(console.consoleLineLimit(), 3000);
  EXPECT_EQ(consoleLines(), std::vector<std::string>{"Console limit: 3000 lines."});
  EXPECT_FALSE(settings.timeCode);
  EXPECT_FALSE(console.timeCode());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsTest, LoadsAllFourKeys) {
  // TimeCode=-1 is the written form of on, and it turns on both the setting and the console.
  EXPECT_TRUE(load("[Kestrova]\r\nIP=10.1.2.3\r\nPort=2500\r\nMaxConsoleLines=500\r\nTimeCode=-1\r\n").empty());
  EXPECT_EQ(settings.address, "10.1.2.3");
  EXPECT_EQ(settings.port, "2500");
  EXPECT_EQ(console.consoleLineLimit(), 500);
  EXPECT_EQ(consoleLines(), std::vector<std::string>{"Console limit: 500 lines."});
  EXPECT_TRUE(settings.timeCode);
  EXPECT_TRUE(console.timeCode());
}

TEST_F(SettingsTest, LaterKeysLeaveTheFourKeysAsTheyAre) {
  // A file with the later keys loads the four keys as before, and writing a
  // later key keeps the four (and a save keeps the later keys).
  load("[Kestrova]\r\nIP=10.1.2.3\r\nPort=2500\r\nMaxConsoleLines=500\r\nTimeCode=-1\r\n");
  const std::string fourKeys = readFile(file);
  // The added keys are appended after the four, whose bytes stay as they were. A later save keeps
  // them too, and a key never written reads as the given default.
  WriteSetting(file, kLogFileKey, "/var/log/game.log");
  WriteSetting(file, kEncodingKey, "UTF-8");
  EXPECT_EQ(readFile(file), fourKeys + "LogFile=/var/log/game.log\r\nEncoding=UTF-8\r\n");
  EXPECT_TRUE(LoadInto(file, settings, console).empty());
  EXPECT_EQ(settings.address, "10.1.2.3");
  EXPECT_EQ(settings.port, "2500");
  EXPECT_EQ(console.consoleLineLimit(), 500);
  EXPECT_TRUE(settings.timeCode);
  SaveSettings(file, settings);
  EXPECT_EQ(ReadSetting(file, kLogFileKey, "-"), "/var/log/game.log");
  EXPECT_EQ(ReadSetting(file, kEncodingKey, "-"), "UTF-8");
  EXPECT_EQ(ReadSetting(file, "Missing", "-"), "-");
}

// The later keys and the recent servers come with the same load; a value
// that cannot be used keeps what the value held (Latin-1 for an encoding,
// which is named).
TEST_F(SettingsTest, LaterKeysAndRecentServersLoadIntoTheValue) {
  struct Case {
    const char* name;
    std::string keys;
    bool reconnect;
    TextEncoding encoding;
    std::string unknownEncoding;
    std::string logFile;
  };
  // A reconnect that is no boolean or an unknown encoding keeps the earlier value and is no
  // problem; the unknown name is handed back in unknownEncoding. The recent server "broken" has no
  // port and is left out, also without a problem.
  const Case cases[] = {
      {"missing", "", true, TextEncoding::latin1, "", ""},
      {"set", "Reconnect=0\nEncoding=utf8\nLogFile=/var/log/game.log\n", false, TextEncoding::utf8, "",
       "/var/log/game.log"},
      {"flag that is no boolean", "Reconnect=maybe\nEncoding=Latin-1\n", true, TextEncoding::latin1, "", ""},
      {"unknown encoding", "Encoding=UTF-16\nLogFile=\n", true, TextEncoding::latin1, "UTF-16", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lines here end with a bare LF, not CR LF.
    writeFile(file, "[Kestrova]\n" + c.keys + "[RecentServers]\nServer1=game.example:2001\nServer2=broken\n");
    const LoadedSettings loaded = LoadSettings(file);
    EXPECT_TRUE(loaded.problems.empty());
    EXPECT_EQ(loaded.settings.reconnect, c.reconnect);
    EXPECT_EQ(loaded.settings.encoding, c.encoding);
    EXPECT_EQ(loaded.unknownEncoding, c.unknownEncoding);
    EXPECT_EQ(loaded.settings.logFile.string(), c.logFile);
    EXPECT_EQ(loaded.settings.recentServers, (std::vector<RecentServer>{{"game.example", 2001}}));
    EXPECT_EQ(loaded.settings.consoleLineLimit, 3000);
  }
}

TEST(Encodings, NamesInAnyLetterCaseWithOrWithoutTheHyphen) {
  // Only these two names are known, in any letter case and with or without the hyphen. Surrounding
  // spaces and other names give no value.
  const struct {
    const char* text;
    std::optional<TextEncoding> expected;
  } cases[] = {
      {"UTF-8", TextEncoding::utf8},
      {"utf8", TextEncoding::utf8},
      {"Utf-8", TextEncoding::utf8},
      {"Latin-1", TextEncoding::latin1},
      {"LATIN1", TextEncoding::latin1},
      {"utf-16", std::nullopt},
      {"", std::nullopt},
      {" UTF-8", std::nullopt},
      {"ISO-8859-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseEncoding(c.text), c.expected) << c.text;
  // Names are written with the hyphen.
  EXPECT_EQ(encodingName(TextEncoding::utf8), "UTF-8");
  EXPECT_EQ(encodingName(TextEncoding::latin1), "Latin-1");
}

TEST_F(SettingsTest, ConsoleLimitIsClamped) {
  struct Case {
    const char* text;
    int limit;
  };
  // 0 and negative values give the default 3000, and 1 to 99 are raised to 100. Larger values up
  // to 1000000 stay, and none of these is reported as a problem.
  for (const Case& c : {Case{"0", 3000}, {"-5", 3000}, {"1", 100}, {"99", 100}, {"100", 100}, {"250", 250},
                        {"1000000", 1000000}}) {
    // A fresh model and settings for each case, so one case's limit does not carry into the next
    // load.
    MemoryConsoleLines store;
    ConsoleModel model(store);
    Settings fakeSettings;
    writeFile(file, std::string("[Kestrova]\nMaxConsoleLines=") + c.text + "\n");
    EXPECT_TRUE(LoadInto(file, fakeSettings, model).empty());
    EXPECT_EQ(model.consoleLineLimit(), c.limit) << c.text;
    EXPECT_EQ(store.text(0), "Console limit: " + std::to_string(c.limit) + " lines.") << c.text;
  }
}

TEST_F(SettingsTest, TimeCodeValues) {
  struct Case {
    const char* text;
    bool on;
  };
  // Read as parseBoolean reads, and the setting and the console agree each time.
  for (const Case& c : {Case{"-1", true},
                        {"1", true},
                        {"2.5", true},
                        {"true", true},
                        {"TRUE", true},
                        {"0", false},
                        {"0.0", false},
                        {"False", false}}) {
    MemoryConsoleLines store;
    ConsoleModel model(store);
    Settings fakeSettings;
    writeFile(file, std::string("[Kestrova]\nTimeCode=") + c.text + "\n");
    EXPECT_TRUE(LoadInto(file, fakeSettings, model).empty());
    EXPECT_EQ(fakeSettings.timeCode, c.on) << c.text;
    EXPECT_EQ(model.timeCode(), c.on) << c.text;
  }
}

// A value that does not convert is told with its key, the key takes its
// default, and every other key is read all the same.
TEST_F(SettingsTest, ABadValueIsToldAndItsKeyTakesItsDefault) {
  struct Case {
    const char* name;
    std::string keys;  // the four keys, one of them bad
    int limit;
    bool timeCode;
    SettingsProblem told;
  };
  // 99999999999 does not fit an int and fails as an integer, giving 3000. 1000001 and 2147483647
  // convert but exceed the bound, so they are clamped to 1000000 with their own message.
  const Case cases[] = {
      {"limit not a number", "MaxConsoleLines=lots\nTimeCode=-1\n", 3000, true,
       {"MaxConsoleLines", "'lots' is not a valid integer value; 3000 is used."}},
      {"limit empty", "MaxConsoleLines=\nTimeCode=1\n", 3000, true,
       {"MaxConsoleLines", "'' is not a valid integer value; 3000 is used."}},
      {"limit too large", "MaxConsoleLines=99999999999\nTimeCode=1\n", 3000, true,
       {"MaxConsoleLines", "'99999999999' is not a valid integer value; 3000 is used."}},
      {"limit above the bound", "MaxConsoleLines=1000001\nTimeCode=1\n", 1000000, true,
       {"MaxConsoleLines", "1000001 is more lines than the console keeps (at most 1000000); 1000000 is used."}},
      {"limit the largest integer", "MaxConsoleLines=2147483647\nTimeCode=1\n", 1000000, true,
       {"MaxConsoleLines", "2147483647 is more lines than the console keeps (at most 1000000); 1000000 is used."}},
      {"time code no boolean", "MaxConsoleLines=400\nTimeCode=maybe\n", 400, false,
       {"TimeCode", "'maybe' is not a valid boolean value; 0 (off) is used."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryConsoleLines store;
    ConsoleModel model(store);
    Settings fakeSettings;
    // The bad key stands before the others as well as after them.
    for (const std::string& text : {"[Kestrova]\nIP=10.0.0.9\nPort=2001\n" + c.keys,
                                    "[Kestrova]\n" + c.keys + "IP=10.0.0.9\nPort=2001\n"}) {
      writeFile(file, text);
      EXPECT_EQ(LoadInto(file, fakeSettings, model), std::vector<SettingsProblem>{c.told});
      EXPECT_EQ(fakeSettings.address, "10.0.0.9");
      EXPECT_EQ(fakeSettings.port, "2001");
      EXPECT_EQ(model.consoleLineLimit(), c.limit);
      // The last line is checked because each of the two loads adds a limit line to the same
      // store.
      EXPECT_EQ(store.text(store.count() - 1), "Console limit: " + std::to_string(c.limit) + " lines.");
      EXPECT_EQ(fakeSettings.timeCode, c.timeCode);
      EXPECT_EQ(model.timeCode(), c.timeCode);
    }
  }
}

TEST_F(SettingsTest, BothValuesBadTellsBothAndKeepsTheCurrentOnes) {
  // With current values of 250 and on, the bad keys fall back to these rather than to the
  // defaults. Each message names the value used: 250, and -1 (on).
  settings.consoleLineLimit = 250;
  settings.timeCode = true;
  const std::vector<SettingsProblem> told = load("[Kestrova]\nMaxConsoleLines=1e3\nTimeCode=yes\n");
  EXPECT_EQ(told, (std::vector<SettingsProblem>{
                      {"MaxConsoleLines", "'1e3' is not a valid integer value; 250 is used."},
                      {"TimeCode", "'yes' is not a valid boolean value; -1 (on) is used."}}));
  EXPECT_EQ(console.consoleLineLimit(), 250);
  EXPECT_TRUE(console.timeCode());
  // The line adds the file's path and the key before the message.
  EXPECT_EQ(settingsProblemLine(file, told[0]), "Settings file " + file.string() +
                                                    ", key MaxConsoleLines: '1e3' is not a valid integer value; 250 "
                                                    "is used.");
}

TEST_F(SettingsTest, SaveWritesBackCorrectedValues) {
  // MaxConsoleLines=20 is raised to 100 on load, and 100 is what gets saved.
  static_cast<void>(load("[Kestrova]\r\nIP=10.0.0.1\r\nMaxConsoleLines=20\r\n"));
  settings.port = "2345";
  settings.timeCode = true;
  SaveSettings(file, settings);
  const IniFile saved(file);
  EXPECT_EQ(saved.readString("Kestrova", "MaxConsoleLines", ""), "100");
  EXPECT_EQ(saved.readString("Kestrova", "IP", ""), "10.0.0.1");
  EXPECT_EQ(saved.readString("Kestrova", "Port", ""), "2345");
  EXPECT_EQ(saved.readString("Kestrova", "TimeCode", ""), "-1");
  // IP and MaxConsoleLines keep their places in the file; Port and TimeCode, which were missing,
  // are appended in that order.
  EXPECT_EQ(readFile(file), "[Kestrova]\r\nIP=10.0.0.1\r\nMaxConsoleLines=100\r\nPort=2345\r\nTimeCode=-1\r\n");

  // Off is saved as 0.
  settings.timeCode = false;
  SaveSettings(file, settings);
  EXPECT_EQ(IniFile(file).readString("Kestrova", "TimeCode", ""), "0");
}

TEST_F(SettingsTest, SaveThenLoadRestoresTheSettings) {
  settings.consoleLineLimit = 777;
  settings.address = "game.example";
  // A port that is no number is saved and loaded back as text all the same.
  settings.port = "not a port";
  settings.timeCode = true;
  SaveSettings(file, settings);

  MemoryConsoleLines store;
  ConsoleModel model(store);
  Settings fresh;
  EXPECT_TRUE(LoadInto(file, fresh, model).empty());
  EXPECT_EQ(fresh.address, "game.example");
  EXPECT_EQ(fresh.port, "not a port");
  EXPECT_EQ(model.consoleLineLimit(), 777);
  EXPECT_TRUE(model.timeCode());
}

TEST_F(SettingsTest, SaveKeepsEverythingElseInTheFile) {
  // The BOM, the comment and other sections stay, even one with its own IP key. The section is
  // found despite its letter case, and its "ip" line is rewritten without the spaces but in its
  // own case. Missing keys go after the section's last line, before the blank line.
  const std::string original =
      "\xEF\xBB\xBF; written by hand\r\n"
      "[Other]\r\n"
      "IP=keep me\r\n"
      "\r\n"
      "[kestrova]\r\n"
      "  ip  =  old  \r\n"
      "Unknown=value\r\n"
      "; a comment in the section\r\n"
      "\r\n"
      "[Last]\r\n"
      "x=1\r\n";
  writeFile(file, original);
  settings.address = "1.2.3.4";
  settings.consoleLineLimit = 3000;
  SaveSettings(file, settings);
  EXPECT_EQ(readFile(file),
            "\xEF\xBB\xBF; written by hand\r\n"
            "[Other]\r\n"
            "IP=keep me\r\n"
            "\r\n"
            "[kestrova]\r\n"
            "ip=1.2.3.4\r\n"
            "Unknown=value\r\n"
            "; a comment in the section\r\n"
            "Port=2000\r\n"
            "MaxConsoleLines=3000\r\n"
            "TimeCode=0\r\n"
            "\r\n"
            "[Last]\r\n"
            "x=1\r\n");
}

TEST_F(SettingsTest, SaveLeavesNoTemporaryFiles) {
  // Two saves leave only the settings file in the folder, so nothing written on the way stays
  // behind.
  SaveSettings(file, settings);
  SaveSettings(file, settings);
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder.Path())) {
    entries.push_back(entry.path().filename());
  }
  EXPECT_EQ(entries, std::vector<fs::path>{"kestrova.ini"});
}

TEST_F(SettingsTest, SaveFollowsASymbolicLink) {
  const fs::path target = folder.Path() / "real.ini";
  writeFile(target, "[Kestrova]\nIP=old\n");
  fs::create_symlink(target, file);
  // The link stays a link, and the target it names receives the values.
  SaveSettings(file, settings);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(IniFile(target).readString("Kestrova", "IP", ""), "127.0.0.1");
}

TEST_F(SettingsTest, UnwritableFileRaisesUnableToWrite) {
  // One path is a folder and the other sits under a regular file. Each fails with "Unable to write
  // to" and its path, and the folder is left empty.
  const fs::path cases[] = {
      folder.Path() / "a-folder.ini",                 // the path is a folder
      folder.Path() / "plain-file" / "kestrova.ini",  // the parent is a regular file
  };
  fs::create_directories(cases[0]);
  writeFile(folder.Path() / "plain-file", "not a folder");
  for (const fs::path& path : cases) {
    try {
      SaveSettings(path, settings);
      ADD_FAILURE() << "saved to " << path;
    } catch (const EIniFileError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + path.string());
    }
  }
  EXPECT_TRUE(fs::is_directory(cases[0]));
  EXPECT_TRUE(fs::is_empty(cases[0]));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // the folder and the plain file: no temporary left behind
}

TEST_F(SettingsTest, BadFilesLoadWithoutCrashing) {
  // Seeded with 99, so the same bytes come each run.
  std::mt19937 random(99);
  std::string garbage;
  for (int i = 0; i < 100000; ++i) {
    garbage += static_cast<char>(random() % 256);
  }
  // 1 << 20 is 1048576 bytes, used as a long value and as a long line in the section.
  const std::string longLine(1 << 20, 'v');
  // The NUL input gives its length of 21 explicitly, since a plain literal would end at the first
  // NUL.
  const std::string inputs[] = {
      garbage,
      "[Kestrova]\n" + garbage + "\nIP=after garbage\n",
      "[Kestrova]\nIP=" + longLine + "\n",
      "[Kestrova]\n" + longLine + "\nPort=2100\n",
      std::string("[Kestrova]\0\nIP=\0zero\n", 21),
      "IP=1.1.1.1\nPort=1\n",  // no section
      "[Kestrova",
      "[",
      "=",
      "\r\r\r\n\n\r",
      "\xEF\xBB\xBF",
  };
  for (const std::string& input : inputs) {
    MemoryConsoleLines store;
    ConsoleModel model(store);
    Settings fakeSettings;
    writeFile(file, input);
    // A value that does not convert is told, not raised.
    EXPECT_NO_THROW(static_cast<void>(LoadInto(file, fakeSettings, model)));
    // However long the line, the address holds no more than kValueLimit, and the limit stays at
    // least 100.
    EXPECT_LE(fakeSettings.address.size(), IniFile::kValueLimit);
    EXPECT_GE(model.consoleLineLimit(), 100);
  }
}

TEST_F(SettingsTest, NoSectionMeansDefaultsAndDuplicatesTakeTheFirst) {
  // Keys before any section are ignored, and the first of two IP keys wins. The later [KESTROVA],
  // which differs only in letter case, is not read, so Port stays at its default.
  EXPECT_TRUE(load("IP=1.1.1.1\nPort=1\n[Kestrova]\nIP=first\nIP=second\n[KESTROVA]\nPort=other section\n").empty());
  EXPECT_EQ(settings.address, "first");
  EXPECT_EQ(settings.port, "2000");
}

TEST_F(SettingsTest, FileThatIsAFolderLoadsDefaults) {
  // A folder in the file's place loads the defaults with no problem.
  fs::create_directories(file);
  EXPECT_TRUE(LoadInto(file, settings, console).empty());
  EXPECT_EQ(settings.address, "127.0.0.1");
  EXPECT_EQ(console.consoleLineLimit(), 3000);
}

// Sets a variable, or unsets it when given null, and puts back the earlier state when destroyed so
// each test leaves the environment as it found it. name_ is kept as a pointer, so the name must
// outlive the object.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      // Copied into a string before setenv changes the variable.
      old_ = old;
      hadOld_ = true;
    }
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (hadOld_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

TEST(SettingsLocation, BesideTheProgramWhenItsFolderIsWritableDecidedWithoutWriting) {
  TemporaryFolder folder;
  // Past the clock tick of the folder's creation, so that any change shows.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const fs::file_time_type unchanged = fs::last_write_time(folder.Path());
  // The settings file sits beside the program, its extension replaced or added: prog.exe gives
  // prog.ini.
  EXPECT_EQ(settingsFilePath(folder.Path() / "kestrova"), folder.Path() / "kestrova.ini");
  EXPECT_EQ(settingsFilePath(folder.Path() / "prog.exe"), folder.Path() / "prog.ini");
  // The folder stays empty and its time unchanged, so no probe file was written to test it.
  EXPECT_TRUE(fs::is_empty(folder.Path()));
  EXPECT_EQ(fs::last_write_time(folder.Path()), unchanged) << "something was written into the program's folder";
}

TEST(SettingsLocation, UserConfigurationFolderOtherwise) {
  TemporaryFolder folder;
  writeFile(folder.Path() / "not-a-folder", "x");
  // The program's parent is a regular file, so the folder beside it cannot be used.
  const fs::path program = folder.Path() / "not-a-folder" / "kestrova";
  const fs::path home = folder.Path() / "home";
  const fs::path config = folder.Path() / "config";
  {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", config.c_str());
    EnvironmentVariable homeVariable("HOME", home.c_str());
    // An absolute XDG_CONFIG_HOME is used first.
    EXPECT_EQ(settingsFilePath(program), config / "kestrova" / "kestrova.ini");
  }
  for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/path"}) {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", ignored);
    EnvironmentVariable homeVariable("HOME", home.c_str());
    // An unset, empty or relative XDG_CONFIG_HOME is ignored, and HOME/.config is used instead.
    EXPECT_EQ(settingsFilePath(program), home / ".config" / "kestrova" / "kestrova.ini");
  }
  {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", nullptr);
    EnvironmentVariable homeVariable("HOME", nullptr);
    // With both variables unset, the path falls back to beside the program.
    EXPECT_EQ(settingsFilePath(program), folder.Path() / "not-a-folder" / "kestrova.ini");
  }
}

// An installed program's folder is writable for root, yet no settings belong in
// /usr/bin: the marker under the prefix sends them to the user's folder.
TEST(SettingsLocation, InstalledProgramUsesTheUserFolderThoughItsFolderIsWritable) {
  TemporaryFolder folder;
  const fs::path prefix = folder.Path() / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "kestrova");
  const fs::path home = folder.Path() / "home";
  EnvironmentVariable xdg("XDG_CONFIG_HOME", nullptr);
  EnvironmentVariable homeVariable("HOME", home.c_str());
  const fs::path program = prefix / "bin" / "kestrova";

  // A folder of that name is no marker.
  fs::create_directories(prefix / kInstalledMarker);
  // A folder of the marker's name leaves the settings beside the program.
  EXPECT_EQ(settingsFilePath(program), prefix / "bin" / "kestrova.ini");
  fs::remove(prefix / kInstalledMarker);

  // A regular file as the marker sends every program in that bin folder, kestrova-cli too, to the
  // user's folder.
  writeFile(prefix / kInstalledMarker, "installed\n");
  EXPECT_EQ(settingsFilePath(program), home / ".config" / "kestrova" / "kestrova.ini");
  EXPECT_EQ(settingsFilePath(prefix / "bin" / "kestrova-cli"), home / ".config" / "kestrova" / "kestrova.ini");
  // A copy of the program elsewhere keeps its settings beside it again.
  EXPECT_EQ(settingsFilePath(folder.Path() / "kestrova"), folder.Path() / "kestrova.ini");
}

// The folder's permissions allow writing, but the file cannot be written
// there (here: a folder stands in its place): the save goes to the user's
// file, and stays there.
TEST(SettingsLocation, ASaveThatFailsBesideTheProgramMovesToTheFallback) {
  TemporaryFolder folder;
  Settings settings;
  const fs::path blocked = folder.Path() / "program" / "kestrova.ini";
  fs::create_directories(blocked);
  const fs::path user = folder.Path() / "config" / "kestrova" / "kestrova.ini";

  fs::path file = blocked;
  fs::path fallback = user;
  settings.address = "192.0.2.4";
  // On success, file becomes the fallback and the fallback is cleared, so later saves go there
  // directly.
  SaveSettingsWithFallback(file, fallback, settings);
  EXPECT_EQ(file, user);
  EXPECT_TRUE(fallback.empty());
  EXPECT_EQ(IniFile(user).readString("Kestrova", "IP", ""), "192.0.2.4");

  // Without a fallback, or when it fails too, the first failure is raised.
  for (const fs::path& other : {fs::path(), blocked, folder.Path() / "blocked-too"}) {
    // Done on each pass; creating a folder that exists already is no error.
    fs::create_directories(folder.Path() / "blocked-too");
    fs::path again = blocked;
    fs::path otherFallback = other;
    try {
      SaveSettingsWithFallback(again, otherFallback, settings);
      ADD_FAILURE() << "saved with the fallback " << other;
    } catch (const EIniFileError& error) {
      EXPECT_EQ(std::string(error.what()), "Unable to write to " + blocked.string()) << other;
    }
    EXPECT_EQ(again, blocked);
  }
}

TEST(SettingsLocation, SavingThereCreatesTheFolder) {
  TemporaryFolder folder;
  const fs::path file = folder.Path() / "config" / "kestrova" / "kestrova.ini";
  // Saving creates the missing parent folders.
  SaveSettings(file, Settings{});
  EXPECT_EQ(IniFile(file).readString("Kestrova", "IP", ""), "127.0.0.1");
}

}  // namespace
}  // namespace kestrova
