// The socket stack: address texts, resolution rules, the failure test, wait
// lists, error and option mapping, over real sockets on 127.0.0.1.
#include "net/stack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "net/posix/posix_stack.h"
#include "support/loopback_sockets.h"

namespace kestrova {
namespace {

using loopback::Fd;

// A POSIX stack whose name lookup only records what it was asked.
class RecordingStack : public TIdStackPosix {
 public:
  // Stands in for the real name lookup: every name handed to it is appended to lookups, and it
  // answers with a fixed address. A resolve case can then tell from both the result and the count
  // whether ResolveToAddress reached the lookup at all.
  std::string LookupHostAddress(const std::string& hostName) override {
    lookups.push_back(hostName);
    return "10.9.8.7";
  }
  // Names in the order they were asked. Each resolve case expects zero or one entry.
  std::vector<std::string> lookups;
};

// Gives each test its own TIdStackPosix. Sockets opened through OpenSocket are wrapped in Fd so
// the test body holds them.
class StackTest : public testing::Test {
 protected:
  // A socket made by the stack, owned by the test.
  Fd OpenSocket(int type, int protocol = 0) {
    // SockOpen reports failure as Id_INVALID_SOCKET. EXPECT_NE is used rather than ASSERT_NE
    // because gtest's fatal asserts only work in functions returning void. On failure the invalid
    // handle is still wrapped and returned, and later calls on it fail in the test body.
    const TIdStackSocketHandle socket = stack_.SockOpen(Id_PF_INET, type, protocol);
    EXPECT_NE(socket, Id_INVALID_SOCKET);
    return Fd(socket);
  }

  // Shared by the helper and the test body. Its last error is kept per calling thread (see
  // LastErrorBelongsToTheCallingThread).
  TIdStackPosix stack_;
};

// --- address texts and resolution rules -----------------------------------

struct ResolveCase {
  // Text handed to ResolveToAddress.
  std::string host;
  // Expected result: the host itself, loopback for any spelling of localhost, or the fixed answer
  // of RecordingStack.
  std::string address;
  // Whether the lookup must have been called exactly once.
  bool lookedUp;
};

// Runs one resolution check per ResolveCase given to INSTANTIATE_TEST_SUITE_P below.
class ResolveToAddressTest : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveToAddressTest, LooksUpOnlyWhatIsNeitherLocalhostNorDotted) {
  RecordingStack stack;
  // The first check covers the returned text. The next line covers whether the lookup was reached,
  // so a right answer that came from the lookup still fails.
  EXPECT_EQ(stack.ResolveToAddress(GetParam().host), GetParam().address);
  EXPECT_EQ(stack.lookups.size(), GetParam().lookedUp ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ResolveToAddressTest,
    testing::Values(ResolveCase{"LOCALHOST", "127.0.0.1", false}, ResolveCase{"localhost", "127.0.0.1", false},
                    ResolveCase{"LocalHost", "127.0.0.1", false}, ResolveCase{"lOcAlHoSt", "127.0.0.1", false},
                    ResolveCase{"192.168.1.20", "192.168.1.20", false}, ResolveCase{"0.0.0.0", "0.0.0.0", false},
                    // Not dotted quads: to the lookup.
                    ResolveCase{"1.2.3.256", "10.9.8.7", true}, ResolveCase{"1.2.3.", "10.9.8.7", true},
                    ResolveCase{"localhost.", "10.9.8.7", true}, ResolveCase{"server.example", "10.9.8.7", true}));

// A POSIX stack whose name lookup fails with the given socket error.
class FailingLookupStack : public TIdStackPosix {
 public:
  // Keeps the socket error number that every lookup on this stack raises.
  explicit FailingLookupStack(int error) : error_(error) {}
  // Raises instead of returning a result, so ResolveToAddress sees the same exception a failed
  // real lookup would give.
  std::string LookupHostAddress(const std::string&) override { ThrowSocketError(error_); }

