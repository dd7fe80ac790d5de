// The connect sequence against loopback peers: status events by host form,
// refused and unresolvable peers, binding, Nagle, ports out of range,
// connecting twice and OpenAndReadAll.
#include "net/tcp_client.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>

#include "net/antifreeze.h"
#include "support/loopback_sockets.h"
#include "support/peer_events.h"
#include "support/peer_listener.h"
#include "support/platform_stack.h"
#include "support/socket_shim.h"

namespace kestrova {
namespace {

using peer::EventLog;
using peer::PeerListener;
using peer::PeerSocket;

// Sending "hello\n" first lets a test prove by ReceiveLine that it reached this peer. The echo
// that follows lets ConnectingTwice check a round trip.
PeerListener::Handler Greet() {
  return [](PeerSocket& socket) {
    socket.Send("hello\n");
    peer::Echo(socket);
  };
}

// Members are destroyed in reverse order, so client_ goes before listener_ and the peer outlives
// the connection. SetUp starts watching before any test code, so every event of the test's connect
// is logged.
class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override { log_.Watch(client_); }
  void TearDown() override { client_.CloseConnection(); }

  // Starts the peer; it lives until the client has been closed.
  PeerListener& Listen(PeerListener::Handler handler) {
    // Assigning a new listener destroys any peer the test started before.
    listener_ = std::make_unique<PeerListener>(std::move(handler));
    return *listener_;
  }

  EventLog log_;
  std::unique_ptr<PeerListener> listener_;
  TIdTCPClient client_;
};

struct HostCase {
  const char* name;
  std::string host;
  // Host names log a stResolving entry first, and the dotted quad logs none.
  std::vector<std::string> before;  // entries before stConnecting
};

// Shows the case by name in test listings.
void PrintTo(const HostCase& c, std::ostream* out) { *out << c.name; }

class HostFormTest : public ClientTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostFormTest, RaisesTheStatusEventsInOrder) {
  PeerListener& listener = Listen(Greet());
  client_.Host = GetParam().host;
  client_.Port = listener.Port();
  client_.OpenConnection();
  std::vector<std::string> expected = GetParam().before;
  expected.insert(expected.end(), {"stConnecting: Connecting to 127.0.0.1.", "stConnected: Connected.", "OnConnected"});
  EXPECT_EQ(log_.Entries(), expected);
  EXPECT_EQ(client_.LinkHandle().RemoteIP, "127.0.0.1");
  EXPECT_EQ(client_.LinkHandle().RemotePort, listener.Port());
  EXPECT_EQ(client_.ReceiveLine(), "hello");
  client_.CloseConnection();
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostFormTest,
    ::testing::Values(HostCase{"DottedQuad", "127.0.0.1", {}},
                      HostCase{"LocalhostInMixedCase", "LocalHost", {"stResolving: Resolving hostname LocalHost."}},
                      HostCase{"LocalhostInUpperCase", "LOCALHOST", {"stResolving: Resolving hostname LOCALHOST."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, RefusedConnectClosesTheSocketAndTheNextConnectStartsCleanly) {
  client_.Host = "127.0.0.1";
  // A port with no listener makes the connect fail with a refusal.
  client_.Port = peer::FreeLoopbackPort();
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.LastError(), 10061);
    EXPECT_STREQ(error.what(), "Socket Error # 10061\r\nConnection refused.");
  }
  // A refused connect logs no stConnected or OnConnected, but it still runs the full disconnect
  // sequence.
  EXPECT_EQ(log_.Entries(), (std::vector<std::string>{"stConnecting: Connecting to 127.0.0.1.",
                                                      "stDisconnecting: Disconnecting from 127.0.0.1.",
                                                      "stDisconnected: Not connected.", "OnDisconnected"}));
  EXPECT_FALSE(client_.LinkHandle().Allocated());

  PeerListener& listener = Listen(Greet());
  client_.Port = listener.Port();
  // Clearing the log makes the last check see only the second connect.
  log_.Clear();
  client_.OpenConnection();
  EXPECT_FALSE(client_.PeerClosed());
  EXPECT_EQ(client_.ReceiveLine(), "hello");
  EXPECT_EQ(log_.Entries().back(), "OnConnected");
  client_.CloseConnection();
}

TEST_F(ClientTest, UnresolvableNameRaisesTheLookupErrorNamingTheHost) {
  // A name the resolver refuses without asking any server (an empty label).
  client_.Host = "no such host..invalid";
  client_.Port = 23;
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdHostLookupError& error) {
    // Which of the lookup failures is the system's to say.
    EXPECT_TRUE(IsHostLookupError(error.LastError())) << error.LastError();
    // The message is built by HostLookupMessage from whatever code the system returned and the
    // host text.
    EXPECT_EQ(error.Message(), HostLookupMessage(error.LastError(), "no such host..invalid"));
  }
  // Only the first and last entries are checked, because the steps between depend on the failure.
  const auto entries = log_.Entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front(), "stResolving: Resolving hostname no such host..invalid.");
  EXPECT_EQ(entries.back(), "OnDisconnected");
  EXPECT_FALSE(client_.LinkHandle().Allocated());
}

