// Tests of the telnet client and its reader thread against scripted loopback servers and the demo server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/global.h"
#include "net/receive_backlog.h"
#include "net/thread.h"
#include "support/client_peer.h"
#include "telnet/telnet.h"
#include "tests/support/process_threads.h"
#include "tools/demo_server.h"

namespace kestrova {
namespace {

using namespace clienttest;

// Everything a client raised, in order. Handlers run in the main thread only;
// one that does not is noted (and a race on these fields shows under TSan).
struct Recorded {
  std::vector<std::string> events;
  std::string text;
  int deliveries = 0;
  int emptyDeliveries = 0;
  bool offMainThread = false;

  void Note(std::string event) {
    if (!OnMainThread()) offMainThread = true;
    events.push_back(std::move(event));
  }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
  bool Has(const std::string& event) const { return Count(event) > 0; }
};

void Wire(TIdTelnet& client, Recorded& recorded) {
  client.OnConnect = [&recorded] { recorded.Note("connect"); };
  client.OnDisconnect = [&recorded] { recorded.Note("disconnect"); };
  client.OnConnected = [&recorded](void*) { recorded.Note("connected"); };
  client.OnDisconnected = [&recorded](void*) { recorded.Note("disconnected"); };
  client.OnStatus = [&recorded](void*, TIdStatus, const std::string& text) { recorded.Note("status:" + text); };
  client.OnTelnetCommand = [&recorded](TIdComponent*, TTelnetCommand status) {
    recorded.Note("command:" + std::to_string(static_cast<int>(status)));
  };
  client.OnDataAvailable = [&recorded](ReceivedBlock block) {
    const std::string& buffer = block.Text();
    recorded.text += buffer;
    ++recorded.deliveries;
    if (buffer.empty()) ++recorded.emptyDeliveries;
    recorded.Note("data:" + Describe(buffer.substr(0, 40)));
  };
}

const std::string kConnectEvents[] = {"connect", "status:Connecting to 127.0.0.1.", "status:Connected.", "connected"};
const std::string kDropEvents[] = {"status:Disconnecting from 127.0.0.1.", "status:Not connected.", "disconnected"};

class TelnetClientTest : public testing::Test {
 protected:
  void SetUp() override {
    client_ = std::make_unique<TIdTelnet>();
    client_->Host = "127.0.0.1";
    Wire(*client_, recorded_);
  }

  void TearDown() override {
    client_.reset();
    MainThreadQueue::Instance().SetWakeup({});
    EXPECT_FALSE(recorded_.offMainThread) << "an event was raised outside the main thread";
  }

  void Connect(const ScriptServer& server) {
    client_->Port = server.Port();
    client_->OpenConnection();
  }

  // Drains until the reader of the connection has ended and been freed.
  bool ReaderEnds() {
    return DrainUntil([&] { return client_->Reader() == nullptr; });
  }

  // Index of event in the record, or -1.
  int IndexOf(const std::string& event, int from = 0) const {
    const auto& events = recorded_.events;
    const auto found = std::find(events.begin() + from, events.end(), event);
    return found == events.end() ? -1 : static_cast<int>(found - events.begin());
  }

