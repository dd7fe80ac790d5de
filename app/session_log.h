// The session log: received console lines and sent commands appended to one
// file per day, written by a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/receive_backlog.h"
#include "telnet/received_block.h"

namespace kestrova {

class ConsoleModel;

// The text a secret command (an answer to a password prompt) is logged as.
inline constexpr std::string_view kSecretCommandText = "********";

// The file that holds the lines of one local day: base with "-YYYY-MM-DD"
// after its stem and its extension kept (".log" when it has none):
// "/var/log/game.log" -> "/var/log/game-2026-12-13.log". Any thread.
std::filesystem::path SessionLogFileForDay(const std::filesystem::path& base, std::string_view date);

// The local date of time as "YYYY-MM-DD". Any thread.
std::string LocalDateText(std::chrono::system_clock::time_point time);

// Appends the console's lines to the file of the day they were received.
//
// Each line is appended as it is given, followed by LF; a command sent is
// written as "> " and the command (kSecretCommandText for a secret one).
// The bytes are those of the console: received text as received, commands
// as sent. A flood's lines come as runs (ReceivedLines), and the writer
// turns their breaks into LF. The console names each received block
// before its lines come (Receiving) and publishes it with the block
// itself (Publish(block)): the log keeps the block instead of copying the
// runs that lie in it, so a flood's text reaches the file without a copy on
// the console's thread, and lets it go (back to its reader's pool) once
// they are written. Other runs are copied once.
//
// Received() only collects the line; Publish() hands the lines collected to
// the writer, a thread of its own that appends them to the file, so a slow
// disk never holds up the caller. The console publishes once per received
// block: a block's lines cost no lock and no clock reading each, and they
// go to the file of the day the block was published. Command() publishes
// at once. Lines that are copied are copied once, into the buffer that
// goes to the writer as it is (a buffer the writer is done with takes its
// place); a few lines join the queue's last buffer. The writer lets lines
// gather for up to a tenth of a second (less in a flood, and not at all
// while the backlog below is full) and writes them in one piece, so the
// file trails the console by about that much.
//
// No line is dropped while the file can be written. The memory the queue
// holds (the buffers waiting and the batch being written, whole: a block
// taken over counts with all its storage) is counted in the receive
// backlog given: the telnet reader that feeds the console
// waits before its next read while that reaches the backlog's bound, so a
// disk that cannot keep up slows the reading of the connection (the server
// waits on TCP flow control), never the console's thread, which only ever
// adds to the queue. The writer runs at the console's own priority: once
// the bound holds the reader, the console goes no faster than the writer.
//
// The writer opens the file of the day when the log starts, so a file that
// cannot be written (a missing or read-only folder) is reported at once,
// not with the first line; a new file is readable by its owner only (it
// holds every command typed). A write failure (a full disk, a folder that
// cannot be written) ends the logging: the failure is reported once
// through onError, later lines are dropped and counted, and the backlog is
// released, so the reader goes on. The destructor writes everything
// queued, flushes the file and joins the writer: nothing given before it
// is lost, and how long that takes is bounded by the backlog's bound over
// the disk's speed.
//
// received() and command() belong to one thread at a time (the console's);
// onError runs in the writer thread.
class SessionLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using ErrorHandler = std::function<void(const std::string& message)>;

  // The bound of the receive backlog that the window and kestrova-cli give
  // their logs: the memory a log may hold before the reading of the
  // connection waits for its writer.
  static constexpr std::size_t kBacklogBound = 16 * 1024 * 1024;

  // base: the chosen file name (see SessionLogFileForDay). clock: the time
  // that decides each line's day (system_clock::now when empty). onError:
  // a failure's message, once ("Session log: cannot write <file>: <reason>.").
  // backlog: where the queue's memory is counted (see above); when null,
  // a backlog of the log's own that no reader waits for, and the queue
  // takes whatever it is given. Starts the writer, which opens the file of
  // the day at once.
  explicit SessionLog(std::filesystem::path base, ErrorHandler onError = {}, Clock clock = {},
                      std::shared_ptr<ReceiveBacklog> backlog = {});
  ~SessionLog();
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  const std::filesystem::path& Base() const { return base_; }

  // Collects a received line (without its line break).
  void Received(std::string_view line) {
    if (!pendingRuns_.empty()) CopyPendingRuns();
    collected_.append(line).push_back('\n');
    ++collectedLines_;
  }
  // Collects the start of a received line given in parts (a line longer
  // than the console keeps whole): the text follows the parts before it, and
  // Received ends the line.
  void ReceivedPart(std::string_view part) {
    if (!pendingRuns_.empty()) CopyPendingRuns();
    collected_.append(part);
  }
  // Names the received block whose lines come next: runs that lie in it
  // are not copied before the next publication, and its bytes must stay
  // as they are until then.
  void Receiving(std::string_view block) { receiving_ = block; }
  // Collects count received lines given as one text, each followed by its
  // line break as received: CR LF, a lone CR or LF (a CR at the end of the
  // text included). They are written as Received would write each line.
  void ReceivedLines(std::string_view lines, std::size_t count);
  // Hands the lines collected to the writer, for the day it is now.
  void Publish();
  // The same, and the runs given since the last publication that lie in
  // block's text (the block named by Receiving) are not copied: the log
  // keeps the block until they are written. Runs elsewhere are copied as
  // Publish() copies them; a block that holds none is let go at once.
  void Publish(ReceivedBlock block);
  // Publishes a command sent (masked when secret), after the lines
  // collected before it.
  void Command(std::string_view text, bool secret);

