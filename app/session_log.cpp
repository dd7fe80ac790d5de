// The session log: a queue of lines per day and the thread that appends them to their files.
#include "app/session_log.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "app/console_model.h"
#include "app/time_stamp.h"
#include "files/file_system.h"

namespace kestrova {
namespace {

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
// How long the writer lets lines gather before it writes them, unless
// there are this many bytes of them first.
constexpr std::chrono::milliseconds kGatherTime{100};
constexpr std::size_t kGatherBytes = 1024 * 1024;
// The room a buffer for collecting lines starts with: more than the lines
// of the largest block the console is handed, so a flood's block fills it
// without reallocating.
constexpr std::size_t kChunkBytes = 1024 * 1024;
// Published lines of at most this many bytes are copied into the last
// chunk of the queue when it has room, rather than queued in a buffer of
// their own: a quiet console does not tie up a buffer for every line.
constexpr std::size_t kJoinedBytes = 16 * 1024;
// Chunk buffers kept for reuse while the console is quiet, and the largest kept.
constexpr std::size_t kSpareBuffers = 16;
constexpr std::size_t kLargestSpareBuffer = 2 * kChunkBytes;

// Moves the received text bytes[read, end) to bytes + write (write <= read)
// with its line breaks (CR LF, a lone CR, LF; a CR at the end is a whole
// break) turned into LF; returns where the moved text ends.
std::size_t RunToLineFeeds(char* bytes, std::size_t write, std::size_t read, std::size_t end) {
#if defined(__SSE2__)
  // Sixteen bytes at a time up to each CR: a flood's lines cost a few
  // loads and stores each, not a search and a move. A whole chunk is
  // stored at the write position only where it overwrites nothing still to
  // be read: when none of it is kept back (no CR in it), or when the write
  // position trails by a chunk or more; else the part before the CR is
  // moved by itself.
  while (end - read >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + read));
    const auto carriageReturns = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))));
    const std::size_t upTo = carriageReturns == 0 ? 16 : static_cast<std::size_t>(std::countr_zero(carriageReturns));
    if (write != read) {
      if (carriageReturns == 0 || read - write >= 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + write), chunk);
      } else {
        std::memmove(bytes + write, bytes + read, upTo);
      }
    }
    write += upTo;
    read += upTo;
    if (carriageReturns == 0) continue;
    bytes[write++] = '\n';
    read += read + 1 < end && bytes[read + 1] == '\n' ? 2 : 1;
  }
#endif
  while (read < end) {
    const void* const carriageReturn = std::memchr(bytes + read, '\r', end - read);
    const std::size_t upTo =
        carriageReturn == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(carriageReturn) - bytes);
    if (write != read) std::memmove(bytes + write, bytes + read, upTo - read);
    write += upTo - read;
    read = upTo;
    if (read == end) break;
    bytes[write++] = '\n';
    read += read + 1 < end && bytes[read + 1] == '\n' ? 2 : 1;
  }
  return write;
}

// Turns the line breaks of text's received runs into LF, in place; the
// text outside the runs stays as it is.
template <typename Runs>
void BreaksToLineFeeds(std::string& text, const Runs& runs) {
  if (runs.empty()) return;
  char* const bytes = text.data();
  std::size_t write = runs.front().start;
  std::size_t read = write;
  const auto keep = [&](std::size_t upTo) {
    if (write != read) std::memmove(bytes + write, bytes + read, upTo - read);
    write += upTo - read;
    read = upTo;
  };
  for (const auto& run : runs) {
    keep(run.start);
    write = RunToLineFeeds(bytes, write, read, run.start + run.size);
    read = run.start + run.size;
  }
  keep(text.size());
  text.resize(write);
}

// True when text lies within storage's bytes.
bool Within(std::string_view text, std::string_view storage) {
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  const auto begin = reinterpret_cast<std::uintptr_t>(storage.data());
  return at >= begin && at - begin <= storage.size() && text.size() <= storage.size() - (at - begin);
}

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

SessionLog::SessionLog(std::filesystem::path base, ErrorHandler onError, Clock clock,
                       std::shared_ptr<ReceiveBacklog> backlog)
    : base_(std::move(base)),
      onError_(std::move(onError)),
      clock_(clock ? std::move(clock) : [] { return std::chrono::system_clock::now(); }),
      backlog_(backlog ? std::move(backlog) : std::make_shared<ReceiveBacklog>(kBacklogBound)) {
  collected_.reserve(kChunkBytes);
  writer_ = std::thread([this, today = DateOf(clock_())] { WriterLoop(today); });
}

SessionLog::~SessionLog() {
  Publish();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  writer_.join();
  CloseFile();
  // Everything is written or dropped: none of it holds the reader any more.
  const std::lock_guard<std::mutex> lock(mutex_);
  ReleaseLocked(counted_);
}

void SessionLog::ReleaseLocked(std::size_t bytes) {
  bytes = std::min(bytes, counted_);
  counted_ -= bytes;
  backlog_->Release(bytes);
}