  // From now on, queued_ is set whenever a worker queues a request for the
  // main thread.
  void WatchQueue() {
    MainThreadQueue::Instance().SetWakeup([this] { queued_.store(true); });
  }
  // Waits (without draining) until a request was queued; false after kPatience.
  bool WaitUntilQueued() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!queued_.load()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::unique_ptr<TIdTelnet> client_;
  Recorded recorded_;
  std::atomic<bool> queued_{false};
};

TEST_F(TelnetClientTest, StartsOnPort23WithTerminalDumbInStateData) {
  TIdTelnet client;
  EXPECT_EQ(client.Port, 23);
  EXPECT_EQ(client.Terminal(), "dumb");
  EXPECT_EQ(client.State(), TelnetState::Data);
  EXPECT_EQ(client.Reader(), nullptr);
  EXPECT_FALSE(client.IsConnected());
}

TEST_F(TelnetClientTest, RefusedPortRaisesServerNotRespondingAndStartsNoReader) {
  client_->Port = RefusedPort();
  try {
    client_->OpenConnection();
    FAIL() << "connect to a closed port succeeded";
  } catch (const EIdTelnetClientConnectError& error) {
    EXPECT_STREQ(error.what(), "server not responding");
    // The socket error it stands for is kept.
    try {
      std::rethrow_if_nested(error);
      ADD_FAILURE() << "no cause attached";
    } catch (const EIdSocketError& cause) {
      EXPECT_EQ(cause.LastError(), 10061);
    }
  }
  EXPECT_EQ(client_->Reader(), nullptr);
  EXPECT_FALSE(client_->IsConnected());
  // The socket opened for the attempt is dropped through the client's own
  // disconnect: its status events, OnDisconnected and OnDisconnect.
  const std::vector<std::string> expected = {
      "connect", "status:Connecting to 127.0.0.1.", kDropEvents[0], kDropEvents[1], kDropEvents[2], "disconnect"};
  EXPECT_EQ(recorded_.events, expected);

  // The same client connects afterwards.
  ScriptServer server([](ServerSide& side) {
    side.Send("up\r\n");
    side.WaitForClientClose();
  });
  Connect(server);
  EXPECT_NE(client_->Reader(), nullptr);
  EXPECT_TRUE(DrainUntil([&] { return recorded_.text == "up\r\n"; }));
}

// No server was asked: "server not responding" would mislead.
TEST_F(TelnetClientTest, AHostNameThatIsNotFoundIsReportedAsSuch) {
  // A name the resolver refuses without asking any server (an empty label).
  client_->Host = "no such host..invalid";
  try {
    client_->OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdTelnetClientConnectError&) {
    FAIL() << "reported as a server that does not respond";
  } catch (const EIdHostLookupError& error) {
    EXPECT_EQ(error.Host(), "no such host..invalid");
    EXPECT_EQ(error.Message(), HostLookupMessage(error.LastError(), "no such host..invalid"));
  }
  EXPECT_EQ(client_->Reader(), nullptr);
  EXPECT_FALSE(client_->IsConnected());
}

TEST_F(TelnetClientTest, ErrorsOtherThanSocketErrorsPassUnchangedAndStartNoReader) {
  ScriptServer server([](ServerSide& side) { side.WaitForClientClose(); });
  client_->OnConnected = [](void*) { throw EIdException("handler failed"); };
  client_->Port = server.Port();
  try {
    client_->OpenConnection();
    FAIL() << "the handler's exception was lost";
  } catch (const EIdTelnetError&) {
    FAIL() << "a handler's exception was replaced";
  } catch (const EIdException& error) {
    EXPECT_STREQ(error.what(), "handler failed");
  }
  // Connected without a reader, as the connected handler left it.
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_EQ(client_->Reader(), nullptr);

  client_->OnConnect = [] { throw EIdSocketError(10065, "no route"); };
  client_->CloseConnection();
  EXPECT_THROW(client_->OpenConnection(), EIdTelnetClientConnectError);
}

TEST_F(TelnetClientTest, ConnectingTwiceRaisesAlreadyConnectedAndKeepsTheReader) {
  ScriptServer server([](ServerSide& side) {
    side.Send("one\r\n");
    side.ReceiveThrough("two");
    side.Send("three\r\n");
    side.WaitForClientClose();
  });
  Connect(server);
  TIdTelnetReadThread* reader = client_->Reader();
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "one\r\n"; }));
  EXPECT_THROW(client_->OpenConnection(), EIdAlreadyConnected);
  EXPECT_EQ(client_->Reader(), reader);
  client_->SendLine("two");
  EXPECT_TRUE(DrainUntil([&] { return recorded_.text == "one\r\nthree\r\n"; }));
}

TEST_F(TelnetClientTest, DeliversEveryBlockInTheMainThreadAfterTheConnectEvents) {
  ScriptServer server([](ServerSide& side) {
    side.Send("hello\r\n");
    side.ReceiveThrough("ack");
    side.Send("world\r\n");
    side.WaitForClientClose();
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "hello\r\n"; }));
  client_->SendLine("ack");
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "hello\r\nworld\r\n"; }));
  const std::vector<std::string> start(recorded_.events.begin(), recorded_.events.begin() + 4);
  EXPECT_EQ(start, std::vector<std::string>(std::begin(kConnectEvents), std::end(kConnectEvents)));
  EXPECT_EQ(recorded_.events.at(4), "data:'hello' 13 10");

  client_->CloseConnection();
  EXPECT_TRUE(ReaderEnds());
}

TEST_F(TelnetClientTest, ServerCloseRaisesItsEventsOnceInTheMainThreadThenANewConnectStartsANewReader) {
  ScriptServer server([](ServerSide& side) {
    side.Send("bye\r\n");
    side.Close();
  });
  Connect(server);
  TIdTelnetReadThread* first = client_->Reader();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(DrainUntil([&] { return first->Finished(); }));
  EXPECT_EQ(first->TerminationMessage(), "Connection Closed Gracefully.");
  EXPECT_FALSE(client_->IsConnected());
  EXPECT_EQ(client_->Reader(), nullptr);

  // The text, then the drop (once), then the empty delivery of the read that found the close.
  const int data = IndexOf("data:'bye' 13 10");
  const int disconnecting = IndexOf(kDropEvents[0]);
  ASSERT_GE(data, 0);
  EXPECT_GT(disconnecting, data);
  EXPECT_EQ(IndexOf(kDropEvents[1]), disconnecting + 1);
  EXPECT_EQ(IndexOf(kDropEvents[2]), disconnecting + 2);
  EXPECT_EQ(recorded_.Count(kDropEvents[1]), 1);
  EXPECT_EQ(recorded_.Count("disconnected"), 1);
  EXPECT_FALSE(recorded_.Has("disconnect")) << "OnDisconnect belongs to the owner's disconnect only";
  EXPECT_EQ(recorded_.events.back(), "data:");

  recorded_.text.clear();
  Connect(server);
  EXPECT_NE(client_->Reader(), nullptr);
  EXPECT_TRUE(DrainUntil([&] { return recorded_.text == "bye\r\n" && client_->Reader() == nullptr; }));
  EXPECT_EQ(recorded_.Count(kDropEvents[1]), 2);
}

