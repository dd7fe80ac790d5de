// The buffered connection against real loopback peers: lines, exact reads,
// available data, the closed-connection rule, writes, streams, files,
// numbered replies, work events, hostile peers and two threads at once.
#include "net/tcp_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <ostream>
#include <sstream>
#include <thread>

#include "net/antifreeze.h"
#include "net/stack.h"
#include "net/tcp_client.h"
#include "support/peer_events.h"
#include "support/peer_listener.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using peer::EventLog;
using peer::PeerListener;
using peer::PeerSocket;

// Sends bytes, then keeps the connection open until the client closes.
PeerListener::Handler SendThenWait(std::string bytes) {
  // The lambda captures the bytes by value, so the handler keeps its own copy after this factory
  // returns. Waiting for the client's close means the client never sees a peer-side close in the
  // tests that use it.
  return [bytes](PeerSocket& socket) {
    socket.Send(bytes);
    socket.ReceiveUntilClosed();
  };
}

// Sends bytes, then closes.
PeerListener::Handler SendThenClose(std::string bytes) {
  // The handler returns right after the send. The tests that use it expect the client to log one
  // loopback drop once it reads past the sent bytes.
  return [bytes](PeerSocket& socket) { socket.Send(bytes); };
}

// Reads everything the client sends until it closes, into *received.
PeerListener::Handler Collect(std::shared_ptr<std::promise<std::string>> received) {
  // The shared_ptr keeps the promise alive in every copy of the handler, apart from the test's
  // scope. The value is set only when the client closes, so the test's future is ready only after
  // that.
  return [received](PeerSocket& socket) { received->set_value(socket.ReceiveUntilClosed()); };
}

// Each test calls Connect once, or once per round followed by a manual TearDown. TearDown destroys
// the client before the listener, so the peer sees the close before the listener goes away.
class ConnectionTest : public ::testing::Test {
 protected:
  // Starts a peer running handler and connects the client to it.
  void Connect(PeerListener::Handler handler, int recvBufferSize = 32768) {
    // The listener is created first because its port is what the client connects to.
    listener_ = std::make_unique<PeerListener>(std::move(handler));
    client_ = std::make_unique<TIdTCPClient>();
    client_->Host = "127.0.0.1";
    client_->Port = listener_->Port();
    // The receive buffer size is set before the connect. Several tests pass tiny values here, such
    // as 1, 2, 3 or 7, so that one message takes many separate reads.
    client_->SetRecvBufferSize(recvBufferSize);
    client_->OpenConnection();
    // The log starts watching only after OpenConnection has returned.
    log_.Watch(*client_);
  }

  // What the peer collected once the client has closed.
  std::string Collected(std::future<std::string>& received) {
    // The peer's Collect handler only returns once the client closes, so the close has to come
    // before the wait. The ten-second wait turns a hang into a failure instead of blocking inside
    // get().
    client_->CloseConnection();
    EXPECT_EQ(received.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return received.get();
  }

  void TearDown() override {
    // The client is reset first so the peer's handler can end. The null check lets tests call
    // TearDown themselves between rounds, before the framework calls it once more.
    client_.reset();
    if (listener_) {
      EXPECT_EQ(listener_->Failure(), "");
    }
    listener_.reset();
  }

  EventLog log_;
  std::unique_ptr<PeerListener> listener_;
  std::unique_ptr<TIdTCPClient> client_;
};

// --- lines -------------------------------------------------------------

struct LineCase {
  // The name shows up in test listings through PrintTo and the name generator.
  const char* name;
  std::string input;
  // An empty terminator selects the default line end. In that mode LF ends a line and one CR
  // directly before it is dropped. A non-empty terminator is matched exactly and no CR is removed.
  std::string terminator;
  // This value goes to Connect as the client's receive buffer size, so it caps each read.
  int recvBufferSize;
  std::vector<std::string> lines;
  // These are the bytes that must still sit in the input buffer after the last expected line.
  std::string left;
};

// Shows the case by name in test listings.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class ReceiveLineTest : public ConnectionTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReceiveLineTest, SplitsTheInputIntoLines) {
  const LineCase& c = GetParam();
  Connect(SendThenWait(c.input), c.recvBufferSize);
  for (const std::string& expected : c.lines) {
    // A line that is returned must also clear the timeout flag.
    EXPECT_EQ(client_->ReceiveLine(c.terminator), expected);
    EXPECT_FALSE(client_->LineTimedOut());
  }
  // What follows the last line stays buffered (wait for all of it to arrive).
  while (client_->InputSize() < c.left.size()) client_->ProbeClosed(false);
  EXPECT_EQ(client_->InputBuffer().View(), c.left);
}

// With a 1000-byte read size, this 200000-byte line takes at least 200 reads before its LF shows
// up.
const std::string kLongLine(200000, 'x');