 private:
  // Passed unchanged to ThrowSocketError on each lookup.
  int error_;
};

// The four host-lookup numbers must come back as EIdHostLookupError naming the host. Any other
// number must stay a plain EIdSocketError.
TEST(ResolveToAddressFailure, ALookupFailureNamesTheHostOtherErrorsPassAsTheyAre) {
  // Each pass builds a new stack, so one number's failure cannot leak into the next pass.
  for (const int number : {Id_WSAHOST_NOT_FOUND, Id_WSATRY_AGAIN, Id_WSANO_RECOVERY, Id_WSANO_DATA}) {
    // Tags any failure inside this pass with the error number being tried.
    SCOPED_TRACE(number);
    FailingLookupStack stack(number);
    try {
      stack.ResolveToAddress("game.example");
      // Only reached if ResolveToAddress returned normally.
      FAIL() << "no exception";
    } catch (const EIdHostLookupError& error) {
      // The host-lookup exception keeps the original number as well as the host, and its message
      // is built by HostLookupMessage from both.
      EXPECT_EQ(error.LastError(), number);
      EXPECT_EQ(error.Host(), "game.example");
      EXPECT_EQ(error.Message(), HostLookupMessage(number, "game.example"));
    }
  }
  // No buffer space: the system's failure, not the name's.
  FailingLookupStack stack(10055);
  // Handlers are tried in order, so a host-lookup error is caught and failed at the first handler
  // before the general socket handler can accept it.
  try {
    stack.ResolveToAddress("game.example");
    FAIL() << "no exception";
  } catch (const EIdHostLookupError&) {
    FAIL() << "a system failure was told as a name that was not found";
  } catch (const EIdSocketError& error) {
    // The socket error text format: "Socket Error # ", the number, CR LF, then the table text for
    // that number.
    EXPECT_EQ(error.Message(), "Socket Error # 10055\r\nNo buffer space available.");
  }
}

// One input for IsDottedQuad and its expected verdict.
struct DottedCase {
  std::string text;
  bool dotted;
};

// Runs IsDottedQuad once per DottedCase below.
class IsDottedQuadTest : public testing::TestWithParam<DottedCase> {};

// IsDottedQuad is static, so no stack object is needed.
TEST_P(IsDottedQuadTest, FourDecimalPartsInRange) {
  EXPECT_EQ(TIdStack::IsDottedQuad(GetParam().text), GetParam().dotted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IsDottedQuadTest,
    testing::Values(DottedCase{"127.0.0.1", true}, DottedCase{"255.255.255.255", true}, DottedCase{"0.0.0.0", true},
                    DottedCase{"010.001.000.009", true}, DottedCase{"1.2.3.256", false}, DottedCase{"256.1.1.1", false},
                    DottedCase{"1.2.3", false}, DottedCase{"1.2.3.", false}, DottedCase{"1.2.3.4.5", false},
                    DottedCase{"1..3.4", false}, DottedCase{".1.2.3", false}, DottedCase{"", false},
                    DottedCase{"a.b.c.d", false}, DottedCase{"1.2.3.-4", false}, DottedCase{"1.2.3.4 ", false},
                    DottedCase{"host.example.org", false}, DottedCase{"99999999999.1.1.1", false}));

// TextToAddress writes the parts in text order: the first part goes to byte 0. AddressToText turns
// the same bytes back into the original text.
TEST_F(StackTest, TextToAddressFillsTheBytesInOrder) {
  std::uint8_t bytes[4] = {};
  stack_.TextToAddress("192.168.0.254", bytes);
  EXPECT_EQ(bytes[0], 192);
  EXPECT_EQ(bytes[1], 168);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 254);
  EXPECT_EQ(stack_.AddressToText(bytes), "192.168.0.254");
}

// Wrong part counts, letters, an out-of-range part and empty text all throw std::invalid_argument
// rather than leaving partial bytes as a result.
TEST_F(StackTest, TextToAddressRefusesWhatIsNotAnAddress) {
  std::uint8_t bytes[4] = {};
  // The loop variable is printed with any failure, so it is clear which text was wrongly accepted.
  for (const char* text : {"1.2.3", "1.2.x.4", "1.2.3.256", "1.2.3.4.5", "", "a.b.c.d"}) {
    EXPECT_THROW(stack_.TextToAddress(text, bytes), std::invalid_argument) << text;
  }
}

TEST_F(StackTest, ParseAddressGivesTheNetworkOrderValue) {
  EXPECT_EQ(stack_.ParseAddress("127.0.0.1"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(stack_.ParseAddress("1.2.3.4"), htonl(0x01020304));
  const std::uint8_t bytes[4] = {10, 0, 200, 7};
  EXPECT_EQ(stack_.AddressToText(bytes), "10.0.200.7");
}

// Each helper is compared with htons/htonl rather than a fixed swapped value, so the checks hold
// on either byte order. The round trips must give back the input.
TEST_F(StackTest, ByteOrderHelpersSwapOnThisMachine) {
  EXPECT_EQ(stack_.HostToNet16(0x1234), htons(0x1234));
  EXPECT_EQ(stack_.NetToHost16(stack_.HostToNet16(0xbeef)), 0xbeef);
  EXPECT_EQ(stack_.HostToNet32(0x01020304), htonl(0x01020304));
  EXPECT_EQ(stack_.NetToHost32(stack_.HostToNet32(0xdeadbeef)), 0xdeadbeefu);
}

// --- the failure test ----------------------------------------------------

TEST_F(StackTest, CheckResultPassesEverythingButMinusOne) {
  // CheckResult returns false for results that are not failures, including other negative values
  // such as -2.
  for (int result : {0, 1, 5, -2, 65535}) EXPECT_FALSE(stack_.CheckResult(result)) << result;
}

TEST_F(StackTest, CheckResultRaisesTheLastErrorUnlessIgnored) {
  // Shutting down a descriptor that is not open fails with "bad file".
  ASSERT_EQ(stack_.SockShutdown(-1, Id_SD_SEND), Id_SOCKET_ERROR);
  // Shutdown on descriptor -1 fails with EBADF, which the errno table maps to 10009.
  ASSERT_EQ(stack_.SockLastError(), 10009);
  // When the last error is in the ignore list, CheckResult returns true instead of raising.
  EXPECT_TRUE(stack_.CheckResult(Id_SOCKET_ERROR, {10048, 10009}));
  try {
    // 10009 is not in this ignore list, so the last error is raised as EIdSocketError.
    stack_.CheckResult(Id_SOCKET_ERROR, {10048});
    FAIL() << "no exception";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.LastError(), 10009);
    EXPECT_EQ(error.Message(), "Socket Error # 10009\r\nBad file number.");
  }
}

// The main thread's error (10009) must survive a different error (10022) set on another thread.
TEST_F(StackTest, LastErrorBelongsToTheCallingThread) {
  ASSERT_EQ(stack_.SockShutdown(-1, Id_SD_SEND), Id_SOCKET_ERROR);
  int otherThreadError = 0;
  // The thread is joined before otherThreadError is read, and the join orders the write before the
  // read, so a plain int is enough.
  std::thread([&] {
    stack_.SockShutdown(-1, 7);  // invalid direction
    otherThreadError = stack_.SockLastError();
  }).join();
  EXPECT_EQ(otherThreadError, 10022);
  // Read after the other thread's failure, yet still the main thread's own bad-descriptor error.
  EXPECT_EQ(stack_.SockLastError(), 10009);
}

// --- error numbers of real failures ---------------------------------------

TEST_F(StackTest, RefusedConnectReadsConnectionRefused) {
  Fd socket = OpenSocket(Id_SOCK_STREAM);
  // ClosedPort gives a loopback port with no listener, so the connect fails at once rather than
  // timing out.
  ASSERT_EQ(stack_.SockConnect(socket.Get(), Id_PF_INET, "127.0.0.1", loopback::ClosedPort()), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), Id_WSAECONNREFUSED);
  // SocketErrorText takes any number. Here it formats ECONNREFUSED's mapped 10061.
  EXPECT_EQ(stack_.SocketErrorText(stack_.SockLastError()), "Socket Error # 10061\r\nConnection refused.");
}

TEST_F(StackTest, UnresolvableNameRaisesANumberAboveTheTable) {
  // A name the resolver refuses without asking any server: it has an empty
  // label, so no query can be built for it.
  try {
    // A lookup failure is raised as EIdSocketError with a number in the host-lookup range.
    stack_.LookupHostAddress("no such host..invalid");
    FAIL() << "no exception";
  } catch (const EIdSocketError& error) {
    // Any of the four lookup numbers is accepted, since which one the resolver gives for this name
    // may differ between systems.
    EXPECT_GE(error.LastError(), Id_WSAHOST_NOT_FOUND);
    EXPECT_LE(error.LastError(), Id_WSANO_DATA);
    // No message text follows the CR LF, so these numbers have no entry in the message table, as
    // with unmapped errno values below.
    EXPECT_EQ(error.Message(), "Socket Error # " + std::to_string(error.LastError()) + "\r\n");
  }
}

TEST_F(StackTest, NamesFromTheHostsFileResolveWithoutAServer) {
  EXPECT_EQ(stack_.LookupHostAddress("localhost"), "127.0.0.1");
  EXPECT_FALSE(stack_.LookupHostName("127.0.0.1").empty());
  // A text that is not an address fails the reverse lookup with an exception rather than an empty
  // name.
  EXPECT_THROW(stack_.LookupHostName("not an address"), EIdSocketError);
}

TEST_F(StackTest, BindToAPortInUseReadsAddressInUse) {
  Fd first = OpenSocket(Id_SOCK_STREAM);
  // Port 0 lets the system pick a free port. LocalPort then reads which one it gave.
  ASSERT_EQ(stack_.SockBind(first.Get(), Id_PF_INET, "127.0.0.1", 0), 0);
  ASSERT_EQ(stack_.SockListen(first.Get(), 1), 0);
  const int port = loopback::LocalPort(first.Get());
  Fd second = OpenSocket(Id_SOCK_STREAM);
  // Binding the same address and port while the first socket still listens fails with 10048.
  ASSERT_EQ(stack_.SockBind(second.Get(), Id_PF_INET, "127.0.0.1", port), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), Id_WSAEADDRINUSE);
}

TEST_F(StackTest, BindWithEmptyAddressTakesAnyAddress) {
  Fd socket = OpenSocket(Id_SOCK_DGRAM);
  // An empty address text binds to the any-address. Port 0 again asks for a system-chosen port.
  ASSERT_EQ(stack_.SockBind(socket.Get(), Id_PF_INET, "", 0), 0);
  int family = 0;
  std::string address;
  int port = 0;
  // SockLocalName returns through its three reference arguments.
  stack_.SockLocalName(socket.Get(), family, address, port);
  EXPECT_EQ(family, Id_PF_INET);
  EXPECT_EQ(address, "0.0.0.0");
  EXPECT_GT(port, 0);
}

TEST_F(StackTest, PeerResetReadsConnectionReset) {
  auto [client, server] = loopback::TcpPair();
  // Linger on with time 0 (the 4-byte form): closing aborts the connection.
  const std::uint16_t abortive[2] = {1, 0};
  // The four-byte array is passed as the raw option. The stack turns the two 16-bit values into
  // the platform's linger record (see the 1, 7 case in SocketLevelOptionsMapTheirNumbers).
  ASSERT_EQ(stack_.SockSetOption(server.Get(), Id_SOL_SOCKET, 0x0080, abortive, sizeof abortive), 0);
  server.Close();
  // Waits until the reset has arrived, so the following receive neither blocks nor returns a byte.
  ASSERT_TRUE(loopback::Readable(client.Get(), 5000));
  char byte;
  EXPECT_EQ(stack_.SockRecv(client.Get(), &byte, 1, 0), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), Id_WSAECONNRESET);
  // Checks the message text for the reset number directly, not only the number.
  EXPECT_EQ(stack_.SocketErrorText(Id_WSAECONNRESET), "Socket Error # 10054\r\nConnection reset by peer.");
}

