// The blocking, buffered TCP connection: reads by count, line or everything
// available; writes texts, lines, blocks, streams and files; turns a peer's
// close into a disconnect with status events.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "net/buffer.h"
#include "net/component.h"
#include "net/errors.h"
#include "net/intercept.h"
#include "net/socket_handle.h"

namespace kestrova {

using TIdReplyCodes = std::vector<std::int16_t>;

// One TCP connection over one owned socket handle. It does not connect by
// itself (TIdTCPClient does).
//
// Threads: one thread reads (every receive operation, the input buffer, the
// reply lines) while another may write and may call IsConnected and
// CloseConnection; both may find the connection closed at the same moment,
// and then exactly one of them drops the link and raises the disconnect
// events. Properties are set while no other thread uses the connection.
// Construct and destroy in the main thread.
class TIdTCPConnection : public TIdComponent {
 public:
  TIdTCPConnection();
  // Closes an open socket silently: no status events, no OnDisconnected.
  ~TIdTCPConnection() override;

  // When true, bit 7 of every received byte is cleared before it is stored.
  bool ASCIIFilter = false;
  // Raised (sender = the connection) after the link was dropped, in the
  // thread that dropped it.
  TIdNotifyEvent OnDisconnected;

  TIdSocketHandle& LinkHandle() { return *linkHandle_; }
  const TIdSocketHandle& LinkHandle() const { return *linkHandle_; }
  // Received bytes not yet consumed. Reader thread only.
  TIdBuffer& InputBuffer() { return inputBuffer_; }
  // The area a read lands in when it is not appended to the input.
  TIdBuffer& ReceiveScratch() { return receiveScratch_; }
  // True once a read or write found the peer closed, or the link was dropped.
  bool PeerClosed() const { return peerClosed_.load(); }
  // True when the last ReceiveLine ended because its wait ran out.
  bool LineTimedOut() const { return lineTimedOut_; }
  // Lines and code of the last numbered reply.
  const std::vector<std::string>& ReplyLines() const { return replyLines_; }
  std::int16_t ReplyCode() const { return replyCode_; }

  // The most bytes one socket read asks for (default 32768). Raises
  // EIdTCPConnectionError when below 1.
  int RecvBufferSize() const { return recvBufferSize_; }
  void SetRecvBufferSize(int size);
  // The chunk size used when sending streams (default 32768). Raises
  // EIdTCPConnectionError when below 1.
  int SendBufferSize() const { return sendBufferSize_; }
  void SetSendBufferSize(int size);

  // The hook (not owned). A hook that is destroyed detaches itself from the
  // connection (Intercept becomes null, InterceptEnabled false). Setting null
  // also clears InterceptEnabled.
  TIdConnectionIntercept* Intercept() const { return intercept_.load(); }
  void SetIntercept(TIdConnectionIntercept* intercept);
  bool InterceptEnabled() const { return interceptEnabled_.load(); }
  // Raises EIdInterceptPropIsNil when enabling without a hook, except while
  // the connection is Loading.
  void SetInterceptEnabled(bool enabled);

  // Raises OnDisconnected.
  virtual void FireDisconnected();
  // Clears the handle's state (addresses included, the socket stays), the
  // input buffer and PeerClosed.
  virtual void ResetState();
  // Reads until the connection closes and returns everything read. Work
  // events wkRead around it. Reader thread.
  virtual std::string ReadAll();
  // The closed-connection rule: when the peer closed or there is no socket,
  // drops a still allocated link; then, with raiseIfClosed, raises
  // EIdConnClosedGracefully when ignoreBuffered or nothing is buffered.
  // Any thread; with ignoreBuffered false only the reader thread.
  virtual void CheckClosed(bool raiseIfClosed, bool ignoreBuffered);
  // One read with a 1 ms wait, appended to the input. Reader thread.
  virtual void ProbeClosed(bool raiseIfClosed);
  // Returns code when allowed is empty or holds it; otherwise RaiseReplyError.
  virtual std::int16_t VerifyReply(std::int16_t code, const TIdReplyCodes& allowed);
  // Drops a link whose peer has closed, then tells whether a socket is open.
  // Any thread.
  virtual bool IsConnected();
  // The public disconnect. Any thread.
  virtual void CloseConnection();
  // Closes the socket, then raises stDisconnecting (with the peer's address),
  // stDisconnected and OnDisconnected; when two threads drop at once exactly
  // one of them closes and raises, and in both the socket is closed on
  // return. Detaches an enabled hook in every case. Any thread.
  virtual void DropLink();
  // The first count input bytes; raises EIdNotEnoughDataInBuffer (nothing
  // consumed) when fewer are held. Reader thread.
  virtual std::string TakeFromInput(std::size_t count);
  // Reads a numbered reply (multi-line "123-" ... "123 "; "+OK" gives 1,
  // "-ERR" 0) into ReplyLines and ReplyCode, then VerifyReply. Reader thread.
  virtual std::int16_t ReadReply(const TIdReplyCodes& allowed);
  // Raises EIdProtocolReplyError(ReplyCode, LastReplyLine).
  [[noreturn]] virtual void RaiseReplyError();
  // Raises E(LastReplyLine).
  template <typename E>
  [[noreturn]] void RaiseWithReplyText() {
    throw E(LastReplyLine());
  }
  // One socket read of at most the destination's size (null: ReceiveScratch,
  // or straight into the input when appending) after waiting up to timeoutMs
  // (IdTimeoutInfinite: no limit; then the read itself waits, unless an
  // anti-freeze needs the wait sliced in the main thread). Returns the count,
  // 0 when the wait ran out or the connection is closed (also when another
  // thread closed it during the wait or the read). With raiseIfClosed, a close with nothing
  // buffered raises EIdConnClosedGracefully. Socket errors raise
  // EIdSocketError. Reader thread.
  virtual int FillFromSocket(bool raiseIfClosed, int timeoutMs, TIdBuffer* destination, bool appendToInput);
  // One line ended by terminator (empty: LF, and then one trailing CR is
  // removed too). When a wait runs out: empty line, LineTimedOut set, input
  // kept. Raises EIdConnClosedGracefully when the connection is closed and no
  // whole line is buffered. Reader thread.
  virtual std::string ReceiveLine(const std::string& terminator = {}, int timeoutMs = IdTimeoutInfinite);
  // Drops count input bytes and counts them as read work. Reader thread.
  virtual void DiscardFromInput(std::size_t count);
  // Sends text as a line (unless it is the single byte NUL), then ReadReply.
  virtual std::int16_t SendCommand(const std::string& text, const TIdReplyCodes& allowed);
  // Sends the text's bytes; nothing for an empty text. Writer thread.
  virtual void SendText(const std::string& text);
  // Sends text followed by CR LF. Writer thread.
  virtual void SendLine(const std::string& text);
  // Sends the stream from its position (or from its start) to its end, in
  // chunks of SendBufferSize, optionally after its length as a 4-byte
  // big-endian prefix. Raises EIdNoDataToRead when the stream stops short.
  virtual void SendStream(std::istream& stream, bool fromStart, bool prefixWithSize);
  // Sends the whole file and returns its size. Raises EIdException when the
  // file cannot be opened.
  virtual std::int64_t SendFile(const std::string& fileName, bool allowTransmit);

