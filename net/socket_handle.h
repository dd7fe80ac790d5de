// One socket with the addresses it is bound and connected to.
#pragma once

#include <atomic>
#include <string>

#include "net/stack.h"

namespace kestrova {

// Owns one OS socket. Release may run in one thread while another waits or
// reads on the handle: it wakes that thread at once, and the descriptor is
// closed only when no thread uses it any more, so its number cannot be
// reused under a thread that still holds it.
class TIdSocketHandle {
 public:
  TIdSocketHandle();
  // Releases the socket silently.
  virtual ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // Releases any open socket, then opens a new IPv4 socket; raises EIdInvalidSocket.
  void Open(int type, int protocol);
  // Closes the socket (when one is open) and clears the state.
  virtual void Release(bool resetLocal);
  void ClearState(bool resetLocal);
  // Binds to IP:Port; raises EIdCouldNotBindSocket (address in use) or EIdSocketError.
  void BindLocal();
  // Connects to RemoteIP:RemotePort; returns the OS result unchecked.
  virtual int ConnectPeer(int family);
  void SetPeerAddress(const std::string& address, int port);
  void RefreshLocal();
  void RefreshPeer();
  int ReceiveInto(void* buffer, int length, int flags);
  int SendFrom(const void* buffer, int length, int flags);
  // Raises EIdSocketError on failure.
  void SetOption(int level, int option, const void* value, int length);
  // Raises EIdPackageSizeTooBig, EIdNotAllBytesSent or EIdSocketError.
  void SendDatagram(const std::string& address, int port, const void* buffer, int length);
  virtual int ReceiveDatagram(void* buffer, int length, std::string& address, int& port, int flags);
  // True when the socket became readable within timeoutMs (-2: no limit).
  // Raises EIdConnClosedGracefully when no socket is open (also when it is
  // released by another thread during the wait).
  bool WaitReadable(int timeoutMs);
  // Copies the addresses (never the socket).
  void Assign(const TIdSocketHandle& source);

  TIdStackSocketHandle SocketValue() const { return socket_.load(); }
  bool Allocated() const { return allocated_.load(); }

  // Addresses. Written by the thread that connects or releases.
  std::string IP;
  int Port = 0;
  std::string RemoteIP;
  int RemotePort = 0;

 private:
  std::atomic<TIdStackSocketHandle> socket_{Id_INVALID_SOCKET};
  std::atomic<bool> allocated_{false};
  // Implementation state for deferred close (threads inside a call, close pending).
  std::atomic<int> users_{0};
  std::atomic<bool> closePending_{false};
};

}  // namespace kestrova