  // Publishes, then waits until everything published is written and
  // flushed (or the log has failed). For tests and for stopping the log on
  // purpose.
  void Flush();

  // Lines dropped so far because the log had failed.
  std::uint64_t DroppedLines() const;

  // The backlog the queue's memory is counted in.
  const std::shared_ptr<ReceiveBacklog>& Backlog() const { return backlog_; }

 private:
  // Where received text with its breaks as received lies in a chunk.
  struct ReceivedRun {
    std::size_t start;
    std::size_t size;
  };
  // Lines of one day, in order; the runs of text whose breaks the writer
  // turns into LF, in order.
  struct Chunk {
    std::string date;
    std::string text;
    std::vector<ReceivedRun> runs;
    // A block taken over from the caller, and the runs in it, written after
    // text (nothing else of it is written).
    ReceivedBlock taken;
    std::vector<ReceivedRun> takenRuns;
    // The memory counted in the backlog for this chunk.
    std::size_t counted = 0;
  };

  const std::string& DateOf(std::chrono::system_clock::time_point time);
  // Copies the runs not copied yet to the end of collected_.
  void CopyPendingRuns();
  // Queues collected_ (and taken, holding the runs takenRuns) for the
  // writer, or drops them when the log has failed.
  void Enqueue(ReceivedBlock taken, std::vector<ReceivedRun> takenRuns);
  // Enqueue's part for a few lines that join the queue's last chunk: true
  // when they did (lock held).
  bool JoinLastChunkLocked(const std::string& date);
  // Enqueue's part that moves the lines collected into chunk (lock held).
  void MoveCollectedLocked(Chunk& chunk);
  // A buffer from the spare ones, or an empty one (lock held).
  std::string TakeSpareLocked();
  // Keeps buffer among the spare ones when it is worth reusing (lock held).
  void KeepSpareLocked(std::string& buffer);
  // Gives back bytes counted in the backlog (lock held).
  void ReleaseLocked(std::size_t bytes);
  void WriterLoop(const std::string& today);
  // Makes file_ the file of date; false after a failure (reported).
  bool OpenFileOfDay(const std::string& date);
  // Appends one chunk to its day's file; false after a failure (reported).
  bool WriteChunk(Chunk& chunk);
  // Ends the logging after a failure of filePath_ with errno error.
  void Fail(int error);
  void CloseFile();

  const std::filesystem::path base_;
  const ErrorHandler onError_;
  Clock clock_;
  const std::shared_ptr<ReceiveBacklog> backlog_;

  // Lines collected and not published yet (the console's thread), in the
  // buffer that Publish() queues as it is.
  std::string collected_;
  std::vector<ReceivedRun> collectedRuns_;
  // The block named by Receiving, and the runs in it not copied yet (they
  // follow everything in collected_).
  std::string_view receiving_;
  std::vector<std::string_view> pendingRuns_;
  std::uint64_t collectedLines_ = 0;

  // The day of the last publication: its date text and where it ends.
  std::string date_;
  std::chrono::system_clock::time_point dayStart_;
  std::chrono::system_clock::time_point dayEnd_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable written_;
  std::deque<Chunk> queue_;
  std::size_t queuedBytes_ = 0;
  // Buffers the writer is done with, for collecting again.
  std::vector<std::string> spare_;
  // Batches the writer has taken from the queue, and finished with.
  std::uint64_t takenBatches_ = 0;
  std::uint64_t finishedBatches_ = 0;
  std::uint64_t dropped_ = 0;
  // What this log has counted in the backlog and not given back yet.
  std::size_t counted_ = 0;
  int flushesWaiting_ = 0;
  bool failed_ = false;
  bool stopping_ = false;

  // The writer's file, and the day it belongs to (writer thread only).
  std::FILE* file_ = nullptr;
  std::filesystem::path filePath_;
  std::string fileDate_;

  std::thread writer_;
};

// Makes model hand the lines it ends to log, or to nothing when log is
// null. Main thread.
void LogEndedLines(ConsoleModel& model, SessionLog* log);

// Files a received block whose lines go to log (to none when log is null):
// names the block to the log, runs file(text) (which hands the block's
// text to the console model), then publishes with the block, so that the
// log keeps the block instead of copying its lines. When file raises, what
// it gave the log is copied before the block is let go, and the exception
// goes on. Main thread.
template <typename File>
void FileLoggedBlock(SessionLog* log, ReceivedBlock block, File&& file) {
  const std::string_view text = block.Text();
  if (log == nullptr) {
    file(text);
    return;
  }
  log->Receiving(text);
  try {
    file(text);
  } catch (...) {
    log->Publish();
    throw;
  }
  log->Publish(std::move(block));
}

}  // namespace kestrova
