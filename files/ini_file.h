// Reader and writer of INI files in the Windows private-profile format.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// A settings file that could not be written. The message is
// "Unable to write to <path>".
class EIniFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An INI file held in memory, read when constructed and written back whole by
// updateFile(). Rules, as the Windows private-profile functions apply them:
// - a line "[name]" starts section name; lines before the first section
//   belong to no section and are never found;
// - "key=value" lines: blanks (spaces, tabs) around key and value are
//   trimmed, and a value wrapped in a matching pair of quotes (" or ') is read
//   without them;
// - section and key names compare without regard to ASCII letter case; of
//   several sections or keys of the same name the first one counts;
// - lines starting with ';' are comments;
// - a NUL byte ends a value;
// - a read returns at most kValueLimit characters.
// Lines that are none of these (comments, garbage, other sections, unknown
// keys) are kept as they are and written back unchanged. The file may use
// CR LF, LF or lone CR line ends (mixed too: each ends a line) and start with
// a UTF-8 byte order mark; the first line end's style and the mark are kept.
// A new file gets CR LF line ends.
// Not safe for concurrent use; any one thread.
class IniFile {
 public:
  static constexpr std::size_t kValueLimit = 2047;

  // Reads the file at path. A missing or unreadable file reads as empty.
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& path() const;

  // The value of key in section, or defaultValue when there is none; at most
  // kValueLimit characters either way.
  std::string readString(std::string_view section, std::string_view key, std::string_view defaultValue) const;

  // The names of the file's sections in file order; of several sections of
  // the same name (compared without regard to case) only the first.
  std::vector<std::string> sectionNames() const;

  // Sets key in section to value in memory, adding the section (at the end)
  // or the key (after the section's last line that is not blank) as needed.
  // A value that would not read back as written (blanks at its ends, or
  // matching quotes around it) is written inside double quotes; CR and LF in
  // value become blanks. Raises std::invalid_argument for a section name
  // holding ']' or a line break, or a key that is empty or holds '=', a
  // line break or begins with '[' or ';'.
  void writeString(std::string_view section, std::string_view key, std::string_view value);

  // Writes the whole file with replaceFileContent. Raises EIniFileError
  // "Unable to write to <path>" when that cannot be done.
  void updateFile() const;

  // The file's text as updateFile() writes it.
  std::string text() const;

 private:
  struct Found {
    std::size_t line;
    bool present;
  };
  std::size_t findSection(std::string_view section) const;
  std::size_t sectionEnd(std::size_t header) const;
  Found findKey(std::string_view section, std::string_view key) const;

  std::filesystem::path path_;
  std::vector<std::string> lines_;
  std::string lineEnd_ = "\r\n";
  bool byteOrderMark_ = false;
  bool finalLineEnd_ = true;
};

}  // namespace kestrova
