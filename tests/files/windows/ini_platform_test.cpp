// The INI reader against the platform's own private-profile reader
// (GetPrivateProfileStringA) on a table of tricky files: both read every
// case, and they must agree except where a case says why they differ.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <ostream>
#include <string>

#include "files/ini_file.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

// One row of the comparison table. `file` is a std::string rather than a C string so that rows can
// hold NUL bytes, and `name` is used both for printing and for the generated test name.
struct PlatformCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  // Why our reader differs from the platform's here; null when they agree.
  const char* difference;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in failure messages, so a failure names the row instead of dumping its bytes.
void PrintTo(const PlatformCase& c, std::ostream* out) { *out << c.name; }

// Both readers get this same default, so a missing section or key gives the same recognisable
// string from each, and the "missing" rows compare "<default>" with "<default>".
constexpr const char* kDefault = "<default>";

std::string PlatformRead(const std::string& path, const char* section, const char* key) {
  // The 8192-byte buffer is far larger than any value in the table, including the 3000-character
  // one.
  std::string value(8192, '\0');
  const DWORD length =
      ::GetPrivateProfileStringA(section, key, kDefault, value.data(), static_cast<DWORD>(value.size()), path.c_str());
  // The call returns the count of characters copied, not counting the terminating zero. Cutting
  // the string to that count drops the unused zeros, so the result compares directly with our
  // reader's string.
  value.resize(length);
  return value;
}

// At 3000 characters this is longer than the 2047 our reader keeps but fits the platform buffer,
// so the long-value test sees our cut.
const std::string kLong(3000, 'v');

// Every row here has a null difference, so every row expects both readers to agree. The NUL rows
// give the length explicitly because a literal would stop at its first zero. For example,
// "[Kestrova]" (10) + CR LF (2) + "IP=ab" (5) + NUL (1) + "cd" (2) + CR LF (2) + "Port=2" (6) + CR
// LF (2) gives 30.
const PlatformCase kCases[] = {
    {"plain", "[Kestrova]\r\nIP=10.0.0.1\r\n", "Kestrova", "IP", nullptr},
    {"section case", "[KESTROVA]\r\nIP=a\r\n", "kestrova", "IP", nullptr},
    {"key case", "[Kestrova]\r\nip=a\r\n", "Kestrova", "IP", nullptr},
    {"blanks around key and value", "[Kestrova]\r\n  IP \t=  a b  \r\n", "Kestrova", "IP", nullptr},
    {"blanks inside the section name", "[ Kestrova ]\r\nIP=a\r\n", "Kestrova", "IP", nullptr},
    {"double quotes", "[Kestrova]\r\nIP=\"  a  \"\r\n", "Kestrova", "IP", nullptr},
    {"single quotes", "[Kestrova]\r\nIP='a'\r\n", "Kestrova", "IP", nullptr},
    {"unmatched quote", "[Kestrova]\r\nIP=\"a\r\n", "Kestrova", "IP", nullptr},
    {"mixed quotes", "[Kestrova]\r\nIP=\"a'\r\n", "Kestrova", "IP", nullptr},
    {"inner quotes", "[Kestrova]\r\nIP=a \"b\" c\r\n", "Kestrova", "IP", nullptr},
    {"duplicate key", "[Kestrova]\r\nIP=first\r\nIP=second\r\n", "Kestrova", "IP", nullptr},
    {"duplicate section", "[Kestrova]\r\nIP=first\r\n[Kestrova]\r\nIP=second\r\n", "Kestrova", "IP", nullptr},
    {"key only in the second section", "[Kestrova]\r\nPort=1\r\n[kestrova]\r\nIP=second\r\n", "Kestrova", "IP",
     nullptr},
    {"comment line", "[Kestrova]\r\n;IP=commented\r\nIP=a\r\n", "Kestrova", "IP", nullptr},
    {"commented key only", "[Kestrova]\r\n;IP=commented\r\n", "Kestrova", "IP", nullptr},
    {"semicolon in a value", "[Kestrova]\r\nIP=a ; b\r\n", "Kestrova", "IP", nullptr},
    {"hash comment", "[Kestrova]\r\n#IP=x\r\nIP=a\r\n", "Kestrova", "IP", nullptr},
    {"LF line ends", "[Kestrova]\nIP=a\nPort=2\n", "Kestrova", "Port", nullptr},
    {"no final line end", "[Kestrova]\r\nIP=a", "Kestrova", "IP", nullptr},
    {"empty value", "[Kestrova]\r\nIP=\r\n", "Kestrova", "IP", nullptr},
    {"no equals sign", "[Kestrova]\r\nIP\r\n", "Kestrova", "IP", nullptr},
    {"equals in the value", "[Kestrova]\r\nIP=a=b\r\n", "Kestrova", "IP", nullptr},
    {"key before any section", "IP=a\r\n[Kestrova]\r\nPort=1\r\n", "Kestrova", "IP", nullptr},
    {"garbage lines", "garbage\r\n[Kestrova\r\nIP=a\r\n]\r\n[Kestrova]\r\nIP=b\r\n", "Kestrova", "IP", nullptr},
    {"section line with trailing text", "[Kestrova] trailing\r\nIP=a\r\n", "Kestrova", "IP", nullptr},
    {"tab in value", "[Kestrova]\r\nIP=a\tb\r\n", "Kestrova", "IP", nullptr},
    {"missing section", "[Other]\r\nIP=a\r\n", "Kestrova", "IP", nullptr},
    {"missing key", "[Kestrova]\r\nPort=1\r\n", "Kestrova", "IP", nullptr},
    // Lines ended by a lone CR, as old editors write them.
    {"lone CR line ends, first key", "[Kestrova]\rIP=a\rPort=2\r", "Kestrova", "IP", nullptr},
    {"lone CR line ends, last key", "[Kestrova]\rIP=a\rPort=2\r", "Kestrova", "Port", nullptr},
    {"lone CR line ends, second section", "[Other]\rIP=x\r[Kestrova]\rIP=a\r", "Kestrova", "IP", nullptr},
    {"lone CR inside a CR LF file", "[Kestrova]\r\nIP=a\rPort=2\r\n", "Kestrova", "IP", nullptr},
    {"lone CR inside a CR LF file, key after it", "[Kestrova]\r\nIP=a\rPort=2\r\n", "Kestrova", "Port", nullptr},
    // A NUL byte in a value, and keys after it.
    {"NUL in a value", std::string("[Kestrova]\r\nIP=ab\0cd\r\nPort=2\r\n", 30), "Kestrova", "IP", nullptr},
    {"key after a NUL in a value", std::string("[Kestrova]\r\nIP=ab\0cd\r\nPort=2\r\n", 30), "Kestrova", "Port",
     nullptr},
    {"NUL inside quotes", std::string("[Kestrova]\r\nIP=\"ab\0cd\"\r\n", 24), "Kestrova", "IP", nullptr},
    {"blank before a NUL", std::string("[Kestrova]\r\nIP=ab \0cd\r\n", 23), "Kestrova", "IP", nullptr},
    {"NUL in a key line", std::string("[Kestrova]\r\nI\0P=a\r\nIP=b\r\n", 25), "Kestrova", "IP", nullptr},
    {"NUL in the section line", std::string("[Kes\0trova]\r\nIP=a\r\n", 19), "Kestrova", "IP", nullptr},
};

