// The Windows sockets binding: loading the library by name, the entry table,
// start-up and shut-down, the version record, and entries the library lacks.
// Runs against the system's wsock32.dll and a stand-in library of the tests.
#include "net/windows/winsock_stack.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "net/component.h"
#include "net/windows/winsock.h"
#include "net/windows/winsock_testing.h"

namespace kestrova {
namespace {

constexpr const char* kStandIn = "kestrova-stand-in-winsock.dll";
constexpr int kVersionNotSupported = 10092;

// Restores the library name after each test; no stack may outlive one.
class WinsockStackTest : public testing::Test {
 protected:
  // Fails every test at once if a global stack is still alive, since a leftover stack would hold
  // the library and shift the load, start and clean-up counts the tests check.
  void SetUp() override { ASSERT_EQ(GStack, nullptr) << "a network component is still alive"; }
  void TearDown() override { winsock::testing::SetLibraryFileName(""); }
};

// The stand-in library, kept loaded by the test so that its counters survive
// the stack's unloading.
class StandIn {
 public:
  StandIn() : library_(::LoadLibraryA(kStandIn)) {
    if (!library_) throw std::runtime_error("cannot load the stand-in library");
    Call<void (*)(int)>("StandInRefuse")(0);
  }
  // Drops only the test's own reference; a stack that still holds the library keeps it loaded.
  ~StandIn() { ::FreeLibrary(library_); }
  void Refuse(int result) { Call<void (*)(int)>("StandInRefuse")(result); }
  int Startups() { return Call<int (*)()>("StandInStartups")(); }
  int Cleanups() { return Call<int (*)()>("StandInCleanups")(); }
  int Cancels() { return Call<int (*)()>("StandInCancels")(); }

 private:
  template <typename F>
  F Call(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(library_, name)));
  }
  HMODULE library_;
};

// Pins the spelling and order of the binding's name table; the next test walks the entry record
// slot by slot in this same order.
TEST_F(WinsockStackTest, TheEntryTableHasTheFiftyOneNamesInOrder) {
  static const char* const expected[] = {"accept",
                                         "bind",
                                         "closesocket",
                                         "connect",
                                         "getpeername",
                                         "getsockname",
                                         "getsockopt",
                                         "htonl",
                                         "htons",
                                         "inet_addr",
                                         "inet_ntoa",
                                         "ioctlsocket",
                                         "listen",
                                         "ntohl",
                                         "ntohs",
                                         "recv",
                                         "recvfrom",
                                         "select",
                                         "send",
                                         "sendto",
                                         "setsockopt",
                                         "shutdown",
                                         "socket",
                                         "gethostbyaddr",
                                         "gethostbyname",
                                         "getprotobyname",
                                         "getprotobynumber",
                                         "getservbyname",
                                         "getservbyport",
                                         "gethostname",
                                         "WSAAsyncSelect",
                                         "WSARecvEx",
                                         "WSAAsyncGetHostByAddr",
                                         "WSAAsyncGetHostByName",
                                         "WSAAsyncGetProtoByNumber",
                                         "WSAAsyncGetProtoByName",
                                         "WSAAsyncGetServByPort",
                                         "WSAAsyncGetServByName",
                                         "WSACancelAsyncRequest",
                                         "WSASetBlockingHook",
                                         "WSAUnhookBlockingHook",
                                         "WSAGetLastError",
                                         "WSASetLastError",
                                         "WSACancelBlockingCall",
                                         "WSAIsBlocking",
                                         "WSAStartup",
                                         "WSACleanup",
                                         "__WSAFDIsSet",
                                         "TransmitFile",
                                         "AcceptEx",
                                         "GetAcceptExSockaddrs"};
  // Stops the build if the expected list and kEntryCount ever differ in length, for example when a
  // 52nd name is added to only one of them.
  static_assert(std::size(expected) == winsock::kEntryCount);
  for (std::size_t i = 0; i < winsock::kEntryCount; ++i) EXPECT_STREQ(winsock::kEntryNames[i], expected[i]) << i;
}