TEST_F(ClientTest, ConnectingTwiceRaisesAndLeavesTheFirstConnection) {
  PeerListener& listener = Listen(Greet());
  client_.Host = "127.0.0.1";
  client_.Port = listener.Port();
  client_.OpenConnection();
  log_.Clear();
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdAlreadyConnected& error) {
    EXPECT_STREQ(error.what(), "Already connected.");
  }
  // The second call throws before raising any event. The greeting still being readable and the
  // echo working show the first connection was not touched.
  EXPECT_TRUE(log_.Entries().empty());
  EXPECT_EQ(client_.ReceiveLine(), "hello");
  client_.SendLine("still here");
  EXPECT_EQ(client_.ReceiveLine(), "still here");
  // Only one connection ever reached the peer.
  EXPECT_EQ(listener.Accepted(), 1);
}

TEST_F(ClientTest, UseNagleFalseSetsNoDelayBeforeConnecting) {
  PeerListener& listener = Listen(Greet());
  client_.Host = "127.0.0.1";
  client_.Port = listener.Port();
  client_.OpenConnection();
  // By default UseNagle is true and TCP_NODELAY reads 0. After reconnecting with UseNagle false,
  // it reads 1.
  EXPECT_EQ(peer::ReadTcpOption(client_.LinkHandle().SocketValue(), TCP_NODELAY), 0);
  client_.CloseConnection();
  client_.UseNagle = false;
  client_.OpenConnection();
  EXPECT_EQ(peer::ReadTcpOption(client_.LinkHandle().SocketValue(), TCP_NODELAY), 1);
}

TEST_F(ClientTest, BoundIPIsTheLocalAddressThePeerSees) {
  // The promise is held in a shared_ptr because the handler captures it by value.
  // ReceiveUntilClosed keeps the peer's side open until the client closes.
  auto seen = std::make_shared<std::promise<std::string>>();
  PeerListener& listener = Listen([seen](PeerSocket& socket) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getpeername(socket.Fd(), reinterpret_cast<sockaddr*>(&address), &length);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    seen->set_value(text);
    socket.ReceiveUntilClosed();
  });
  client_.BoundIP = "127.0.0.2";
  client_.Host = "127.0.0.1";
  client_.Port = listener.Port();
  client_.OpenConnection();
  EXPECT_EQ(client_.LinkHandle().IP, "127.0.0.2");
  // BoundPort is left at 0, so a port above zero means one was picked when binding.
  EXPECT_GT(client_.LinkHandle().Port, 0);
  EXPECT_EQ(seen->get_future().get(), "127.0.0.2");
}

