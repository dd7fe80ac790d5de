// The socket handle: open, bind, connect, send and receive, waits, and
// release while other threads are inside a call, over real sockets on
// 127.0.0.1.
#include "net/socket_handle.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "net/antifreeze.h"
#include "net/component.h"
#include "support/loopback_sockets.h"
#include "support/platform_stack.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;
using loopback::Eventually;
using loopback::Fd;

// The platform's stack with a record of closes and of threads entering waits and
// receives; a wait can be held at its start until the test opens the gate.
class ObservedStack : public testpeers::PlatformStack {
 public:
  // Records each handle passed to a close before the real close runs, so Closes can count how
  // often the handle under test closed a given descriptor, twice included.
  int SockClose(TIdStackSocketHandle socket) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_.push_back(socket);
    }
    return testpeers::PlatformStack::SockClose(socket);
  }
  // Counts every entry into a wait. While holdWaits is set, the calling thread parks on gate_
  // before the real select, so a test can keep a thread inside the handle's call, with the
  // descriptor in use, until OpenGate clears the flag.
  int SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeoutMs) override {
    ++waits;
    if (holdWaits) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate rechecks holdWaits under mutex_, the lock OpenGate takes to clear it, so a
      // notify sent between the check and the wait is not lost.
      gate_.wait(lock, [&] { return !holdWaits; });
    }
    return testpeers::PlatformStack::SockSelect(readList, writeList, errorList, timeoutMs);
  }
  // Counted on entry; tests poll this to know that a thread has reached the receive before they
  // release the handle.
  int SockRecv(TIdStackSocketHandle socket, void* buffer, int length, int flags) override {
    ++receives;
    return testpeers::PlatformStack::SockRecv(socket, buffer, length, flags);
  }
  // Datagram receives go into the same counter, so one check covers both kinds of handle.
  int SockRecvFrom(TIdStackSocketHandle socket, void* buffer, int length, int flags, std::string& address,
                   int& port) override {
    ++receives;
    return testpeers::PlatformStack::SockRecvFrom(socket, buffer, length, flags, address, port);
  }

  // Counts matching entries rather than testing membership, so a descriptor closed twice shows as
  // 2 and fails every expectation of exactly one close.
  int Closes(TIdStackSocketHandle socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(closed_.begin(), closed_.end(), socket));
  }
  // Used between rounds: the system reuses descriptor numbers, so a close of the same number in an
  // earlier round would otherwise be counted again.
  void ForgetCloses() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_.clear();
  }
  // The flag is cleared under the lock before the notify, so a parked thread either sees false on
  // its check or is already waiting when the notify comes.
  void OpenGate() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      holdWaits = false;
    }
    gate_.notify_all();
  }

  // Plain atomics, because the test thread reads them while handle calls on other threads update
  // them.
  std::atomic<int> waits{0};
  std::atomic<int> receives{0};
  std::atomic<bool> holdWaits{false};

 private:
  std::mutex mutex_;
  std::condition_variable gate_;
  std::vector<TIdStackSocketHandle> closed_;
};

class SocketHandleTest : public testing::Test {
 protected:
  // Every handle call in a test goes through the global stack, so installing stack_ here is what
  // lets the tests observe closes, waits and receives; the previous stack is kept for TearDown.
  void SetUp() override {
    saved_ = GStack;
    GStack = &stack_;
  }
  void TearDown() override {
    // The gate is opened first so a thread still parked in SockSelect can leave before the global
    // stack is swapped back.
    stack_.OpenGate();
    GStack = saved_;
  }

  // Opens handle_ as a TCP socket connected to a listener; peer_ is the
  // accepted side.
  void ConnectHandle() {
    int port = 0;
    // Listen fills port with the port the listener got, which the handle then connects to.
    listener_ = loopback::Listen(port);
    handle_.Open(Id_SOCK_STREAM, 0);
    handle_.SetPeerAddress("127.0.0.1", port);
    ASSERT_EQ(handle_.ConnectPeer(Id_PF_INET), 0);
    // The accept comes after ConnectPeer has returned 0, taking the connection waiting in the
    // listener's queue.
    peer_ = loopback::Accept(listener_);
  }