// Trace of LongTerminatorSplitAcrossReads: "xx" and "END" give "xx". Then "yyENEND" comes in
// 2-byte reads. The first "EN" is not a match, and "END" starts at offset 4, so the line is "yyEN"
// and "z" stays in the input. In CrCrLfKeepsOneCr only the CR right before the LF goes, so
// "ab\r\r\n" gives "ab\r".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveLineTest,
    ::testing::Values(LineCase{"LfAndCrLf", "ab\r\ncd\n", "", 32768, {"ab", "cd"}, ""},
                      LineCase{"CrCrLfKeepsOneCr", "ab\r\r\n", "", 32768, {"ab\r"}, ""},
                      LineCase{"LoneCrEndsNoLine", "a\rb\n", "", 32768, {"a\rb"}, ""},
                      LineCase{"EmptyLine", "\nx\n", "", 32768, {"", "x"}, ""},
                      LineCase{
                          "NulBytesStayInTheLine", std::string("a\0b\n", 4), "", 32768, {std::string("a\0b", 3)}, ""},
                      LineCase{"ExplicitCrLf", "ab\r\n", "\r\n", 32768, {"ab"}, ""},
                      LineCase{"ExplicitTerminatorRemovesNoCr", "ab\r\n", "\n", 32768, {"ab\r"}, ""},
                      LineCase{"ExplicitTerminatorLeavesTheRest", "a.b", ".", 32768, {"a"}, "b"},
                      LineCase{"OneByteReads", "hello\r\nworld\n", "", 1, {"hello", "world"}, ""},
                      LineCase{"TerminatorSplitAcrossReads", "abc\r\ndef\r\nrest", "\r\n", 1, {"abc", "def"}, "rest"},
                      LineCase{"LongTerminatorSplitAcrossReads", "xxENDyyENENDz", "END", 2, {"xx", "yyEN"}, "z"},
                      LineCase{"LongLineInSmallReads", kLongLine + "\nnext\n", "", 1000, {kLongLine, "next"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, LineTimeOutReturnsEmptyAndKeepsTheInput) {
  // The promise holds the peer between its two sends until the client has checked the timed-out
  // state.
  auto more = std::make_shared<std::promise<void>>();
  Connect([more](PeerSocket& socket) {
    socket.Send("ab\r");
    more->get_future().wait_for(std::chrono::seconds(10));
    socket.Send("\n");
    socket.ReceiveUntilClosed();
  });
  // Every short wait ends without a line, whether the partial line has
  // arrived yet or not (a busy machine may take longer than one wait to
  // deliver it); once it has, it stays in the input.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    // A 50 ms timeout that ends without a line returns an empty string and sets LineTimedOut. The
    // input is not cleared.
    EXPECT_EQ(client_->ReceiveLine({}, 50), "");
    EXPECT_TRUE(client_->LineTimedOut());
  } while (client_->InputBuffer().View().empty() && std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(client_->InputBuffer().View(), "ab\r");
  // Releasing the peer sends the LF. The default-terminator read then joins it with the buffered
  // "ab\r" and drops the CR.
  more->set_value();
  EXPECT_EQ(client_->ReceiveLine(), "ab");
  EXPECT_FALSE(client_->LineTimedOut());
}

TEST_F(ConnectionTest, ClosingMidLineNeverHandsOutThePartialLine) {
  Connect(SendThenClose("complete\npartial"));
  EXPECT_EQ(client_->ReceiveLine(), "complete");
  // The first read that meets the close returns an empty line and sets the timeout flag instead of
  // raising. The buffered "partial" is not handed out.
  EXPECT_EQ(client_->ReceiveLine(), "");
  EXPECT_TRUE(client_->LineTimedOut());
  EXPECT_FALSE(client_->IsConnected());
  // Once the link is down, the next ReceiveLine raises.
  EXPECT_THROW(client_->ReceiveLine(), EIdConnClosedGracefully);
  // Exactly one drop is logged, even though two reads ran into the close.
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
  // Buffered input survives the drop.
  EXPECT_EQ(client_->TakeFromInput(client_->InputSize()), "partial");
}

TEST_F(ConnectionTest, ReceiveNonBlankLineSkipsBlankLinesAndTrims) {
  // The lines are empty, spaces and tab, a lone 0x01, and then "  text 0x02". The test expects the
  // first three to count as blank and skipped, and the spaces and control byte around "text" to be
  // trimmed.
  Connect(SendThenWait("\r\n \t\r\n\x01\n  text \x02\r\n"));
  EXPECT_EQ(client_->ReceiveNonBlankLine(), "text");
}

// --- available data and the closed-connection rule ---------------------

TEST_F(ConnectionTest, PeerCloseAfterDataGivesTheDataThenOneQuietDrop) {
  auto closeNow = std::make_shared<std::promise<void>>();
  Connect([closeNow](PeerSocket& socket) {
    socket.Send("abc");
    // The handler returns once released, which closes the peer after "abc" has been read.
    closeNow->get_future().wait_for(std::chrono::seconds(10));
  });
  EXPECT_EQ(client_->TakeAvailable(), "abc");
  closeNow->set_value();
  // The read that meets the close returns an empty string and logs one drop.
  EXPECT_EQ(client_->TakeAvailable(), "");
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
  EXPECT_FALSE(client_->IsConnected());
  EXPECT_TRUE(client_->PeerClosed());
  // Reading again after the drop stays quiet: it still returns empty and logs nothing new.
  EXPECT_EQ(client_->TakeAvailable(), "");
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
}

TEST_F(ConnectionTest, PeerCloseWithNothingSentRaisesOnReadsThatNeedData) {
  Connect(SendThenClose(""));
  char memory[4];
  try {
    client_->ReceiveExact(memory, 4);
    // Reaching this line means ReceiveExact returned although the peer sent nothing.
    FAIL() << "no exception";
  } catch (const EIdConnClosedGracefully& error) {
    EXPECT_STREQ(error.what(), "Connection Closed Gracefully.");
  }
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
  EXPECT_THROW(client_->ReceiveLine(), EIdConnClosedGracefully);
  EXPECT_THROW(client_->SendText("x"), EIdConnClosedGracefully);
  // The first argument picks between raising on a closed link and returning 0 on it, as the next
  // line shows.
  EXPECT_THROW(client_->FillFromSocket(true, 0, nullptr, true), EIdConnClosedGracefully);
  EXPECT_EQ(client_->FillFromSocket(false, 0, nullptr, true), 0);
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
}

TEST_F(ConnectionTest, ReceiveExactEndsWhenThePeerClosesShort) {
  Connect(SendThenClose("12345"));
  char memory[10];
  // Ten bytes were asked for and only five ever come, so the close makes it raise.
  EXPECT_THROW(client_->ReceiveExact(memory, 10), EIdConnClosedGracefully);
  // What arrived is still there.
  EXPECT_EQ(client_->InputBuffer().View(), "12345");
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
}

TEST_F(ConnectionTest, ReceiveExactCollectsSmallReads) {
  // A read size of 3 means the 10 bytes need at least four separate reads, which ReceiveExact
  // joins.
  Connect(SendThenWait("0123456789AB"), 3);
  char memory[10] = {};
  client_->ReceiveExact(memory, 10);
  EXPECT_EQ(std::string(memory, 10), "0123456789");
  // A zero length is a no-op.
  client_->ReceiveExact(memory, 0);
  // With a null destination nothing is consumed: the next call still finds "AB".
  client_->ReceiveExact(nullptr, 2);
  client_->ReceiveExact(memory, 2);
  EXPECT_EQ(std::string(memory, 2), "AB");
}

TEST_F(ConnectionTest, TakeFromInputOfMoreThanHeldConsumesNothing) {
  Connect(SendThenWait("abc"));
  while (client_->InputSize() < 3) client_->ProbeClosed(false);
  try {
    // Asking for 4 of the 3 held bytes raises before any byte is taken, so the full "abc" is still
    // there below.
    client_->TakeFromInput(4);
    FAIL() << "no exception";
  } catch (const EIdNotEnoughDataInBuffer& error) {
    EXPECT_STREQ(error.what(), "Not enough data in buffer.");
  }
  EXPECT_EQ(client_->TakeFromInput(3), "abc");
}

TEST_F(ConnectionTest, ResetByThePeerRaisesSocketError10054AndKeepsTheSocket) {
#ifdef _WIN32
  GTEST_SKIP() << "under wine the test peer's abortive close (SO_LINGER 0, then closesocket) did not reach "
                  "the client as a reset: the read ended without an error";
#endif
  auto connected = std::make_shared<std::promise<void>>();
  Connect([connected](PeerSocket& socket) {
    // Not before the connect has finished: it reads the peer's address back.
    connected->get_future().wait_for(std::chrono::seconds(10));
    // The abortive close makes the client's next read fail with a reset instead of a graceful end.
    socket.Reset();
  });
  connected->set_value();
  try {
    client_->TakeAvailable();
    FAIL() << "no exception";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.LastError(), 10054);
    EXPECT_STREQ(error.what(), "Socket Error # 10054\r\nConnection reset by peer.");
  }
  // A reset leaves the socket handle allocated and logs no drop, unlike a graceful close.
  EXPECT_TRUE(client_->LinkHandle().Allocated());
  EXPECT_TRUE(log_.Entries().empty());
}

TEST_F(ConnectionTest, RecvBufferSizeBoundsEachRead) {
  const std::string sent(100, 'r');
  Connect(SendThenWait(sent), 16);
  EXPECT_EQ(client_->RecvBufferSize(), 16);
  std::string received;
  while (received.size() < sent.size()) {
    std::string block = client_->TakeAvailable();
    // Each block is bounded by the receive buffer size of 16, so 100 bytes take at least seven
    // reads.
    EXPECT_LE(block.size(), 16u);
    received += block;
  }
  EXPECT_EQ(received, sent);
  // A zero size is refused on both sides, and the earlier value stays in force.
  EXPECT_THROW(client_->SetRecvBufferSize(0), EIdTCPConnectionError);
  EXPECT_THROW(client_->SetSendBufferSize(0), EIdTCPConnectionError);
  EXPECT_EQ(client_->RecvBufferSize(), 16);
}

TEST_F(ConnectionTest, ASCIIFilterClearsTheTopBitOfEveryByte) {
  Connect(SendThenWait("\xC1\x80\xFF"
                       "a"),
          2);
  client_->ASCIIFilter = true;
  char memory[4];
  client_->ReceiveExact(memory, 4);
  // Clearing bit 7 turns 0xC1 into 0x41, 0x80 into 0x00 and 0xFF into 0x7F. The 'a' is unchanged.
  EXPECT_EQ(std::string(memory, 4), std::string("\x41\x00\x7F"
                                                "a",
                                                4));
}

TEST_F(ConnectionTest, FillIntoAScratchAreaCountsWorkAndLeavesTheInput) {
  Connect(SendThenWait("xyz"));
  std::vector<std::int32_t> work;
  client_->OnWork = [&](void*, TWorkMode, std::int32_t count) { work.push_back(count); };
  // OnWork fires between StartWork and FinishWork, with the byte count of the fill.
  client_->StartWork(TWorkMode::wkRead, 0);
  TIdBuffer area;
  area.SetSize(8);
  // With a caller area as destination, the 3 bytes land there instead of in the input buffer.
  EXPECT_EQ(client_->FillFromSocket(true, IdTimeoutInfinite, &area, false), 3);
  client_->FinishWork(TWorkMode::wkRead);
  EXPECT_EQ(area.View().substr(0, 3), "xyz");
  EXPECT_EQ(client_->InputSize(), 0u);
  EXPECT_EQ(work, std::vector<std::int32_t>{3});
}

TEST_F(ConnectionTest, AReadWithoutDestinationLandsInTheReceiveScratchOfRecvBufferSize) {
  Connect(SendThenWait("abcdefgh"), 3);
  std::string received;
  while (received.size() < 8) {
    // A null destination sends the bytes into the connection's receive scratch. Its size follows
    // the receive buffer size of 3, and the count says how much of it is valid. The test copies
    // that part out before the next fill.
    const int count = client_->FillFromSocket(true, IdTimeoutInfinite, nullptr, false);
    ASSERT_GT(count, 0);
    ASSERT_LE(count, 3);
    EXPECT_EQ(client_->ReceiveScratch().Size(), 3u);
    received += client_->ReceiveScratch().View().substr(0, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(received, "abcdefgh");
  EXPECT_EQ(client_->InputSize(), 0u);
}

TEST_F(ConnectionTest, ReadAllReadsToTheCloseWithWorkEvents) {
  const std::string sent(100000, 'w');
  Connect(SendThenClose(sent));
  std::vector<std::string> events;
  std::int32_t lastCount = 0;
  // Mode 0 is the read side. A max of 0 is what this test expects when the total length is not
  // known in advance.
  client_->OnWorkBegin = [&](void*, TWorkMode mode, std::int32_t max) {
    events.push_back("begin " + std::to_string(static_cast<int>(mode)) + " " + std::to_string(max));
  };
  client_->OnWork = [&](void*, TWorkMode, std::int32_t count) {
    // The counts passed to OnWork must never decrease, and the last one must equal the total
    // received.
    EXPECT_GE(count, lastCount);
    lastCount = count;
  };
  client_->OnWorkEnd = [&](void*, TWorkMode mode) {
    events.push_back("end " + std::to_string(static_cast<int>(mode)));
  };
  EXPECT_EQ(client_->ReadAll(), sent);
  EXPECT_EQ(lastCount, 100000);
  // A single begin/end pair covers the whole read to the close, however many reads it took.
  EXPECT_EQ(events, (std::vector<std::string>{"begin 0 0", "end 0"}));
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
}

// --- writes ------------------------------------------------------------

TEST_F(ConnectionTest, SendLineAddsCrLfAndEmptyTextsSendNothing) {
  auto received = std::make_shared<std::promise<std::string>>();
  auto future = received->get_future();
  Connect(Collect(received));
  // Trace of the expected bytes: the empty text and the zero or null byte sends add nothing.
  // SendLine("") adds CR LF. SendLine("cmd\r") adds "cmd\r" plus CR LF without stripping the CR.
  // The int goes out as 01 02 03 04 with true and as 04 03 02 01 with false, so 2 + 6 + 8 = 16
  // bytes.
  client_->SendText("");
  client_->SendLine("");
  client_->SendLine("cmd\r");
  client_->SendBytes("zz", 0);
  client_->SendBytes(nullptr, 3);
  client_->SendInt32(0x01020304, true);
  client_->SendInt32(0x01020304, false);
  EXPECT_EQ(Collected(future), std::string("\r\ncmd\r\r\n\x01\x02\x03\x04\x04\x03\x02\x01", 16));
}

TEST_F(ConnectionTest, SendStreamWithSizePrefixSendsTheBigEndianLengthFirst) {
  auto received = std::make_shared<std::promise<std::string>>();
  auto future = received->get_future();
  Connect(Collect(received));
  std::istringstream stream("hello");
  // The stream sits at position 3, yet all five bytes are sent. With the second argument true,
  // this test expects sending to start from the beginning of the stream.
  stream.seekg(3);
  client_->SendStream(stream, true, true);
  EXPECT_EQ(Collected(future), std::string("\0\0\0\x05hello", 9));
}

TEST_F(ConnectionTest, SendStreamFromThePositionInChunksWithWorkEvents) {
  auto received = std::make_shared<std::promise<std::string>>();
  auto future = received->get_future();
  Connect(Collect(received));
  // With a send buffer of 2, the five bytes go out as 2, 2 and 1. OnWork reports the running
  // totals 2, 4 and 5, and begin reports mode 1 with max 5.
  client_->SetSendBufferSize(2);
  std::vector<std::string> events;
  client_->OnWorkBegin = [&](void*, TWorkMode mode, std::int32_t max) {
    events.push_back("begin " + std::to_string(static_cast<int>(mode)) + " " + std::to_string(max));
  };
  client_->OnWork = [&](void*, TWorkMode, std::int32_t count) { events.push_back(std::to_string(count)); };
  client_->OnWorkEnd = [&](void*, TWorkMode mode) {
    events.push_back("end " + std::to_string(static_cast<int>(mode)));
  };
  std::istringstream stream("..abcde");
  stream.seekg(2);
  // With false and false, sending starts at the current position 2 and no length prefix is
  // written.
  client_->SendStream(stream, false, false);
  EXPECT_EQ(Collected(future), "abcde");
  EXPECT_EQ(events, (std::vector<std::string>{"begin 1 5", "2", "4", "5", "end 1"}));
}

// A stream that claims more bytes than it yields.
class ShortStreamBuffer : public std::streambuf {
 public:
  // Only these three bytes can ever be read through the get area.
  ShortStreamBuffer() { setg(data_, data_, data_ + 3); }

 protected:
  // Seeking to the end reports the claimed size of 10. A later relative seek reports the claimed
  // position too, so a caller that measures the length by seeking to the end and back sees 10
  // bytes.
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
    if (direction == std::ios_base::end) {
      atClaimedEnd_ = true;
      return claimed_ + offset;
    }
    if (direction == std::ios_base::cur) {
      if (atClaimedEnd_) return claimed_ + offset;
      return seekpos(gptr() - eback() + offset, which);
    }
    return seekpos(offset, which);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    // Real positions are limited to 0..3. Anything else fails with -1, the streambuf failure
    // value.
    if (position < 0 || position > 3) return pos_type(off_type(-1));
    atClaimedEnd_ = false;
    setg(data_, data_ + static_cast<std::ptrdiff_t>(position), data_ + 3);
    return position;
  }

 private:
  char data_[3] = {'a', 'b', 'c'};
  // This is the size reported for seeks from the end, larger than the three real bytes.
  off_type claimed_ = 10;
  // Set by an end seek and cleared by any real seekpos, so relative seeks know which position to
  // report.
  bool atClaimedEnd_ = false;
};

TEST_F(ConnectionTest, SendStreamThatStopsShortRaisesAndStillEndsTheWork) {
  auto received = std::make_shared<std::promise<std::string>>();
  auto future = received->get_future();
  Connect(Collect(received));
  int ends = 0;
  client_->OnWorkEnd = [&](void*, TWorkMode) { ++ends; };
  ShortStreamBuffer source;
  std::istream stream(&source);
  try {
    // The sender expects 10 bytes and gets 3, so it raises. OnWorkEnd must still run exactly once,
    // and the 3 bytes that were read still reach the peer.
    client_->SendStream(stream, true, false);
    FAIL() << "no exception";
  } catch (const EIdNoDataToRead& error) {
    EXPECT_STREQ(error.what(), "No data to read.");
  }
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(Collected(future), "abc");
}

TEST_F(ConnectionTest, SendFileSendsTheWholeFileAndReturnsItsSize) {
  auto received = std::make_shared<std::promise<std::string>>();
  auto future = received->get_future();
  Connect(Collect(received));
  testsupport::TemporaryFolder directory;
  std::string contents(70000, '\0');
  // The bytes vary, NULs included, so data lost or reordered across chunks would show up in the
  // comparison.
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i % 251);
  const std::string path = directory.Write("data.bin", contents).string();
  EXPECT_EQ(client_->SendFile(path, true), 70000);
  try {
    client_->SendFile(directory.Path().string() + "/missing", false);
    FAIL() << "no exception";
  } catch (const EIdException& error) {
    // A missing file raises with the quoted path in the message. Nothing from the failed call
    // reaches the peer.
    EXPECT_EQ(error.Message(), "Cannot open file \"" + directory.Path().string() + "/missing\".");
  }
  EXPECT_EQ(Collected(future), contents);
}

TEST_F(ConnectionTest, WritesToADroppedLinkRaiseClosedGracefully) {
  Connect(SendThenWait(""));
  // A close made by the client itself also logs exactly one drop.
  client_->CloseConnection();
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
  EXPECT_THROW(client_->SendLine("late"), EIdConnClosedGracefully);
  EXPECT_EQ(client_->TakeAvailable(), "");
  // A second close logs no second drop.
  client_->CloseConnection();
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
}

// An anti-freeze whose GUI turns run after every send (not only when idle)
// and make a socket call of their own that fails differently, as a window
// handler in such a turn may.
class SocketCallingAntiFreeze : public TIdAntiFreezeBase {
 public:
  // With OnlyWhenIdle off, the test expects PumpOnce to run during the send even though only the
  // anti-freeze's construction is shown.
  SocketCallingAntiFreeze() { OnlyWhenIdle = false; }
  void PumpOnce() override {
    ++turns;
    char byte = 0;
    // The invalid socket makes this call fail and leaves an error of its own.
    GStack->SockSend(Id_INVALID_SOCKET, &byte, 1, 0);  // fails with 10038 or 10009
  }
  int turns = 0;
};

TEST_F(ConnectionTest, AFailedSendReportsItsOwnErrorAfterTheGuiTurn) {
  auto connected = std::make_shared<std::promise<void>>();
  Connect([connected](PeerSocket& socket) {
    connected->get_future().wait_for(std::chrono::seconds(10));
    socket.Reset();
  });
  connected->set_value();
  // The reset has arrived once the socket reads as readable.
  ASSERT_TRUE(client_->LinkHandle().WaitReadable(10000));
  SocketCallingAntiFreeze antiFreeze;
  try {
    client_->SendLine("after the reset");
    FAIL() << "no exception";
  } catch (const EIdSocketError& error) {
    // The raised code must be the send's 10054, not the error left by the anti-freeze's own socket
    // call.
    EXPECT_EQ(error.LastError(), 10054) << error.what();
  }
  EXPECT_GE(antiFreeze.turns, 1);
}

// --- numbered replies --------------------------------------------------

struct ReplyCase {
  const char* name;
  std::string input;
  // This is the code ReadReply is expected to return. The cases give 0 for a reply that does not
  // start with a number, or that ends a multi-line reply without one, and 1 for a "+ok" reply.
  std::int16_t code;
  std::vector<std::string> lines;
};

// Shows the case by name in test listings.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class ReadReplyTest : public ConnectionTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReadReplyTest, ReadsTheReplyLinesAndCode) {
  const ReplyCase& c = GetParam();
  Connect(SendThenWait(c.input));
  // An empty set of allowed codes accepts any reply.
  EXPECT_EQ(client_->ReadReply({}), c.code);
  EXPECT_EQ(client_->ReplyCode(), c.code);
  EXPECT_EQ(client_->ReplyLines(), c.lines);
  // LastReplyLine is the last line of the reply, which is also the line that ended a multi-line
  // reply.
  EXPECT_EQ(client_->LastReplyLine(), c.lines.back());
}