TEST_F(ClientTest, BindingAnAddressInUseRaisesAndClosesTheSocket) {
  PeerListener& listener = Listen(Greet());
  // Binding the listener's own address and port must fail because the listener already holds them.
  // Accepted() == 0 shows no connection was made.
  client_.BoundIP = "127.0.0.1";
  client_.BoundPort = listener.Port();
  client_.Host = "127.0.0.1";
  client_.Port = listener.Port();
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdCouldNotBindSocket& error) {
    EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
  }
  EXPECT_FALSE(client_.LinkHandle().Allocated());
  EXPECT_EQ(log_.Entries().back(), "OnDisconnected");
  EXPECT_EQ(listener.Accepted(), 0);
}

struct PortCase {
  const char* name;
  int port;
  int boundPort;
  TSocksVersion version;
  int socksPort;
  // The exact error text expected, which names which of the three ports is out of range.
  const char* message;
};

// Shows the case by name in test listings.
void PrintTo(const PortCase& c, std::ostream* out) { *out << c.name; }

class InvalidPortTest : public ClientTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(InvalidPortTest, IsRefusedBeforeAnySocketIsOpened) {
  const PortCase& c = GetParam();
  client_.Host = "127.0.0.1";
  client_.Port = c.port;
  client_.BoundPort = c.boundPort;
  // The proxy host is set in every case. Only version and socksPort vary, so the tests see whether
  // the proxy port is checked.
  client_.SocksInfo().Version = c.version;
  client_.SocksInfo().Host = "127.0.0.1";
  client_.SocksInfo().Port = c.socksPort;
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdInvalidPort& error) {
    EXPECT_STREQ(error.what(), c.message);
  }
  // An empty log shows the check runs before even the first status event.
  EXPECT_TRUE(log_.Entries().empty());
  EXPECT_FALSE(client_.LinkHandle().Allocated());
}

INSTANTIATE_TEST_SUITE_P(
    Ports, InvalidPortTest,
    ::testing::Values(
        PortCase{"AboveTheRange", 65536, 0, TSocksVersion::svNoSocks, 0, "Port 65536 is out of range (0 to 65535)."},
        PortCase{"FarAbove", 70000, 0, TSocksVersion::svNoSocks, 0, "Port 70000 is out of range (0 to 65535)."},
        PortCase{"Negative", -1, 0, TSocksVersion::svNoSocks, 0, "Port -1 is out of range (0 to 65535)."},
        PortCase{"LocalPort", 80, 65536, TSocksVersion::svNoSocks, 0, "Local port 65536 is out of range (0 to 65535)."},
        PortCase{"DestinationBehindAProxy", 65537, 0, TSocksVersion::svSocks5, 1080,
                 "Port 65537 is out of range (0 to 65535)."},
        PortCase{"ProxyPort", 80, 0, TSocksVersion::svSocks4, 66000, "Socks port 66000 is out of range (0 to 65535)."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientTest, OpenAndReadAllReadsToTheCloseAndDisconnects) {
  // The text has no final newline, so only reading to the close returns the last part. The handler
  // sends and returns without echoing.
  PeerListener& listener = Listen([](PeerSocket& socket) { socket.Send("everything\nthere is"); });
  client_.Host = "127.0.0.1";
  client_.Port = listener.Port();
  EXPECT_EQ(client_.OpenAndReadAll(), "everything\nthere is");
  EXPECT_FALSE(client_.LinkHandle().Allocated());
  // The full connect and disconnect sequence shows OpenAndReadAll disconnects by itself.
  EXPECT_EQ(log_.Entries(),
            (std::vector<std::string>{"stConnecting: Connecting to 127.0.0.1.", "stConnected: Connected.",
                                      "OnConnected", "stDisconnecting: Disconnecting from 127.0.0.1.",
                                      "stDisconnected: Not connected.", "OnDisconnected"}));
}

TEST_F(ClientTest, OpenAndReadAllOfARefusedPeerRaisesAndLeavesNoSocket) {
  client_.Host = "127.0.0.1";
  client_.Port = peer::FreeLoopbackPort();
  EXPECT_THROW(client_.OpenAndReadAll(), EIdSocketError);
  EXPECT_FALSE(client_.LinkHandle().Allocated());
}

TEST_F(ClientTest, FailingConnectedHandlerLeavesTheConnectionOpen) {
  PeerListener& listener = Listen(Greet());
  client_.Host = "127.0.0.1";
  client_.Port = listener.Port();
  // The exception from OnConnected propagates out of OpenConnection. The connection stays open and
  // the greeting is still readable.
  client_.OnConnected = [](void*) { throw EIdException("handler failed"); };
  EXPECT_THROW(client_.OpenConnection(), EIdException);
  EXPECT_TRUE(client_.IsConnected());
  EXPECT_EQ(client_.ReceiveLine(), "hello");
}

// --- the connect sequence while an anti-freeze is active ---------------------

// Runs an action at every GUI turn.
class TurnTakingAntiFreeze : public TIdAntiFreezeBase {
 public:
  // The base class calls PumpOnce on each turn, and each call runs onTurn_.
  explicit TurnTakingAntiFreeze(std::function<void()> onTurn) : onTurn_(std::move(onTurn)) { IdleTimeOut = 10; }
  void PumpOnce() override { onTurn_(); }

 private:
  std::function<void()> onTurn_;
};

// The POSIX stack whose name lookup answers 127.0.0.1 only once the test
// opens its gate (or after five seconds), and records the thread it ran on.
class GatedLookupStack : public testpeers::PlatformStack {
 public:
  std::string LookupHostAddress(const std::string&) override {
    std::unique_lock<std::mutex> lock(mutex_);
    lookupThread_ = std::this_thread::get_id();
    // The predicate covers an OpenGate that came before this wait as well as spurious wakeups. The
    // five-second limit keeps a test from hanging if the gate never opens.
    gate_.wait_for(lock, std::chrono::seconds(5), [&] { return open_; });
    return "127.0.0.1";
  }
  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // open_ is set under the lock before notifying, so a waiter checking the predicate cannot
      // miss it.
      open_ = true;
    }
    gate_.notify_all();
  }
  std::thread::id LookupThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookupThread_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  bool open_ = false;
  std::thread::id lookupThread_;
};