// One row of the answering policy, arriving through a real connection.
struct NegotiationCase {
  const char* name;
  const char* request;  // what the server sends
  const char* reply;    // what must arrive on the wire, byte for byte
  std::optional<TTelnetCommand> notification;
  // False where a cut inside the request loses the answer: the engine keeps
  // subnegotiation data for one block only.
  bool survivesByteSplitting = true;
};

const NegotiationCase kNegotiationCases[] = {
    {"WillEcho", "IAC WILL 1", "IAC DO 1", TTelnetCommand::EchoRemote},
    {"WillEndOfRecord", "IAC WILL 25", "IAC DO 25", std::nullopt},
    {"WillOther", "IAC WILL 3", "IAC DONT 3", std::nullopt},
    {"DoEcho", "IAC DO 1", "IAC WILL 1", TTelnetCommand::EchoLocal},
    {"DoTerminalType", "IAC DO 24", "IAC WILL 24", std::nullopt},
    {"DoOther", "IAC DO 31", "IAC WONT 31", std::nullopt},
    {"WontEcho", "IAC WONT 1", "IAC DONT 1", TTelnetCommand::EchoLocal},
    {"WontOther", "IAC WONT 3", "IAC DONT 3", std::nullopt},
    {"DontEcho", "IAC DONT 1", "IAC WONT 1", TTelnetCommand::EchoNone},
    {"DontOther", "IAC DONT 24", "IAC WONT 24", std::nullopt},
    {"TerminalTypeSend", "IAC SB 24 SEND IAC SE", "IAC SB 24 IS 'dumb' IAC SE", std::nullopt, false},
    {"OtherSubnegotiation", "IAC SB 31 IS 80 IS 24 IAC SE", "", std::nullopt},
    {"EscapedIacIsText", "'a' IAC IAC 'b'", "", std::nullopt},
    {"CommandsAreDropped", "IAC NOP IAC GA IAC 244 IAC 10", "", std::nullopt},
    {"SameRequestTwiceIsAnsweredTwice", "IAC DO 31 IAC DO 31", "IAC WONT 31 IAC WONT 31", std::nullopt},
};

enum class Delivery { wholeBlocks, byteByByte };

class TelnetNegotiationTest : public TelnetClientTest,
                              public testing::WithParamInterface<std::tuple<NegotiationCase, Delivery>> {};

TEST_P(TelnetNegotiationTest, RequestFromTheServerIsAnsweredOnTheWire) {
  const auto& [row, delivery] = GetParam();
  const std::string request = Bytes(row.request);
  const std::string reply = Bytes(row.reply);
  std::string wire;
  ScriptServer server([&](ServerSide& side) {
    if (delivery == Delivery::byteByByte) {
      side.SendByteByByte(request + "end");
    } else {
      side.Send(request + "end");
    }
    // Everything the client writes until it has been quiet for a while.
    wire = side.ReceiveUntilQuiet(300ms);
    side.WaitForClientClose();
  });
  // One byte per read: every sequence reaches the engine cut at every byte.
  if (delivery == Delivery::byteByByte) client_->SetRecvBufferSize(1);
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text.size() >= 3 && recorded_.text.ends_with("end"); }));
  std::string expectedText = "end";
  if (std::string_view(row.name) == "EscapedIacIsText")
    expectedText =
        "a\xff"
        "bend";
  EXPECT_EQ(recorded_.text, expectedText);

  client_->CloseConnection();
  ASSERT_TRUE(server.WaitScripts(1));
  EXPECT_EQ(Describe(wire), Describe(reply));

  std::vector<std::string> notifications;
  for (const std::string& event : recorded_.events) {
    if (event.starts_with("command:")) notifications.push_back(event);
  }
  if (row.notification) {
    const std::string expected = "command:" + std::to_string(static_cast<int>(*row.notification));
    EXPECT_EQ(notifications, std::vector<std::string>{expected});
  } else {
    EXPECT_TRUE(notifications.empty());
  }
}

// Every row whole; every row that survives it also cut at every byte.
std::vector<std::tuple<NegotiationCase, Delivery>> NegotiationParameters() {
  std::vector<std::tuple<NegotiationCase, Delivery>> parameters;
  for (const NegotiationCase& row : kNegotiationCases) {
    parameters.emplace_back(row, Delivery::wholeBlocks);
    if (row.survivesByteSplitting) parameters.emplace_back(row, Delivery::byteByByte);
  }
  return parameters;
}