TEST_F(WinsockStackTest, StartUpBindsEveryEntryOfTheSystemLibraryAndShutDownUnbindsThem) {
  {
    TIdStackWinsock stack;
    ASSERT_NE(winsock::LibraryHandle(), nullptr);
    // Each slot holds what the library itself gives for that name.
    const auto* slots = reinterpret_cast<const FARPROC*>(&winsock::Entries());
    for (std::size_t i = 0; i < winsock::kEntryCount; ++i) {
      EXPECT_EQ(slots[i], ::GetProcAddress(winsock::LibraryHandle(), winsock::kEntryNames[i]))
          << winsock::kEntryNames[i];
      // A null slot means the table names something the system wsock32.dll does not export.
      EXPECT_NE(slots[i], nullptr) << winsock::kEntryNames[i] << " is missing from wsock32.dll";
    }
  }
  // The stack's destructor has run at the end of the block, so the handle and every slot must be
  // null again and no later call can reach a freed module.
  EXPECT_EQ(winsock::LibraryHandle(), nullptr);
  const auto* slots = reinterpret_cast<const FARPROC*>(&winsock::Entries());
  for (std::size_t i = 0; i < winsock::kEntryCount; ++i) EXPECT_EQ(slots[i], nullptr) << winsock::kEntryNames[i];
}

TEST_F(WinsockStackTest, TheVersionRecordIsWhatTheLibraryReportsForVersionOnePointOne) {
  // The library's own answer, asked for the same version directly.
  const HMODULE library = ::LoadLibraryA("wsock32.dll");
  ASSERT_NE(library, nullptr);
  const auto startup =
      reinterpret_cast<int(WSAAPI*)(WORD, WSADATA*)>(reinterpret_cast<void*>(::GetProcAddress(library, "WSAStartup")));
  const auto cleanup =
      reinterpret_cast<int(WSAAPI*)()>(reinterpret_cast<void*>(::GetProcAddress(library, "WSACleanup")));
  WSADATA direct{};
  // 257 is 0x0101, version 1.1, the version the stack is expected to ask for. The direct start-up
  // is balanced by the cleanup before the stack starts its own.
  ASSERT_EQ(startup(257, &direct), 0);
  cleanup();

  TIdStackWinsock stack;
  const TIdStackVersion& version = stack.Version();
  EXPECT_EQ(version.StackName, "Winsock stack");
  EXPECT_EQ(version.VersionInUse, 0x0101);
  // Checking both the literal and direct.wVersion shows that the stack asked for 1.1 and that it
  // copied what the library answered.
  EXPECT_EQ(version.VersionInUse, direct.wVersion);
  EXPECT_EQ(version.HighestVersion, direct.wHighVersion);
  EXPECT_EQ(version.DescriptionText, direct.szDescription);
  EXPECT_EQ(version.SystemStatusText, direct.szSystemStatus);
  EXPECT_EQ(version.SocketLimit, direct.iMaxSockets);
  EXPECT_EQ(version.MaxUdpDatagram, direct.iMaxUdpDg);
  ::FreeLibrary(library);
}

TEST_F(WinsockStackTest, TheVersionFieldsAreCopiedFieldByField) {
  StandIn standIn;
  winsock::testing::SetLibraryFileName(kStandIn);
  TIdStackWinsock stack;
  const TIdStackVersion& version = stack.Version();
  EXPECT_EQ(version.VersionInUse, 257);
  EXPECT_EQ(version.HighestVersion, 0x0302);
  EXPECT_EQ(version.DescriptionText, "Stand-in sockets library");
  EXPECT_EQ(version.SystemStatusText, "Standing in");
  EXPECT_EQ(version.SocketLimit, 77);
  EXPECT_EQ(version.MaxUdpDatagram, 1234);
  // The stack name comes from the stack itself, not from the library, so it matches the
  // system-library test.
  EXPECT_EQ(version.StackName, "Winsock stack");
}

TEST_F(WinsockStackTest, AMissingLibraryFailsTheFirstComponentWithItsName) {
  winsock::testing::SetLibraryFileName("kestrova-no-such-library.dll");
  try {
    // The first component creates the global stack, so the load failure comes out of the
    // component's constructor.
    TIdComponent component;
    FAIL() << "the component was created without a sockets library";
  } catch (const EIdStackCanNotLoadWinsock& error) {
    // The message names wsock32.dll although another file was requested, so it reports the fixed
    // library name, not the configured one.
    EXPECT_STREQ(error.what(), "wsock32.dll could not be loaded.");
  }
  // After the failure nothing is left behind: no global stack, no library handle, and no bound
  // entries.
  EXPECT_EQ(GStack, nullptr);
  EXPECT_EQ(winsock::LibraryHandle(), nullptr);
  EXPECT_EQ(winsock::Entries().WSAStartup, nullptr);
}

