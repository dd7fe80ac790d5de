// Raw IPv4 socket component.
#include "icmp/raw.h"

#include <cstdint>

#include "net/stack.h"

namespace kestrova {

// The handle object exists from construction, but its socket is opened only by SocketHandle.
TIdRawBase::TIdRawBase() : socket_(std::make_unique<TIdSocketHandle>()) { SetBufferSize(8192); }

TIdRawBase::~TIdRawBase() = default;

void TIdRawBase::SetBufferSize(int size) { bufferStream_.resize(size > 0 ? static_cast<std::size_t>(size) : 0); }

TIdSocketHandle& TIdRawBase::SocketHandle() {
  // Opened with the current Protocol, so a change applies after ReleaseSocket.
  if (!socket_->Allocated()) socket_->Open(Id_SOCK_RAW, Protocol);
  const std::int32_t ttl = SendTTL;
  // Set on every access, so a changed SendTTL applies to the next send.
  socket_->SetOption(Id_IPPROTO_IP, Id_IP_TTL, &ttl, sizeof ttl);
  return *socket_;
}

void TIdRawBase::SendPacket(const std::string& host, int port, const void* buffer, int length) {
  const std::string address = GStack->ResolveToAddress(host);
  SocketHandle().SendDatagram(address, port, buffer, length);
}

int TIdRawBase::ReceivePacket(void* buffer, int length, int timeout) {
  if (length <= 0 || buffer == nullptr) return 0;
  // A negative ReceiveTimeout here is handed to WaitReadable unchanged.
  if (timeout < 0) timeout = ReceiveTimeout;
  TIdSocketHandle& handle = SocketHandle();
  // Nothing readable in time returns 0 without receiving.
  if (!handle.WaitReadable(timeout)) return 0;
  return handle.ReceiveInto(buffer, length, 0);
}

}  // namespace kestrova
