// The session log: a queue of lines per day and the thread that appends them to their files.
#include "app/session_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace kestrova {
namespace {

std::tm LocalTime(std::time_t seconds) {
  std::tm parts{};
#if defined(_WIN32)
  localtime_s(&parts, &seconds);
#else
  localtime_r(&seconds, &parts);
#endif
  return parts;
}

// Local midnight of the day of parts, moved by the given number of days.
std::chrono::system_clock::time_point Midnight(std::tm parts, int days) {
  parts.tm_mday += days;
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

constexpr std::string_view kCommandMarker = "> ";

std::string DateText(const std::tm& parts) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  return text;
}

}  // namespace

std::string LocalDateText(std::chrono::system_clock::time_point time) {
  return DateText(LocalTime(std::chrono::system_clock::to_time_t(time)));
}

std::filesystem::path SessionLogFileForDay(const std::filesystem::path& base, std::string_view date) {
  std::filesystem::path name = base.stem();
  name += "-";
  name += std::string(date);
  name += base.has_extension() ? base.extension() : std::filesystem::path(".log");
  return base.parent_path() / name;
}

SessionLog::SessionLog(std::filesystem::path base, ErrorHandler onError, Clock clock)
    : base_(std::move(base)), onError_(std::move(onError)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  writer_ = std::thread([this] { WriterLoop(); });
}

SessionLog::~SessionLog() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
  CloseFile();
}

const std::string& SessionLog::DateOf(std::chrono::system_clock::time_point time) {
  if (!date_.empty() && time >= dayStart_ && time < dayEnd_) return date_;
  const std::tm parts = LocalTime(std::chrono::system_clock::to_time_t(time));
  date_ = DateText(parts);
  dayStart_ = Midnight(parts, 0);
  dayEnd_ = Midnight(parts, 1);
  return date_;
}

void SessionLog::Received(std::string_view line) { Queue({}, line); }

void SessionLog::Command(std::string_view text, bool secret) {
  Queue(kCommandMarker, secret ? kSecretCommandText : text);
}

void SessionLog::Queue(std::string_view marker, std::string_view line) {
  const std::string& date = DateOf(clock_());
  const std::size_t size = marker.size() + line.size() + 1;
  const std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ || queuedBytes_ + size > kQueueLimit) {
    ++dropped_;
    return;
  }
  if (queue_.empty() || queue_.back().date != date) {
    queue_.push_back({date, {}});
    // The writer sleeps while the queue is empty: the first chunk wakes it.
    wake_.notify_one();
  }
  queue_.back().text.append(marker).append(line).push_back('\n');
  queuedBytes_ += size;
}

void SessionLog::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  // What is queued now goes with the next batch the writer takes.
  const std::uint64_t target = takenBatches_ + (queue_.empty() ? 0 : 1);
  wake_.notify_one();
  written_.wait(lock, [&] { return finishedBatches_ >= target; });
}

std::uint64_t SessionLog::DroppedLines() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void SessionLog::WriterLoop() {
  std::deque<Chunk> taken;
  for (;;) {
    std::uint64_t newlyDropped = 0;
    bool failed = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      finishedBatches_ = takenBatches_;
      written_.notify_all();
      wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      if (queue_.empty()) return;  // stopping, and everything is written
      taken.swap(queue_);
      queuedBytes_ = 0;
      ++takenBatches_;
      newlyDropped = dropped_ - droppedReported_;
      droppedReported_ = dropped_;
      failed = failed_;
    }
    if (newlyDropped > 0 && !failed && onError_) {
      onError_("Session log: " + std::to_string(newlyDropped) +
               " lines dropped: the disk did not keep up with the console.");
    }
    for (const Chunk& chunk : taken) {
      if (!WriteChunk(chunk)) break;
    }
    if (file_ != nullptr && std::fflush(file_) != 0) Fail(errno);
    taken.clear();
  }
}

bool SessionLog::WriteChunk(const Chunk& chunk) {
  if (file_ == nullptr || chunk.date != fileDate_) {
    CloseFile();
    filePath_ = SessionLogFileForDay(base_, chunk.date);
    errno = 0;
    file_ = std::fopen(filePath_.string().c_str(), "ab");
    if (file_ == nullptr) {
      Fail(errno);
      return false;
    }
    fileDate_ = chunk.date;
  }
  if (std::fwrite(chunk.text.data(), 1, chunk.text.size(), file_) != chunk.text.size()) {
    Fail(errno);
    return false;
  }
  return true;
}

void SessionLog::Fail(int error) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return;
    failed_ = true;
    queue_.clear();
    queuedBytes_ = 0;
  }
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (onError_) {
    const std::string reason = error != 0 ? std::strerror(error) : "write failed";
    onError_("Session log: cannot write " + filePath_.string() + ": " + reason + ". Logging has stopped.");
  }
}

void SessionLog::CloseFile() {
  if (file_ == nullptr) return;
  if (std::fclose(file_) != 0) {
    file_ = nullptr;
    Fail(errno);
  }
  file_ = nullptr;
}

}  // namespace kestrova