  // Opens handle_ as a UDP socket bound to 127.0.0.1.
  void BindDatagramHandle() {
    handle_.Open(Id_SOCK_DGRAM, 0);
    handle_.IP = "127.0.0.1";
    handle_.BindLocal();
  }

  TIdComponent component_;  // keeps the real stack for the handle's lifetime
  ObservedStack stack_;
  TIdStack* saved_ = nullptr;
  Fd listener_;
  Fd peer_;
  // Declared last, so it is destroyed first, while the stack, the peer sockets and component_
  // still exist.
  TIdSocketHandle handle_;
};

// --- single-threaded behaviour ------------------------------------------------

TEST_F(SocketHandleTest, ReleaseWithoutASocketDoesNothing) {
  EXPECT_FALSE(handle_.Allocated());
  EXPECT_EQ(handle_.SocketValue(), Id_INVALID_SOCKET);
  // Release with no socket neither throws nor closes anything, and TryRelease reports false
  // because there was nothing to release.
  EXPECT_NO_THROW(handle_.Release(true));
  EXPECT_FALSE(handle_.TryRelease(false));
}

TEST_F(SocketHandleTest, ReleaseClearsTheRemoteAddressAndTheLocalOnlyWhenAsked) {
  // Each round connects the same handle_ again, so the second round also shows that a released
  // handle can be opened and connected anew.
  for (const bool resetLocal : {false, true}) {
    ConnectHandle();
    const std::string localIP = handle_.IP;
    const int localPort = handle_.Port;
    ASSERT_EQ(localIP, "127.0.0.1");
    ASSERT_GT(localPort, 0);
    ASSERT_EQ(handle_.RemoteIP, "127.0.0.1");
    const TIdStackSocketHandle socket = handle_.SocketValue();

    // TryRelease returns true when this call did the release; resetLocal decides whether IP and
    // Port are cleared, while the remote address is cleared either way.
    EXPECT_TRUE(handle_.TryRelease(resetLocal));
    EXPECT_FALSE(handle_.Allocated());
    EXPECT_EQ(handle_.SocketValue(), Id_INVALID_SOCKET);
    EXPECT_EQ(stack_.Closes(socket), 1);
    EXPECT_EQ(handle_.RemoteIP, "");
    EXPECT_EQ(handle_.RemotePort, 0);
    EXPECT_EQ(handle_.IP, resetLocal ? "" : localIP);
    EXPECT_EQ(handle_.Port, resetLocal ? 0 : localPort);
    // The peer sees the end of the stream.
    char byte;
    // A read of 0 bytes on the accepted side means the handle's close reached the peer as an
    // orderly end of stream.
    EXPECT_EQ(::recv(peer_.Get(), &byte, 1, 0), 0);
    stack_.ForgetCloses();
  }
}

TEST_F(SocketHandleTest, BindWithoutAddressShowsWhatTheSystemChose) {
  handle_.Open(Id_SOCK_DGRAM, 0);
  handle_.BindLocal();
  // With no IP set, the handle shows the wildcard address and the port the system picked, read
  // back after binding.
  EXPECT_EQ(handle_.IP, "0.0.0.0");
  EXPECT_GT(handle_.Port, 0);
}

TEST_F(SocketHandleTest, BindToAPortInUseRaisesItsOwnMessage) {
  int port = 0;
  // other keeps the port occupied for the whole test, so the handle's bind to the same address and
  // port fails.
  Fd other = loopback::BoundUdp(port);
  handle_.Open(Id_SOCK_DGRAM, 0);
  handle_.IP = "127.0.0.1";
  handle_.Port = port;
  try {
    handle_.BindLocal();
    FAIL() << "no exception";
  } catch (const EIdCouldNotBindSocket& error) {
    EXPECT_STREQ(error.what(), "Could not bind socket. Address and port are already in use.");
  }
}

