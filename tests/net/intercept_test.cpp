// The connection hook: enabling rules, what it sees, taking over receiving
// and sending, and forgetting a hook that is destroyed.
#include "net/intercept.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "net/tcp_client.h"
#include "support/peer_events.h"
#include "support/peer_listener.h"

namespace kestrova {
namespace {

using peer::PeerListener;
using peer::PeerSocket;

// Records every call it gets; optionally replaces receiving or sending.
class RecordingHook : public TIdConnectionIntercept {
 public:
  // Records the call, then passes it to the base so the hook stays attached to the handle.
  void Attach(TIdSocketHandle* handle) override {
    calls.push_back("attach");
    TIdConnectionIntercept::Attach(handle);
  }
  void Detach() override {
    calls.push_back("detach");
    TIdConnectionIntercept::Detach();
  }
  // Collects every received block the connection reports, in order.
  void AfterReceive(const void* data, int count) override {
    received.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
  }
  void AfterSend(const void* data, int count) override {
    sent.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
  }
  // Serves bytes from feed, at most capacity per call. Once feed is empty it returns 0, which the
  // connection treats as closed.
  int ReceiveVia(void* data, int capacity) override {
    if (feed.empty()) return 0;
    const int count = std::min<int>(capacity, static_cast<int>(feed.size()));
    std::memcpy(data, feed.data(), static_cast<std::size_t>(count));
    feed.erase(0, static_cast<std::size_t>(count));
    return count;
  }
  // Taking only part of the bytes makes the connection call again with what is left.
  int SendVia(const void* data, int count) override {
    // Takes at most 3 bytes per call, to show the send loop goes on.
    const int taken = std::min(count, 3);
    diverted.append(static_cast<const char*>(data), static_cast<std::size_t>(taken));
    return taken;
  }
  // Once set, the connection gets received bytes from ReceiveVia instead of the socket.
  void TakeOverReceiving() { SetHandlesReceive(true); }
  void TakeOverSending() { SetHandlesSend(true); }

  std::vector<std::string> calls;
  std::string received;
  std::string sent;
  std::string feed;
  std::string diverted;
};

// The peer sends "from peer\n" right away, then fulfils the promise with everything it got until
// the client closed.
class InterceptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener_ = std::make_unique<PeerListener>([this](PeerSocket& socket) {
      socket.Send("from peer\n");
      peerGot_.set_value(socket.ReceiveUntilClosed());
    });
    client_.Host = "127.0.0.1";
    client_.Port = listener_->Port();
  }
  // Closing the client first ends the peer's read, so destroying the listener does not wait on it.
  void TearDown() override {
    client_.CloseConnection();
    listener_.reset();
  }

  peer::EventLog log_;
  std::promise<std::string> peerGot_;
  std::unique_ptr<PeerListener> listener_;
  TIdTCPClient client_;
};

// Enabling with no hook throws and leaves the hook disabled. While loading, the same call is
// accepted.
TEST(InterceptPropertiesTest, EnablingWithoutAHookRaisesUnlessLoading) {
  TIdTCPConnection connection;
  try {
    connection.SetInterceptEnabled(true);
    FAIL() << "no exception";
  } catch (const EIdInterceptPropIsNil& error) {
    EXPECT_STREQ(error.what(), "InterceptEnabled cannot be set to true when Intercept is nil.");
  }
  EXPECT_FALSE(connection.InterceptEnabled());
  connection.SetLoading(true);
  connection.SetInterceptEnabled(true);
  EXPECT_TRUE(connection.InterceptEnabled());
}

// Setting the hook to null also turns the enabled flag off.
TEST(InterceptPropertiesTest, ClearingTheHookDisablesIt) {
  TIdTCPConnection connection;
  TIdConnectionIntercept hook;
  connection.SetIntercept(&hook);
  connection.SetInterceptEnabled(true);
  connection.SetIntercept(nullptr);
  EXPECT_EQ(connection.Intercept(), nullptr);
  EXPECT_FALSE(connection.InterceptEnabled());
}

// The hook is destroyed at the end of the block, and the connection then holds neither the hook
// nor the enabled flag.
TEST(InterceptPropertiesTest, ADestroyedHookIsForgotten) {
  TIdTCPConnection connection;
  {
    TIdConnectionIntercept hook;
    connection.SetIntercept(&hook);
    connection.SetInterceptEnabled(true);
  }
  EXPECT_EQ(connection.Intercept(), nullptr);
  EXPECT_FALSE(connection.InterceptEnabled());
  // Dropping a link with the hook gone must not reach it.
  connection.CloseConnection();
}

