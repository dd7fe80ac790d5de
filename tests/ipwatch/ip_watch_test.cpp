// Tests of the address watcher against a stack with scripted local addresses.
#include "ipwatch/ip_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/thread.h"
#include "support/scripted_stack.h"
#include "tests/support/process_threads.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Reads the file's bytes unchanged. If the file is missing, nothing is inserted, so the result is
// an empty string rather than an error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Binary mode writes the "\r\n" in the content exactly as given, so a test can seed a history file
// and compare it byte for byte afterwards.
void WriteFile(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

// Drains the main-thread queue until done() holds or the time is up.
template <typename Done>
bool DrainUntil(Done done, milliseconds limit) {
  // The deadline is fixed once, so all the drains together stay within limit however many loops
  // run.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // Once the time left reaches zero or less, this returns false without draining again; done()
    // was already checked by the loop condition.
    if (left.count() <= 0) return false;
    // Caps each drain's wait at 50 ms, or at the time left if that is shorter, so done() is
    // rechecked between drains.
    MainThreadQueue::Instance().WaitAndDrain(std::min(left, milliseconds(50)));
  }
  return true;
}

// A condition that never holds keeps the queue draining for the whole duration; DrainUntil's false
// result carries no meaning here.
void DrainFor(milliseconds duration) {
  DrainUntil([] { return false; }, duration);
}

