// ICMP echo client.
#include "icmp/icmp_client.h"

#include <algorithm>
#include <chrono>

#include "icmp/wire.h"
#include "net/errors.h"
#include "net/global.h"
#include "net/stack.h"

namespace kestrova {

namespace {

// DecodeReply maps only these four types to outcomes; a datagram of any other type raises.
constexpr std::uint8_t kTypeEchoReply = 0;
constexpr std::uint8_t kTypeUnreachable = 3;
constexpr std::uint8_t kTypeEchoRequest = 8;
constexpr std::uint8_t kTypeTimeExceeded = 11;

}  // namespace

TIdIcmpClient::TIdIcmpClient() {
  // Protocol applies when SocketHandle next opens the socket; the 5000 ms bounds ReceiveAnswer's
  // whole search per echo.
  Protocol = Id_IPPROTO_ICMP;
  ReceiveTimeout = 5000;
}

void TIdIcmpClient::BuildEchoRequest() {
  requestLength_ = static_cast<int>(TIcmpEchoRequest::kLength);
  sendBuffer_.fill(0);
  // The identifier is the low 16 bits of ProcessTag(); the tick count comes back in the reply for
  // the round trip.
  const TIcmpEchoRequest request(static_cast<std::uint16_t>(ProcessTag() & 0xFFFF), nextSequence_, MsTicks());
  std::copy(request.Bytes().begin(), request.Bytes().end(), sendBuffer_.begin());
  // Advanced after building, so Request() still holds the number just sent; a timeout then reports
  // it plus one, e.g. 6 for request 5.
  ++nextSequence_;
}

void TIdIcmpClient::SendEcho() {
  BuildEchoRequest();
  SendPacket(Host, Port, sendBuffer_.data(), requestLength_);
  AwaitReply();
  // Reached only when sending and waiting succeeded; an exception skips it and the open socket is
  // reused.
  SocketHandle().Release(false);
}

void TIdIcmpClient::AwaitReply() {
  TReplyStatus status;
  DecodeReply(ReceiveAnswer(), status);
  // Stored after DecodeReply returns, so a decoding exception leaves the previous reply in place.
  lastReply_ = status;
}

int TIdIcmpClient::ReceiveAnswer() {
  using Clock = std::chrono::steady_clock;
  // A negative time-out is handed on as it is (ReceivePacket's own rule).
  const int timeout = ReceiveTimeout;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeout, 0));
  for (;;) {
    int wait = timeout;
    if (timeout >= 0) {
      // Rounded up: with 1200.4 ms left the wait is 1201, so a sub-millisecond remainder still
      // waits.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = static_cast<int>(std::clamp<decltype(left)>(left, 0, timeout));
    }
    receiveBuffer_.fill(0);
    const int received = ReceivePacket(receiveBuffer_.data(), static_cast<int>(receiveBuffer_.size()), wait);
    GStack->CheckResult(received);
    if (received == 0) return 0;
    const std::size_t size = std::min(static_cast<std::size_t>(received), receiveBuffer_.size());
    // A datagram shorter than its IP header plus 8 bytes raises here rather than being skipped.
    const TIcmpReplyDatagram datagram(std::span<const std::uint8_t>(receiveBuffer_).first(size));
    if (ConcernsRequest(datagram, Request())) return received;
    // Unrelated datagrams keep the loop going until the deadline; with a negative time-out it runs
    // until a matching one arrives.
    if (timeout >= 0 && Clock::now() >= deadline) return 0;
  }
}

void TIdIcmpClient::DecodeReply(int byteCount, TReplyStatus& status) {
  if (byteCount == 0) {
    status.ByteCount = 0;
    status.SourceAddress = "0.0.0.0";
    status.IcmpType = 0;
    status.SequenceNumber = nextSequence_;
    status.RoundTripMs = 0;
    status.ReplyTTL = 0;
    status.Outcome = TReplyOutcome::roTimedOut;
  } else {
    status.Outcome = TReplyOutcome::roError;
    const std::size_t received = std::min(static_cast<std::size_t>(byteCount), receiveBuffer_.size());
    const TIcmpReplyDatagram datagram(std::span<const std::uint8_t>(receiveBuffer_).first(received));
    switch (datagram.IcmpType()) {
      case kTypeEchoReply:
      // ConcernsRequest has already passed over our own outgoing copy of the request.
      case kTypeEchoRequest:
        status.Outcome = TReplyOutcome::roEcho;
        break;
      case kTypeUnreachable:
        status.Outcome = TReplyOutcome::roUnreachable;
        break;
      case kTypeTimeExceeded:
        status.Outcome = TReplyOutcome::roTTLExpired;
        break;
      default:
        throw EIdIcmpException("Non-echo type response received");
    }
    const std::array<std::uint8_t, 4> source = datagram.SourceAddress();
    status.ByteCount = byteCount;
    status.SourceAddress = GStack->AddressToText(source.data());
    status.IcmpType = datagram.IcmpType();
    // For types 3 and 11 these read the unused word and the quoted header.
    status.SequenceNumber = datagram.SequenceNumber();
    status.RoundTripMs = MsTicks() - datagram.SendTime();
    status.ReplyTTL = datagram.TimeToLive();
  }
  if (OnReply) OnReply(this, status);
}

}  // namespace kestrova