INSTANTIATE_TEST_SUITE_P(Rows, TelnetNegotiationTest, testing::ValuesIn(NegotiationParameters()), [](const auto& info) {
  return std::string(std::get<0>(info.param).name) +
         (std::get<1>(info.param) == Delivery::byteByByte ? "_ByteByByte" : "_Whole");
});

TEST_F(TelnetClientTest, ConfiguredTerminalNameIsReportedAndAnEmptyOneBecomesDumb) {
  for (const auto& [configured, reported] : {std::pair{"vt-kestrova", "vt-kestrova"}, std::pair{"", "dumb"}}) {
    const std::string expected = Bytes("IAC SB 24 IS '" + std::string(reported) + "' IAC SE");
    Captured wire;
    ScriptServer server([&](ServerSide& side) {
      side.Send(Bytes("IAC SB 24 SEND IAC SE"));
      wire.Append(side.Receive(expected.size()));
      side.WaitForClientClose();
    });
    client_->SetTerminal(configured);
    Connect(server);
    ASSERT_TRUE(DrainUntil([&] { return wire.Get().size() == expected.size(); }));
    EXPECT_EQ(Describe(wire.Get()), Describe(expected));
    EXPECT_EQ(client_->Terminal(), reported);
    client_->CloseConnection();
    ASSERT_TRUE(ReaderEnds());
  }
}

TEST_F(TelnetClientTest, NegotiationOnlyGivesDeliveriesOfEmptyText) {
  Captured wire;
  ScriptServer server([&](ServerSide& side) {
    side.Send(Bytes("IAC DO 24"));
    wire.Append(side.Receive(3));
    side.Send(Bytes("IAC WILL 1 IAC WILL 3"));
    wire.Append(side.Receive(6));
    side.WaitForClientClose();
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return wire.Get().size() == 9 && recorded_.deliveries >= 2; }));
  EXPECT_EQ(Describe(wire.Get()), Describe(Bytes("IAC WILL 24 IAC DO 1 IAC DONT 3")));
  EXPECT_EQ(recorded_.text, "");
  EXPECT_EQ(recorded_.emptyDeliveries, recorded_.deliveries);
}

TEST_F(TelnetClientTest, TenMegabytesWithoutALineEndArriveWholeAndTheNextConnectWorks) {
  std::string flood(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  std::atomic<int> connection{0};
  ScriptServer server([&](ServerSide& side) {
    if (connection++ == 0) {
      side.Send(flood);
      side.Close();
    } else {
      side.Send("next\r\n");
      side.WaitForClientClose();
    }
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.Has("disconnected") && client_->Reader() == nullptr; }, 60s));
  ASSERT_EQ(recorded_.text.size(), flood.size());
  EXPECT_TRUE(recorded_.text == flood) << "the text differs from what the server sent";

  recorded_.text.clear();
  Connect(server);
  EXPECT_TRUE(DrainUntil([&] { return recorded_.text == "next\r\n"; }));
}

// The reader hands over what waits behind a read in one delivery: the
// sequences cut by its reads (odd-sized, 1000 bytes) and by the delivery's
// bound come out as if the stream arrived in one piece.
TEST_F(TelnetClientTest, GatheredDeliveriesKeepSequencesCutByTheirReadsAndBounds) {
  constexpr int kReadSize = 1000;
  // Lines of varying length, each followed by an escaped 255, a bare CR
  // (CR NUL), a no-operation command and CR LF.
  std::string wire;
  std::string expected;
  for (int line = 0; wire.size() < 3 * TIdTelnet::kHandOverLimit; ++line) {
    const std::string text = "line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 13), '.');
    wire += text + Bytes("IAC IAC 13 0 IAC NOP 13 10");
    expected += text + Bytes("IAC 13 13 10");
  }
  // The first part is delivered alone; the second waits in the socket until
  // the main thread takes the first.
  const std::size_t firstPart = 10000;
  std::atomic<bool> secondPartWaiting{false};
  ScriptServer server([&](ServerSide& side) {
    side.Send(std::string_view(wire).substr(0, firstPart));
    side.Send(std::string_view(wire).substr(firstPart, 64 * 1024));
    secondPartWaiting = true;
    side.Send(std::string_view(wire).substr(firstPart + 64 * 1024));
    side.WaitForClientClose();
  });
  std::size_t largest = 0;
  const TTnDataAvail recordDelivery = client_->OnDataAvailable;
  client_->OnDataAvailable = [&](ReceivedBlock block) {
    largest = std::max(largest, block.Size());
    recordDelivery(std::move(block));
  };
  client_->SetRecvBufferSize(kReadSize);
  WatchQueue();
  Connect(server);
  ASSERT_TRUE(WaitUntilQueued());
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!secondPartWaiting && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(secondPartWaiting);

  ASSERT_TRUE(DrainUntil([&] { return recorded_.text.size() >= expected.size(); }, 30s));
  EXPECT_TRUE(recorded_.text == expected) << "the text differs from what the server sent";
  EXPECT_GT(largest, static_cast<std::size_t>(kReadSize)) << "no delivery gathered more than one read";
  EXPECT_LT(largest, TIdTelnet::kHandOverLimit + kReadSize);
}

