// Tests of the session log with its writer held on a named pipe: the backlog fills, the caller never waits, no line
// is dropped, and the file holds everything once the pipe is read.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/session_log.h"
#include "net/receive_backlog.h"
#include "tests/support/local_time.h"
#include "tests/support/named_pipe.h"
#include "tests/support/wait_until.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using testsupport::TemporaryFolder;

constexpr auto kPatience = 10s;

std::chrono::system_clock::time_point Noon() { return testsupport::LocalAt(14, 12); }

TEST(SessionLogPipeTest, AWriterThatCannotWriteHoldsTheReaderAndLosesNoLine) {
  TemporaryFolder folder;
  const std::filesystem::path base = folder.Path() / "s.log";
  testsupport::NamedPipe pipe(SessionLogFileForDay(base, "2026-03-14"));
  ASSERT_EQ(pipe.Error(), "");
  const auto backlog = std::make_shared<ReceiveBacklog>(4 * 1024 * 1024);
  std::string expected;
  std::string reported;
  {
    SessionLog log(
        base, [&](const std::string& message) { reported += message; }, Noon, backlog);
    // Ended before the log: a failed assertion does not leave its writer
    // blocked on the pipe for ever.
    struct ReadOnExit {
      testsupport::NamedPipe& pipe;
      ~ReadOnExit() { pipe.Read(); }
    } readOnExit{pipe};
    int number = 0;
    // Blocks of lines as a console publishes them, of several sizes, so
    // that they go in buffers of their own and join others.
    const auto feed = [&] {
      const int lines = number % 7 == 0 ? 3000 : 40;
      for (int i = 0; i < lines; ++i) {
        const std::string line = std::to_string(number++) + " " + std::string(70, 'x');
        log.Received(line);
        expected += line + "\n";
      }
      log.Publish();
    };
    int blocks = 0;
    while (!backlog->Full() && blocks < 100000) {
      feed();
      ++blocks;
    }
    ASSERT_TRUE(backlog->Full()) << "after " << blocks << " blocks";
    // The caller goes on past the bound (it never waits for the disk);
    // what it gives is kept.
    for (int i = 0; i < blocks; ++i) feed();
    log.Command("status();", false);
    expected += "> status();\n";
    EXPECT_TRUE(backlog->Full());

    std::future<bool> reader = std::async(std::launch::async, [&] { return backlog->WaitForRoom({}); });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return backlog->ReadersWaiting() == 1; }));
    pipe.Read();
    ASSERT_EQ(reader.wait_for(kPatience), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    log.Flush();
    EXPECT_EQ(backlog->Held(), 0u);
    EXPECT_EQ(log.DroppedLines(), 0u);
    feed();
  }
  const std::string text = pipe.Text();
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected) << "the log differs from the lines given";
  EXPECT_EQ(reported, "");
}

}  // namespace
}  // namespace kestrova