// The fixture is empty. It exists only to bind PlatformCase as the parameter type of the suite.
class IniPlatformTest : public testing::TestWithParam<PlatformCase> {};

TEST_P(IniPlatformTest, OursAndThePlatformsReadTheSame) {
  const PlatformCase& c = GetParam();
  testsupport::TemporaryFolder folder;
  const auto path = folder.Write("settings.ini", c.file);
  // Both readers read the same written file. Our reader takes the path object, while the platform
  // call needs it as a narrow string.
  const std::string ours = IniFile(path).readString(c.section, c.key, kDefault);
  const std::string platform = PlatformRead(path.string(), c.section, c.key);
  // A noted difference turns the check around, so the test fails once the two readers start to
  // agree and the note has gone stale.
  if (c.difference) {
    EXPECT_NE(ours, platform) << "the noted difference is gone: " << c.difference;
  } else {
    // PrintToString escapes the bytes, so CR, LF and NUL show up in the message.
    EXPECT_EQ(ours, platform) << "file: " << testing::PrintToString(c.file);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, IniPlatformTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlatformCase>& info) {
                           // GoogleTest needs alphanumeric test names, so everything else is
                           // dropped: "lone CR line ends, first key" becomes
                           // "loneCRlineendsfirstkey". Names must also stay unique after this
                           // stripping.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) {
                             // The cast to unsigned char keeps std::isalnum defined for bytes
                             // above 127.
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

TEST(IniPlatformLongValue, BothReturnAtMostTheLimit) {
  testsupport::TemporaryFolder folder;
  const auto path = folder.Write("settings.ini", "[Kestrova]\r\nIP=" + kLong + "\r\n");
  const std::string ours = IniFile(path).readString("Kestrova", "IP", kDefault);
  const std::string platform = PlatformRead(path.string(), "Kestrova", "IP");
  // Our reader keeps at most 2047 characters, so 3000 'v' characters come back as 2047.
  EXPECT_EQ(ours.size(), 2047u);
  EXPECT_EQ(ours, kLong.substr(0, 2047));
  // The platform returns what fits its buffer; ours keeps the window's limit.
  EXPECT_EQ(platform.substr(0, ours.size()), ours);
}

}  // namespace
}  // namespace kestrova