TEST_F(TelnetClientTest, ABlockTakenFromADeliveryKeepsItsTextWhileTheReaderReadsOn) {
  // Lines with an escaped 255 and CR NUL, so that the reader's engine
  // rewrites the storage it reads into. One delivery holds at most
  // kHandOverLimit bytes plus one read, so a wire longer than twice that
  // gives at least three deliveries however the reads fall.
  constexpr int kReadSize = 1000;
  std::string wire;
  std::string expected;
  for (int line = 0; wire.size() <= 2 * (TIdTelnet::kHandOverLimit + kReadSize); ++line) {
    const std::string text = "line " + std::to_string(line);
    wire += text + Bytes("IAC IAC 13 0 13 10");
    expected += text + Bytes("IAC 13 13 10");
  }
  ScriptServer server([&](ServerSide& side) {
    side.Send(wire);
    side.WaitForClientClose();
  });
  // Every block is kept; the block kept two deliveries before is let go,
  // and its storage goes back to the reader. The two blocks held
  // meanwhile must not change: a reader that still read into a block
  // given to the handler would overwrite one of them.
  std::vector<ReceivedBlock> taken;
  std::vector<std::string> snapshots;
  int letGo = 0;
  int notBackInPool = 0;
  int changedBlocks = 0;
  client_->OnDataAvailable = [&](ReceivedBlock block) {
    for (std::size_t i = taken.size() >= 2 ? taken.size() - 2 : 0; i < taken.size(); ++i) {
      if (taken[i].Text() != snapshots[i]) ++changedBlocks;
    }
    snapshots.push_back(block.Text());
    taken.push_back(std::move(block));
    if (taken.size() >= 3) {
      // The reader waits for this delivery: nothing takes from the pool now.
      const std::size_t keptBefore = client_->ReceivePool()->Kept();
      taken[taken.size() - 3] = ReceivedBlock();
      ++letGo;
      if (client_->ReceivePool()->Kept() != std::min(keptBefore + 1, BlockPool::kKept)) ++notBackInPool;
    }
  };
  client_->SetRecvBufferSize(kReadSize);
  Connect(server);
  std::string joined;
  ASSERT_TRUE(DrainUntil(
      [&] {
        joined.clear();
        for (const std::string& snapshot : snapshots) joined += snapshot;
        return joined.size() >= expected.size();
      },
      30s));
  EXPECT_TRUE(joined == expected) << "the text differs from what the server sent";
  EXPECT_GT(snapshots.size(), 2u);
  EXPECT_EQ(changedBlocks, 0);
  EXPECT_GE(letGo, 1);
  EXPECT_EQ(notBackInPool, 0) << "a block let go did not give its storage back to the reader";
}

TEST_F(TelnetClientTest, ResetMidBlockIsReportedAndDropsTheConnection) {
  std::atomic<int> connection{0};
  ScriptServer server([&](ServerSide& side) {
    if (connection++ == 0) {
      side.Send("partial li");
      side.ReceiveThrough("go");
      side.Reset();
    } else {
      side.Send("again\r\n");
      side.WaitForClientClose();
    }
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "partial li"; }));
  TIdTelnetReadThread* reader = client_->Reader();
  client_->SendLine("go");
  ASSERT_TRUE(DrainUntil([&] { return reader->Finished(); }));
  EXPECT_EQ(reader->TerminationMessage(), "Socket Error # 10054\r\nConnection reset by peer.");
  EXPECT_FALSE(client_->IsConnected());
  const int report = IndexOf("status:Socket Error # 10054\r\nConnection reset by peer.");
  ASSERT_GE(report, 0) << "the reset was not reported";
  EXPECT_EQ(IndexOf(kDropEvents[0]), report + 1);
  EXPECT_EQ(IndexOf(kDropEvents[2]), report + 3);

  recorded_.text.clear();
  Connect(server);
  EXPECT_TRUE(DrainUntil([&] { return recorded_.text == "again\r\n"; }));
}

TEST_F(TelnetClientTest, ACommandCutOffByTheCloseDoesNotSwallowTheNextConnectionsText) {
  std::atomic<int> connection{0};
  Captured secondWire;
  ScriptServer server([&](ServerSide& side) {
    if (connection++ == 0) {
      side.Send("abc" + Bytes("IAC DO"));
      side.Close();
    } else {
      side.Send("Welcome\r\n");
      secondWire.Append(side.ReceiveUntilQuiet(200ms));
      side.WaitForClientClose();
    }
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return client_->Reader() == nullptr; }));
  EXPECT_EQ(recorded_.text, "abc");
  EXPECT_EQ(client_->State(), TelnetState::Do);

  recorded_.text.clear();
  Connect(server);
  EXPECT_EQ(client_->State(), TelnetState::Data);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "Welcome\r\n"; }));
  DrainFor(300ms);
  EXPECT_EQ(recorded_.text, "Welcome\r\n");
  EXPECT_EQ(Describe(secondWire.Get()), "") << "a reply to a half sequence went out";
}

