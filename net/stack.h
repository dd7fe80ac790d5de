// The socket stack: the one doorway between the network components and the
// operating system's sockets. Everything above it speaks the Windows sockets
// numbering for error numbers, option levels/numbers and shutdown directions;
// a platform binding maps them to and from its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/errors.h"

namespace kestrova {

// A socket value. -1 means no socket and is the failure result of every call.
using TIdStackSocketHandle = std::int32_t;
constexpr TIdStackSocketHandle Id_INVALID_SOCKET = -1;
constexpr int Id_SOCKET_ERROR = -1;

// Time-out value meaning "wait without limit".
constexpr int IdTimeoutInfinite = -2;

// Numbers callers pass (the Windows sockets values).
constexpr int Id_PF_INET = 2;
constexpr int Id_SOCK_STREAM = 1;
constexpr int Id_SOCK_DGRAM = 2;
constexpr int Id_SOCK_RAW = 3;
constexpr int Id_IPPROTO_IP = 0;
constexpr int Id_IPPROTO_ICMP = 1;
constexpr int Id_IPPROTO_TCP = 6;
constexpr int Id_IPPROTO_UDP = 17;
constexpr int Id_SOL_SOCKET = 0xffff;
constexpr int Id_IP_TTL = 7;       // level Id_IPPROTO_IP
constexpr int Id_TCP_NODELAY = 1;  // level Id_IPPROTO_TCP
constexpr int Id_SO_REUSEADDR = 0x0004;
constexpr int Id_SO_KEEPALIVE = 0x0008;
constexpr int Id_SO_SNDBUF = 0x1001;
constexpr int Id_SO_RCVBUF = 0x1002;
constexpr int Id_SO_SNDTIMEO = 0x1005;
constexpr int Id_SO_RCVTIMEO = 0x1006;
constexpr int Id_SD_RECEIVE = 0;
constexpr int Id_SD_SEND = 1;
constexpr int Id_SD_BOTH = 2;

// Socket error numbers used by name in the code.
constexpr int Id_WSAEINTR = 10004;
constexpr int Id_WSAEMSGSIZE = 10040;
constexpr int Id_WSAEADDRINUSE = 10048;
constexpr int Id_WSAECONNRESET = 10054;
constexpr int Id_WSAESHUTDOWN = 10058;
constexpr int Id_WSAETIMEDOUT = 10060;
constexpr int Id_WSAECONNREFUSED = 10061;
// Name-lookup failures: above the message table, so their text is empty.
constexpr int Id_WSAHOST_NOT_FOUND = 11001;
constexpr int Id_WSATRY_AGAIN = 11002;
constexpr int Id_WSANO_RECOVERY = 11003;
constexpr int Id_WSANO_DATA = 11004;

// How a socket's calls wait: blocking (the state after SockOpen), or
// returning at once with 10035 or 10036 when they would have to wait.
enum class TIdSocketMode : std::uint8_t { smBlocking, smNonBlocking };

// The most sockets one SockSelect list may hold.
constexpr std::size_t IdSocketSetLimit = 64;

using TIdStringList = std::vector<std::string>;
using TIdSocketList = std::vector<TIdStackSocketHandle>;

// What the platform's sockets implementation reports about itself.
struct TIdStackVersion {
  int MaxUdpDatagram = 0;
  int SocketLimit = 0;
  std::uint16_t HighestVersion = 0;
  std::uint16_t VersionInUse = 0;
  std::string DescriptionText;
  std::string SystemStatusText;
  std::string StackName;
};

// Abstract stack. Slot operations return the OS result unchecked unless they
// say otherwise; CheckResult turns -1 into EIdSocketError. Every operation may
// be called from any thread; SockLastError is per thread.
class TIdStack {
 public:
  TIdStack();
  virtual ~TIdStack();
  TIdStack(const TIdStack&) = delete;
  TIdStack& operator=(const TIdStack&) = delete;

  // Rebuilds the local address list: the machine's IPv4 addresses (those of
  // its interfaces that are up and, but for the loopback, have a carrier;
  // loopback last). Raises EIdSocketError when the interfaces cannot be read.
  virtual void RefreshLocalAddresses() = 0;
  // Refreshes the list and returns its entry 0; raises std::out_of_range when
  // the list is empty. Any thread.
  virtual std::string PrimaryLocalAddress();
  // Refreshes and returns the list (owned by the stack; valid until the next
  // refresh). Call from one thread at a time (the main thread).
  virtual const TIdStringList& LocalAddressList();