// Each test gets its own temporary folder, and through scope_ GStack is the scripted stack for the
// whole test.
class IPWatchTest : public ::testing::Test {
 protected:
  IPWatchTest() {
    // The process id and the test name in the folder name keep parallel test processes and
    // different tests from sharing a history file.
    dir_ = fs::temp_directory_path() / ("kestrova-ipwatch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run under the same name left behind before the folder is
    // recreated.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Watchers created in a test body are destroyed before this runs, so their destructor-time
  // history writes finish before the folder is removed.
  ~IPWatchTest() override { fs::remove_all(dir_); }

  // A watcher that writes its history into the test's folder and records its
  // events: "+" for online, "-" for offline.
  std::unique_ptr<TIdIPWatch> NewWatcher() {
    auto watcher = std::make_unique<TIdIPWatch>();
    watcher->HistoryFilename = (dir_ / "iphist.dat").string();
    TIdIPWatch* raw = watcher.get();
    // Checks that the sender is the watcher itself. It records Online() as it stands at the call,
    // so events_ lists the changes in order. Capturing this is possible because the fixture
    // outlives the watcher.
    watcher->OnStatusChanged = [this, raw](void* sender) {
      EXPECT_EQ(sender, raw);
      events_ += raw->Online() ? "+" : "-";
    };
    return watcher;
  }

  // "" scripts an empty address list, "!" a failing lookup, otherwise the
  // primary address followed by loopback.
  void Script(const std::string& step) {
    // std::nullopt makes ScriptedStack::RefreshLocalAddresses throw a socket error: a failed
    // lookup.
    if (step == "!") {
      Stack().SetAddresses(std::nullopt);
    } else if (step.empty()) {
      // An empty list is a lookup that succeeds but finds no address, which differs from "!".
      Stack().SetAddresses(Strings{});
    } else {
      Stack().SetAddresses(Strings{step, "127.0.0.1"});
    }
  }

  // Each step is scripted and then polled once, synchronously in the test's thread, so no polling
  // thread is involved.
  void PollSteps(TIdIPWatch& watcher, const Strings& steps) {
    for (const std::string& step : steps) {
      Script(step);
      watcher.PollAddress();
    }
  }

  testsupport::ScriptedStack& Stack() { return scope_.Stack(); }

  // Declared first, so it is constructed before and destroyed after the other members.
  testsupport::ScriptedStackScope scope_;
  fs::path dir_;
  std::string events_;
};

TEST_F(IPWatchTest, StartsInactiveAndOfflineWithTheDocumentedSettings) {
  TIdIPWatch watcher;
  EXPECT_FALSE(watcher.Active());
  EXPECT_FALSE(watcher.Online());
  EXPECT_TRUE(watcher.HistoryEnabled);
  EXPECT_EQ(watcher.HistoryFilename, "iphist.dat");
  EXPECT_EQ(watcher.MaxHistoryEntries(), 25);
  EXPECT_EQ(watcher.WatchInterval(), 1000u);
  EXPECT_EQ(watcher.CurrentAddress(), "");
  EXPECT_EQ(watcher.PreviousAddress(), "");
  EXPECT_TRUE(watcher.History().empty());
  watcher.HistoryEnabled = false;  // do not leave a file in the working folder
}

TEST_F(IPWatchTest, PollsTrackOnlineStatePreviousAddressAndHistory) {
  struct Case {
    const char* name;
    Strings steps;
    const char* events;
    const char* previous;
    Strings history;
  };
  const Case cases[] = {
      {"comes online", {"10.0.0.5"}, "+", "", {}},
      {"loopback alone is offline", {"127.0.0.1"}, "", "", {}},
      {"goes offline", {"10.0.0.5", "127.0.0.1"}, "+-", "10.0.0.5", {"10.0.0.5"}},
      {"a new address while online is no change",
       {"10.0.0.5", "10.0.0.6", "127.0.0.1"},
       "+-",
       "10.0.0.6",
       {"10.0.0.6"}},
      {"no address at all keeps the state", {"10.0.0.5", "", "10.0.0.5"}, "+", "", {}},
      {"a failed lookup keeps the state and the next poll works",
       {"10.0.0.5", "!", "127.0.0.1"},
       "+-",
       "10.0.0.5",
       {"10.0.0.5"}},
      {"the same address twice in a row is kept once",
       {"10.0.0.5", "127.0.0.1", "10.0.0.5", "127.0.0.1"},
       "+-+-",
       "10.0.0.5",
       {"10.0.0.5"}},
      {"every address held before going offline",
       {"10.0.0.5", "127.0.0.1", "10.0.0.6", "127.0.0.1", "10.0.0.5", "127.0.0.1"},
       "+-+-+-",
       "10.0.0.5",
       {"10.0.0.5", "10.0.0.6", "10.0.0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.clear();
    // A fresh watcher per case keeps state from carrying over between cases; disabling history
    // stops each destruction from writing a file.
    auto watcher = NewWatcher();
    watcher->HistoryEnabled = false;
    PollSteps(*watcher, c.steps);
    EXPECT_EQ(events_, c.events);
    EXPECT_EQ(watcher->PreviousAddress(), c.previous);
    EXPECT_EQ(watcher->History(), c.history);
    // This must hold after every case, including the one whose lookup fails.
    EXPECT_FALSE(watcher->LookupBusy());
  }
}

TEST_F(IPWatchTest, AFailingHandlerIsSwallowedAndTheStateStillMoves) {
  auto watcher = NewWatcher();
  watcher->HistoryEnabled = false;
  int calls = 0;
  // The handler throws on every call, once for going online and once for going offline.
  watcher->OnStatusChanged = [&calls](void*) {
    ++calls;
    throw std::runtime_error("handler failed");
  };
  // PollAddress must not pass the handler's exception on; calls == 2 shows the second change was
  // still reported.
  EXPECT_NO_THROW(PollSteps(*watcher, {"10.0.0.5", "127.0.0.1"}));
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(watcher->Online());
  EXPECT_EQ(watcher->PreviousAddress(), "10.0.0.5");
  EXPECT_EQ(watcher->History(), Strings{"10.0.0.5"});
}

TEST_F(IPWatchTest, QueryLocalAddressRaisesTheLookupErrorAndClearsLookupBusy) {
  TIdIPWatch watcher;
  watcher.HistoryEnabled = false;
  Script("");
  // With an empty address list this throws std::out_of_range. LookupBusy must still be cleared
  // afterwards, and the next query must work.
  EXPECT_THROW(watcher.QueryLocalAddress(), std::out_of_range);
  EXPECT_FALSE(watcher.LookupBusy());
  Script("192.0.2.7");
  EXPECT_EQ(watcher.QueryLocalAddress(), "192.0.2.7");
}

TEST_F(IPWatchTest, MaxHistoryEntriesDropsTheOldest) {
  auto watcher = NewWatcher();
  watcher->HistoryEnabled = false;
  // Each pair of steps goes online and then offline, adding one entry per loop: five in all.
  for (int i = 1; i <= 5; ++i) PollSteps(*watcher, {"10.0.0." + std::to_string(i), "127.0.0.1"});
  ASSERT_EQ(watcher->History(), (Strings{"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"}));

  // Lowering the limit trims the history at once from the front, keeping the newest three.
  watcher->SetMaxHistoryEntries(3);
  EXPECT_EQ(watcher->History(), (Strings{"10.0.0.3", "10.0.0.4", "10.0.0.5"}));
  PollSteps(*watcher, {"10.0.0.6", "127.0.0.1"});
  EXPECT_EQ(watcher->History(), (Strings{"10.0.0.4", "10.0.0.5", "10.0.0.6"}));

  // A limit of zero empties the history and keeps it empty through later offline changes; -1
  // behaves the same way.
  watcher->SetMaxHistoryEntries(0);
  EXPECT_TRUE(watcher->History().empty());
  PollSteps(*watcher, {"10.0.0.7", "127.0.0.1"});
  EXPECT_TRUE(watcher->History().empty());

  watcher->SetMaxHistoryEntries(-1);
  PollSteps(*watcher, {"10.0.0.8", "127.0.0.1"});
  EXPECT_TRUE(watcher->History().empty());
}

TEST_F(IPWatchTest, DestructionWritesTheHistoryWithTheCurrentAddress) {
  {
    auto watcher = NewWatcher();
    PollSteps(*watcher, {"10.0.0.5", "127.0.0.1", "10.0.0.6"});
    ASSERT_TRUE(watcher->Online());
  }
  EXPECT_EQ(ReadFile(dir_ / "iphist.dat"), "10.0.0.5\r\n10.0.0.6\r\n");
}

TEST_F(IPWatchTest, AnEmptyHistoryOverwritesTheFileWithNothing) {
  WriteFile(dir_ / "iphist.dat", "192.0.2.1\r\n");
  { auto watcher = NewWatcher(); }
  EXPECT_EQ(ReadFile(dir_ / "iphist.dat"), "");
}

TEST_F(IPWatchTest, HistoryDisabledLeavesTheFileAlone) {
  WriteFile(dir_ / "iphist.dat", "192.0.2.1\r\n");
  {
    auto watcher = NewWatcher();
    watcher->HistoryEnabled = false;
    PollSteps(*watcher, {"10.0.0.5", "127.0.0.1"});
  }
  EXPECT_EQ(ReadFile(dir_ / "iphist.dat"), "192.0.2.1\r\n");
}

// The default HistoryFilename is relative. Changing into dir_ makes the file land in the test's
// folder, and the old directory is restored before reading.
TEST_F(IPWatchTest, ARelativeHistoryNameIsWrittenInTheCurrentDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  {
    TIdIPWatch watcher;  // HistoryFilename "iphist.dat"
    PollSteps(watcher, {"10.0.0.5", "127.0.0.1"});
  }
  fs::current_path(before);
  EXPECT_EQ(ReadFile(dir_ / "iphist.dat"), "10.0.0.5\r\n");
}

TEST_F(IPWatchTest, AnUnwritableHistoryFileIsReportedNotRaised) {
  WriteFile(dir_ / "plain-file", "");
  // The parent of this path is a regular file, so opening it fails with ENOTDIR, and the report
  // names both the path and "Not a directory".
  const std::string target = (dir_ / "plain-file" / "iphist.dat").string();

  std::string reported;
  {
    auto watcher = NewWatcher();
    watcher->HistoryFilename = target;
    watcher->OnHistoryError = [&reported](TIdIPWatch*, const std::string& message) {
      reported = message;
      // The throw lets the test check that the destructor swallows the handler's exception instead
      // of ending the program.
      throw std::runtime_error("a failing report must not escape the destructor");
    };
    PollSteps(*watcher, {"10.0.0.5"});
  }
  EXPECT_NE(reported.find(target), std::string::npos) << reported;
  EXPECT_NE(reported.find("Not a directory"), std::string::npos) << reported;

  // Without a handler the report goes to standard error.
  ::testing::internal::CaptureStderr();
  {
    auto watcher = NewWatcher();
    watcher->HistoryFilename = target;
    // Calling WriteHistoryFile directly returns false. The destruction that follows writes again,
    // so stderr may hold the message twice, and the check only looks for it.
    EXPECT_FALSE(watcher->WriteHistoryFile());
  }
  const std::string stderrText = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(stderrText.find("Cannot write the address history file \"" + target + "\""), std::string::npos)
      << stderrText;
}

TEST_F(IPWatchTest, ThePollingThreadPollsInTheMainThread) {
  Script("10.0.0.5");
  auto watcher = NewWatcher();
  watcher->HistoryEnabled = false;
  const auto mainThread = std::this_thread::get_id();
  std::vector<std::thread::id> handlerThreads;
  watcher->OnStatusChanged = [&](void*) {
    handlerThreads.push_back(std::this_thread::get_id());
    events_ += watcher->Online() ? "+" : "-";
  };
  watcher->SetWatchInterval(50);
  watcher->SetActive(true);
  EXPECT_TRUE(watcher->Active());
  // The polls run from the main-thread queue, so the test itself must drain it for any event to
  // arrive.
  EXPECT_TRUE(DrainUntil([&] { return events_ == "+"; }, milliseconds(5000))) << events_;
  Script("127.0.0.1");
  EXPECT_TRUE(DrainUntil([&] { return events_ == "+-"; }, milliseconds(5000))) << events_;
  for (const auto id : handlerThreads) EXPECT_EQ(id, mainThread);

  watcher->SetActive(false);
  EXPECT_FALSE(watcher->Active());
  // Once SetActive(false) returns, the lookup count must stay the same through 300 ms of draining.
  const int lookups = Stack().Lookups();
  DrainFor(milliseconds(300));
  EXPECT_EQ(Stack().Lookups(), lookups) << "polls went on after the thread was stopped";
}

TEST_F(IPWatchTest, APollFollowsEverySliceOfALongInterval) {
  Script("10.0.0.5");
  auto watcher = NewWatcher();
  watcher->HistoryEnabled = false;
  // If a poll follows each 500 ms slice, 1800 ms covers three full slices, so at least three
  // lookups; one poll per 1000 ms cycle would give only one.
  watcher->SetActive(true);  // 1000 ms: two 500 ms slices per cycle
  DrainFor(milliseconds(1800));
  watcher->SetActive(false);
  EXPECT_GE(Stack().Lookups(), 3);
}

TEST_F(IPWatchTest, ANewWatchIntervalReachesTheRunningThread) {
  Script("10.0.0.5");
  auto watcher = NewWatcher();
  watcher->HistoryEnabled = false;
  watcher->SetActive(true);  // 1000 ms
  DrainFor(milliseconds(200));
  // The cycle already running ends about 1000 ms after the start. That leaves about 700 ms at 20
  // ms per poll, well above the floor of 10 lookups.
  watcher->SetWatchInterval(20);
  // The running cycle ends after its two 500 ms slices; from then on a poll every 20 ms.
  DrainFor(milliseconds(1500));
  watcher->SetActive(false);
  EXPECT_GE(Stack().Lookups(), 10);
}

TEST_F(IPWatchTest, AZeroWatchIntervalPollsWithoutSpinning) {
  Script("10.0.0.5");
  auto watcher = NewWatcher();
  watcher->HistoryEnabled = false;
  watcher->SetWatchInterval(0);
  watcher->SetActive(true);
  DrainFor(milliseconds(1000));
  watcher->SetActive(false);
  const int lookups = Stack().Lookups();
  EXPECT_GE(lookups, 1) << "a zero interval must still poll";
  // At most one poll per kMinimumSliceMs over 1000 ms, plus 5 for timing slack.
  EXPECT_LE(lookups, 1000 / TIdIPWatchThread::kMinimumSliceMs + 5) << "polls faster than the shortest slice";
}

// The handler runs inside a poll that the polling thread waits for, so the
// thread cannot be joined there: the stop takes effect when the handler
// returns, and the thread still ends.
TEST_F(IPWatchTest, StoppingOrDestroyingFromInsideTheHandlerEndsThePolling) {
  enum class Action { kDeactivate, kDestroy };
  for (const Action action : {Action::kDeactivate, Action::kDestroy}) {
    SCOPED_TRACE(action == Action::kDeactivate ? "Active set to false" : "destroyed");
    Script("10.0.0.5");
    // The thread count taken before the watcher starts is the level ThreadsFallTo waits for.
    const int threadsBefore = testpeers::ThreadsBeforeStarting();
    auto watcher = NewWatcher();
    watcher->SetWatchInterval(20);
    int calls = 0;
    bool stillActive = true;
    watcher->OnStatusChanged = [&](void*) {
      ++calls;
      if (action == Action::kDeactivate) {
        watcher->SetActive(false);
        stillActive = watcher->Active();
      } else {
        // Resetting here destroys the watcher while its own poll is still running. After this, the
        // lambda touches only captured locals.
        watcher.reset();
      }
    };
    watcher->SetActive(true);
    ASSERT_TRUE(DrainUntil([&] { return calls == 1; }, milliseconds(5000)));
    if (action == Action::kDeactivate) {
      EXPECT_FALSE(stillActive);
    } else {
      EXPECT_EQ(watcher, nullptr);
      EXPECT_EQ(ReadFile(dir_ / "iphist.dat"), "10.0.0.5\r\n") << "the history was not written";
    }
    const int lookups = Stack().Lookups();
    // Had any poll run after the stop, scripting loopback would have caused an offline event, so
    // calls == 1 also shows polling ended.
    Script("127.0.0.1");
    // The callback keeps draining the main queue in 5 ms steps while the thread count is checked.
    EXPECT_TRUE(testpeers::ThreadsFallTo(threadsBefore, milliseconds(1000), [] { DrainFor(milliseconds(5)); }))
        << "the polling thread did not end";
    DrainFor(milliseconds(100));
    EXPECT_EQ(Stack().Lookups(), lookups) << "polls went on after the stop";
    EXPECT_EQ(calls, 1);
    if (watcher) {
      // Starting again works, and stopping from outside joins as before.
      watcher->SetActive(true);
      EXPECT_TRUE(DrainUntil([&] { return Stack().Lookups() > lookups; }, milliseconds(5000)));
      watcher->SetActive(false);
      // Keeps this watcher's destruction at the end of the loop from writing the history file that
      // the next case reads.
      watcher->HistoryEnabled = false;
    }
  }
}

TEST_F(IPWatchTest, DestroyingAnActiveWatcherStopsItsThreadAndWritesTheHistory) {
  Script("10.0.0.5");
  {
    auto watcher = NewWatcher();
    watcher->SetWatchInterval(20);
    watcher->SetActive(true);
    ASSERT_TRUE(DrainUntil([&] { return events_ == "+"; }, milliseconds(5000)));
  }
  // The history written at destruction holds the address that was current, and no lookups follow
  // afterwards.
  EXPECT_EQ(ReadFile(dir_ / "iphist.dat"), "10.0.0.5\r\n");
  const int lookups = Stack().Lookups();
  DrainFor(milliseconds(100));
  EXPECT_EQ(Stack().Lookups(), lookups);
}

}  // namespace
}  // namespace kestrova