TEST_F(StackTest, SendToAClosedPeerFailsWithoutSignal) {
  auto [client, server] = loopback::TcpPair();
  server.Close();
  // The first sends may still be accepted; once the peer's reset is in,
  // sending fails with "shut down" (EPIPE) instead of killing the process.
  int lastError = 0;
  // Up to 200 tries 5 ms apart, about a second. The loop stops at the first shutdown error. Other
  // errors only update lastError, so the loop keeps going until the shutdown number or the end.
  for (int attempt = 0; attempt < 200 && lastError != Id_WSAESHUTDOWN; ++attempt) {
    // lastError changes only on a failed send, so an accepted byte leaves the previous value.
    if (stack_.SockSend(client.Get(), "x", 1, 0) == Id_SOCKET_ERROR) lastError = stack_.SockLastError();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(lastError, Id_WSAESHUTDOWN);
}

TEST_F(StackTest, OversizedDatagramReadsMessageTooLong) {
  Fd socket = OpenSocket(Id_SOCK_DGRAM);
  // 70000 bytes exceeds the largest UDP payload the stack reports (65507, see
  // VersionTellsWhatThePlatformReports), so the send must fail with 10040 whatever the
  // destination.
  const std::vector<char> payload(70000, 'x');
  EXPECT_EQ(stack_.SockSendTo(socket.Get(), payload.data(), static_cast<int>(payload.size()), 0, "127.0.0.1", 9),
            Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), Id_WSAEMSGSIZE);
}

struct ErrnoCase {
  // Native errno value.
  int posixError;
  // Windows-style number it must map to.
  int socketError;
};

class ErrnoMappingTest : public testing::TestWithParam<ErrnoCase> {};