  virtual TIdStackSocketHandle SockAccept(TIdStackSocketHandle socket, std::string& address, int& port) = 0;
  virtual int SockBind(TIdStackSocketHandle socket, int family, const std::string& address, int port) = 0;
  virtual int SockClose(TIdStackSocketHandle socket) = 0;
  virtual int SockConnect(TIdStackSocketHandle socket, int family, const std::string& address, int port) = 0;
  // Raises EIdSocketError when the name cannot be resolved.
  virtual std::string LookupHostAddress(const std::string& hostName) = 0;
  virtual std::string LocalHostName() = 0;
  // Raises EIdSocketError when the address has no name.
  virtual std::string LookupHostName(const std::string& address) = 0;
  // Raises EIdInvalidServiceName when the text is neither a service nor a number.
  virtual int ServiceByName(const std::string& service) = 0;
  // Official name then aliases; empty when the port has no service. Never fails.
  virtual TIdStringList ServicesByPort(int port) = 0;
  virtual std::uint16_t HostToNet16(std::uint16_t value) = 0;
  virtual int SockListen(TIdStackSocketHandle socket, int backlog) = 0;
  virtual std::uint16_t NetToHost16(std::uint16_t value) = 0;
  virtual std::uint32_t HostToNet32(std::uint32_t value) = 0;
  virtual std::uint32_t NetToHost32(std::uint32_t value) = 0;
  virtual int SockRecv(TIdStackSocketHandle socket, void* buffer, int length, int flags) = 0;
  virtual int SockRecvFrom(TIdStackSocketHandle socket, void* buffer, int length, int flags, std::string& address,
                           int& port) = 0;
  // Waits until a socket of the lists is ready; absent lists are null. Each
  // present list is rewritten to hold only its ready sockets. A list of more
  // than 64 raises EIdStackSetSizeExceeded. timeoutMs -2 waits without limit.
  virtual int SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                         int timeoutMs) = 0;
  virtual int SockSend(TIdStackSocketHandle socket, const void* buffer, int length, int flags) = 0;
  virtual int SockSendTo(TIdStackSocketHandle socket, const void* buffer, int length, int flags,
                         const std::string& address, int port) = 0;
  virtual int SockSetOption(TIdStackSocketHandle socket, int level, int option, const void* value, int length) = 0;
  virtual TIdStackSocketHandle SockOpen(int family, int type, int protocol) = 0;
  // direction: Id_SD_RECEIVE, Id_SD_SEND or Id_SD_BOTH.
  virtual int SockShutdown(TIdStackSocketHandle socket, int direction) = 0;
  // Switches the socket between blocking and non-blocking calls. Success
  // leaves the last error as it was.
  virtual int SockSetMode(TIdStackSocketHandle socket, TIdSocketMode mode) = 0;
  // The outcome of a connect begun in non-blocking mode, once SockSelect has
  // reported the socket writable or in error: 0 when it is connected,
  // otherwise -1 with the connect's own error as the last error (10061 when
  // refused; 10057 when the connect has no outcome yet).
  virtual int SockConnectResult(TIdStackSocketHandle socket) = 0;
  // "Socket Error # %d" CR LF and the table text.
  virtual std::string SocketErrorText(int errorNumber);
  // The calling thread's last error, in the Windows sockets numbering.
  virtual int SockLastError() = 0;
  // Raise EIdSocketError on failure.
  virtual void SockPeerName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) = 0;
  virtual void SockLocalName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) = 0;
  virtual std::string AddressToText(const std::uint8_t address[4]);
  // Four decimal parts 0..255 separated by "."; raises std::invalid_argument
  // when a part is not such a number or text follows the fourth part.
  virtual void TextToAddress(const std::string& text, std::uint8_t address[4]);

  // False when result is not -1; true when the last error is one of ignored;
  // otherwise raises EIdSocketError with that error.
  bool CheckResult(int result, std::initializer_list<int> ignored = {});
  [[noreturn]] void ThrowSocketError(int errorNumber);
  // SockOpen(IPv4, type, protocol); raises EIdInvalidSocket on -1.
  TIdStackSocketHandle MakeSocket(int type, int protocol);
  // "LOCALHOST" (any case) → "127.0.0.1"; dotted quad unchanged; else looked
  // up. A lookup that fails raises EIdHostLookupError, naming host (other
  // socket errors of the lookup pass as EIdSocketError).
  std::string ResolveToAddress(const std::string& host);
  static bool IsDottedQuad(const std::string& text);
  // The address in network byte order, as an address record holds it. Raises
  // std::invalid_argument as TextToAddress does.
  std::uint32_t ParseAddress(const std::string& text);

  const TIdStackVersion& Version() const { return version_; }

  // The platform's concrete stack.
  static std::unique_ptr<TIdStack> NewPlatformStack();

 protected:
  // Replaces the local address list (RefreshLocalAddresses of a binding).
  void SetLocalAddresses(TIdStringList addresses);

  TIdStackVersion version_;
  TIdStringList localAddresses_;
  std::mutex localAddressesMutex_;
};

// Sends a whole file over a socket by the platform's own means and returns
// the bytes sent (0 on failure). Set at start-up where the platform has such
// a call (the Windows NT family); null elsewhere, where file sending takes
// the stream path.
using TIdFileTransmitHook = std::int64_t (*)(TIdStackSocketHandle socket, const std::string& fileName);
extern TIdFileTransmitHook GFileTransmitHook;

// The process-wide stack; null while no network component exists. Created and
// destroyed only in the main thread, by the first and last TIdComponent.
extern TIdStack* GStack;

}  // namespace kestrova