TEST_F(WinsockStackTest, ARefusedStartUpFailsAndUnloadsWithoutCleaningUp) {
  StandIn standIn;
  standIn.Refuse(kVersionNotSupported);
  winsock::testing::SetLibraryFileName(kStandIn);
  try {
    TIdStackWinsock stack;
    FAIL() << "the stack started although the library refused";
  } catch (const EIdStackInitializationFailed& error) {
    EXPECT_STREQ(error.what(), "Winsock Initialization Error.");
  }
  // Start-up was tried exactly once, so the failure came from the library's answer and not from an
  // earlier step.
  EXPECT_EQ(standIn.Startups(), 1);
  // Nothing was started, so nothing is cancelled or cleaned up.
  EXPECT_EQ(standIn.Cancels(), 0);
  EXPECT_EQ(standIn.Cleanups(), 0);
  // The refused library is still unloaded, so the failure leaves no handle behind.
  EXPECT_EQ(winsock::LibraryHandle(), nullptr);
}

TEST_F(WinsockStackTest, AStackFreedAndCreatedAgainLoadsAndStartsTheLibraryAgain) {
  StandIn standIn;
  winsock::testing::SetLibraryFileName(kStandIn);
  for (int round = 1; round <= 2; ++round) {
    {
      TIdStackWinsock stack;
      EXPECT_NE(winsock::LibraryHandle(), nullptr);
      // The counters survive between rounds because StandIn keeps the module loaded, so round 2
      // reads 2, not a fresh 1.
      EXPECT_EQ(standIn.Startups(), round);
    }
    EXPECT_EQ(winsock::LibraryHandle(), nullptr);
    // Each shut-down calls WSACancelBlockingCall and WSACleanup once, so both counters grow with
    // the round number.
    EXPECT_EQ(standIn.Cancels(), round);
    EXPECT_EQ(standIn.Cleanups(), round);
  }
}

TEST_F(WinsockStackTest, TheSystemLibraryWorksAgainAfterAStackWasFreed) {
  { TIdStackWinsock first; }
  // Had the second stack not started the library again, every call would
  // fail with 10093 (not initialised).
  TIdStackWinsock second;
  // Opening a real socket is a simple call that works only if the library was started again.
  const TIdStackSocketHandle socket = second.SockOpen(Id_PF_INET, Id_SOCK_STREAM, 0);
  // On failure the message carries the library's error number.
  ASSERT_NE(socket, Id_INVALID_SOCKET) << second.SockLastError();
  EXPECT_EQ(second.SockClose(socket), 0);
}

TEST_F(WinsockStackTest, AnEntryTheLibraryLacksFailsInAnOrderlyWay) {
  StandIn standIn;
  winsock::testing::SetLibraryFileName(kStandIn);
  TIdStackWinsock stack;
  ASSERT_EQ(winsock::Entries().socket, nullptr);
  // Socket calls: -1 with 10045 ("Operation not supported on socket.").
  EXPECT_EQ(stack.SockOpen(Id_PF_INET, Id_SOCK_STREAM, 0), Id_INVALID_SOCKET);
  EXPECT_EQ(stack.SockLastError(), 10045);
  char buffer[4];
  // Socket 5 was never opened; with no entry the call fails before the number matters.
  EXPECT_EQ(stack.SockRecv(5, buffer, sizeof buffer, 0), Id_SOCKET_ERROR);
  EXPECT_EQ(stack.SockClose(5), Id_SOCKET_ERROR);
  EXPECT_EQ(stack.SockLastError(), 10045);
  TIdSocketList read{5};
  // select fails in the same way when its entry is missing.
  EXPECT_EQ(stack.SockSelect(&read, nullptr, nullptr, 0), Id_SOCKET_ERROR);
  try {
    // CheckResult turns the failed result into an EIdSocketError that carries the last error
    // number and its text.
    stack.CheckResult(stack.SockShutdown(5, Id_SD_BOTH));
    FAIL() << "no error raised";
  } catch (const EIdSocketError& error) {
    EXPECT_EQ(error.LastError(), 10045);
    EXPECT_NE(std::string(error.what()).find("Operation not supported on socket."), std::string::npos) << error.what();
  }
  // Calls without a failure result raise an error that names the entry.
  try {
    // Byte-order conversion has no failure result it could return, so a missing htons can only
    // throw.
    stack.HostToNet16(1);
    FAIL() << "no error raised";
  } catch (const EIdStackError& error) {
    EXPECT_STREQ(error.what(), "wsock32.dll has no entry point \"htons\".");
  }
  // A host lookup without entries throws, while a service lookup by port returns an empty list
  // instead.
  EXPECT_THROW(stack.LookupHostAddress("example"), EIdStackError);
  EXPECT_TRUE(stack.ServicesByPort(23).empty());
}