TEST_F(SocketHandleTest, OtherBindFailuresRaiseSocketErrors) {
  BindDatagramHandle();
  try {
    // A second bind on a bound socket fails for another reason, which surfaces as a general
    // EIdSocketError carrying the system's error number instead of the in-use message.
    handle_.BindLocal();  // already bound
    FAIL() << "no exception";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.LastError(), 10022);
  }
}

TEST_F(SocketHandleTest, RefusedConnectIsReturnedUnchecked) {
  handle_.Open(Id_SOCK_STREAM, 0);
  handle_.SetPeerAddress("127.0.0.1", loopback::ClosedPort());
  // ConnectPeer hands back Id_SOCKET_ERROR instead of raising, leaves the system's error to be
  // read through GStack, keeps the socket allocated and still records the remote address.
  EXPECT_EQ(handle_.ConnectPeer(Id_PF_INET), Id_SOCKET_ERROR);
  EXPECT_EQ(GStack->SockLastError(), Id_WSAECONNREFUSED);
  EXPECT_EQ(handle_.RemoteIP, "127.0.0.1");
  EXPECT_TRUE(handle_.Allocated());
}

TEST_F(SocketHandleTest, WaitReadableWithZeroPollsOnce) {
  ConnectHandle();
  // A timeout of 0 checks readiness once without blocking: false before the peer sends, true once
  // the four bytes are waiting.
  EXPECT_FALSE(handle_.WaitReadable(0));
  ASSERT_TRUE(loopback::SendAll(peer_.Get(), "data"));
  EXPECT_TRUE(handle_.WaitReadable(5000));
  // Waiting consumes nothing: after the 5000 ms wait returned true, a zero poll still sees the
  // bytes and the receive gets all four.
  EXPECT_TRUE(handle_.WaitReadable(0));
  char buffer[8];
  EXPECT_EQ(handle_.ReceiveInto(buffer, sizeof buffer, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "data");
}

TEST_F(SocketHandleTest, WaitingWithoutASocketIsAGracefulClose) {
  // Without a socket the wait raises instead of returning false, and the same holds after a
  // release even with an infinite timeout.
  EXPECT_THROW(handle_.WaitReadable(0), EIdConnClosedGracefully);
  ConnectHandle();
  handle_.Release(false);
  try {
    handle_.WaitReadable(IdTimeoutInfinite);
    FAIL() << "no exception";
  } catch (const EIdSilentException& error) {
    EXPECT_STREQ(error.what(), "Connection Closed Gracefully.");
  }
}

TEST_F(SocketHandleTest, SendAndReceiveGoThroughTheSocket) {
  ConnectHandle();
  EXPECT_EQ(handle_.SendFrom("hello", 5, 0), 5);
  char buffer[8];
  EXPECT_EQ(::recv(peer_.Get(), buffer, sizeof buffer, 0), 5);
  // After the peer closes, the receive returns 0 instead of raising.
  peer_.Close();
  EXPECT_EQ(handle_.ReceiveInto(buffer, sizeof buffer, 0), 0);
}

TEST_F(SocketHandleTest, CallsOnAReleasedHandleReadAsClosed) {
  ConnectHandle();
  // On a released handle, receive, send and datagram receive each return 0 without reaching the
  // stack's receive, while SetOption raises.
  handle_.Release(true);
  char buffer[4];
  std::string address;
  int port = 0;
  EXPECT_EQ(handle_.ReceiveInto(buffer, sizeof buffer, 0), 0);
  EXPECT_EQ(handle_.SendFrom("x", 1, 0), 0);
  EXPECT_EQ(handle_.ReceiveDatagram(buffer, sizeof buffer, address, port, 0), 0);
  EXPECT_EQ(stack_.receives, 0);
  EXPECT_THROW(handle_.SetOption(Id_IPPROTO_TCP, Id_TCP_NODELAY, "\1\0\0\0", 4), EIdSocketError);
}

TEST_F(SocketHandleTest, OpenReleasesTheSocketItHad) {
  handle_.Open(Id_SOCK_STREAM, 0);
  const TIdStackSocketHandle first = handle_.SocketValue();
  const auto identity = loopback::IdentityOf(first);
  handle_.IP = "127.0.0.1";
  // A second Open on an allocated handle first releases the old socket together with the local
  // address, which is why the IP set above is empty afterwards.
  handle_.Open(Id_SOCK_DGRAM, 0);
  EXPECT_EQ(stack_.Closes(first), 1);
  // Checked by identity as well as by the count, so the old descriptor is gone from the system,
  // not only recorded as closed.
  EXPECT_FALSE(loopback::StillRefersTo(first, identity));
  EXPECT_TRUE(handle_.Allocated());
  EXPECT_EQ(handle_.IP, "");  // released with the local address
}

TEST_F(SocketHandleTest, ClearStateOnAnOpenHandleReleasesIt) {
  ConnectHandle();
  const TIdStackSocketHandle socket = handle_.SocketValue();
  // On an allocated handle, ClearState(false) releases like Release(false): one close, local IP
  // kept, remote address cleared.
  handle_.ClearState(false);
  EXPECT_FALSE(handle_.Allocated());
  EXPECT_EQ(stack_.Closes(socket), 1);
  EXPECT_EQ(handle_.IP, "127.0.0.1");
  EXPECT_EQ(handle_.RemoteIP, "");
}

TEST_F(SocketHandleTest, DestructorClosesTheSocket) {
  TIdStackSocketHandle socket;
  {
    // Leaves scope at the closing brace with no release call; the destructor's close is still
    // recorded exactly once.
    TIdSocketHandle handle;
    handle.Open(Id_SOCK_DGRAM, 0);
    socket = handle.SocketValue();
  }
  EXPECT_EQ(stack_.Closes(socket), 1);
}

TEST_F(SocketHandleTest, DatagramsAndTheirSenders) {
  BindDatagramHandle();
  int port = 0;
  Fd receiver = loopback::BoundUdp(port);
  handle_.SendDatagram("127.0.0.1", port, "ping", 4);
  char buffer[8];
  // Waiting for readability first keeps the plain recv from racing the datagram's arrival.
  ASSERT_TRUE(loopback::Readable(receiver.Get(), 5000));
  EXPECT_EQ(::recv(receiver.Get(), buffer, sizeof buffer, 0), 4);

  // The reply goes to handle_.Port, the port the bind reported, and ReceiveDatagram fills in the
  // sender's address and port.
  ASSERT_TRUE(loopback::SendDatagramTo(receiver.Get(), handle_.Port, "pong"));
  std::string address;
  int senderPort = 0;
  ASSERT_TRUE(handle_.WaitReadable(5000));
  EXPECT_EQ(handle_.ReceiveDatagram(buffer, sizeof buffer, address, senderPort, 0), 4);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(senderPort, port);

  // 70000 bytes is more than one UDP datagram can carry, so SendDatagram raises
  // EIdPackageSizeTooBig.
  const std::vector<char> tooBig(70000, 'x');
  try {
    handle_.SendDatagram("127.0.0.1", port, tooBig.data(), static_cast<int>(tooBig.size()));
    FAIL() << "no exception";
  } catch (const EIdPackageSizeTooBig& error) {
    EXPECT_STREQ(error.what(), "Package Size Too Big.");
  }
}

TEST_F(SocketHandleTest, SetOptionRaisesOnFailure) {
  ConnectHandle();
  const int on = 1;
  EXPECT_NO_THROW(handle_.SetOption(Id_IPPROTO_TCP, Id_TCP_NODELAY, &on, sizeof on));
  try {
    // An option the TCP level does not support makes the system call fail, and SetOption turns
    // that into EIdSocketError with the system's error number.
    handle_.SetOption(Id_IPPROTO_TCP, 0x7777, &on, sizeof on);
    FAIL() << "no exception";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.LastError(), 10042);
  }
}

