// Raw IPv4 socket component: sends whole datagrams above the IP header and
// receives datagrams with their IP header, with a time limit.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "net/component.h"
#include "net/socket_handle.h"

namespace kestrova {

// IP protocol number meaning "raw IP".
constexpr int Id_IPPROTO_RAW = 255;

// One raw socket. The socket is opened on first use (SocketHandle) and stays
// open after a failure; the next use reuses it. Use from one thread at a time.
class TIdRawBase : public TIdComponent {
 public:
  TIdRawBase();
  ~TIdRawBase() override;

  // Size of the component's buffer stream (8192 by default). The stream is
  // only sized; no operation reads or writes it.
  int BufferSize() const { return static_cast<int>(bufferStream_.size()); }
  void SetBufferSize(int size);

  // Destination host name or dotted address.
  std::string Host;
  // Destination port handed to send-to (raw IP has no ports).
  int Port = 0;
  // IP protocol number the socket is opened with; a change takes effect when
  // the socket is next opened.
  int Protocol = Id_IPPROTO_RAW;
  // Time-to-live of outgoing packets; applied on every SocketHandle access.
  int SendTTL = 128;

  // The socket handle, with a raw socket of Protocol opened when none is
  // open, and the time-to-live option set to SendTTL on every access. Raises
  // EIdInvalidSocket "Cannot allocate socket." when the socket cannot be
  // created (no permission to open raw sockets), EIdSocketError when the
  // option cannot be set.
  TIdSocketHandle& SocketHandle();

  // True while a socket is open. Opens nothing.
  bool SocketAllocated() const { return socket_->Allocated(); }
  // Closes the socket when one is open; a wait on it in progress (also in
  // this thread, below an event pump) ends with EIdConnClosedGracefully.
  void ReleaseSocket() { socket_->Release(false); }

  // Resolves host through GStack ("LOCALHOST" and dotted addresses without a
  // lookup) and sends length bytes of buffer as one datagram to it. Raises the
  // resolver's error (nothing is sent), EIdPackageSizeTooBig,
  // EIdNotAllBytesSent or EIdSocketError, and whatever SocketHandle raises.
  void SendPacket(const std::string& host, int port, const void* buffer, int length);

  // Waits up to timeout ms (a negative timeout: ReceiveTimeout; 0: poll) for
  // one datagram and receives up to length bytes of it into buffer. Returns
  // the byte count, the sockets library's error value -1 (not raised), or 0
  // when nothing arrived in time. Returns 0 at once, without opening a
  // socket, when length <= 0 or buffer is null.
  int ReceivePacket(void* buffer, int length, int timeout);

 protected:
  // Default wait of ReceivePacket, in milliseconds; published by TIdRawClient.
  int ReceiveTimeout = 0;

 private:
  std::unique_ptr<TIdSocketHandle> socket_;
  std::vector<unsigned char> bufferStream_;
};

// The client form of the raw socket component: publishes ReceiveTimeout.
class TIdRawClient : public TIdRawBase {
 public:
  using TIdRawBase::ReceiveTimeout;
};

}  // namespace kestrova
