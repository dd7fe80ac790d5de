// One socket with the addresses it is bound and connected to.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "net/stack.h"

namespace kestrova {

// Owns one OS socket. Release may run in one thread while another waits or
// reads on the handle: it wakes that thread at once, and the descriptor is
// closed only when no thread uses it any more, so its number cannot be
// reused under a thread that still holds it. Every operation may be called
// from any thread; the address fields are written by the thread that
// connects, binds or releases. Destroy the handle only when no other thread
// uses it any more.
class TIdSocketHandle {
 public:
  TIdSocketHandle();
  // Releases the socket silently.
  virtual ~TIdSocketHandle();
  TIdSocketHandle(const TIdSocketHandle&) = delete;
  TIdSocketHandle& operator=(const TIdSocketHandle&) = delete;

  // Releases any open socket, then opens a new IPv4 socket; raises EIdInvalidSocket.
  void Open(int type, int protocol);
  // Closes the socket (when one is open) and clears the state; the local
  // address too with resetLocal. Raises nothing.
  virtual void Release(bool resetLocal);
  // Release that tells whether this call released a socket: of two threads
  // releasing at once exactly one gets true.
  bool TryRelease(bool resetLocal);
  // Forgets the remote address (and the local one with resetLocal). A socket
  // that is still open is released first.
  void ClearState(bool resetLocal);
  // Binds to IP:Port; raises EIdCouldNotBindSocket (address in use) or EIdSocketError.
  void BindLocal();
  // Connects to RemoteIP:RemotePort; returns the OS result unchecked (-1
  // with the connect's error as the calling thread's last error). In the
  // main thread while an anti-freeze is active, the connect runs
  // non-blocking and its wait is cut into slices of IdleTimeOut ms with
  // YieldToUI after each, so the GUI keeps its turns however long the peer
  // takes; the socket is blocking again afterwards. Raises
  // EIdConnClosedGracefully when the socket is released during that wait
  // (by a GUI turn or another thread), which ends the connect at once.
  virtual int ConnectPeer(int family);
  void SetPeerAddress(const std::string& address, int port);
  // Read the bound/connected addresses back; raise EIdSocketError.
  void RefreshLocal();
  void RefreshPeer();
  // One receive; the count, 0 when the peer closed or the socket was
  // released (also by another thread during the call), -1 on an error.
  int ReceiveInto(void* buffer, int length, int flags);
  // One send; the count, 0 when the socket was released before the call,
  // -1 on an error (10058 once the socket is shut down during the call). In
  // the main thread while an anti-freeze is active, it first waits for room
  // in slices of IdleTimeOut ms with YieldToUI after each (a peer that stops
  // reading cannot hold the GUI), returns 0 when the socket is released
  // meanwhile, and then sends at most 1024 bytes.
  int SendFrom(const void* buffer, int length, int flags);
  // Sends the whole file with the platform's file-transmit hook; the hook's
  // result, 0 when no socket is open.
  std::int64_t TransmitFile(TIdFileTransmitHook hook, const std::string& fileName);
  // Raises EIdSocketError on failure.
  void SetOption(int level, int option, const void* value, int length);
  // Raises EIdPackageSizeTooBig, EIdNotAllBytesSent or EIdSocketError.
  void SendDatagram(const std::string& address, int port, const void* buffer, int length);
  // One datagram and its sender; like ReceiveInto otherwise.
  virtual int ReceiveDatagram(void* buffer, int length, std::string& address, int& port, int flags);
  // True when the socket became readable within timeoutMs (-2: no limit).
  // In the main thread, with an anti-freeze switched on, the wait is cut into
  // slices of SliceMs() (the first one taking the remainder) with a GUI turn
  // after each. Raises EIdConnClosedGracefully when no socket is open (also
  // when it is released by another thread during the wait, which ends the
  // wait at once).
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
  class Use;

  // Marks the calling thread as using the socket and returns it; -1 (and no
  // use) when none is open.
  TIdStackSocketHandle Enter();
  // Ends a use; the last one out closes what Release left open.
  void Leave();
  bool StillOpen(TIdStackSocketHandle socket) const;
  // What a wait waits for: the socket readable, writable, or a connect's
  // end (writable, or failed).
  enum class WaitFor { readable, writable, connected };
  enum class WaitResult { ready, timedOut, failed, released };
  // One wait of at most timeoutMs for socket, then the GUI's turn, as idle
  // when the socket did not become ready. released: the socket was released
  // during the wait or the turn. Every sliced wait is made of these.
  WaitResult WaitSlice(TIdStackSocketHandle socket, WaitFor what, int timeoutMs);
  // Waits for socket without a time limit in slices of the main thread's
  // sliced waits (SliceMs), until it is ready, the wait failed or the socket
  // was released.
  WaitResult WaitInSlices(TIdStackSocketHandle socket, WaitFor what);
  // One readability wait of at most timeoutMs, then the GUI's turn. Raises
  // EIdConnClosedGracefully when no socket is open or it was released.
  WaitResult WaitOnce(int timeoutMs);
  // The connect of ConnectPeer with the GUI's turns between slices.
  int ConnectInSlices(TIdStackSocketHandle socket, int family);
  void ClearFields(bool resetLocal);

  std::atomic<TIdStackSocketHandle> socket_{Id_INVALID_SOCKET};
  std::atomic<bool> allocated_{false};
  // Guards the count of threads inside a call and the sockets released while
  // some were; never held during a blocking call.
  std::mutex useMutex_;
  int users_ = 0;
  std::vector<TIdStackSocketHandle> pendingClose_;
};

}  // namespace kestrova
