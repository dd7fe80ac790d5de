// The command history kept from one run to the next: the last commands, one
// per line, in a file beside the settings file.
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Commands kept at most; older ones are dropped.
inline constexpr std::size_t kKeptHistoryLines = 500;
// Longest command kept; the rest of a longer line is dropped.
inline constexpr std::size_t kKeptHistoryLineLength = 4096;
// Shortest time between two saves while commands come in.
inline constexpr std::chrono::seconds kKeptHistorySaveInterval{3};

// The history file that belongs to a settings file: the same path with the
// extension ".history" (kestrova.ini: kestrova.history). Any thread.
std::filesystem::path keptHistoryPath(const std::filesystem::path& settingsFile);

// The last kKeptHistoryLines commands and the file they are kept in. The
// file holds one command per line (LF, a CR before it is dropped), the
// oldest first, as 8-bit text. Saving writes a temporary file beside it and
// renames it over the old one, so that a reader (or a crash) sees either the
// old list or the new one whole. A new file, and the folder when it is
// made, are readable by their owner only; an existing file keeps its
// permissions. Plain C++, no Qt; one thread.
class KeptHistory {
 public:
  explicit KeptHistory(std::filesystem::path file);

  // Reads the file and keeps its last kKeptHistoryLines lines (each cut to
  // kKeptHistoryLineLength characters, NUL bytes dropped). A missing or
  // unreadable file gives an empty history; nothing raises. Returns the lines.
  const std::deque<std::string>& Load();

  // Adds a command at the end, dropping the oldest beyond the cap. A line
  // break in it ends the command there.
  void Add(std::string_view command);

  // Writes the list when it changed since the last save. Returns false when
  // the file could not be written (the list stays unsaved); never raises.
  bool Save();
  // Save, but only when the last save is at least kKeptHistorySaveInterval
  // before now (a first save is always due). True when nothing failed.
  bool SaveIfDue(std::chrono::steady_clock::time_point now);

  bool Unsaved() const { return unsaved_; }
  const std::deque<std::string>& Lines() const { return lines_; }
  const std::filesystem::path& File() const { return file_; }

 private:
  std::filesystem::path file_;
  std::deque<std::string> lines_;
  bool unsaved_ = false;
  bool savedOnce_ = false;
  std::chrono::steady_clock::time_point lastSave_{};
};

}  // namespace kestrova