TEST_F(SocketHandleTest, AssignCopiesTheAddressesOnly) {
  ConnectHandle();
  TIdSocketHandle copy;
  // Assign copies the four address fields but no socket: the copy stays unallocated, so the two
  // handles never share a descriptor.
  copy.Assign(handle_);
  EXPECT_EQ(copy.IP, handle_.IP);
  EXPECT_EQ(copy.Port, handle_.Port);
  EXPECT_EQ(copy.RemoteIP, handle_.RemoteIP);
  EXPECT_EQ(copy.RemotePort, handle_.RemotePort);
  EXPECT_FALSE(copy.Allocated());
  EXPECT_EQ(copy.SocketValue(), Id_INVALID_SOCKET);
}

// --- release while another thread is inside a call -----------------------------

// Runs call on a new thread; Finish waits for it (at most 5 s) and tells
// whether it ended. When it did not, unblock frees the thread so that the
// failing test still ends.
class Background {
 public:
  // done_ takes the task's future before the task is moved into the thread; an exception thrown by
  // call is kept in done_ and rethrown by get in Finish.
  explicit Background(std::function<void()> call) : task_(std::move(call)), done_(task_.get_future()) {
    thread_ = std::thread(std::move(task_));
  }
  // Joins when Finish was never called, so a test that returns early through an ASSERT does not
  // destroy a joinable thread.
  ~Background() {
    if (thread_.joinable()) thread_.join();
  }
  bool Finish(const std::function<void()>& unblock = {}) {
    // On a timeout, unblock runs and join still waits for the thread, but the result reports the
    // timeout so the test fails.
    const bool ended = done_.wait_for(5s) == std::future_status::ready;
    if (!ended && unblock) unblock();
    thread_.join();
    done_.get();
    return ended;
  }

