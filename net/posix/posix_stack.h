// The socket stack over POSIX sockets. It speaks the Windows sockets
// numbering above (error numbers, option levels and numbers, shutdown
// directions, flags) and maps it to and from the platform's.
#pragma once

#include "net/stack.h"

namespace kestrova {

// The socket error number (Windows sockets numbering) for an errno value.
// Values without a counterpart pass through unchanged: they lie below the
// message table, so their text is empty.
int PosixErrorToSocketError(int posixError);

// The socket error number for a getaddrinfo/getnameinfo failure (11001 host
// not found, 11002 try again, 11003 no recovery, 11004 no data; system
// failures are mapped from posixError).
int LookupErrorToSocketError(int lookupError, int posixError);

// Every operation may be called from any thread; blocking calls interrupted
// by a signal are resumed. Sockets are created close-on-exec; sending never
// raises SIGPIPE (a closed peer reads as error 10058).
class TIdStackPosix : public TIdStack {
 public:
  TIdStackPosix();
  ~TIdStackPosix() override;

  void RefreshLocalAddresses() override;
  TIdStackSocketHandle SockAccept(TIdStackSocketHandle socket, std::string& address, int& port) override;
  int SockBind(TIdStackSocketHandle socket, int family, const std::string& address, int port) override;
  int SockClose(TIdStackSocketHandle socket) override;
  int SockConnect(TIdStackSocketHandle socket, int family, const std::string& address, int port) override;
  std::string LookupHostAddress(const std::string& hostName) override;
  std::string LocalHostName() override;
  std::string LookupHostName(const std::string& address) override;
  int ServiceByName(const std::string& service) override;
  TIdStringList ServicesByPort(int port) override;
  std::uint16_t HostToNet16(std::uint16_t value) override;
  int SockListen(TIdStackSocketHandle socket, int backlog) override;
  std::uint16_t NetToHost16(std::uint16_t value) override;
  std::uint32_t HostToNet32(std::uint32_t value) override;
  std::uint32_t NetToHost32(std::uint32_t value) override;
  int SockRecv(TIdStackSocketHandle socket, void* buffer, int length, int flags) override;
  int SockRecvFrom(TIdStackSocketHandle socket, void* buffer, int length, int flags, std::string& address,
                   int& port) override;
  // Same contract as select over lists, implemented with poll so that any
  // descriptor number works. Readable: data, end of stream, error or hang-up
  // (a listening socket: a pending connection). Writable: room to send or an
  // error. Error list: urgent data or a failed connect. No socket in any list,
  // a negative time-out other than -2, or a socket value that is not open
  // gives -1 (10022, 10022, 10038).
  int SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeoutMs) override;
  int SockSend(TIdStackSocketHandle socket, const void* buffer, int length, int flags) override;
  int SockSendTo(TIdStackSocketHandle socket, const void* buffer, int length, int flags, const std::string& address,
                 int port) override;
  // Levels 0 (IP), 6 (TCP) and 0xffff (socket) with their Windows sockets 1.1
  // option numbers. SO_LINGER takes the 4-byte form (two 16-bit values) and
  // SO_SNDTIMEO/SO_RCVTIMEO a 4-byte millisecond count; longer values are
  // passed as the platform's own form. An unknown level gives 10022, an
  // unknown option 10042.
  int SockSetOption(TIdStackSocketHandle socket, int level, int option, const void* value, int length) override;
  TIdStackSocketHandle SockOpen(int family, int type, int protocol) override;
  int SockShutdown(TIdStackSocketHandle socket, int direction) override;
  int SockSetMode(TIdStackSocketHandle socket, TIdSocketMode mode) override;
  int SockConnectResult(TIdStackSocketHandle socket) override;
  int SockLastError() override;
  void SockPeerName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) override;
  void SockLocalName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) override;
};

}  // namespace kestrova