TEST_F(TelnetClientTest, DisconnectWhileTheReaderWaitsReturnsAtOnceWithAtMostOneEmptyDelivery) {
  std::atomic<bool> closedByClient{false};
  ScriptServer server([&](ServerSide& side) {
    side.Send("x");
    closedByClient.store(side.WaitForClientClose());
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "x"; }));
  DrainFor(50ms);  // the reader is back in its wait for data
  const int deliveries = recorded_.deliveries;

  // No draining inside: a disconnect that waited for the reader would deliver here.
  client_->CloseConnection();
  EXPECT_EQ(recorded_.deliveries, deliveries);
  EXPECT_FALSE(client_->IsConnected());
  EXPECT_EQ(recorded_.events.back(), "disconnect");

  ASSERT_TRUE(ReaderEnds());
  EXPECT_LE(recorded_.deliveries - deliveries, 1);
  EXPECT_EQ(recorded_.emptyDeliveries, recorded_.deliveries - deliveries);
  ASSERT_TRUE(server.WaitScripts(1));
  EXPECT_TRUE(closedByClient.load());
}

TEST_F(TelnetClientTest, DisconnectWhileTheReaderWaitsForTheMainThreadDeliversTheBlockOnce) {
  WatchQueue();
  ScriptServer server([](ServerSide& side) {
    side.Send("late");
    side.WaitForClientClose();
  });
  Connect(server);
  // The reader has read the block and waits for the main thread.
  ASSERT_TRUE(WaitUntilQueued());
  client_->CloseConnection();
  ASSERT_TRUE(ReaderEnds());
  EXPECT_EQ(recorded_.text, "late");
  EXPECT_EQ(recorded_.deliveries, 1);
}

TEST_F(TelnetClientTest, BothThreadsDroppingAtOnceReportTheDropOnce) {
  ScriptServer server([](ServerSide& side) {
    side.Send("x");
    side.ReceiveThrough("close");
    side.Close();
  });
  for (int round = 0; round < 20; ++round) {
    recorded_.events.clear();
    recorded_.text.clear();
    Connect(server);
    ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "x"; }));
    try {
      client_->SendLine("close");
    } catch (const EIdConnClosedGracefully&) {
      // The bytes went out, but the reader found the server's close before
      // the write's own check of the connection.
    }
    // The server closes while the owner disconnects.
    std::this_thread::sleep_for(std::chrono::microseconds(100 * (round % 10)));
    client_->CloseConnection();
    ASSERT_TRUE(ReaderEnds());
    EXPECT_EQ(recorded_.Count(kDropEvents[0]), 1) << "round " << round;
    EXPECT_EQ(recorded_.Count(kDropEvents[1]), 1) << "round " << round;
    EXPECT_EQ(recorded_.Count("disconnected"), 1) << "round " << round;
  }
}

TEST_F(TelnetClientTest, UnassignedOnDataAvailableEndsTheReaderAndKeepsTheConnection) {
  ScriptServer server([](ServerSide& side) {
    side.Send("text");
    side.WaitForClientClose();
  });
  client_->OnDataAvailable = nullptr;
  Connect(server);
  TIdTelnetReadThread* reader = client_->Reader();
  ASSERT_TRUE(DrainUntil([&] { return reader->Finished(); }));
  EXPECT_EQ(reader->TerminationMessage(), "OnDataAvailable event is nil.");
  EXPECT_EQ(client_->Reader(), nullptr);
  EXPECT_TRUE(client_->IsConnected());
}

TEST_F(TelnetClientTest, HandlerExceptionEndsTheReaderWithItsMessage) {
  ScriptServer server([](ServerSide& side) {
    side.Send("text");
    side.WaitForClientClose();
  });
  client_->OnDataAvailable = [](ReceivedBlock) { throw EIdException("pane is full"); };
  Connect(server);
  TIdTelnetReadThread* reader = client_->Reader();
  ASSERT_TRUE(DrainUntil([&] { return reader->Finished(); }));
  EXPECT_EQ(reader->TerminationMessage(), "pane is full");
  EXPECT_TRUE(client_->IsConnected());
}