 private:
  std::packaged_task<void()> task_;
  std::future<void> done_;
  std::thread thread_;
};

enum class Kind { connectedTcp, boundUdp };

class ReleaseWakesTest : public SocketHandleTest, public testing::WithParamInterface<Kind> {
 protected:
  void OpenHandle() {
    if (GetParam() == Kind::connectedTcp) {
      ConnectHandle();
    } else {
      BindDatagramHandle();
    }
  }
  // Gives the thread that just entered the call time to block in the kernel.
  static void LetItBlock() { std::this_thread::sleep_for(50ms); }
};

TEST_P(ReleaseWakesTest, AThreadWaitingWithoutLimit) {
  OpenHandle();
  std::atomic<bool> closedGracefully{false};
  Background waiter([&] {
    try {
      handle_.WaitReadable(IdTimeoutInfinite);
    } catch (const EIdConnClosedGracefully&) {
      closedGracefully = true;
    }
  });
  // Eventually polls until the waiter has entered SockSelect; LetItBlock then gives it time to sit
  // in the kernel, so the release meets a thread that is really blocked.
  ASSERT_TRUE(Eventually([&] { return stack_.waits > 0; }));
  LetItBlock();
  // Read before the release, which sets SocketValue to Id_INVALID_SOCKET.
  const TIdStackSocketHandle socket = handle_.SocketValue();
  EXPECT_TRUE(handle_.TryRelease(true));
  // When the release did not wake the waiter, ShutdownBoth on the old number forces it out so the
  // failing test still ends.
  ASSERT_TRUE(waiter.Finish([&] { loopback::ShutdownBoth(socket); })) << "the waiting thread did not wake";
  EXPECT_TRUE(closedGracefully);
  EXPECT_EQ(stack_.Closes(socket), 1);
}

TEST_P(ReleaseWakesTest, AThreadBlockedInAReceive) {
  OpenHandle();
  // Starts at a value other than 0, so the check for 0 below passes only if the receive stored its
  // own result.
  std::atomic<int> result{-5};
  Background receiver([&] {
    char buffer[16];
    std::string address;
    int port = 0;
    result = GetParam() == Kind::connectedTcp ? handle_.ReceiveInto(buffer, sizeof buffer, 0)
                                              : handle_.ReceiveDatagram(buffer, sizeof buffer, address, port, 0);
  });
  ASSERT_TRUE(Eventually([&] { return stack_.receives > 0; }));
  LetItBlock();
  const TIdStackSocketHandle socket = handle_.SocketValue();
  EXPECT_TRUE(handle_.TryRelease(true));
  ASSERT_TRUE(receiver.Finish([&] { loopback::ShutdownBoth(socket); })) << "the receiving thread did not wake";
  // A release under a blocked receive makes it return 0, the same as a closed connection.
  EXPECT_EQ(result, 0);
  // Closed once the receiver had left.
  EXPECT_EQ(stack_.Closes(socket), 1);
}