// The connection holds each hook in turn and is destroyed before both of them.
TEST(InterceptPropertiesTest, AConnectionDestroyedFirstIsNotNotifiedLater) {
  TIdConnectionIntercept hook;
  TIdConnectionIntercept other;
  {
    TIdTCPConnection connection;
    connection.SetIntercept(&other);
    connection.SetIntercept(&hook);
  }
  // hook and other are destroyed after the connection: nothing may call it.
}

// The base hook passes bytes through unchanged. Its OnConnect fires once, with the hook as sender
// and the client's link handle attached, and closing detaches it.
TEST_F(InterceptTest, EnabledBaseHookChangesNoBytesAndSeesOneConnectPerConnect) {
  TIdConnectionIntercept hook;
  int connects = 0;
  hook.OnConnect = [&](void* sender) {
    EXPECT_EQ(sender, &hook);
    EXPECT_EQ(hook.AttachedHandle(), &client_.LinkHandle());
    ++connects;
  };
  client_.SetIntercept(&hook);
  client_.SetInterceptEnabled(true);
  client_.OpenConnection();
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(client_.ReceiveLine(), "from peer");
  client_.SendLine("to peer");
  client_.CloseConnection();
  EXPECT_EQ(hook.AttachedHandle(), nullptr);
  EXPECT_EQ(peerGot_.get_future().get(), "to peer\r\n");
  EXPECT_EQ(connects, 1);
}

// The hook sees the received block with its newline, although ReceiveLine strips it. The sent
// bytes of SendText and SendLine arrive as "abcdef\r\n", and there is one attach and one detach.
TEST_F(InterceptTest, HookSeesEveryBlockReceivedAndSentAndTheDrop) {
  RecordingHook hook;
  client_.SetIntercept(&hook);
  client_.SetInterceptEnabled(true);
  client_.ASCIIFilter = true;
  client_.OpenConnection();
  EXPECT_EQ(client_.ReceiveLine(), "from peer");
  client_.SendText("abc");
  client_.SendLine("def");
  client_.CloseConnection();
  EXPECT_EQ(hook.received, "from peer\n");
  EXPECT_EQ(hook.sent, "abcdef\r\n");
  EXPECT_EQ(hook.calls, (std::vector<std::string>{"attach", "detach"}));
  EXPECT_EQ(peerGot_.get_future().get(), "abcdef\r\n");
}

// Without enabling, the set hook is never attached and sees no bytes.
TEST_F(InterceptTest, DisabledHookSeesNothing) {
  RecordingHook hook;
  client_.SetIntercept(&hook);
  client_.OpenConnection();
  EXPECT_EQ(client_.ReceiveLine(), "from peer");
  client_.SendLine("x");
  client_.CloseConnection();
  EXPECT_TRUE(hook.calls.empty());
  EXPECT_EQ(hook.received, "");
  EXPECT_EQ(hook.sent, "");
}

// The hook's feed replaces the socket. Once the feed is used up, ReceiveVia returns 0, so nothing
// more is available and the link drops as a loopback drop would. The peer's own line is never
// read.
TEST_F(InterceptTest, ReceivingHookReplacesTheSocketAndItsZeroMeansClosed) {
  RecordingHook hook;
  hook.TakeOverReceiving();
  hook.feed = "fed by hook\n";
  client_.SetIntercept(&hook);
  client_.SetInterceptEnabled(true);
  client_.OpenConnection();
  log_.Watch(client_);
  EXPECT_EQ(client_.ReceiveLine(), "fed by hook");
  EXPECT_EQ(client_.TakeAvailable(), "");
  EXPECT_EQ(log_.Entries(), peer::LoopbackDrop());
  EXPECT_FALSE(client_.IsConnected());
  EXPECT_EQ(hook.received, "fed by hook\n");
}

// "diverted\r\n" is 10 bytes, taken 3, 3, 3 and then 1. Before each try, AfterSend sees the whole
// unsent rest, so the peer, bypassed, gets nothing.
TEST_F(InterceptTest, SendingHookTakesTheBytesInPieces) {
  RecordingHook hook;
  hook.TakeOverSending();
  client_.SetIntercept(&hook);
  client_.SetInterceptEnabled(true);
  client_.OpenConnection();
  client_.SendLine("diverted");
  EXPECT_EQ(hook.diverted, "diverted\r\n");
  // Each attempt is shown the whole unsent rest.
  EXPECT_EQ(hook.sent, "diverted\r\nerted\r\ned\r\n\n");
  client_.CloseConnection();
  EXPECT_EQ(peerGot_.get_future().get(), "");
}

}  // namespace
}  // namespace kestrova