TEST_F(TelnetClientTest, CommandsOfTheMainThreadAndRepliesOfTheReaderShareTheConnection) {
  constexpr int kRequests = 400;
  constexpr int kLines = 200;
  std::string wire;
  ScriptServer server([&](ServerSide& side) {
    for (int i = 0; i < kRequests; ++i) side.Send(Bytes("IAC DO 31 'r'"));
    side.Send("done");
    wire = side.ReceiveThrough("line" + std::to_string(kLines - 1) + "\r\n");
    std::size_t replies = 0;
    for (std::size_t at = wire.find(Bytes("IAC WONT 31")); at != std::string::npos;
         at = wire.find(Bytes("IAC WONT 31"), at + 3)) {
      ++replies;
    }
    if (replies < kRequests) wire += side.Receive(3 * (kRequests - replies));
    side.WaitForClientClose();
  });
  Connect(server);
  for (int i = 0; i < kLines; ++i) {
    client_->SendLine("line" + std::to_string(i));
    MainThreadQueue::Instance().Drain();
  }
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text.ends_with("done"); }));
  client_->CloseConnection();
  ASSERT_TRUE(server.WaitScripts(1));

  // Every write is whole: take the replies out and the lines remain, in order.
  std::string lines;
  int replies = 0;
  for (std::size_t at = 0; at < wire.size();) {
    if (wire.compare(at, 3, Bytes("IAC WONT 31")) == 0) {
      ++replies;
      at += 3;
    } else {
      lines += wire[at++];
    }
  }
  std::string expected;
  for (int i = 0; i < kLines; ++i) expected += "line" + std::to_string(i) + "\r\n";
  EXPECT_EQ(replies, kRequests);
  EXPECT_EQ(lines, expected);
}

// Destruction at the moments where the reader is busy.
TEST_F(TelnetClientTest, DestroyingWhileTheReaderWaitsForDataIsSilent) {
  std::atomic<bool> closedByClient{false};
  ScriptServer server([&](ServerSide& side) {
    side.Send("x");
    closedByClient.store(side.WaitForClientClose());
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "x"; }));
  DrainFor(50ms);
  const std::size_t events = recorded_.events.size();
  client_.reset();
  EXPECT_EQ(recorded_.events.size(), events) << "destruction raised events";
  ASSERT_TRUE(server.WaitScripts(1));
  EXPECT_TRUE(closedByClient.load());
}

TEST_F(TelnetClientTest, DestroyingWhileTheReaderWaitsForTheMainThreadDropsItsRequest) {
  WatchQueue();
  ScriptServer server([](ServerSide& side) {
    side.Send("never shown");
    side.WaitForClientClose();
  });
  Connect(server);
  ASSERT_TRUE(WaitUntilQueued());
  client_.reset();
  EXPECT_EQ(recorded_.deliveries, 0);
  DrainFor(50ms);
  EXPECT_EQ(recorded_.deliveries, 0);
}

// A full backlog holds the reader before its next read: the server's text
// waits (on the wire) until there is room, then comes whole; the main
// thread goes on meanwhile.
TEST_F(TelnetClientTest, AFullReceiveBacklogHoldsTheReaderUntilThereIsRoom) {
  const auto backlog = std::make_shared<ReceiveBacklog>(1);
  backlog->Add(1);
  client_->SetReceiveBacklog(backlog);
  ScriptServer server([](ServerSide& side) {
    side.Send("held back");
    side.WaitForClientClose();
  });
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return backlog->ReadersWaiting() == 1; }));
  DrainFor(20ms);
  EXPECT_EQ(recorded_.deliveries, 0);
  backlog->Release(1);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "held back"; }));
  EXPECT_EQ(backlog->Waits(), 1u);
}

// Closing, destroying, or taking the backlog away lets a held reader go
// at once: the first two end it without reading, the last lets it read.
TEST_F(TelnetClientTest, AHeldReaderIsLetGoByCloseDestructionOrRemovingTheBacklog) {
  for (const std::string ending : {"close", "destroy", "remove"}) {
    SCOPED_TRACE(ending);
    client_ = std::make_unique<TIdTelnet>();
    client_->Host = "127.0.0.1";
    recorded_ = {};
    Wire(*client_, recorded_);
    const auto backlog = std::make_shared<ReceiveBacklog>(1);
    backlog->Add(1);
    client_->SetReceiveBacklog(backlog);
    std::atomic<bool> closedByClient{false};
    ScriptServer server([&](ServerSide& side) {
      side.Send("text");
      closedByClient.store(side.WaitForClientClose());
    });
    Connect(server);
    ASSERT_TRUE(DrainUntil([&] { return backlog->ReadersWaiting() == 1; }));
    if (ending == "close") {
      client_->CloseConnection();
      ASSERT_TRUE(ReaderEnds());
      EXPECT_EQ(recorded_.deliveries, 0);
    } else if (ending == "destroy") {
      client_.reset();
      EXPECT_EQ(recorded_.deliveries, 0);
    } else {
      client_->SetReceiveBacklog(nullptr);
      ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "text"; }));
      client_->CloseConnection();
    }
    EXPECT_EQ(backlog->ReadersWaiting(), 0);
    ASSERT_TRUE(server.WaitScripts(1));
    EXPECT_TRUE(closedByClient.load());
  }
}