// Both tests run once on a connected TCP socket and once on a bound UDP socket.
INSTANTIATE_TEST_SUITE_P(Sockets, ReleaseWakesTest, testing::Values(Kind::connectedTcp, Kind::boundUdp));

TEST_F(SocketHandleTest, ADescriptorInUseIsClosedByTheLastUserOut) {
  ConnectHandle();
  const TIdStackSocketHandle socket = handle_.SocketValue();
  const auto identity = loopback::IdentityOf(socket);
  stack_.holdWaits = true;
  std::atomic<bool> closedGracefully{false};
  Background waiter([&] {
    try {
      handle_.WaitReadable(IdTimeoutInfinite);
    } catch (const EIdConnClosedGracefully&) {
      closedGracefully = true;
    }
  });
  // The waiter is inside the call, held before its wait.
  ASSERT_TRUE(Eventually([&] { return stack_.waits > 0; }));
  // The release succeeds at once, but the close is put off while the waiter is still inside the
  // call, so the descriptor keeps its identity.
  EXPECT_TRUE(handle_.TryRelease(true));
  EXPECT_EQ(stack_.Closes(socket), 0);
  EXPECT_TRUE(loopback::StillRefersTo(socket, identity));
  // A socket opened now cannot get the number the waiter still holds.
  TIdSocketHandle next;
  next.Open(Id_SOCK_STREAM, 0);
  EXPECT_NE(next.SocketValue(), socket);

  // With the gate open, the waiter runs its select on the released handle, leaves with
  // EIdConnClosedGracefully and, as the last user out, makes the single close.
  stack_.OpenGate();
  ASSERT_TRUE(waiter.Finish([&] { loopback::ShutdownBoth(socket); }));
  EXPECT_TRUE(closedGracefully);
  EXPECT_EQ(stack_.Closes(socket), 1);
  EXPECT_FALSE(loopback::StillRefersTo(socket, identity));
}

// Releases the handle from inside the wait's own GUI turn.
class ReleasingAntiFreeze : public TIdAntiFreezeBase {
 public:
  explicit ReleasingAntiFreeze(std::function<void()> onPump) : onPump_(std::move(onPump)) {}
  // Each GUI turn that the anti-freeze is given runs the test's callback.
  void PumpOnce() override { onPump_(); }

 private:
  std::function<void()> onPump_;
};

TEST_F(SocketHandleTest, ReleaseDuringTheWaitsOwnGuiTurnDefersTheClose) {
  ConnectHandle();
  const TIdStackSocketHandle socket = handle_.SocketValue();
  const auto identity = loopback::IdentityOf(socket);
  bool openDuringTurn = false;
  ReleasingAntiFreeze antiFreeze([&] {
    handle_.Release(true);
    openDuringTurn = loopback::StillRefersTo(socket, identity) && stack_.Closes(socket) == 0;
  });
  // With an anti-freeze present, the 10 ms wait gives a GUI turn; the release in that turn ends
  // the wait with a graceful close, and the close happens only after the wait has left.
  EXPECT_THROW(handle_.WaitReadable(10), EIdConnClosedGracefully);
  EXPECT_TRUE(openDuringTurn);
  EXPECT_EQ(stack_.Closes(socket), 1);
  EXPECT_FALSE(loopback::StillRefersTo(socket, identity));
}

