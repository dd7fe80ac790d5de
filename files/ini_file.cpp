// Reader and writer of INI files in the Windows private-profile format.
#include "files/ini_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "files/atomic_file.h"
#include "text/line_breaks.h"
#include "text/text.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isBlank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The section name when line is a section header: "[" name "]". A line
// that opens a bracket without closing it starts no section (the keys after
// it stay in the section before), as the platform's reader has it.
bool headerName(std::string_view line, std::string_view& name) {
  const std::string_view text = trimBlanks(line);
  if (text.empty() || text.front() != '[') {
    return false;
  }
  const std::size_t close = text.find(']');
  if (close == std::string_view::npos) {
    return false;
  }
  name = trimBlanks(text.substr(1, close - 1));
  return true;
}

// Key and trimmed value when line is a key line.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view text = trimBlanks(line);
  if (text.empty() || text.front() == ';' || text.front() == '[') {
    return false;
  }
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) {
    return false;
  }
  key = trimBlanks(text.substr(0, equals));
  value = trimBlanks(text.substr(equals + 1));
  return !key.empty();
}

bool isQuote(char c) { return c == '"' || c == '\''; }

bool wrappedInQuotes(std::string_view value) {
  return value.size() >= 2 && isQuote(value.front()) && value.front() == value.back();
}

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) {
  std::error_code error;
  if (!fs::is_regular_file(path_, error)) {
    return;
  }
  std::ifstream in(path_, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return;
  }
  std::string_view rest = content;
  if (rest.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    byteOrderMark_ = true;
    rest.remove_prefix(kByteOrderMark.size());
  }
  // CR LF, a lone LF and a lone CR each end a line, as the platform's reader
  // has it; the first one found is the style written back.
  const std::size_t firstBreak = findLineBreak(rest, 0);
  if (firstBreak != std::string_view::npos) {
    lineEnd_ = rest.substr(firstBreak, lineBreakLength(rest, firstBreak));
  }
  finalLineEnd_ = rest.empty() || rest.back() == '\n' || rest.back() == '\r';
  forEachLine(rest, [this](std::string_view line, bool) { lines_.emplace_back(line); });
  // The piece after the last break is no line.
  if (finalLineEnd_) lines_.pop_back();
}

const std::filesystem::path& IniFile::path() const { return path_; }

std::size_t IniFile::findSection(std::string_view section) const {
  std::string_view name;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (headerName(lines_[i], name) && equalsIgnoringCase(name, section)) {
      return i;
    }
  }
  return std::string::npos;
}

std::vector<std::string> IniFile::sectionNames() const {
  std::vector<std::string> names;
  std::string_view name;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (headerName(lines_[i], name) && findSection(name) == i) names.emplace_back(name);
  }
  return names;
}

std::size_t IniFile::sectionEnd(std::size_t header) const {
  std::string_view name;
  std::size_t i = header + 1;
  while (i < lines_.size() && !headerName(lines_[i], name)) {
    ++i;
  }
  return i;
}

IniFile::Found IniFile::findKey(std::string_view section, std::string_view key) const {
  const std::size_t header = findSection(section);
  if (header == std::string::npos) {
    return {header, false};
  }
  const std::size_t end = sectionEnd(header);
  std::string_view name;
  std::string_view value;
  for (std::size_t i = header + 1; i < end; ++i) {
    if (keyValue(lines_[i], name, value) && equalsIgnoringCase(name, key)) {
      return {i, true};
    }
  }
  // Not there: the place for a new key is after the last line that is not blank.
  std::size_t place = end;
  while (place > header + 1 && trimBlanks(lines_[place - 1]).empty()) {
    --place;
  }
  return {place, false};
}

std::string IniFile::readString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  const Found found = findKey(section, key);
  std::string_view result = defaultValue;
  if (found.present) {
    std::string_view name;
    keyValue(lines_[found.line], name, result);
    // A NUL byte ends the value, as it does for the platform's reader.
    result = result.substr(0, result.find('\0'));
    if (wrappedInQuotes(result)) {
      result = result.substr(1, result.size() - 2);
    }
  }
  return std::string(result.substr(0, kValueLimit));
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  if (section.find(']') != std::string_view::npos || hasLineBreak(section)) {
    throw std::invalid_argument("invalid INI section name");
  }
  const std::string_view trimmedKey = trimBlanks(key);
  if (trimmedKey.empty() || trimmedKey.front() == '[' || trimmedKey.front() == ';' ||
      key.find('=') != std::string_view::npos || hasLineBreak(key)) {
    throw std::invalid_argument("invalid INI key name");
  }

  std::string text(value);
  for (char& c : text) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  if (!text.empty() && (isBlank(text.front()) || isBlank(text.back()) || wrappedInQuotes(text))) {
    text = "\"" + text + "\"";
  }

  const Found found = findKey(section, trimmedKey);
  if (found.present) {
    std::string_view name;
    std::string_view oldValue;
    keyValue(lines_[found.line], name, oldValue);
    lines_[found.line] = std::string(name) + "=" + text;
    return;
  }
  std::string line = std::string(trimmedKey) + "=" + text;
  if (found.line == std::string::npos) {
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(line));
    return;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(found.line), std::move(line));
}

std::string IniFile::text() const {
  std::string out;
  if (byteOrderMark_) {
    out += kByteOrderMark;
  }
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || finalLineEnd_) {
      out += lineEnd_;
    }
  }
  return out;
}

void IniFile::updateFile() const {
  if (!replaceFileContent(path_, text())) {
    throw EIniFileError("Unable to write to " + path_.string());
  }
}

}  // namespace kestrova