// Each mapped number must also have non-empty message text, unlike numbers the table does not
// know.
TEST_P(ErrnoMappingTest, MapsToTheWindowsNumber) {
  EXPECT_EQ(PosixErrorToSocketError(GetParam().posixError), GetParam().socketError) << GetParam().posixError;
  EXPECT_STRNE(SocketErrorMessage(GetParam().socketError), "");
}

// Several errno values collapse onto one number: EACCES and EPERM to 10013, EMFILE and ENFILE to
// 10024, EAGAIN and EWOULDBLOCK to 10035, EOPNOTSUPP and ENOTSUP to 10045, ENOBUFS and ENOMEM to
// 10055, ESHUTDOWN and EPIPE to 10058.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrnoMappingTest,
    testing::Values(ErrnoCase{EINTR, 10004}, ErrnoCase{EBADF, 10009}, ErrnoCase{EACCES, 10013}, ErrnoCase{EPERM, 10013},
                    ErrnoCase{EFAULT, 10014}, ErrnoCase{EINVAL, 10022}, ErrnoCase{EMFILE, 10024},
                    ErrnoCase{ENFILE, 10024}, ErrnoCase{EAGAIN, 10035}, ErrnoCase{EWOULDBLOCK, 10035},
                    ErrnoCase{EINPROGRESS, 10036}, ErrnoCase{EALREADY, 10037}, ErrnoCase{ENOTSOCK, 10038},
                    ErrnoCase{EDESTADDRREQ, 10039}, ErrnoCase{EMSGSIZE, 10040}, ErrnoCase{EPROTOTYPE, 10041},
                    ErrnoCase{ENOPROTOOPT, 10042}, ErrnoCase{EPROTONOSUPPORT, 10043}, ErrnoCase{ESOCKTNOSUPPORT, 10044},
                    ErrnoCase{EOPNOTSUPP, 10045}, ErrnoCase{ENOTSUP, 10045}, ErrnoCase{EPFNOSUPPORT, 10046},
                    ErrnoCase{EAFNOSUPPORT, 10047}, ErrnoCase{EADDRINUSE, 10048}, ErrnoCase{EADDRNOTAVAIL, 10049},
                    ErrnoCase{ENETDOWN, 10050}, ErrnoCase{ENETUNREACH, 10051}, ErrnoCase{ENETRESET, 10052},
                    ErrnoCase{ECONNABORTED, 10053}, ErrnoCase{ECONNRESET, 10054}, ErrnoCase{ENOBUFS, 10055},
                    ErrnoCase{ENOMEM, 10055}, ErrnoCase{EISCONN, 10056}, ErrnoCase{ENOTCONN, 10057},
                    ErrnoCase{ESHUTDOWN, 10058}, ErrnoCase{EPIPE, 10058}, ErrnoCase{ETOOMANYREFS, 10059},
                    ErrnoCase{ETIMEDOUT, 10060}, ErrnoCase{ECONNREFUSED, 10061}, ErrnoCase{ELOOP, 10062},
                    ErrnoCase{ENAMETOOLONG, 10063}, ErrnoCase{EHOSTDOWN, 10064}, ErrnoCase{EHOSTUNREACH, 10065},
                    ErrnoCase{ENOTEMPTY, 10066}));

TEST(ErrnoMapping, NumbersWithoutCounterpartPassThroughWithEmptyText) {
  // An errno with no counterpart is returned unchanged, not replaced by a catch-all number.
  EXPECT_EQ(PosixErrorToSocketError(ENOENT), ENOENT);
  // Such a passed-through number has empty message text.
  EXPECT_STREQ(SocketErrorMessage(PosixErrorToSocketError(ENOENT)), "");
}

TEST(LookupErrorMapping, MapsToTheHostLookupNumbers) {
  // The getaddrinfo error codes map to 11001 through 11004. The second argument is ignored for
  // these.
  EXPECT_EQ(LookupErrorToSocketError(EAI_NONAME, 0), 11001);
  EXPECT_EQ(LookupErrorToSocketError(EAI_AGAIN, 0), 11002);
  EXPECT_EQ(LookupErrorToSocketError(EAI_FAIL, 0), 11003);
  EXPECT_EQ(LookupErrorToSocketError(EAI_NODATA, 0), 11004);
  // For EAI_SYSTEM the second argument is the errno, and it goes through the errno table: EMFILE
  // gives 10024.
  EXPECT_EQ(LookupErrorToSocketError(EAI_SYSTEM, EMFILE), 10024);
}

// --- calls interrupted by a signal ------------------------------------------

// Installs a handler for SIGUSR1 that does nothing and does not ask for
// interrupted calls to be restarted, so that blocking calls see EINTR.
class InterruptingSignal {
 public:
  // The constructor saves the previous SIGUSR1 disposition in previous_ so the destructor can
  // restore it.
  InterruptingSignal() {
    struct sigaction action {};
    // A lambda without captures converts to the plain function pointer sa_handler needs.
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // Zero flags means no SA_RESTART, so a blocked call returns EINTR rather than being restarted
    // by the kernel. The stack itself must handle that.
    action.sa_flags = 0;
    sigaction(SIGUSR1, &action, &previous_);
  }
  // Restores the saved disposition, so later tests see the handler as it was before.
  ~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

  // Signals thread a few times while it is blocked.
  static void Pester(pthread_t thread) {
    // Five signals 20 ms apart, about 100 ms in all. pthread_kill delivers each one to the given
    // thread only.
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(thread, SIGUSR1);
    }
  }

 private:
  // Filled by the constructor's sigaction call. Read back only by the destructor.
  struct sigaction previous_ {};
};