// In ClosingPrefixIgnoresCase, "abc-" opens a multi-line reply and "ABC " closes it despite the
// case. The prefix is not a number, so the code is 0. In ShortLineEndsMultiLine, "ok" is too short
// to carry the prefix and still ends the reply.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadReplyTest,
    ::testing::Values(
        ReplyCase{"SingleLine", "250 done\r\n", 250, {"250 done"}},
        ReplyCase{"BlankLinesFirst", "\r\n  \r\n220 ready\r\n", 220, {"220 ready"}},
        ReplyCase{"MultiLine", "250-one\r\n250-two\r\n250 three\r\n", 250, {"250-one", "250-two", "250 three"}},
        ReplyCase{"ClosingPrefixIgnoresCase", "abc-x\r\nABC y\r\n", 0, {"abc-x", "ABC y"}},
        ReplyCase{"ShortLineEndsMultiLine", "250-one\r\nok\r\n", 0, {"250-one", "ok"}},
        ReplyCase{"PlusOk", "+ok fine\r\n", 1, {"+ok fine"}}, ReplyCase{"MinusErr", "-ERR no\r\n", 0, {"-ERR no"}},
        ReplyCase{"NotANumber", "2x0 what\r\n", 0, {"2x0 what"}}, ReplyCase{"TwoDigits", "42\n", 42, {"42"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, ReplyOutsideTheAllowedCodesRaisesWithItsLine) {
  Connect(SendThenWait("550 denied\r\n250 fine\r\n"));
  try {
    // 550 is outside the allowed {250, 251}. The exception carries that code and the reply line as
    // its message.
    client_->ReadReply({250, 251});
    FAIL() << "no exception";
  } catch (const EIdProtocolReplyError& error) {
    EXPECT_EQ(error.ReplyErrorCode(), 550);
    EXPECT_STREQ(error.what(), "550 denied");
  }
  // The reply that raised has been consumed, so the next ReadReply reads "250 fine".
  EXPECT_EQ(client_->ReadReply({250, 251}), 250);
  // VerifyReply checks the code it is given against the set. An empty set accepts any code, so 7
  // comes back.
  EXPECT_EQ(client_->VerifyReply(7, {}), 7);
  try {
    // The exception type is the caller's choice, and its message is the last reply line.
    client_->RaiseWithReplyText<EIdNoDataToRead>();
    FAIL() << "no exception";
  } catch (const EIdNoDataToRead& error) {
    EXPECT_STREQ(error.what(), "250 fine");
  }
}

TEST_F(ConnectionTest, SendCommandSendsTheLineAndReadsTheReply) {
  auto received = std::make_shared<std::promise<std::string>>();
  auto future = received->get_future();
  Connect([received](PeerSocket& socket) {
    // The peer reads exactly one line before it replies. Both replies go out at once, so the
    // second one waits in the client's input.
    std::string got = socket.ReceiveThrough('\n');
    socket.Send("221 bye\r\n500 second\r\n");
    got += socket.ReceiveUntilClosed();
    received->set_value(got);
  });
  EXPECT_EQ(client_->SendCommand("QUIT", {221}), 221);
  // A lone NUL only reads.
  EXPECT_EQ(client_->SendCommand(std::string(1, '\0'), {}), 500);
  // The peer got only "QUIT\r\n": the lone-NUL command sent no bytes.
  EXPECT_EQ(Collected(future), "QUIT\r\n");
}

// --- hostile peers -----------------------------------------------------

// Whatever a peer does, every failure is an exception of the tree and
// nothing hangs beyond the peer's own life.
struct HostileCase {
  const char* name;
  // Each case's handler is run against every operation in the test, over a new connection each
  // time.
  PeerListener::Handler peer;
};

// Shows the case by name in test listings.
void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostilePeerTest : public ConnectionTest, public ::testing::WithParamInterface<HostileCase> {};

// A linear congruential step that keeps bits from above the low 16 of the state. The same seed
// always gives the same bytes, so a failing case repeats exactly.
std::string Garbage(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (char& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<char>(seed >> 16);
  }
  return bytes;
}

void Trickle(PeerSocket& socket, const std::string& bytes) {
  for (char b : bytes) {
    // The client may already have closed the connection. A failed send stops the trickle so the
    // peer does not keep writing.
    if (!socket.Send(std::string(1, b))) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

TEST_P(HostilePeerTest, EveryOperationEndsWithDataOrAnExceptionOfTheTree) {
  using Operation = std::function<void(TIdTCPClient&)>;
  // Each operation either loops until an exception stops it or reads until the close. The only
  // ways out are data or an exception.
  const std::vector<std::pair<const char*, Operation>> operations{
      {"ReceiveLine",
       [](TIdTCPClient& c) {
         for (;;) c.ReceiveLine();
       }},
      {"ReceiveLineCrLf",
       [](TIdTCPClient& c) {
         for (;;) c.ReceiveLine("\r\n", 2000);
       }},
      {"ReadReply",
       [](TIdTCPClient& c) {
         for (;;) c.ReadReply({});
       }},
      {"ReceiveExact",
       [](TIdTCPClient& c) {
         char memory[1000];
         for (;;) c.ReceiveExact(memory, sizeof memory);
       }},
      {"TakeAvailable",
       [](TIdTCPClient& c) {
         while (c.IsConnected()) c.TakeAvailable();
         // The loop stops once the link reads as closed. CheckClosed then gets its turn to raise,
         // as the other operations do.
         c.CheckClosed(true, false);
       }},
      {"ReadAll", [](TIdTCPClient& c) { c.ReadAll(); }},
  };
  // Every operation gets a new log, peer and client. A failure in one does not carry over to the
  // next.
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    log_.Clear();
    try {
      // A peer that resets at once may already fail the connect.
      Connect(GetParam().peer, 7);
      operation(*client_);
    } catch (const EIdException&) {
      // the expected way out
    } catch (const std::exception& error) {
      ADD_FAILURE() << "exception outside the tree: " << error.what();
    }
    // A drop, when there was one, was reported exactly once.
    const auto entries = log_.Entries();
    EXPECT_TRUE(entries.empty() || entries == peer::LoopbackDrop()) << entries.size();
    // TearDown is called here so the next operation's Connect starts with no old listener or
    // client.
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, HostilePeerTest,
    ::testing::Values(HostileCase{"TrickleOneByteAtATime",
                                  [](PeerSocket& s) {
                                    // The mixed reply, status and plain lines come one byte at a
                                    // time, followed by 1000 bytes with no line end.
                                    Trickle(s, "250-a\r\n250 b\r\n+OK\r\nline\n" + std::string(1000, 'z'));
                                  }},
                      HostileCase{"CloseMidLine", [](PeerSocket& s) { s.Send("250-partial re"); }},
                      HostileCase{"ResetMidLine",
                                  [](PeerSocket& s) {
                                    s.Send("half a li");
                                    // The pause makes it likely that the partial line arrives
                                    // before the reset.
                                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                    s.Reset();
                                  }},
                      // About 440 LF line ends and two CR LF pairs (the first
                      // at byte 70202), read seven bytes at a time. More bytes
                      // find nothing new: they only add reads, and under wine
                      // each read costs a select and a recv of its own.
                      HostileCase{"GarbageThenClose", [](PeerSocket& s) { s.Send(Garbage(100000, 7)); }},
                      HostileCase{"GarbageThenReset",
                                  [](PeerSocket& s) {
                                    s.Send(Garbage(5000, 11));
                                    // The reset follows right after the garbage, so the client may
                                    // meet it mid-read.
                                    s.Reset();
                                  }},
                      HostileCase{"NulBytesOnly", [](PeerSocket& s) { s.Send(std::string(4096, '\0')); }},
                      HostileCase{"HalfCloseAndKeepReading",
                                  [](PeerSocket& s) {
                                    s.Send("no line end");
                                    // Only the peer's sending side is shut. It keeps reading, so
                                    // the client sees the end of input while its own writes could
                                    // still be accepted.
                                    s.ShutdownSend();
                                    s.ReceiveUntilClosed();
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// --- two threads -------------------------------------------------------

class ConnectionThreadsTest : public ConnectionTest {};

TEST_F(ConnectionThreadsTest, DisconnectWakesAReaderWaitingForData) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    log_.Clear();
    Connect(SendThenWait(""));
    std::atomic<bool> started{false};
    // The reader blocks in TakeAvailable on a peer that never sends. Only the close below can end
    // it.
    auto reader = std::async(std::launch::async, [&] {
      started.store(true);
      return client_->TakeAvailable();
    });
    while (!started.load()) std::this_thread::yield();
    // The delay varies by round: round 7 waits 7 % 5 * 500 = 1000 microseconds. This lands the
    // close at different points of the reader's wait.
    std::this_thread::sleep_for(std::chrono::microseconds(round % 5 * 500));
    client_->CloseConnection();
    // If the close does not wake the reader within 5 seconds, the round fails instead of hanging.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "reader still blocked";
    EXPECT_EQ(reader.get(), "");
    // Exactly one drop is logged, whether the close or the woken reader saw it first.
    EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
    EXPECT_FALSE(client_->IsConnected());
    TearDown();
  }
}

TEST_F(ConnectionThreadsTest, WokenReaderNeverReadsFromTheNextSocket) {
  // This listener outlives every round. Its greeting is what a reader that strayed onto a new
  // socket would see.
  PeerListener secret(SendThenWait("SECRET"));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Connect(SendThenWait(""));
    std::atomic<bool> started{false};
    auto reader = std::async(std::launch::async, [&] {
      started.store(true);
      std::string got;
      try {
        while (client_->IsConnected()) got += client_->TakeAvailable();
      } catch (const EIdConnClosedGracefully&) {
      }
      return got;
    });
    while (!started.load()) std::this_thread::yield();
    // The reader is still looping, so the close happens under it.
    client_->CloseConnection();
    // The next socket, opened at once, likely gets the released number.
    TIdTCPClient next;
    next.Host = "127.0.0.1";
    next.Port = secret.Port();
    next.OpenConnection();
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The reader gets nothing of the other connection's greeting.
    EXPECT_EQ(reader.get(), "");
    // Ending the line at 'T' gives "SECRE" only if the new connection still holds the whole
    // greeting, so the woken reader consumed none of it.
    EXPECT_EQ(next.ReceiveLine("T"), "SECRE");
    TearDown();
  }
}

TEST_F(ConnectionThreadsTest, ReaderAndWriterBothSeeingTheCloseDropOnce) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    log_.Clear();
    auto closeNow = std::make_shared<std::promise<void>>();
    // Once released, the handler returns and the peer closes without having sent anything.
    Connect([closeNow](PeerSocket&) { closeNow->get_future().wait_for(std::chrono::seconds(10)); });
    auto reader = std::async(std::launch::async, [&] {
      try {
        while (client_->IsConnected()) {
          try {
            client_->TakeAvailable();
          } catch (const EIdSocketError& error) {
            // The writes after the close draw a reset; the next read sees the end.
            EXPECT_EQ(error.LastError(), 10054);
          }
        }
        // After the loop sees the link closed, CheckClosed gives the reader its chance to raise
        // the graceful close. The try around it catches that.
        client_->CheckClosed(true, false);
      } catch (const EIdConnClosedGracefully&) {
      }
    });
    closeNow->set_value();
    // The main thread polls and writes while the reader reads.
    while (client_->IsConnected()) {
      try {
        client_->SendText("x");
      } catch (const EIdException&) {
      }
    }
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    reader.get();
    // Two threads saw the same close, yet only one drop is logged.
    EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
    TearDown();
  }
}

TEST_F(ConnectionThreadsTest, DisconnectDuringTheReadersDropReportFindsTheSocketClosed) {
  Connect(SendThenClose(""));
  std::promise<void> readerReporting;
  std::promise<void> mainDone;
  auto mainDoneFuture = mainDone.get_future().share();
  std::atomic<bool> reported{false};
  client_->OnStatus = [&](void*, TIdStatus status, const std::string&) {
    // exchange lets only the first disconnecting report block. Reports made later, such as by the
    // main thread's own close, return at once.
    if (status != TIdStatus::stDisconnecting || reported.exchange(true)) return;
    // The reader's handler (it may hand the event to the main thread and
    // wait) blocks until the main thread has disconnected and reconnected.
    readerReporting.set_value();
    // The reader's drop report is held here while the main thread closes and reconnects.
    mainDoneFuture.wait_for(std::chrono::seconds(10));
  };
  auto reader = std::async(std::launch::async, [&] { return client_->TakeAvailable(); });
  ASSERT_EQ(readerReporting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  client_->CloseConnection();
  // The close from the main thread releases the handle, even while the reader is still inside its
  // report.
  EXPECT_FALSE(client_->LinkHandle().Allocated());
  // So a connect right after the disconnect starts cleanly.
  PeerListener next(SendThenWait("again\n"));
  client_->Port = next.Port();
  EXPECT_NO_THROW(client_->OpenConnection());
  mainDone.set_value();
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Once released, the reader returns an empty string. Finishing its old drop report must not
  // disturb the new connection.
  EXPECT_EQ(reader.get(), "");
  // The new link still works and holds its own data.
  EXPECT_EQ(client_->ReceiveLine(), "again");
  client_->CloseConnection();
}

TEST_F(ConnectionThreadsTest, WriterAndReaderShareTheConnection) {
  // Each line the client sends comes back, so the reader checks both order and completeness.
  Connect([](PeerSocket& socket) { peer::Echo(socket); });
  constexpr int kLines = 2000;
  auto reader = std::async(std::launch::async, [&] {
    for (int i = 0; i < kLines; ++i) {
      // On a mismatch the index is returned, so a failure shows how far the lines got.
      if (client_->ReceiveLine() != "line " + std::to_string(i)) return i;
    }
    return kLines;
  });
  for (int i = 0; i < kLines; ++i) client_->SendLine("line " + std::to_string(i));
  ASSERT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(reader.get(), kLines);
}

}  // namespace
}  // namespace kestrova