const std::string& SessionLog::DateOf(std::chrono::system_clock::time_point time) {
  if (!date_.empty() && time >= dayStart_ && time < dayEnd_) return date_;
  const std::tm parts = LocalTime(std::chrono::system_clock::to_time_t(time));
  date_ = DateText(parts);
  dayStart_ = Midnight(parts, 0);
  dayEnd_ = Midnight(parts, 1);
  return date_;
}

void SessionLog::Command(std::string_view text, bool secret) {
  CopyPendingRuns();
  collected_.append(kCommandMarker).append(secret ? kSecretCommandText : text).push_back('\n');
  ++collectedLines_;
  Publish();
}

void SessionLog::ReceivedLines(std::string_view lines, std::size_t count) {
  if (lines.empty()) return;
  collectedLines_ += count;
  if (Within(lines, receiving_)) {
    pendingRuns_.push_back(lines);
    return;
  }
  CopyPendingRuns();
  collectedRuns_.push_back({collected_.size(), lines.size()});
  collected_.append(lines);
}

void SessionLog::CopyPendingRuns() {
  for (const std::string_view run : pendingRuns_) {
    collectedRuns_.push_back({collected_.size(), run.size()});
    collected_.append(run);
  }
  pendingRuns_.clear();
}

void SessionLog::KeepSpareLocked(std::string& buffer) {
  // Worth keeping: room for a block of lines, and not so much that keeping
  // it holds memory a flood has long since left. Kept at its size: a
  // reader that gets it back need not clear that much of it again.
  if (buffer.capacity() >= kJoinedBytes && buffer.capacity() <= kLargestSpareBuffer) {
    spare_.push_back(std::move(buffer));
  }
}

std::string SessionLog::TakeSpareLocked() {
  std::string spare;
  if (!spare_.empty()) {
    spare.swap(spare_.back());
    spare_.pop_back();
  }
  return spare;
}

void SessionLog::Publish() {
  CopyPendingRuns();
  receiving_ = {};
  Enqueue({}, {});
}

void SessionLog::Publish(ReceivedBlock block) {
  const std::string_view storage = block.Text();
  const bool allWithin = !pendingRuns_.empty() && std::all_of(pendingRuns_.begin(), pendingRuns_.end(),
                                                              [&](std::string_view run) { return Within(run, storage); });
  if (!allWithin) {
    // Not the block of these runs: they are copied, and the block goes.
    Publish();
    return;
  }
  std::vector<ReceivedRun> runs;
  runs.reserve(pendingRuns_.size());
  for (const std::string_view run : pendingRuns_) {
    runs.push_back({static_cast<std::size_t>(run.data() - storage.data()), run.size()});
  }
  pendingRuns_.clear();
  receiving_ = {};
  Enqueue(std::move(block), std::move(runs));
}

void SessionLog::Enqueue(ReceivedBlock taken, std::vector<ReceivedRun> takenRuns) {
  std::size_t takenBytes = 0;
  for (const ReceivedRun& run : takenRuns) takenBytes += run.size;
  if (collected_.empty() && takenBytes == 0) return;
  const std::string& date = DateOf(clock_());
  const std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) {
    dropped_ += collectedLines_;
    collected_.clear();
    collectedRuns_.clear();
    collectedLines_ = 0;
    return;
  }
  const std::size_t before = queuedBytes_;
  queuedBytes_ += collected_.size() + takenBytes;
  // The writer sleeps while the queue is empty, and gathers lines until
  // there are kGatherBytes of them or kGatherTime has passed (see also
  // the end).
  if (queue_.empty() || (before < kGatherBytes && queuedBytes_ >= kGatherBytes)) wake_.notify_one();
  collectedLines_ = 0;
  if (takenBytes == 0 && JoinLastChunkLocked(date)) return;
  Chunk chunk{date, {}, {}, std::move(taken), std::move(takenRuns), 0};
  MoveCollectedLocked(chunk);
  // The memory the chunk holds, which is what the backlog bounds (a block
  // taken over holds its storage whole, however few lines lie in it).
  // A few lines joining the last chunk fit in what it holds already.
  chunk.counted = chunk.text.capacity() + chunk.taken.Capacity();
  counted_ += chunk.counted;
  backlog_->Add(chunk.counted);
  queue_.push_back(std::move(chunk));
  // A reader held by the backlog waits for the writer: no gathering then.
  if (backlog_->Full()) wake_.notify_one();
}

bool SessionLog::JoinLastChunkLocked(const std::string& date) {
  // A few lines join the last chunk; a block of many lines goes to the
  // writer in the buffer it was collected in (MoveCollectedLocked).
  if (collected_.size() > kJoinedBytes || queue_.empty()) return false;
  Chunk& last = queue_.back();
  if (last.date != date || !last.takenRuns.empty() || last.text.capacity() - last.text.size() < collected_.size()) {
    return false;
  }
  for (const ReceivedRun& run : collectedRuns_) last.runs.push_back({last.text.size() + run.start, run.size});
  last.text.append(collected_);
  collected_.clear();
  collectedRuns_.clear();
  return true;
}

