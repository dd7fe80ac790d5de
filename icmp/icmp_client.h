// ICMP echo client: sends one echo request, waits for one datagram and reports it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "icmp/raw.h"

namespace kestrova {

enum class TReplyOutcome : std::uint8_t {
  roEcho = 0,
  roError = 1,
  roTimedOut = 2,
  roUnreachable = 3,
  roTTLExpired = 4,
};

// The result of one echo.
struct TReplyStatus {
  std::int32_t ByteCount = 0;  // whole IP datagram, header included; 0 on timeout
  std::string SourceAddress;   // dotted; "0.0.0.0" on timeout
  std::uint8_t IcmpType = 0;
  std::uint16_t SequenceNumber = 0;  // word at ICMP offset 6; on timeout the next sequence number
  std::uint32_t RoundTripMs = 0;     // ticks now minus the send time carried in the datagram
  std::uint8_t ReplyTTL = 0;         // time-to-live byte of the datagram's IP header
  TReplyOutcome Outcome = TReplyOutcome::roEcho;

  bool operator==(const TReplyStatus&) const = default;
};

using TOnReplyEvent = std::function<void(void* ASender, const TReplyStatus& AReplyStatus)>;

// Sends ICMP echo requests over a raw socket (protocol 1) and decodes the
// first datagram that is about the request just sent (ConcernsRequest: the
// reply carrying its identifier and sequence number, or an error message
// quoting it); the raw socket also delivers our own outgoing request when
// this machine is pinged, and every other program's ICMP traffic, which are
// passed over. Echo replies (type 0) and echo requests (type 8) count as
// echoes, destination unreachable (3) and time exceeded (11) are reported as
// such. Everything runs in the calling thread; OnStatus is never raised.
class TIdIcmpClient : public TIdRawClient {
 public:
  static constexpr std::size_t kBufferSize = 1024;

  TIdIcmpClient();

  // Sends one request to Host and waits up to ReceiveTimeout ms for a
  // datagram about it; fires OnReply with the decoded result (roTimedOut when
  // none came) before it returns, keeps a copy in LastReply and closes the socket,
  // so that each echo uses a fresh one. Raises what SendPacket raises (nothing
  // is sent then), EIdSocketError when the receive fails, EIdIcmpException
  // "Not enough bytes received" for a datagram shorter than its IP header
  // plus 8 bytes and "Non-echo type response received" for any type other
  // than 0, 3, 8, 11. After a failure NextSequence has advanced, OnReply has
  // not fired, LastReply is unchanged and the socket stays open for the next
  // call. Blocks the calling thread.
  void SendEcho();

  // Builds the next request in the send buffer (RequestLength bytes, 52) with
  // sequence number NextSequence, then advances NextSequence (wrapping at
  // 65536).
  void BuildEchoRequest();

  std::uint16_t NextSequence() const { return nextSequence_; }
  int RequestLength() const { return requestLength_; }
  // The request last built: the first RequestLength bytes of the send buffer.
  std::span<const std::uint8_t> Request() const {
    return std::span<const std::uint8_t>(sendBuffer_).first(static_cast<std::size_t>(requestLength_));
  }
  const TReplyStatus& LastReply() const { return lastReply_; }

  TOnReplyEvent OnReply;

 protected:
  // Receives into the receive buffer, decodes and keeps the result.
  void AwaitReply();
  // Receives datagrams into the receive buffer, passing over those that are
  // not about the request just sent, until one is or ReceiveTimeout has run
  // out. Returns its byte count, or 0 when none came in time. Raises
  // EIdSocketError when a receive fails and "Not enough bytes received" for
  // a datagram too short to tell.
  int ReceiveAnswer();
  // Decodes the first byteCount bytes of the receive buffer (0: timeout)
  // into status and fires OnReply. Raises EIdIcmpException as SendEcho says.
  void DecodeReply(int byteCount, TReplyStatus& status);

  std::array<std::uint8_t, kBufferSize> receiveBuffer_{};

 private:
  std::array<std::uint8_t, kBufferSize> sendBuffer_{};
  std::uint16_t nextSequence_ = 0;
  int requestLength_ = 52;
  TReplyStatus lastReply_;
};

}  // namespace kestrova