// Puts a stack in place of GStack for one test.
class StackInPlace {
 public:
  // The object is declared after the stack it installs, so GStack is restored before that stack is
  // destroyed, even when the test leaves by an exception.
  explicit StackInPlace(TIdStack& stack) : saved_(GStack) { GStack = &stack; }
  ~StackInPlace() { GStack = saved_; }

 private:
  TIdStack* saved_;
};

// The lookup blocks until the third turn. The connect can only finish if turns keep running while
// the lookup waits on another thread, which LookupThread confirms.
TEST_F(ClientTest, NameLookupRunsBesideTheGuiTurns) {
  PeerListener& listener = Listen(Greet());
  GatedLookupStack stack;
  StackInPlace inPlace(stack);
  int turns = 0;
  TurnTakingAntiFreeze antiFreeze([&] {
    if (++turns == 3) stack.OpenGate();
  });
  client_.Host = "console.test";
  client_.Port = listener.Port();
  client_.OpenConnection();
  EXPECT_EQ(log_.Entries(), (std::vector<std::string>{"stResolving: Resolving hostname console.test.",
                                                      "stConnecting: Connecting to 127.0.0.1.",
                                                      "stConnected: Connected.", "OnConnected"}));
  EXPECT_GE(turns, 3);
  EXPECT_NE(stack.LookupThread(), std::this_thread::get_id());
  EXPECT_EQ(client_.ReceiveLine(), "hello");
  client_.CloseConnection();
}