// The reader blocks in an infinite select and is signalled several times before any byte is sent.
// Both select and the receive must carry on through EINTR and return a real result.
TEST_F(StackTest, BlockingCallsResumeAfterASignal) {
  InterruptingSignal signal;
  auto [client, server] = loopback::TcpPair();
  // -5 is not a result either call can give, so it shows a call that never finished or never
  // stored its result.
  std::atomic<int> received{-5};
  std::atomic<int> waited{-5};
  std::atomic<int> error{0};
  std::thread reader([&] {
    TIdSocketList read = {client.Get()};
    waited = stack_.SockSelect(&read, nullptr, nullptr, IdTimeoutInfinite);
    char byte;
    received = stack_.SockRecv(client.Get(), &byte, 1, 0);
    // Only a failed receive stores the error. The error is printed with the check at the end.
    if (received == Id_SOCKET_ERROR) error = stack_.SockLastError();
  });
  // Signals go out before the byte is sent, so they land while the reader is waiting, not after it
  // has data.
  InterruptingSignal::Pester(reader.native_handle());
  // Only after the signals does data arrive, so select can only return 1 if it resumed after each
  // interruption.
  ASSERT_TRUE(loopback::SendAll(server.Get(), "a"));
  reader.join();
  EXPECT_EQ(waited, 1);
  EXPECT_EQ(received, 1) << "error " << error;
}

// About 100 ms of signals fall inside a 300 ms wait. The wait must still end by time-out, with 0,
// and no earlier than 300 ms from its start.
TEST_F(StackTest, AnInterruptedWaitKeepsItsTimeOut) {
  InterruptingSignal signal;
  auto [client, server] = loopback::TcpPair();
  std::atomic<int> waited{-5};
  // Written by the waiter and read after join. The join orders the two, so no atomic is needed.
  std::chrono::steady_clock::duration took{};
  std::thread waiter([&] {
    TIdSocketList read = {client.Get()};
    const auto started = std::chrono::steady_clock::now();
    // The pair stays silent, so only the time-out can end this wait.
    waited = stack_.SockSelect(&read, nullptr, nullptr, 300);
    took = std::chrono::steady_clock::now() - started;
  });
  InterruptingSignal::Pester(waiter.native_handle());
  waiter.join();
  EXPECT_EQ(waited, 0);
  // 299 rather than 300 allows for the clock and millisecond rounding.
  EXPECT_GE(took, std::chrono::milliseconds(299));
}

// --- option numbers, shutdown directions ------------------------------------

int ReadIntOption(int fd, int level, int option) {
  // Starts at -1 so a failed getsockopt cannot pass as an "off" value.
  int value = -1;
  socklen_t size = sizeof value;
  // Reads with the native level and option numbers, so each check covers the stack's mapping from
  // its own numbers.
  EXPECT_EQ(::getsockopt(fd, level, option, &value, &size), 0);
  return value;
}

TEST_F(StackTest, IpTimeToLiveIsLevelZeroOptionSeven) {
  Fd socket = OpenSocket(Id_SOCK_DGRAM);
  const int ttl = 42;
  // Set through the stack's own level and option numbers and read back natively.
  ASSERT_EQ(stack_.SockSetOption(socket.Get(), Id_IPPROTO_IP, Id_IP_TTL, &ttl, sizeof ttl), 0);
  EXPECT_EQ(ReadIntOption(socket.Get(), IPPROTO_IP, IP_TTL), 42);
}

TEST_F(StackTest, TcpNoDelayIsLevelSixOptionOne) {
  Fd socket = OpenSocket(Id_SOCK_STREAM);
  // The option starts off, so the later non-zero read shows the stack actually turned it on.
  ASSERT_EQ(ReadIntOption(socket.Get(), IPPROTO_TCP, TCP_NODELAY), 0);
  const int on = 1;
  ASSERT_EQ(stack_.SockSetOption(socket.Get(), Id_IPPROTO_TCP, Id_TCP_NODELAY, &on, sizeof on), 0);
  EXPECT_NE(ReadIntOption(socket.Get(), IPPROTO_TCP, TCP_NODELAY), 0);
}

// Each option is set through the stack and read back with native getsockopt, so a wrong number
// mapping shows up as an unchanged value.
TEST_F(StackTest, SocketLevelOptionsMapTheirNumbers) {
  Fd socket = OpenSocket(Id_SOCK_STREAM);
  const int on = 1;
  ASSERT_EQ(stack_.SockSetOption(socket.Get(), Id_SOL_SOCKET, Id_SO_REUSEADDR, &on, sizeof on), 0);
  EXPECT_NE(ReadIntOption(socket.Get(), SOL_SOCKET, SO_REUSEADDR), 0);
  ASSERT_EQ(stack_.SockSetOption(socket.Get(), Id_SOL_SOCKET, Id_SO_KEEPALIVE, &on, sizeof on), 0);
  EXPECT_NE(ReadIntOption(socket.Get(), SOL_SOCKET, SO_KEEPALIVE), 0);

  // A time-out in milliseconds becomes seconds and microseconds.
  const std::uint32_t milliseconds = 1500;
  // The stack takes the receive time-out as a 32-bit millisecond count and converts it to a
  // timeval: 1500 ms gives 1 second and 500000 microseconds.
  ASSERT_EQ(stack_.SockSetOption(socket.Get(), Id_SOL_SOCKET, Id_SO_RCVTIMEO, &milliseconds, sizeof milliseconds), 0);
  timeval timeout{};
  socklen_t size = sizeof timeout;
  ASSERT_EQ(::getsockopt(socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, &size), 0);
  EXPECT_EQ(timeout.tv_sec, 1);
  EXPECT_EQ(timeout.tv_usec, 500000);

  // Linger as two 16-bit values: on, seconds.
  const std::uint16_t lingerSeconds[2] = {1, 7};
  // The pair {1, 7} means linger on for 7 seconds. The native read must show l_onoff non-zero and
  // l_linger 7.
  ASSERT_EQ(stack_.SockSetOption(socket.Get(), Id_SOL_SOCKET, 0x0080, lingerSeconds, sizeof lingerSeconds), 0);
  linger value{};
  size = sizeof value;
  ASSERT_EQ(::getsockopt(socket.Get(), SOL_SOCKET, SO_LINGER, &value, &size), 0);
  EXPECT_NE(value.l_onoff, 0);
  EXPECT_EQ(value.l_linger, 7);
}