void SessionLog::MoveCollectedLocked(Chunk& chunk) {
  // Collecting goes on in a buffer the writer gave back: lines are copied
  // at most once, on this thread, and the buffers are reused.
  if (!chunk.takenRuns.empty() && collected_.size() <= kJoinedBytes) {
    // The few lines before a block's runs (the line the block completed)
    // go in a small copy: collecting goes on in the same buffer.
    chunk.text = collected_;
    chunk.runs = collectedRuns_;
    collected_.clear();
  } else if (!collected_.empty()) {
    chunk.text = std::move(collected_);
    chunk.runs = std::move(collectedRuns_);
    collected_ = TakeSpareLocked();
    collected_.clear();
    collected_.reserve(kChunkBytes);
  }
  collectedRuns_.clear();
}

void SessionLog::Flush() {
  Publish();
  std::unique_lock<std::mutex> lock(mutex_);
  // What is queued now goes with the next batch the writer takes.
  const std::uint64_t target = takenBatches_ + (queue_.empty() ? 0 : 1);
  ++flushesWaiting_;
  wake_.notify_one();
  written_.wait(lock, [&] { return finishedBatches_ >= target; });
  --flushesWaiting_;
}

std::uint64_t SessionLog::DroppedLines() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void SessionLog::WriterLoop(const std::string& today) {
  // A file that cannot be written is told when the log starts.
  OpenFileOfDay(today);
  std::deque<Chunk> taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      finishedBatches_ = takenBatches_;
      written_.notify_all();
      wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
      // A flood is written in large pieces, with few wakes of this thread.
      wake_.wait_for(lock, kGatherTime, [&] {
        return queuedBytes_ >= kGatherBytes || stopping_ || flushesWaiting_ > 0 || backlog_->Full();
      });
      if (queue_.empty()) return;  // stopping, and everything is written
      taken.swap(queue_);
      queuedBytes_ = 0;
      ++takenBatches_;
    }
    // The buffers go back for collecting as soon as each is written, and
    // the blocks taken over to their reader: a console that logs keeps
    // reusing them instead of allocating (and faulting in) fresh memory
    // for every block. While the console is busy all buffers are kept;
    // once the queue runs empty the spare ones shrink to a few.
    // Each chunk written gives its memory back to the backlog at once, so
    // a reader held by it goes on while the rest of the batch is written.
    // After a failure the batch is not written; Fail gave back all of it.
    for (Chunk& chunk : taken) {
      if (!WriteChunk(chunk)) break;
      const std::lock_guard<std::mutex> lock(mutex_);
      ReleaseLocked(chunk.counted);
      KeepSpareLocked(chunk.text);
      chunk.taken = ReceivedBlock();
    }
    if (file_ != nullptr && std::fflush(file_) != 0) Fail(errno);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty() && spare_.size() > kSpareBuffers) spare_.resize(kSpareBuffers);
    }
    taken.clear();
  }
}

bool SessionLog::OpenFileOfDay(const std::string& date) {
  if (file_ != nullptr && date == fileDate_) return true;
  CloseFile();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) return false;
  }
  filePath_ = SessionLogFileForDay(base_, date);
  errno = 0;
  // Owner only: the log holds every command sent, passwords given as
  // command arguments too.
  file_ = OpenOwnerOnlyFileForAppend(filePath_.string());
  if (file_ == nullptr) {
    Fail(errno);
    return false;
  }
  fileDate_ = date;
  return true;
}

bool SessionLog::WriteChunk(Chunk& chunk) {
  BreaksToLineFeeds(chunk.text, chunk.runs);
  if (!OpenFileOfDay(chunk.date)) return false;
  if (std::fwrite(chunk.text.data(), 1, chunk.text.size(), file_) != chunk.text.size()) {
    Fail(errno);
    return false;
  }
  char* const bytes = chunk.taken.Data();
  for (const ReceivedRun& run : chunk.takenRuns) {
    const std::size_t size = RunToLineFeeds(bytes, run.start, run.start, run.start + run.size) - run.start;
    if (std::fwrite(bytes + run.start, 1, size, file_) != size) {
      Fail(errno);
      return false;
    }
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
    // Nothing more is written: the reader must not wait for it.
    ReleaseLocked(counted_);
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

void LogEndedLines(ConsoleModel& model, SessionLog* log) {
  if (log == nullptr) {
    model.onLineEnded = nullptr;
    model.onLinesEnded = nullptr;
    model.onLinePart = nullptr;
    return;
  }
  model.onLineEnded = [log](std::string_view line) { log->Received(line); };
  model.onLinesEnded = [log](std::string_view lines, std::size_t count) { log->ReceivedLines(lines, count); };
  model.onLinePart = [log](std::string_view part) { log->ReceivedPart(part); };
}

}  // namespace kestrova