TEST_F(ClientTest, DisconnectDuringTheLookupEndsTheConnect) {
  GatedLookupStack stack;
  StackInPlace inPlace(stack);
  int turns = 0;
  // On the second turn the client is closed while the lookup is still blocked. Opening the gate
  // afterwards lets the lookup thread finish.
  TurnTakingAntiFreeze antiFreeze([&] {
    if (++turns == 2) {
      client_.CloseConnection();
      stack.OpenGate();
    }
  });
  client_.Host = "console.test";
  client_.Port = 2000;
  EXPECT_THROW(client_.OpenConnection(), EIdConnClosedGracefully);
  // No address was resolved when the disconnect happened, so the Disconnecting text has an empty
  // address and no stConnecting appears. Port 2000 is never contacted.
  EXPECT_EQ(log_.Entries(), (std::vector<std::string>{"stResolving: Resolving hostname console.test.",
                                                      "stDisconnecting: Disconnecting from .",
                                                      "stDisconnected: Not connected.", "OnDisconnected"}));
  EXPECT_FALSE(client_.LinkHandle().Allocated());
}

TEST_F(ClientTest, DisconnectDuringAConnectThatGetsNoAnswerEndsItAndTheNextConnectStartsCleanly) {
  // A port whose connect gets no answer, so only the close on the third turn ends it.
  loopback::SilentPort silent;
  int turns = 0;
  {
    // The anti-freeze lives only in this block, so the second connect below runs without turns.
    TurnTakingAntiFreeze antiFreeze([&] {
      if (++turns == 3) client_.CloseConnection();
    });
    client_.Host = "127.0.0.1";
    client_.Port = silent.Port();
    EXPECT_THROW(client_.OpenConnection(), EIdConnClosedGracefully);
  }
  std::vector<std::string> expected{"stConnecting: Connecting to 127.0.0.1."};
  // The events after stConnecting come from LoopbackDrop rather than being listed here.
  for (const std::string& entry : peer::LoopbackDrop()) expected.push_back(entry);
  EXPECT_EQ(log_.Entries(), expected);
  EXPECT_EQ(turns, 3);
  EXPECT_FALSE(client_.LinkHandle().Allocated());

  PeerListener& listener = Listen(Greet());
  client_.Port = listener.Port();
  log_.Clear();
  client_.OpenConnection();
  EXPECT_EQ(client_.ReceiveLine(), "hello");
  EXPECT_EQ(log_.Entries().back(), "OnConnected");
}

TEST(SocksInfoTest, SettingCopiesTheValuesIntoTheClientsOwnSettings) {
  TSocksInfo info;
  info.Authentication = TSocksAuthentication::saUsernamePassword;
  info.Host = "proxy";
  info.Password = "secret";
  info.Port = 1080;
  info.UserID = "user";
  info.Version = TSocksVersion::svSocks4A;
  TIdTCPClient client;
  client.SetSocksInfo(info);
  // Changing info after SetSocksInfo leaves the client's values unchanged, and their addresses
  // differ, so the client keeps its own copy.
  info.Host = "changed";
  EXPECT_EQ(client.SocksInfo().Host, "proxy");
  EXPECT_EQ(client.SocksInfo().Password, "secret");
  EXPECT_EQ(client.SocksInfo().Port, 1080);
  EXPECT_EQ(client.SocksInfo().UserID, "user");
  EXPECT_EQ(client.SocksInfo().Version, TSocksVersion::svSocks4A);
  EXPECT_EQ(client.SocksInfo().Authentication, TSocksAuthentication::saUsernamePassword);
  EXPECT_NE(&client.SocksInfo(), &info);
}

TEST(SocksInfoTest, DefaultsAreNoProxyAndNoAuthentication) {
  TIdTCPClient client;
  EXPECT_EQ(client.SocksInfo().Version, TSocksVersion::svNoSocks);
  EXPECT_EQ(client.SocksInfo().Authentication, TSocksAuthentication::saNoAuthentication);
  EXPECT_EQ(client.SocksInfo().Port, 0);
  EXPECT_EQ(client.Port, 0);
  EXPECT_TRUE(client.UseNagle);
  // Both buffer sizes default to 32768.
  EXPECT_EQ(client.RecvBufferSize(), 32768);
  EXPECT_EQ(client.SendBufferSize(), 32768);
  EXPECT_FALSE(client.ASCIIFilter);
  EXPECT_FALSE(client.InterceptEnabled());
}

}  // namespace
}  // namespace kestrova