// An unknown option at a known level fails with 10042, and an unknown level fails with 10022.
TEST_F(StackTest, UnknownOptionsAndLevelsFailInOrder) {
  Fd socket = OpenSocket(Id_SOCK_STREAM);
  const int on = 1;
  // The TCP level is known, so 0x7777 is refused as an option.
  EXPECT_EQ(stack_.SockSetOption(socket.Get(), Id_IPPROTO_TCP, 0x7777, &on, sizeof on), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), 10042);
  EXPECT_EQ(stack_.SockSetOption(socket.Get(), Id_IPPROTO_IP, 99, &on, sizeof on), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), 10042);
  // 12345 is not a level the stack knows, so it fails as an invalid argument rather than as an
  // unknown option.
  EXPECT_EQ(stack_.SockSetOption(socket.Get(), 12345, 1, &on, sizeof on), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), 10022);
}

TEST_F(StackTest, ShutdownDirectionsMapToThePlatform) {
  {
    // Sending side: the peer reads the end of the stream.
    auto [client, server] = loopback::TcpPair();
    // After shutting the sending side, the peer's native recv returns 0, which is end of stream.
    ASSERT_EQ(stack_.SockShutdown(client.Get(), Id_SD_SEND), 0);
    char byte;
    EXPECT_EQ(::recv(server.Get(), &byte, 1, 0), 0);
    // The own receiving side still works.
    ASSERT_TRUE(loopback::SendAll(server.Get(), "z"));
    // Shutting the sending side leaves the receiving side open, so the byte still arrives.
    EXPECT_EQ(stack_.SockRecv(client.Get(), &byte, 1, 0), 1);
  }
  {
    // Receiving side: the own reads end, the peer can still be written to.
    auto [client, server] = loopback::TcpPair();
    // After shutting the receiving side, the stack's receive returns 0 at once while sending still
    // works.
    ASSERT_EQ(stack_.SockShutdown(client.Get(), Id_SD_RECEIVE), 0);
    char byte;
    EXPECT_EQ(stack_.SockRecv(client.Get(), &byte, 1, 0), 0);
    EXPECT_EQ(stack_.SockSend(client.Get(), "y", 1, 0), 1);
    EXPECT_EQ(::recv(server.Get(), &byte, 1, 0), 1);
  }
  {
    auto [client, server] = loopback::TcpPair();
    // Shutting both sides gives end of stream at both ends.
    ASSERT_EQ(stack_.SockShutdown(client.Get(), Id_SD_BOTH), 0);
    char byte;
    EXPECT_EQ(::recv(server.Get(), &byte, 1, 0), 0);
    EXPECT_EQ(stack_.SockRecv(client.Get(), &byte, 1, 0), 0);
    // 3 is not one of the stack's direction values, so shutdown fails with 10022 even on a socket
    // that is already shut down.
    EXPECT_EQ(stack_.SockShutdown(client.Get(), 3), Id_SOCKET_ERROR);
    EXPECT_EQ(stack_.SockLastError(), 10022);
  }
}

// --- sockets made by the stack ------------------------------------------------

