// The socket stack over the Windows sockets library "wsock32.dll", loaded at
// run time by name. Error numbers, option levels and numbers are the
// library's own (Windows sockets 1.1): nothing is mapped.
#pragma once

#include <winsock2.h>

#include "net/stack.h"

namespace kestrova {

// What the library reported at start-up: its start-up record's fields.
struct TIdStackVersionWinsock : TIdStackVersion {
  explicit TIdStackVersionWinsock(const WSADATA& data);
};

// Each new stack loads and starts the library again; the last one destroyed
// cleans up and unloads it. An operation whose entry the library lacks does
// not call through it: a socket call returns -1 with error 10045
// ("Operation not supported on socket."), a conversion or name call raises
// EIdStackError naming the entry.
class TIdStackWinsock : public TIdStack {
 public:
  // Raises EIdStackCanNotLoadWinsock when the library cannot be loaded and
  // EIdStackInitializationFailed when it refuses to start.
  TIdStackWinsock();
  ~TIdStackWinsock() override;

  // The machine's IPv4 addresses from the adapter list: adapters that are
  // up, loopback last.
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
  // A blocking receive waits in slices first: on a socket shut down for
  // receiving it returns 0 (the end of the stream), as on POSIX systems.
  int SockRecv(TIdStackSocketHandle socket, void* buffer, int length, int flags) override;
  int SockRecvFrom(TIdStackSocketHandle socket, void* buffer, int length, int flags, std::string& address,
                   int& port) override;
  // Over the library's select with its sets of at most 64 sockets, waiting in
  // slices: a socket shut down for receiving (SockShutdown, until it is
  // closed) counts as readable and writable at the end of the slice, which
  // wakes a thread waiting on a socket that another thread releases. No
  // socket in any list or a negative time-out other than -2 gives -1 (10022).
  int SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeoutMs) override;
  int SockSend(TIdStackSocketHandle socket, const void* buffer, int length, int flags) override;
  int SockSendTo(TIdStackSocketHandle socket, const void* buffer, int length, int flags, const std::string& address,
                 int port) override;
  int SockSetOption(TIdStackSocketHandle socket, int level, int option, const void* value, int length) override;
  TIdStackSocketHandle SockOpen(int family, int type, int protocol) override;
  int SockShutdown(TIdStackSocketHandle socket, int direction) override;
  int SockSetMode(TIdStackSocketHandle socket, TIdSocketMode mode) override;
  int SockConnectResult(TIdStackSocketHandle socket) override;
  int SockLastError() override;
  void SockPeerName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) override;
  void SockLocalName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) override;

 private:
  // One call of the library's select, at most timeoutMs (not -2).
  int SockSelectOnce(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList, int timeoutMs);
  // Waits until a blocking socket has something to receive; false when it
  // was shut down for receiving meanwhile.
  bool WaitBeforeReceive(TIdStackSocketHandle socket);

  // How far start-up got, so that the shut-down undoes only that.
  bool loaded_ = false;
  bool started_ = false;
};

}  // namespace kestrova