TEST_F(TelnetClientTest, DestroyingWhileTheServerClosesIsSilent) {
  WatchQueue();
  ScriptServer server([](ServerSide& side) { side.Close(); });
  Connect(server);
  // The reader has found the close and waits to drop the link in the main thread.
  ASSERT_TRUE(WaitUntilQueued());
  const std::size_t events = recorded_.events.size();
  client_.reset();
  DrainFor(50ms);
  EXPECT_EQ(recorded_.events.size(), events);
}

// Destruction from inside the client's own events: the reader waits for that
// very call, so it cannot be joined; it must still end, and soon.
TEST_F(TelnetClientTest, DestroyingFromInsideOnDataAvailableEndsTheReader) {
  std::atomic<bool> closedByClient{false};
  ScriptServer server([&](ServerSide& side) {
    side.Send("first");
    closedByClient.store(side.WaitForClientClose());
  });
  const int threadsBefore = testpeers::ThreadsBeforeStarting();
  client_->OnDataAvailable = [this](ReceivedBlock block) {
    recorded_.text += block.Text();
    client_.reset();
  };
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return client_ == nullptr; }));
  EXPECT_EQ(recorded_.text, "first");
  ASSERT_TRUE(server.WaitScripts(1));
  EXPECT_TRUE(closedByClient.load());
  EXPECT_TRUE(testpeers::ThreadsFallTo(threadsBefore, 1s, [] { DrainFor(5ms); }))
      << "the reader did not end: " << testpeers::ThreadsInProcess() << " threads, " << threadsBefore << " before";
}

TEST_F(TelnetClientTest, DestroyingFromInsideOnTelnetCommandEndsTheReader) {
  std::atomic<bool> closedByClient{false};
  std::string wire;
  ScriptServer server([&](ServerSide& side) {
    side.Send(Bytes("IAC WILL 1 'after'"));
    wire = side.ReceiveUntilQuiet(200ms);
    closedByClient.store(side.WaitForClientClose());
  });
  const int threadsBefore = testpeers::ThreadsBeforeStarting();
  client_->OnTelnetCommand = [this](TIdComponent*, TTelnetCommand) { client_.reset(); };
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return client_ == nullptr; }));
  ASSERT_TRUE(server.WaitScripts(1));
  EXPECT_TRUE(closedByClient.load());
  EXPECT_EQ(Describe(wire), "") << "the reader answered for a destroyed client";
  EXPECT_EQ(recorded_.deliveries, 0);
  EXPECT_TRUE(testpeers::ThreadsFallTo(threadsBefore, 1s, [] { DrainFor(5ms); }))
      << "the reader did not end: " << testpeers::ThreadsInProcess() << " threads, " << threadsBefore << " before";
}

TEST_F(TelnetClientTest, ReconnectingFromInsideOnDisconnectedLeavesTheOldReaderOutOfTheNewConnection) {
  std::atomic<int> connection{0};
  ScriptServer server([&](ServerSide& side) {
    if (connection++ == 0) {
      side.Send("one\r\n");
      side.Close();
    } else {
      side.Send("two\r\n");
      side.ReceiveThrough("three");
      side.Send("four\r\n");
      side.WaitForClientClose();
    }
  });
  bool reconnected = false;
  client_->OnDisconnected = [&](void*) {
    recorded_.Note("disconnected");
    if (!reconnected) {
      reconnected = true;
      client_->OpenConnection();
    }
  };
  Connect(server);
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "one\r\ntwo\r\n"; }));
  client_->SendLine("three");
  ASSERT_TRUE(DrainUntil([&] { return recorded_.text == "one\r\ntwo\r\nfour\r\n"; }));
  EXPECT_TRUE(client_->IsConnected());
  EXPECT_NE(client_->Reader(), nullptr);
  EXPECT_EQ(recorded_.Count("disconnected"), 1);
  EXPECT_EQ(recorded_.emptyDeliveries, 0) << "the old reader delivered after the new connection began";
}

TEST_F(TelnetClientTest, DemoServerNegotiatesTerminalDumbAndAnswersACommand) {
  demo::DemoServerOptions options;
  options.port = 0;
  demo::DemoServer demo(options);
  std::thread serving([&] { demo.Run(); });
  client_->Port = demo.Port();
  client_->OpenConnection();
  EXPECT_TRUE(DrainUntil([&] { return recorded_.text.find("Terminal type: dumb\r\n") != std::string::npos; }));
  EXPECT_TRUE(recorded_.Has("command:0")) << "the demo server offers to echo";
  // As the command field sends it: the text, CR, then the line end.
  client_->SendLine("echo(\"kestrova\");\r");
  EXPECT_TRUE(DrainUntil([&] { return recorded_.text.find("\r\nkestrova\r\n") != std::string::npos; }));
  client_->SendLine("quit();\r");
  EXPECT_TRUE(DrainUntil([&] { return !client_->IsConnected() && client_->Reader() == nullptr; }));
  demo.Stop();
  serving.join();
}

}  // namespace
}  // namespace kestrova
