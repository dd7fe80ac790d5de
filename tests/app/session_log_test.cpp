// Tests of the session log: file per day, order, masking, draining at the end and write failures.
#include "app/session_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/console_model.h"
#include "tests/support/local_time.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testsupport::TemporaryFolder;
using TimePoint = std::chrono::system_clock::time_point;

using testsupport::LocalAt;

// Messages reported by a log, from its writer thread.
struct Reports {
  std::mutex mutex;
  std::vector<std::string> messages;
  SessionLog::ErrorHandler Handler() {
    return [this](const std::string& message) {
      const std::lock_guard<std::mutex> lock(mutex);
      messages.push_back(message);
    };
  }
  std::vector<std::string> Taken() {
    const std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }
  // Waits until count messages came; false after a generous while.
  bool WaitFor(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Taken().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
};

TEST(SessionLogFileForDayTest, DateGoesAfterTheStem) {
  const struct {
    const char* base;
    const char* expected;
  } cases[] = {
      {"/var/log/game.log", "/var/log/game-2026-03-14.log"}, {"/var/log/game.txt", "/var/log/game-2026-03-14.txt"},
      {"/var/log/game", "/var/log/game-2026-03-14.log"},     {"session.log", "session-2026-03-14.log"},
      {"/a.b/c.d.log", "/a.b/c.d-2026-03-14.log"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SessionLogFileForDay(c.base, "2026-03-14"), fs::path(c.expected)) << c.base;
  }
}

TEST(SessionLogTest, LinesAndCommandsInOrderWithSecretsMasked) {
  TemporaryFolder folder;
  {
    SessionLog log(folder.Path() / "s.log", {}, [] { return LocalAt(14, 12, 0, 0); });
    log.Received("Welcome.");
    log.Command("listplayers();", false);
    log.Received("12:00:00: 2 players");
    log.Command("hunter2", true);
    log.Received("");
    log.Command("", false);
  }
  EXPECT_EQ(folder.Read("s-2026-03-14.log"), "Welcome.\n> listplayers();\n12:00:00: 2 players\n> ********\n\n> \n");
}

TEST(SessionLogTest, AppendsToTheFileOfTheDay) {
  TemporaryFolder folder;
  folder.Write("s-2026-03-14.log", "earlier\n");
  {
    SessionLog log(folder.Path() / "s.log", {}, [] { return LocalAt(14, 8, 0, 0); });
    log.Received("later");
  }
  EXPECT_EQ(folder.Read("s-2026-03-14.log"), "earlier\nlater\n");
}

TEST(SessionLogTest, ALineAfterMidnightGoesToTheNextDaysFile) {
  TemporaryFolder folder;
  TimePoint now = LocalAt(14, 23, 59, 59);
  {
    SessionLog log(folder.Path() / "s.log", {}, [&now] { return now; });
    log.Received("before");
    log.Flush();  // the writer has the 14th's file open when the day turns
    now = LocalAt(15, 0, 0, 0);
    log.Received("after");
    log.Command("next();", false);
    now = LocalAt(15, 0, 0, 1);
    log.Received("still the 15th");
  }
  EXPECT_EQ(folder.Read("s-2026-03-14.log"), "before\n");
  EXPECT_EQ(folder.Read("s-2026-03-15.log"), "after\n> next();\nstill the 15th\n");
}

TEST(SessionLogTest, NothingQueuedIsLostWhenTheLogEnds) {
  TemporaryFolder folder;
  constexpr int kLines = 200000;
  {
    SessionLog log(folder.Path() / "s.log", {}, [] { return LocalAt(14, 12, 0, 0); });
    for (int i = 0; i < kLines; ++i) log.Received("line " + std::to_string(i));
  }
  const std::string text = folder.Read("s-2026-03-14.log");
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "line " + std::to_string(i) + "\n";
  EXPECT_EQ(text, expected);
}

// Blocks of one line join the queue's last buffer, blocks of many lines go
// in buffers of their own that come back for reuse: mixed, over days
// that change between blocks, each line reaches its day's file once, in
// order.
TEST(SessionLogTest, BlocksOfAnySizeKeepTheirOrderAndTheirDay) {
  TemporaryFolder folder;
  const std::string flood(78, '#');
  const int blockLines[] = {1, 3000, 1, 1, 15000, 200, 1, 3000};
  std::string expected[2];
  int day = 0;
  {
    SessionLog log(folder.Path() / "s.log", {}, [&day] { return LocalAt(14 + day, 12, 0, 0); });
    int number = 0;
    for (int round = 0; round < 12; ++round) {
      for (const int lines : blockLines) {
        // The day turns between blocks, now and then right before a block
        // that would join the last buffer.
        day = (round * 8 + number) % 5 == 0 ? 1 - day : day;
        for (int i = 0; i < lines; ++i) {
          const std::string line = std::to_string(number++) + flood;
          log.Received(line);
          expected[day] += line + "\n";
        }
        log.Publish();
      }
      if (round % 4 == 3) log.Flush();
    }
  }
  EXPECT_TRUE(folder.Read("s-2026-03-14.log") == expected[0]);
  EXPECT_TRUE(folder.Read("s-2026-03-15.log") == expected[1]);
  EXPECT_GT(expected[0].size(), 1000000u);
  EXPECT_GT(expected[1].size(), 1000000u);
}

TEST(SessionLogTest, FlushWaitsUntilTheLinesAreInTheFile) {
  TemporaryFolder folder;
  SessionLog log(folder.Path() / "s.log", {}, [] { return LocalAt(14, 12, 0, 0); });
  log.Flush();  // nothing queued: returns at once
  log.Received("one");
  log.Flush();
  EXPECT_EQ(folder.Read("s-2026-03-14.log"), "one\n");
}

// The failure also lets go of a reader that the lines held: a log that
// writes nothing more holds nothing back.
TEST(SessionLogTest, AFullDiskIsReportedOnceAndTheLogStopsHoldingNothingBack) {
  TemporaryFolder folder;
  const fs::path base = folder.Path() / "s.log";
  std::error_code error;
  fs::create_symlink("/dev/full", SessionLogFileForDay(base, "2026-03-14"), error);
  if (error) GTEST_SKIP() << "no symbolic link to /dev/full: " << error.message();
  Reports reports;
  const auto backlog = std::make_shared<ReceiveBacklog>(1);
  {
    SessionLog log(
        base, reports.Handler(), [] { return LocalAt(14, 12, 0, 0); }, backlog);
    log.Received("lost");
    log.Publish();
    // Waits for room unless the writer has failed already.
    std::future<bool> reader = std::async(std::launch::async, [&] { return backlog->WaitForRoom({}); });
    log.Flush();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    for (int i = 0; i < 1000; ++i) log.Received("dropped");
    log.Flush();
    EXPECT_EQ(log.DroppedLines(), 1000u);
    EXPECT_EQ(backlog->Held(), 0u);
  }
  const std::vector<std::string> messages = reports.Taken();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Session log: cannot write "), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("No space left on device"), std::string::npos) << messages[0];
}

// Told when the log starts, before any line comes.
TEST(SessionLogTest, AFolderThatIsMissingIsReportedWhenTheLogStarts) {
  TemporaryFolder folder;
  Reports reports;
  {
    SessionLog log(folder.Path() / "missing" / "s.log", reports.Handler(), [] { return LocalAt(14, 12, 0, 0); });
    EXPECT_TRUE(reports.WaitFor(1));
  }
  const std::vector<std::string> messages = reports.Taken();
  ASSERT_EQ(messages.size(), 1u);
  const std::string file = (std::filesystem::path("missing") / "s-2026-03-14.log").string();
  EXPECT_NE(messages[0].find(file + ": No such file or directory"), std::string::npos) << messages[0];
}

// The console model hands the log each received line once, as the list holds it.
struct EndedLinesCase {
  const char* name;
  std::vector<std::string> blocks;
  bool timeCode;
  std::vector<std::string> ended;       // lines told while the blocks arrive
  std::vector<std::string> afterClose;  // told by endOpenLine
};

void PrintTo(const EndedLinesCase& c, std::ostream* out) { *out << c.name; }

class EndedLinesTest : public ::testing::TestWithParam<EndedLinesCase> {};

TEST_P(EndedLinesTest, EachReceivedLineIsToldOnceWhenItEnds) {
  const EndedLinesCase& c = GetParam();
  MemoryConsoleLines lines;
  ConsoleModel model(
      lines, [] { return LocalAt(14, 9, 5, 7); }, TimeCodeFormat::twentyFourHour);
  model.setConsoleLineLimit(100);
  model.CheckBoxTimeCodeClick(c.timeCode);
  std::vector<std::string> told;
  model.onLineEnded = [&told](std::string_view line) { told.emplace_back(line); };
  lines.add("Console limit: 100 lines.\r\n");
  for (const std::string& block : c.blocks) model.QTelnetDataAvailable(block);
  EXPECT_EQ(told, c.ended);
  told.clear();
  model.endOpenLine();
  model.endOpenLine();  // told once only
  EXPECT_EQ(told, c.afterClose);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, EndedLinesTest,
    ::testing::Values(EndedLinesCase{"WholeLines", {"a\r\nb\r\n"}, false, {"a", "b"}, {}},
                      EndedLinesCase{"SplitLineAndCrLf", {"ab", "c\r", "\nd\r\n"}, false, {"abc", "d"}, {}},
                      EndedLinesCase{"OpenLineAtTheEnd", {"a\r\npart", "ial"}, false, {"a"}, {"partial"}},
                      EndedLinesCase{"EmptyLines", {"\r\n\r\n"}, false, {"", ""}, {}},
                      EndedLinesCase{"StampedAsShown", {"a\r\nb", "c\r\n"}, true, {"09:05:07: a", "09:05:07: bc"}, {}},
                      EndedLinesCase{"ManyLinesInOneBlock",
                                     {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n"},
                                     false,
                                     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
                                     {}}),
    [](const ::testing::TestParamInfo<EndedLinesCase>& info) { return info.param.name; });

// A console model of 100 lines that records the lines it tells.
struct ToldLines {
  MemoryConsoleLines lines;
  ConsoleModel model{lines};
  std::vector<std::string> told;
  ToldLines() {
    model.setConsoleLineLimit(100);
    model.onLineEnded = [this](std::string_view line) { told.emplace_back(line); };
  }
};

TEST(EndedLinesTest, EveryLineOfALongBlockIsToldInOrder) {
  ToldLines c;
  std::string block;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("line " + std::to_string(i));
    block += expected.back() + "\r\n";
  }
  c.model.QTelnetDataAvailable(block);
  EXPECT_EQ(c.told, expected);
}

TEST(EndedLinesTest, AMessageTheTextContinuesIsPartOfTheLine) {
  ToldLines c;
  c.lines.add("No telnet connection.");
  c.model.QTelnetDataAvailable("ok\r\n");
  EXPECT_EQ(c.told, std::vector<std::string>{"No telnet connection.ok"});
}

TEST(EndedLinesTest, ASoftWrapEndsTheWrappedPart) {
  ToldLines c;
  const std::string longLine(ConsoleModel::kMaxLineLength + 10, 'x');
  c.model.QTelnetDataAvailable(longLine + "\r\n");
  ASSERT_EQ(c.told.size(), 2u);
  EXPECT_EQ(c.told[0], std::string(ConsoleModel::kMaxLineLength, 'x'));
  EXPECT_EQ(c.told[1], std::string(10, 'x'));
}

// A log fed by a console model writes each received line as the model
// tells it one by one, wherever the stream is cut into blocks: runs of
// lines handed over as one text (with their breaks as received) come out
// alike. A command between the blocks (at every other cut) keeps its place
// and its bytes.
// A stream with a NUL byte in a line (the literal's own NUL not counted).
constexpr char kWithNul[] = "nul\0in line\r\n\xff\xfe\r\nend";

// How the console hands a block to the log when it publishes: the runs
// copied; the block's storage offered and taken over; offered and
// declined; or storage offered that does not hold the runs.
enum class Handing { copied, takenOver, declined, wrongStorage };

void PrintTo(Handing handing, std::ostream* out) {
  constexpr const char* kNames[] = {"copied", "taken over", "declined", "wrong storage"};
  *out << kNames[static_cast<int>(handing)];
}

// Lines of 0 to 40 bytes ended by CR LF, a lone CR and a lone LF in turn:
// breaks at every place within sixteen bytes, with the text before them
// moved back by anything from none to many bytes as CRs are dropped.
std::string LinesOfEveryLength() {
  constexpr const char* kBreaks[] = {"\r\n", "\r", "\n"};
  std::string stream;
  for (int length = 0; length <= 40; ++length) {
    stream.append(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
    stream += kBreaks[length % 3];
  }
  return stream;
}

TEST(LoggedLinesTest, TheFileHoldsEachLineAsToldWhereverTheStreamIsCut) {
  const std::string longLine(ConsoleModel::kMaxLineLength + 5, 'w');
  const std::string streams[] = {
      "a\r\nb\r\nc\r\n",
      "one\rtwo\nthree\r\n\r\n\n\rfour\r",
      "\n\r\r\n\n\r\nx",
      "head\r\n" + longLine + "\r\ntail\r\nmore\r",
      std::string(kWithNul, sizeof kWithNul - 1),
      LinesOfEveryLength(),
  };
  // Long streams are cut near their ends and where the long line wraps.
  const auto worthCutting = [](const std::string& stream, std::size_t cut) {
    const std::size_t wrap = std::string("head\r\n").size() + ConsoleModel::kMaxLineLength;
    return stream.size() <= 64 || cut <= 16 || (cut + 8 >= wrap && cut <= wrap + 8) || cut + 24 >= stream.size();
  };
  // Without wrap (kestrova-cli) the long line reaches the log in parts.
  struct Console {
    bool timeCode;
    LineWrap wrap;
  };
  constexpr Console kConsoles[] = {
      {false, LineWrap::soft}, {true, LineWrap::soft}, {false, LineWrap::none}, {true, LineWrap::none}};
  int blocksTaken = 0;
  for (const Handing handing : {Handing::copied, Handing::takenOver, Handing::declined, Handing::wrongStorage}) {
    for (const std::string& stream : streams) {
      for (const auto& [timeCode, wrap] : kConsoles) {
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
          if (!worthCutting(stream, cut)) continue;
          const bool command = cut % 2 == 0;
          // At every other pair of cuts the log has a buffer of its own to
          // trade from the start; otherwise it hands back an empty one.
          const bool primed = cut % 4 < 2;
          const auto clock = [] { return LocalAt(14, 9, 5, 7); };
          // Storage of the log's own size, so that the log can reuse it.
          std::string blocks[2];
          for (std::string& block : blocks) block.reserve(64 * 1024);
          blocks[0] = stream.substr(0, cut);
          blocks[1] = stream.substr(cut);

          // What the model tells line by line.
          std::string expected = primed ? "ready\n" : "";
          {
            MemoryConsoleLines lines;
            ConsoleModel model(lines, clock, TimeCodeFormat::twentyFourHour);
            model.setConsoleLineLimit(1000);
            model.setLineWrap(wrap);
            model.CheckBoxTimeCodeClick(timeCode);
            model.onLineEnded = [&expected](std::string_view line) { expected.append(line).push_back('\n'); };
            model.QTelnetDataAvailable(blocks[0]);
            if (command) expected += "> cmd\rwith a CR\n";
            model.QTelnetDataAvailable(blocks[1]);
            model.endOpenLine();
          }

          TemporaryFolder folder;
          {
            SessionLog log(folder.Path() / "s.log", {}, clock);
            // A line written first leaves the log a buffer to trade.
            if (primed) {
              log.Received("ready");
              log.Flush();
            }
            MemoryConsoleLines lines;
            ConsoleModel model(lines, clock, TimeCodeFormat::twentyFourHour);
            model.setConsoleLineLimit(1000);
            model.setLineWrap(wrap);
            model.CheckBoxTimeCodeClick(timeCode);
            LogEndedLines(model, &log);
            std::string elsewhere(100, 'e');
            const auto file = [&](std::string& block) {
              if (handing != Handing::copied) log.Receiving(block);
              model.QTelnetDataAvailable(block);
              int exchanges = 0;
              switch (handing) {
                case Handing::copied:
                  log.Publish();
                  break;
                case Handing::takenOver:
                  log.Publish([&](std::string& other) {
                    ++exchanges;
                    other.swap(block);
                    return true;
                  });
                  break;
                case Handing::declined:
                  log.Publish([](std::string&) { return false; });
                  break;
                case Handing::wrongStorage:
                  log.Publish([&](std::string& other) {
                    other.swap(elsewhere);
                    return true;
                  });
                  // Not holding the runs, it is given back as it was.
                  EXPECT_EQ(elsewhere, std::string(100, 'e'));
                  break;
              }
              // A block offered is the storage of its runs: it is kept.
              EXPECT_LE(exchanges, 1);
              blocksTaken += exchanges;
              // The caller reuses whatever buffer it holds at once, as the
              // telnet reader does.
              block.assign(block.capacity(), '#');
              elsewhere.assign(elsewhere.capacity(), '#');
              elsewhere.assign(100, 'e');
            };
            file(blocks[0]);
            // The block's storage comes back for the next one.
            log.Flush();
            if (command) log.Command("cmd\rwith a CR", false);
            file(blocks[1]);
            model.endOpenLine();
            log.Publish();
          }
          ASSERT_EQ(folder.Read("s-2026-03-14.log"), expected)
              << testing::PrintToString(handing) << ", stream " << testing::PrintToString(stream) << " cut at " << cut
              << (timeCode ? ", stamped" : "") << (wrap == LineWrap::none ? ", no wrap" : "");
        }
      }
    }
  }
  // Blocks with runs in them were taken over, not only copied.
  EXPECT_GT(blocksTaken, 50);
}

// A block whose handling raises leaves no line of it to be read later
// from storage the reader has since reused.
TEST(LoggedLinesTest, TheLinesOfABlockWhoseHandlingRaisesAreKeptBeforeTheBlockIsReused) {
  const auto clock = [] { return LocalAt(14, 9, 5, 7); };
  TemporaryFolder folder;
  std::string block = "one\r\ntwo\r\nthree\r\n";
  {
    SessionLog log(folder.Path() / "s.log", {}, clock);
    MemoryConsoleLines lines;
    ConsoleModel model(lines, clock, TimeCodeFormat::twentyFourHour);
    LogEndedLines(model, &log);
    EXPECT_THROW(FileLoggedBlock(
                     &log, block,
                     [&] {
                       model.QTelnetDataAvailable(block);
                       throw std::runtime_error("the handler failed");
                     },
                     [&](std::string& other) {
                       other.swap(block);
                       return true;
                     }),
                 std::runtime_error);
    block.assign(block.size(), '#');
    log.Publish();
  }
  EXPECT_EQ(folder.Read("s-2026-03-14.log"), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace kestrova