TEST_F(StackTest, SocketsAreCloseOnExec) {
  // Both a socket from SockOpen and one from SockAccept must carry FD_CLOEXEC.
  Fd listener = OpenSocket(Id_SOCK_STREAM);
  EXPECT_TRUE(::fcntl(listener.Get(), F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(stack_.SockBind(listener.Get(), Id_PF_INET, "127.0.0.1", 0), 0);
  ASSERT_EQ(stack_.SockListen(listener.Get(), 1), 0);
  Fd client = loopback::Connect(loopback::LocalPort(listener.Get()));
  std::string address;
  int port = 0;
  // SockAccept also returns the peer's address and port through its reference arguments.
  Fd accepted(stack_.SockAccept(listener.Get(), address, port));
  ASSERT_GE(accepted.Get(), 0);
  EXPECT_TRUE(::fcntl(accepted.Get(), F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(address, "127.0.0.1");
  // The accepted peer's port is the client's own local port.
  EXPECT_EQ(port, loopback::LocalPort(client.Get()));
}

TEST_F(StackTest, UnknownFamiliesAndTypesAreRefused) {
  // 77 is not a family the stack knows: refused with 10047.
  EXPECT_EQ(stack_.SockOpen(77, Id_SOCK_STREAM, 0), Id_INVALID_SOCKET);
  EXPECT_EQ(stack_.SockLastError(), 10047);
  // 99 is not a socket type the stack knows: refused with 10044.
  EXPECT_EQ(stack_.SockOpen(Id_PF_INET, 99, 0), Id_INVALID_SOCKET);
  EXPECT_EQ(stack_.SockLastError(), 10044);
}

TEST_F(StackTest, ConnectSendReceiveAndNames) {
  int port = 0;
  // Listen picks a free loopback port and returns it through port.
  Fd listener = loopback::Listen(port);
  Fd client = OpenSocket(Id_SOCK_STREAM);
  ASSERT_EQ(stack_.SockConnect(client.Get(), Id_PF_INET, "127.0.0.1", port), 0);
  Fd server = loopback::Accept(listener);

  int family = 0;
  std::string address;
  int peerPort = 0;
  // SockPeerName returns through its reference arguments. The port must be the listener's.
  stack_.SockPeerName(client.Get(), family, address, peerPort);
  EXPECT_EQ(family, Id_PF_INET);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(peerPort, port);

  EXPECT_EQ(stack_.SockSend(client.Get(), "hello", 5, 0), 5);
  char buffer[16] = {};
  // The server side is read natively, so the send is checked apart from the stack's own receive.
  EXPECT_EQ(::recv(server.Get(), buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");

  ASSERT_TRUE(loopback::SendAll(server.Get(), "abc"));
  // Waits until the data is in, so the peek below returns without blocking.
  ASSERT_TRUE(loopback::Readable(client.Get(), 5000));
  // Peeking leaves the bytes for the next read.
  EXPECT_EQ(stack_.SockRecv(client.Get(), buffer, 1, 0x2), 1);
  // Gets all three bytes, including the one just peeked.
  EXPECT_EQ(stack_.SockRecv(client.Get(), buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "abc");

  // A listening socket has no peer, so SockPeerName throws instead of filling its outputs.
  EXPECT_THROW(stack_.SockPeerName(listener.Get(), family, address, peerPort), EIdSocketError);
}

TEST_F(StackTest, DatagramsCarryTheSendersAddress) {
  int receiverPort = 0;
  Fd receiver = loopback::BoundUdp(receiverPort);
  Fd sender = OpenSocket(Id_SOCK_DGRAM);
  // Binding first fixes the sender's local port, so it can be compared with what the receiver
  // reports.
  ASSERT_EQ(stack_.SockBind(sender.Get(), Id_PF_INET, "127.0.0.1", 0), 0);
  ASSERT_EQ(stack_.SockSendTo(sender.Get(), "ping", 4, 0, "127.0.0.1", receiverPort), 4);
  char buffer[16];
  std::string address;
  int port = 0;
  ASSERT_TRUE(loopback::Readable(receiver.Get(), 5000));
  // SockRecvFrom returns the sender's address and port through its last two arguments.
  EXPECT_EQ(stack_.SockRecvFrom(receiver.Get(), buffer, sizeof buffer, 0, address, port), 4);
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_EQ(port, loopback::LocalPort(sender.Get()));
}

// --- wait lists ----------------------------------------------------------------

class SockSelectTest : public StackTest {
 protected:
  // count bound UDP sockets (none readable until sent to).
  void MakeSockets(int count) {
    // sockets_ and ports_ grow together, so the same index names a socket and its port.
    for (int i = 0; i < count; ++i) {
      int port = 0;
      sockets_.push_back(loopback::BoundUdp(port));
      ports_.push_back(port);
    }
  }
  // Copies the raw descriptors, since SockSelect rewrites the lists it is given.
  TIdSocketList Values() const {
    TIdSocketList values;
    for (const Fd& fd : sockets_) values.push_back(fd.Get());
    return values;
  }
  // Sends from socket 0 to socket index, so the index should be above 0. It then waits until that
  // socket is readable, so a following select with a short time-out finds it ready.
  void SendTo(int index) {
    ASSERT_TRUE(loopback::SendDatagramTo(sockets_[0].Get(), ports_[index], "x"));
    ASSERT_TRUE(loopback::Readable(sockets_[index].Get(), 5000));
  }

  std::vector<Fd> sockets_;
  std::vector<int> ports_;
};

TEST_F(SockSelectTest, SixtyFourSocketsAreAllowedSixtyFiveRaise) {
  // 65 sockets: one more than the limit.
  MakeSockets(65);
  TIdSocketList all = Values();
  TIdSocketList sixtyFour(all.begin(), all.begin() + 64);
  // With time-out 0 the call only checks. None of the 64 has data, so it returns 0.
  EXPECT_EQ(stack_.SockSelect(&sixtyFour, nullptr, nullptr, 0), 0);
  TIdSocketList writable(all.begin(), all.begin() + 64);
  // Unconnected UDP sockets are writable, so all 64 count.
  EXPECT_EQ(stack_.SockSelect(nullptr, &writable, nullptr, 0), 64);

  for (int list = 0; list < 3; ++list) {
    // A fresh copy each round, since any list handed to SockSelect may be rewritten.
    TIdSocketList tooMany = all;
    TIdSocketList* lists[3] = {nullptr, nullptr, nullptr};
    lists[list] = &tooMany;
    try {
      // Exactly one of the three lists is too long each round, so the limit applies to each list
      // on its own.
      stack_.SockSelect(lists[0], lists[1], lists[2], 0);
      FAIL() << "list " << list;
    } catch (const EIdStackSetSizeExceeded& error) {
      // The size check throws instead of returning Id_SOCKET_ERROR like the other invalid
      // requests.
      EXPECT_STREQ(error.what(), "Set Size Exceeded.");
    }
  }
}

TEST_F(SockSelectTest, TimeOutEmptiesTheReadList) {
  MakeSockets(2);
  TIdSocketList read = Values();
  const auto started = std::chrono::steady_clock::now();
  // On time-out the result is 0 and the read list is cleared, not left holding its sockets.
  EXPECT_EQ(stack_.SockSelect(&read, nullptr, nullptr, 300), 0);
  EXPECT_TRUE(read.empty());
  // It did wait for the time-out (never less).
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(299));
}

// Sockets 1 and 3 have data and socket 2 is writable. Each list is rewritten to its ready sockets
// in their original order, and the result counts all lists together (2 + 1 = 3).
TEST_F(SockSelectTest, ListsAreRewrittenToTheReadySocketsInOrder) {
  MakeSockets(4);
  SendTo(1);
  SendTo(3);
  TIdSocketList read = Values();
  TIdSocketList write = {sockets_[2].Get()};
  TIdSocketList error = Values();
  EXPECT_EQ(stack_.SockSelect(&read, &write, &error, 1000), 3);
  EXPECT_EQ(read, (TIdSocketList{sockets_[1].Get(), sockets_[3].Get()}));
  EXPECT_EQ(write, (TIdSocketList{sockets_[2].Get()}));
  // No socket has an error condition, so the error list comes back empty.
  EXPECT_TRUE(error.empty());
}

TEST_F(SockSelectTest, InfiniteWaitEndsWhenASocketIsReady) {
  MakeSockets(2);
  TIdSocketList read = {sockets_[1].Get()};
  // The datagram is sent 100 ms later, so select is already waiting without a time-out when it
  // arrives.
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loopback::SendDatagramTo(sockets_[0].Get(), ports_[1], "late");
  });
  EXPECT_EQ(stack_.SockSelect(&read, nullptr, nullptr, IdTimeoutInfinite), 1);
  sender.join();
  EXPECT_EQ(read, (TIdSocketList{sockets_[1].Get()}));
}

// A stream whose peer has closed, and a listener with a connection waiting to be accepted, both
// count as readable.
TEST_F(SockSelectTest, PeerCloseAndPendingConnectionCountAsReadable) {
  auto [client, server] = loopback::TcpPair();
  server.Close();
  int port = 0;
  Fd listener = loopback::Listen(port);
  // Kept in scope so the connection stays pending on the listener while select runs.
  Fd connecting = loopback::Connect(port);
  TIdSocketList read = {client.Get(), listener.Get()};
  EXPECT_EQ(stack_.SockSelect(&read, nullptr, nullptr, 1000), 2);
  EXPECT_EQ(read.size(), 2u);
}

TEST_F(SockSelectTest, InvalidRequestsFailWithoutWaiting) {
  MakeSockets(1);
  TIdSocketList read = Values();
  // A negative time-out other than IdTimeoutInfinite is rejected with 10022 without waiting.
  EXPECT_EQ(stack_.SockSelect(&read, nullptr, nullptr, -1), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), 10022);
  TIdSocketList empty;
  // An infinite wait with no sockets at all is refused with 10022 rather than blocking forever.
  EXPECT_EQ(stack_.SockSelect(&empty, nullptr, nullptr, IdTimeoutInfinite), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), 10022);
  TIdSocketList notOpen = {-1};
  // Descriptor -1 is refused with 10038, "not a socket".
  EXPECT_EQ(stack_.SockSelect(&notOpen, nullptr, nullptr, 0), Id_SOCKET_ERROR);
  EXPECT_EQ(stack_.SockLastError(), 10038);
}

TEST_F(SockSelectTest, DescriptorsAboveTheSelectLimitWork) {
  // Move a socket to a number select() could not hold, if the limit allows.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The test needs descriptors above 1050, so it is skipped when the open-file limit leaves no
  // room.
  if (limit.rlim_cur <= 1100) GTEST_SKIP() << "descriptor limit " << limit.rlim_cur;
  MakeSockets(2);
  // F_DUPFD_CLOEXEC returns the lowest free descriptor of at least 1050, beyond what select()'s
  // fixed-size sets can hold. Both descriptors refer to the same socket.
  Fd high(::fcntl(sockets_[1].Get(), F_DUPFD_CLOEXEC, 1050));
  ASSERT_GE(high.Get(), 1050);
  // The datagram goes to the original socket's port. It is seen through the high duplicate because
  // both descriptors share one socket.
  ASSERT_TRUE(loopback::SendDatagramTo(sockets_[0].Get(), ports_[1], "x"));
  TIdSocketList read = {high.Get()};
  EXPECT_EQ(stack_.SockSelect(&read, nullptr, nullptr, 5000), 1);
  EXPECT_EQ(read, (TIdSocketList{high.Get()}));
}

// --- services, local addresses, version ----------------------------------------

TEST_F(StackTest, ServiceByNameFallsBackToANumber) {
  // A text of digits is taken as the port number.
  EXPECT_EQ(stack_.ServiceByName("8080"), 8080);
  try {
    stack_.ServiceByName("no-such-service-x");
    FAIL() << "no exception";
  } catch (const EIdInvalidServiceName& error) {
    // An unknown name raises EIdInvalidServiceName with the name in its message.
    EXPECT_STREQ(error.what(), "no-such-service-x is not a valid service.");
  }
  // Name lookups below need the services database, so the test stops early without it.
  if (::access("/etc/services", R_OK) != 0) GTEST_SKIP() << "no services database";
  EXPECT_EQ(stack_.ServiceByName("telnet"), 23);
  const TIdStringList names = stack_.ServicesByPort(23);
  ASSERT_FALSE(names.empty());
  // The first name for port 23 must be the service's own name.
  EXPECT_EQ(names.front(), "telnet");
}

// All local addresses are dotted IPv4 quads. Loopback addresses come after all others, and at
// least one is present.
TEST_F(StackTest, LocalAddressesAreIPv4WithLoopbackLast) {
  const TIdStringList addresses = stack_.LocalAddressList();
  ASSERT_FALSE(addresses.empty());
  bool loopbackSeen = false;
  for (const std::string& address : addresses) {
    EXPECT_TRUE(TIdStack::IsDottedQuad(address)) << address;
    // rfind from position 0 succeeds only at the start, so this tests whether the address begins
    // with "127.".
    const bool isLoopback = address.rfind("127.", 0) == 0;
    // Once a loopback address has appeared, any later non-loopback address breaks the order.
    EXPECT_FALSE(loopbackSeen && !isLoopback) << address << " after a loopback address";
    loopbackSeen = loopbackSeen || isLoopback;
  }
  EXPECT_TRUE(loopbackSeen);
  // The primary local address is the first in the list, so a non-loopback address is preferred
  // when there is one.
  EXPECT_EQ(stack_.PrimaryLocalAddress(), addresses.front());
}

TEST_F(StackTest, LocalHostNameIsTheSystemsName) {
  char name[256] = {};
  // One byte is held back and the buffer is zeroed, so the name stays terminated even if
  // gethostname truncates it.
  ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(stack_.LocalHostName(), name);
}

TEST_F(StackTest, VersionTellsWhatThePlatformReports) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_EQ(stack_.Version().StackName, "POSIX sockets stack");
  // The reported socket limit is the current (soft) open-file limit.
  EXPECT_EQ(static_cast<rlim_t>(stack_.Version().SocketLimit), limit.rlim_cur);
  // 65507 is the largest UDP payload over IPv4.
  EXPECT_EQ(stack_.Version().MaxUdpDatagram, 65507);
}

TEST(NewPlatformStack, IsThePosixStack) {
  const auto stack = TIdStack::NewPlatformStack();
  // dynamic_cast returns null unless the created object is a TIdStackPosix or derived from it.
  EXPECT_NE(dynamic_cast<TIdStackPosix*>(stack.get()), nullptr);
}

}  // namespace
}  // namespace kestrova
