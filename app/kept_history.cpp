// The kept command history: reading the file, the cap, atomic saves.
#include "app/kept_history.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "files/atomic_file.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// A file much larger than 500 lines of the longest length is read from its
// end only.
constexpr std::uintmax_t kLongestRead = kKeptHistoryLines * (kKeptHistoryLineLength + 1);

std::string Cleaned(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::string kept;
  kept.reserve(std::min(line.size(), kKeptHistoryLineLength));
  for (const char c : line) {
    if (kept.size() == kKeptHistoryLineLength) break;
    if (c != '\0') kept.push_back(c);
  }
  return kept;
}

}  // namespace

fs::path keptHistoryPath(const fs::path& settingsFile) {
  fs::path history = settingsFile;
  history.replace_extension(".history");
  return history;
}

KeptHistory::KeptHistory(fs::path file) : file_(std::move(file)) {}

const std::deque<std::string>& KeptHistory::Load() {
  lines_.clear();
  unsaved_ = false;
  std::error_code error;
  if (!fs::is_regular_file(file_, error)) return lines_;
  const std::uintmax_t size = fs::file_size(file_, error);
  if (error) return lines_;
  const bool cut = size > kLongestRead;
  std::string text;
  try {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return lines_;
    if (cut) in.seekg(static_cast<std::streamoff>(size - kLongestRead));
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    return lines_;  // unreadable: no kept history
  }
  std::string_view rest(text);
  if (cut) {
    // The first line read is a part of a line.
    const std::size_t end = rest.find('\n');
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    lines_.push_back(Cleaned(line));
    if (lines_.size() > kKeptHistoryLines) lines_.pop_front();
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return lines_;
}

void KeptHistory::Add(std::string_view command) {
  command = command.substr(0, command.find_first_of("\r\n"));
  lines_.push_back(Cleaned(command));
  if (lines_.size() > kKeptHistoryLines) lines_.pop_front();
  unsaved_ = true;
}

bool KeptHistory::Save() {
  if (!unsaved_) return true;
  std::string content;
  for (const std::string& line : lines_) {
    content += line;
    content += '\n';
  }
  // Owner only, as shells keep their history: it holds every command typed
  // (game consoles take passwords as command arguments too).
  if (!replaceFileContent(file_, content, NewFileAccess::ownerOnly)) return false;
  unsaved_ = false;
  return true;
}

bool KeptHistory::SaveIfDue(std::chrono::steady_clock::time_point now) {
  if (!unsaved_) return true;
  if (savedOnce_ && now - lastSave_ < kKeptHistorySaveInterval) return true;
  savedOnce_ = true;
  lastSave_ = now;
  return Save();
}

}  // namespace kestrova