TEST_F(WinsockStackTest, ErrorNumbersAreTheLibrarysOwn) {
  TIdStackWinsock stack;
  // A socket number that was never handed out.
  char buffer[4];
  // This call reaches the system library, so the error number checked next is the library's own.
  EXPECT_EQ(stack.SockRecv(0x7ffffff0, buffer, sizeof buffer, 0), Id_SOCKET_ERROR);
  EXPECT_EQ(stack.SockLastError(), 10038);
  // Connect to a port where nothing listens.
  const TIdStackSocketHandle listener = stack.SockOpen(Id_PF_INET, Id_SOCK_STREAM, 0);
  // Port 0 lets the system pick a free port, which SockLocalName reads back below.
  ASSERT_EQ(stack.SockBind(listener, Id_PF_INET, "127.0.0.1", 0), 0);
  int family = 0;
  std::string address;
  int port = 0;
  stack.SockLocalName(listener, family, address, port);
  EXPECT_EQ(family, Id_PF_INET);
  EXPECT_EQ(address, "127.0.0.1");
  // The socket was bound but never listened, and it is closed before the connect, so nothing
  // accepts on its port and the connect is refused.
  stack.SockClose(listener);
  const TIdStackSocketHandle client = stack.SockOpen(Id_PF_INET, Id_SOCK_STREAM, 0);
  EXPECT_EQ(stack.SockConnect(client, Id_PF_INET, "127.0.0.1", port), Id_SOCKET_ERROR);
  EXPECT_EQ(stack.SockLastError(), Id_WSAECONNREFUSED);
  stack.SockClose(client);
}

TEST_F(WinsockStackTest, SelectTakesAtMostSixtyFourSockets) {
  TIdStackWinsock stack;
  // 65 entries, one over the limit, all holding 1. The size is checked before anything reaches the
  // library.
  TIdSocketList tooMany(65, 1);
  EXPECT_THROW(stack.SockSelect(&tooMany, nullptr, nullptr, 0), EIdStackSetSizeExceeded);
  TIdSocketList none;
  // An empty list passes the size check and goes to the library, whose own error is then read
  // back.
  EXPECT_EQ(stack.SockSelect(&none, nullptr, nullptr, 0), Id_SOCKET_ERROR);
  EXPECT_EQ(stack.SockLastError(), 10022);
}

TEST_F(WinsockStackTest, SixtyFourSocketsAreWaitedOnAndTheReadyOnesKept) {
  TIdStackWinsock stack;
  TIdSocketList sockets;
  // 64 datagram sockets, each bound to its own loopback port, fill the set exactly to the limit.
  for (int i = 0; i < 64; ++i) {
    const TIdStackSocketHandle socket = stack.SockOpen(Id_PF_INET, Id_SOCK_DGRAM, 0);
    ASSERT_NE(socket, Id_INVALID_SOCKET);
    ASSERT_EQ(stack.SockBind(socket, Id_PF_INET, "127.0.0.1", 0), 0);
    sockets.push_back(socket);
  }
  // A datagram to the 40th and the last.
  for (const int index : {39, 63}) {
    int family = 0;
    std::string address;
    int port = 0;
    stack.SockLocalName(sockets[index], family, address, port);
    // Both datagrams are sent from sockets[0], so only the two target sockets become readable.
    ASSERT_EQ(stack.SockSendTo(sockets[0], "x", 1, 0, "127.0.0.1", port), 1);
  }
  TIdSocketList read;
  // The list is refilled with all 64 sockets before each try because select trims it to the ready
  // ones. Up to 50 tries of 100 ms give loopback delivery time.
  for (int attempt = 0; attempt < 50 && read.size() < 2; ++attempt) {
    read = sockets;
    ASSERT_GE(stack.SockSelect(&read, nullptr, nullptr, 100), 0);
  }
  // The ready sockets come back in their original order.
  EXPECT_EQ(read, (TIdSocketList{sockets[39], sockets[63]}));
  for (const TIdStackSocketHandle socket : sockets) stack.SockClose(socket);
}

TEST_F(WinsockStackTest, TheFileTransmitHookIsSetOnTheNtFamily) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ASSERT_TRUE(::GetVersionExA(&info));
#pragma GCC diagnostic pop
  // The hook must be set on the NT family and null on any other platform.
  EXPECT_EQ(GFileTransmitHook != nullptr, info.dwPlatformId == VER_PLATFORM_WIN32_NT);
}

TEST_F(WinsockStackTest, TheMachinesAddressesEndWithTheLoopback) {
  TIdStackWinsock stack;
  const TIdStringList& addresses = stack.LocalAddressList();
  ASSERT_FALSE(addresses.empty());
  // rfind with position 0 is a starts-with test: the last address must begin with "127.".
  EXPECT_EQ(addresses.back().rfind("127.", 0), 0u) << addresses.back();
}

}  // namespace
}  // namespace kestrova