  // Waits without limit for one read and returns everything held (possibly
  // empty); empty when not connected. Reader thread.
  std::string TakeAvailable();
  // The same, gathering: after that first read, reads on without waiting as
  // long as each read filled its whole RecvBufferSize (so that more is
  // likely waiting) and the input holds fewer than atMost bytes, then
  // returns everything held. A socket error of one of the further reads is
  // raised by the next call, after what was read before it has been
  // returned. A reader that gives each text back with InputBuffer().Recycle
  // once done with it has the next ones made in it (see TIdBuffer). Reader
  // thread.
  std::string TakeAvailable(std::size_t atMost);
  std::size_t InputSize() const { return inputBuffer_.Size(); }
  // Reads exactly count bytes into memory; nothing when count <= 0 or memory
  // is null. Raises EIdConnClosedGracefully when the connection closes
  // before count bytes arrived (what arrived stays buffered). Reader thread.
  void ReceiveExact(void* memory, int count);
  // Next line that is not blank, trimmed of spaces and control characters.
  std::string ReceiveNonBlankLine();
  // Sends all count bytes before returning. Raises EIdConnClosedGracefully
  // when the connection is closed, EIdSocketError on a socket error. Writer
  // thread. writeNow has no effect: writes are never buffered.
  void SendBytes(const void* memory, int count, bool writeNow = true);
  // Sends the 4 bytes of value, in network order when asked.
  void SendInt32(std::int32_t value, bool toNetworkOrder);
  // The last reply line, empty when there is none.
  std::string LastReplyLine() const;

 protected:
  void Notification(TIdBaseComponent* destroyed) override;

 private:
  // FillFromSocket's wait: false when the read is not to happen (the wait
  // ran out, or another thread closed the socket; with raiseIfClosed that
  // raises as CheckClosed does).
  bool WaitBeforeRead(bool raiseIfClosed, int timeoutMs);
  // FillFromSocket's read of at most capacity bytes into memory, through the
  // intercept when it handles receiving: the count, 0 when the peer or
  // another thread closed the connection (and a shutdown socket is dropped).
  int ReceiveOnce(TIdConnectionIntercept* hook, char* memory, int capacity);

  std::unique_ptr<TIdSocketHandle> linkHandle_;
  TIdBuffer inputBuffer_;
  // Sized to RecvBufferSize by the first read that lands in it: reads into
  // the input go straight to its end, and most connections never use it.
  TIdBuffer receiveScratch_;
  int recvBufferSize_ = 0;
  std::atomic<bool> peerClosed_{false};
  // A socket error of a gathering read, raised by the next TakeAvailable.
  std::exception_ptr pendingReadError_;
  // Held by the one thread that is releasing the socket in DropLink.
  std::atomic<bool> dropClaim_{false};
  std::vector<std::string> replyLines_;
  std::atomic<TIdConnectionIntercept*> intercept_{nullptr};
  std::atomic<bool> interceptEnabled_{false};
  bool lineTimedOut_ = false;
  std::int16_t replyCode_ = 0;
  int sendBufferSize_ = 32768;
};

}  // namespace kestrova