TEST_F(SocketHandleTest, OfTwoThreadsReleasingAtOnceExactlyOneReleases) {
  // 200 rounds give the two threads many chances to interleave inside TryRelease.
  for (int round = 0; round < 200; ++round) {
    handle_.Open(Id_SOCK_DGRAM, 0);
    const TIdStackSocketHandle socket = handle_.SocketValue();
    std::atomic<int> ready{0};
    std::atomic<int> released{0};
    auto release = [&] {
      ++ready;
      // Each thread spins until both have arrived, so the two calls start as close together as
      // possible.
      while (ready < 2) {
      }
      if (handle_.TryRelease(true)) ++released;
    };
    std::thread first(release);
    std::thread second(release);
    first.join();
    second.join();
    // Exactly one true result and exactly one close each round; ASSERT stops at the first round
    // that breaks this.
    ASSERT_EQ(released, 1) << "round " << round;
    ASSERT_EQ(stack_.Closes(socket), 1) << "round " << round;
    stack_.ForgetCloses();
  }
}

// --- connect with an active anti-freeze ---------------------------------------

TEST_F(SocketHandleTest, SlicedConnectGivesTheGuiItsTurnsUntilTheSocketIsReleased) {
  loopback::SilentPort silent;
  handle_.Open(Id_SOCK_STREAM, 0);
  handle_.SetPeerAddress("127.0.0.1", silent.Port());
  const TIdStackSocketHandle socket = handle_.SocketValue();
  int turns = 0;
  int earlyResult = 0;
  int earlyError = 0;
  ReleasingAntiFreeze antiFreeze([&] {
    // The first turn asks the stack for the connect's result before there is one; the fifth
    // releases the handle, which ends ConnectPeer with EIdConnClosedGracefully.
    if (++turns == 1) {
      earlyResult = GStack->SockConnectResult(socket);
      earlyError = GStack->SockLastError();
    }
    if (turns == 5) handle_.Release(true);
  });
  antiFreeze.IdleTimeOut = 10;
  EXPECT_THROW(handle_.ConnectPeer(Id_PF_INET), EIdConnClosedGracefully);
  // Exactly five turns: no turn follows the one that released.
  EXPECT_EQ(turns, 5);
  // Asked while the connect has no outcome yet.
  EXPECT_EQ(earlyResult, Id_SOCKET_ERROR);
  EXPECT_EQ(earlyError, 10057);
  EXPECT_FALSE(handle_.Allocated());
  EXPECT_EQ(stack_.Closes(socket), 1);
}

TEST_F(SocketHandleTest, SlicedConnectReportsARefusalEvenAfterTheGuiTurnFailedACallOfItsOwn) {
  int turns = 0;
  ReleasingAntiFreeze antiFreeze([&] {
    ++turns;
    TIdSocketList none;
    // This select on an empty list fails and sets the stack's last error, so the refusal reported
    // below shows that ConnectPeer does not read its error after the turn.
    GStack->SockSelect(&none, nullptr, nullptr, 0);  // fails: 10022
  });
  antiFreeze.IdleTimeOut = 10;
  antiFreeze.OnlyWhenIdle = false;
  handle_.Open(Id_SOCK_STREAM, 0);
  handle_.SetPeerAddress("127.0.0.1", loopback::ClosedPort());
  EXPECT_EQ(handle_.ConnectPeer(Id_PF_INET), Id_SOCKET_ERROR);
  EXPECT_EQ(GStack->SockLastError(), Id_WSAECONNREFUSED);
  EXPECT_GE(turns, 1);
  EXPECT_TRUE(handle_.Allocated());
}

TEST_F(SocketHandleTest, SlicedConnectLeavesAConnectedBlockingSocketAndWorkersNeverPump) {
  int turns = 0;
  ReleasingAntiFreeze antiFreeze([&] { ++turns; });
  antiFreeze.IdleTimeOut = 10;
  antiFreeze.OnlyWhenIdle = false;
  int port = 0;
  listener_ = loopback::Listen(port);
  // One listener, two rounds: a connect on the test's thread takes GUI turns and one on a worker
  // thread takes none, yet both leave a connected socket in blocking mode.
  for (const bool onWorker : {false, true}) {
    SCOPED_TRACE(onWorker ? "worker thread" : "main thread");
    turns = 0;
    handle_.Open(Id_SOCK_STREAM, 0);
    handle_.SetPeerAddress("127.0.0.1", port);
    int result = Id_SOCKET_ERROR;
    if (onWorker) {
      Background connecting([&] { result = handle_.ConnectPeer(Id_PF_INET); });
      ASSERT_TRUE(connecting.Finish());
      EXPECT_EQ(turns, 0);
    } else {
      result = handle_.ConnectPeer(Id_PF_INET);
      EXPECT_GE(turns, 1);
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(handle_.RemotePort, port);
    EXPECT_EQ(handle_.IP, "127.0.0.1");
#ifndef _WIN32
    // (Windows cannot read a socket's mode back; the receive below would
    // fail with 10035 on a non-blocking socket there.)
    EXPECT_EQ(::fcntl(handle_.SocketValue(), F_GETFL) & O_NONBLOCK, 0);
#endif
    // A 2-byte receive after the accept shows the socket works normally once the sliced connect is
    // done.
    peer_ = loopback::Accept(listener_);
    ASSERT_TRUE(loopback::SendAll(peer_.Get(), "up"));
    char buffer[4];
    EXPECT_EQ(handle_.ReceiveInto(buffer, sizeof buffer, 0), 2);
    // Released each round so the next Open starts from an empty handle.
    handle_.Release(true);
  }
}

// --- send with an active anti-freeze ----------------------------------------

TEST_F(SocketHandleTest, SlicedSendWaitsForRoomWithGuiTurnsAndEndsWhenReleased) {
  ConnectHandle();
  const int small = 4096;
  // Small send and receive buffers make the kernel buffers fill after a few sends while the peer
  // reads nothing.
  handle_.SetOption(Id_SOL_SOCKET, Id_SO_SNDBUF, &small, sizeof small);
  ASSERT_EQ(::setsockopt(peer_.Get(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small), 0);
  int turns = 0;
  ReleasingAntiFreeze antiFreeze([&] {
    if (++turns == 3) handle_.Release(true);
  });
  antiFreeze.IdleTimeOut = 10;
  // The peer reads nothing: the buffers fill, then a send waits for room.
  const std::string block(4096, 'x');
  int largest = 0;
  int result = 1;
  // Sends until one returns 0, meaning the handle was released, or 10000 tries pass; largest
  // tracks the biggest single send.
  for (int sends = 0; sends < 10000 && result > 0; ++sends) {
    result = handle_.SendFrom(block.data(), static_cast<int>(block.size()), 0);
    largest = std::max(largest, result);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(turns, 3);
  // With the anti-freeze active, no single send passes more than 1024 bytes although 4096 were
  // offered.
  EXPECT_LE(largest, 1024);
  EXPECT_FALSE(handle_.Allocated());
}

TEST_F(SocketHandleTest, SlicedSendsDeliverEveryByteInOrder) {
  ConnectHandle();
  // A turn that does nothing, so sends are sliced but never released.
  ReleasingAntiFreeze antiFreeze([] {});
  antiFreeze.IdleTimeOut = 10;
  std::string sent;
  // Comma-separated counting numbers make any lost, doubled or reordered stretch change the
  // string.
  for (int i = 0; sent.size() < 300000; ++i) sent += std::to_string(i) + ',';
  std::string received;
  // The peer reads on its own thread, since the sender would stall once the buffers fill.
  Background reader([&] {
    char buffer[8192];
    while (received.size() < sent.size()) {
      const ssize_t count = ::recv(peer_.Get(), buffer, sizeof buffer, 0);
      if (count <= 0) return;
      received.append(buffer, static_cast<std::size_t>(count));
    }
  });
  std::size_t at = 0;
  while (at < sent.size()) {
    // SendFrom may pass fewer bytes than given; the loop resends from where it stopped.
    const int count = handle_.SendFrom(sent.data() + at, static_cast<int>(sent.size() - at), 0);
    ASSERT_GT(count, 0);
    at += static_cast<std::size_t>(count);
  }
  ASSERT_TRUE(reader.Finish());
  // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing two 300000-byte strings.
  EXPECT_TRUE(received == sent);
}

}  // namespace
}  // namespace kestrova
