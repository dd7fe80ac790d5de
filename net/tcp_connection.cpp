// The buffered TCP connection: reading, writing, the closed-connection rule,
// numbered replies and the hook calls.
#include "net/tcp_connection.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

#include "net/antifreeze.h"
#include "net/global.h"
#include "net/stack.h"
#include "text/text.h"

namespace kestrova {

namespace {

constexpr int kDefaultBufferSize = 32768;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBlanks(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::int32_t ClampToInt32(std::int64_t value) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

TIdTCPConnection::TIdTCPConnection() : linkHandle_(std::make_unique<TIdSocketHandle>()) {
  SetRecvBufferSize(kDefaultBufferSize);
  SetSendBufferSize(kDefaultBufferSize);
}

TIdTCPConnection::~TIdTCPConnection() = default;

void TIdTCPConnection::SetRecvBufferSize(int size) {
  if (size < 1) throw EIdTCPConnectionError("RecvBufferSize must be at least 1.");
  recvBufferSize_ = size;
}

void TIdTCPConnection::SetSendBufferSize(int size) {
  if (size < 1) throw EIdTCPConnectionError("SendBufferSize must be at least 1.");
  sendBufferSize_ = size;
}

void TIdTCPConnection::SetIntercept(TIdConnectionIntercept* intercept) {
  TIdConnectionIntercept* previous = intercept_.load();
  if (previous != nullptr && previous != intercept) previous->RemoveFreeNotification(this);
  intercept_.store(intercept);
  if (intercept != nullptr) {
    if (previous != intercept) intercept->FreeNotification(this);
  } else {
    interceptEnabled_.store(false);
  }
}

void TIdTCPConnection::SetInterceptEnabled(bool enabled) {
  if (enabled && intercept_.load() == nullptr && !Loading()) throw EIdInterceptPropIsNil();
  interceptEnabled_.store(enabled);
}

void TIdTCPConnection::Notification(TIdBaseComponent* destroyed) {
  // The hook is in the middle of its destruction: forget it without calling it.
  if (destroyed != nullptr && destroyed == intercept_.load()) {
    intercept_.store(nullptr);
    interceptEnabled_.store(false);
  }
}

void TIdTCPConnection::FireDisconnected() {
  if (OnDisconnected) OnDisconnected(this);
}

void TIdTCPConnection::ResetState() {
  linkHandle_->ClearState(true);
  inputBuffer_.Clear();
  pendingReadError_ = nullptr;
  peerClosed_.store(false);
}

std::string TIdTCPConnection::ReadAll() {
  StartWork(TWorkMode::wkRead, 0);
  std::string result;
  try {
    while (IsConnected()) result += TakeAvailable();
  } catch (...) {
    FinishWork(TWorkMode::wkRead);
    throw;
  }
  FinishWork(TWorkMode::wkRead);
  return result;
}

void TIdTCPConnection::CheckClosed(bool raiseIfClosed, bool ignoreBuffered) {
  if (!peerClosed_.load() && linkHandle_->Allocated()) return;
  if (linkHandle_->Allocated()) DropLink();
  if (raiseIfClosed && (ignoreBuffered || inputBuffer_.Empty())) throw EIdConnClosedGracefully();
}

void TIdTCPConnection::ProbeClosed(bool raiseIfClosed) { FillFromSocket(raiseIfClosed, 1, nullptr, true); }

std::int16_t TIdTCPConnection::VerifyReply(std::int16_t code, const TIdReplyCodes& allowed) {
  if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), code) == allowed.end()) RaiseReplyError();
  return code;
}

bool TIdTCPConnection::IsConnected() {
  CheckClosed(false, false);
  return linkHandle_->Allocated();
}

void TIdTCPConnection::CloseConnection() { DropLink(); }

void TIdTCPConnection::DropLink() {
  // Two threads may get here at once (the reader that saw the close and the
  // main thread disconnecting). The claim picks the one that releases the
  // socket and raises the events; the other waits only for the release
  // itself, so when DropLink returns in either thread the socket is gone.
  // No event is raised while the claim is held: a handler that hands work to
  // the other thread cannot deadlock, and a handler may connect and drop again.
  std::string peer;
  bool released = false;
  if (linkHandle_->Allocated()) {
    if (!dropClaim_.exchange(true)) {
      if (linkHandle_->Allocated()) {
        peer = linkHandle_->RemoteIP;
        linkHandle_->Release(true);
        peerClosed_.store(true);
        released = true;
      }
      dropClaim_.store(false);
      dropClaim_.notify_all();
    } else {
      dropClaim_.wait(true);
    }
  }
  if (released) {
    RaiseStatus(TIdStatus::stDisconnecting, peer);
    // The release has cleared the peer's address.
    RaiseStatus(TIdStatus::stDisconnected, std::string());
    FireDisconnected();
  }
  if (interceptEnabled_.load()) {
    if (TIdConnectionIntercept* hook = intercept_.load()) hook->Detach();
  }
}

std::string TIdTCPConnection::TakeFromInput(std::size_t count) {
  std::string taken = inputBuffer_.TakeFront(count);
  AddWork(TWorkMode::wkRead, ClampToInt32(static_cast<std::int64_t>(count)));
  return taken;
}

std::int16_t TIdTCPConnection::ReadReply(const TIdReplyCodes& allowed) {
  replyLines_.clear();
  std::string line = ReceiveNonBlankLine();
  replyLines_.push_back(line);
  if (line.size() > 3 && line[3] == '-') {
    const std::string closing = line.substr(0, 3) + " ";
    do {
      line = ReceiveNonBlankLine();
      replyLines_.push_back(line);
    } while (line.size() >= 4 && !startsWithIgnoringCase(line, closing));
  }
  const std::string last = LastReplyLine();
  if (startsWithIgnoringCase(last, "+OK")) {
    replyCode_ = 1;
  } else if (startsWithIgnoringCase(last, "-ERR")) {
    replyCode_ = 0;
  } else {
    // A code that is no number counts as 0.
    replyCode_ = static_cast<std::int16_t>(parseDecimal(std::string_view(last).substr(0, 3),
                                                        std::numeric_limits<std::int16_t>::min(),
                                                        std::numeric_limits<std::int16_t>::max())
                                               .value_or(0));
  }
  return VerifyReply(replyCode_, allowed);
}

void TIdTCPConnection::RaiseReplyError() { throw EIdProtocolReplyError(replyCode_, LastReplyLine()); }

int TIdTCPConnection::FillFromSocket(bool raiseIfClosed, int timeoutMs, TIdBuffer* destination, bool appendToInput) {
  CheckClosed(raiseIfClosed, false);
  if (!IsConnected()) return 0;
  if (!WaitBeforeRead(raiseIfClosed, timeoutMs)) return 0;

  // Reads meant for the input land in place at its end; the scratch area
  // would only add a copy.
  const bool inPlace = destination == nullptr && appendToInput;
  TIdBuffer& target = destination != nullptr ? *destination : receiveScratch_;
  if (destination == nullptr && !inPlace) receiveScratch_.SetSize(static_cast<std::size_t>(RecvBufferSize()));
  const int capacity = inPlace
                           ? RecvBufferSize()
                           : static_cast<int>(std::min<std::size_t>(target.Size(), std::numeric_limits<int>::max()));
  char* memory = inPlace ? inputBuffer_.ReserveTail(static_cast<std::size_t>(capacity)) : target.Memory();

  TIdConnectionIntercept* hook = interceptEnabled_.load() ? intercept_.load() : nullptr;
  const int count = ReceiveOnce(hook, memory, capacity);
  if (ASCIIFilter) {
    for (int i = 0; i < count; ++i) memory[i] = static_cast<char>(memory[i] & 0x7f);
  }
  if (inPlace) {
    inputBuffer_.CommitTail(static_cast<std::size_t>(count));
  } else if (appendToInput) {
    inputBuffer_.Append(memory, static_cast<std::size_t>(count));
  } else {
    AddWork(TWorkMode::wkRead, count);
  }
  if (hook != nullptr) hook->AfterReceive(memory, count);

  CheckClosed(raiseIfClosed, false);
  return count;
}

bool TIdTCPConnection::WaitBeforeRead(bool raiseIfClosed, int timeoutMs) {
  // Before a read that may block without limit a wait only adds a system
  // call, except in the main thread while an anti-freeze wants its turns.
  // (A release by another thread wakes a blocked read just as it wakes a wait.)
  const bool waitFirst = timeoutMs != IdTimeoutInfinite || (OnMainThread() && ActiveAntiFreeze != nullptr);
  if (!waitFirst) return true;
  try {
    return linkHandle_->WaitReadable(timeoutMs);
  } catch (const EIdConnClosedGracefully&) {
    // Another thread released the socket before or during the wait.
    CheckClosed(raiseIfClosed, false);
    return false;
  }
}

int TIdTCPConnection::ReceiveOnce(TIdConnectionIntercept* hook, char* memory, int capacity) {
  int count = (hook != nullptr && hook->HandlesReceive()) ? hook->ReceiveVia(memory, capacity)
                                                          : linkHandle_->ReceiveInto(memory, capacity, 0);
  if (count == 0) {
    peerClosed_.store(true);
  } else if (count < 0) {
    if (!linkHandle_->Allocated()) {
      // Released by another thread while this one was reading: a quiet close,
      // whatever the woken call reported.
      count = 0;
      peerClosed_.store(true);
    } else if (GStack->CheckResult(Id_SOCKET_ERROR, {Id_WSAESHUTDOWN})) {
      count = 0;
      if (linkHandle_->Allocated()) DropLink();
      if (inputBuffer_.Empty()) GStack->ThrowSocketError(Id_WSAESHUTDOWN);
    }
  }
  return std::min(count, capacity);
}

std::string TIdTCPConnection::ReceiveLine(const std::string& terminator, int timeoutMs) {
  const bool defaultTerminator = terminator.empty();
  const std::string_view ending = defaultTerminator ? std::string_view("\n") : std::string_view(terminator);
  lineTimedOut_ = false;

  // Bytes already searched are not searched again (except the last few, where
  // a terminator may continue into the next block).
  std::size_t searchFrom = 0;
  std::size_t found = std::string_view::npos;
  for (;;) {
    if (!inputBuffer_.Empty()) {
      const std::string_view held = inputBuffer_.View();
      found = held.find(ending, searchFrom);
      if (found != std::string_view::npos) break;
      searchFrom = held.size() >= ending.size() ? held.size() - ending.size() + 1 : 0;
    }
    // A closed connection never hands out an unterminated last line.
    CheckClosed(true, true);
    if (FillFromSocket(true, timeoutMs, nullptr, true) == 0) {
      lineTimedOut_ = true;
      return {};
    }
  }

  std::string line = TakeFromInput(found + ending.size());
  line.resize(found);
  if (defaultTerminator && !line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void TIdTCPConnection::DiscardFromInput(std::size_t count) {
  inputBuffer_.DropFront(count);
  AddWork(TWorkMode::wkRead, ClampToInt32(static_cast<std::int64_t>(count)));
}

std::int16_t TIdTCPConnection::SendCommand(const std::string& text, const TIdReplyCodes& allowed) {
  if (text != std::string(1, '\0')) SendLine(text);
  return ReadReply(allowed);
}

void TIdTCPConnection::SendText(const std::string& text) {
  if (text.empty()) return;
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    // SendBytes counts in int: send a huge text in pieces.
    std::string_view rest(text);
    while (!rest.empty()) {
      const std::size_t piece = std::min<std::size_t>(rest.size(), std::numeric_limits<int>::max());
      SendBytes(rest.data(), static_cast<int>(piece));
      rest.remove_prefix(piece);
    }
    return;
  }
  SendBytes(text.data(), static_cast<int>(text.size()));
}

void TIdTCPConnection::SendLine(const std::string& text) { SendText(text + "\r\n"); }

void TIdTCPConnection::SendStream(std::istream& stream, bool fromStart, bool prefixWithSize) {
  if (fromStart) stream.seekg(0, std::ios::beg);
  const std::istream::pos_type start = stream.tellg();
  stream.seekg(0, std::ios::end);
  const std::istream::pos_type end = stream.tellg();
  stream.seekg(start);
  if (start == std::istream::pos_type(-1) || end == std::istream::pos_type(-1) || !stream) {
    throw EIdTCPConnectionError("Cannot determine the size of the stream to send.");
  }
  const std::int64_t count = std::max<std::int64_t>(0, static_cast<std::int64_t>(end - start));
  if (prefixWithSize) {
    if (count > std::numeric_limits<std::int32_t>::max()) {
      throw EIdTCPConnectionError("Stream too large for a size prefix.");
    }
    SendInt32(static_cast<std::int32_t>(count), true);
  }

  StartWork(TWorkMode::wkWrite, ClampToInt32(count));
  try {
    std::unique_ptr<char[]> block(new char[static_cast<std::size_t>(sendBufferSize_)]);
    std::int64_t remaining = count;
    while (remaining > 0) {
      const std::int64_t chunk = std::min<std::int64_t>(remaining, sendBufferSize_);
      stream.read(block.get(), static_cast<std::streamsize>(chunk));
      const std::streamsize got = stream.gcount();
      if (got <= 0) throw EIdNoDataToRead();
      SendBytes(block.get(), static_cast<int>(got));
      remaining -= got;
    }
  } catch (...) {
    FinishWork(TWorkMode::wkWrite);
    throw;
  }
  FinishWork(TWorkMode::wkWrite);
}

std::int64_t TIdTCPConnection::SendFile(const std::string& fileName, bool allowTransmit) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file.is_open()) throw EIdException("Cannot open file \"" + fileName + "\".");
  file.seekg(0, std::ios::end);
  const std::int64_t size = static_cast<std::int64_t>(file.tellg());
  // The platform's file-transmit call (where it has one) sends the whole
  // file at once, unless an intercept must see the bytes.
  const TIdFileTransmitHook hook = GFileTransmitHook;
  if (allowTransmit && hook && !InterceptEnabled()) {
    file.close();
    const std::int64_t sent = linkHandle_->TransmitFile(hook, fileName);
    // A transmit that failed part way is not reported as a file sent.
    if (sent != size) throw EIdNotAllBytesSent();
    return sent;
  }
  SendStream(file, true, false);
  return size;
}

std::string TIdTCPConnection::TakeAvailable() {
  if (!IsConnected()) return {};
  FillFromSocket(false, IdTimeoutInfinite, nullptr, true);
  return TakeFromInput(InputSize());
}

std::string TIdTCPConnection::TakeAvailable(std::size_t atMost) {
  if (pendingReadError_) std::rethrow_exception(std::exchange(pendingReadError_, nullptr));
  if (!IsConnected()) return {};
  const auto readSize = static_cast<std::size_t>(RecvBufferSize());
  // Room for the whole gathering at once (the last read may start just below
  // atMost), kept by the input for the next one.
  inputBuffer_.ReserveTail(readSize >= atMost ? readSize : atMost - 1 + readSize);
  std::size_t count = static_cast<std::size_t>(FillFromSocket(false, IdTimeoutInfinite, nullptr, true));
  while (count == readSize && InputSize() < atMost) {
    try {
      count = static_cast<std::size_t>(FillFromSocket(false, 0, nullptr, true));
    } catch (const EIdSocketError&) {
      pendingReadError_ = std::current_exception();
      break;
    }
  }
  return TakeFromInput(InputSize());
}

void TIdTCPConnection::ReceiveExact(void* memory, int count) {
  if (count <= 0 || memory == nullptr) return;
  const auto wanted = static_cast<std::size_t>(count);
  while (InputSize() < wanted) {
    // A read finds nothing either because the wait was cut short (then try
    // again) or because the connection closed with too little buffered.
    if (FillFromSocket(true, IdTimeoutInfinite, nullptr, true) == 0 && !linkHandle_->Allocated()) {
      throw EIdConnClosedGracefully();
    }
  }
  std::memcpy(memory, inputBuffer_.Memory(), wanted);
  DiscardFromInput(wanted);
}

std::string TIdTCPConnection::ReceiveNonBlankLine() {
  for (;;) {
    std::string line = TrimBlanks(ReceiveLine({}, IdTimeoutInfinite));
    if (!line.empty()) return line;
  }
}

void TIdTCPConnection::SendBytes(const void* memory, int count, bool writeNow) {
  (void)writeNow;
  if (count <= 0 || memory == nullptr) return;
  // Buffered input does not matter to a write: a closed connection refuses it.
  CheckClosed(true, true);
  const char* bytes = static_cast<const char*>(memory);
  int position = 0;
  while (position < count) {
    const char* rest = bytes + position;
    const int remaining = count - position;
    TIdConnectionIntercept* hook = interceptEnabled_.load() ? intercept_.load() : nullptr;
    const bool viaHook = hook != nullptr && hook->HandlesSend();
    const int sent = viaHook ? hook->SendVia(rest, remaining) : linkHandle_->SendFrom(rest, remaining, 0);
    // Taken at once: handlers that run in the GUI's turn below may make
    // socket calls of their own in this thread.
    const int error = sent < 0 ? GStack->SockLastError() : 0;
    if (!viaHook) TIdAntiFreezeBase::YieldToUI(false, false);
    if (sent == 0) peerClosed_.store(true);
    CheckClosed(true, true);
    if (sent < 0) {
      if (error == Id_WSAESHUTDOWN) DropLink();
      GStack->ThrowSocketError(error);
    }
    const int counted = std::min(sent, remaining);
    AddWork(TWorkMode::wkWrite, counted);
    if (hook != nullptr) hook->AfterSend(rest, remaining);
    position += counted;
  }
}

void TIdTCPConnection::SendInt32(std::int32_t value, bool toNetworkOrder) {
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (toNetworkOrder) bits = GStack->HostToNet32(bits);
  SendBytes(&bits, sizeof bits);
}

std::string TIdTCPConnection::LastReplyLine() const { return replyLines_.empty() ? std::string() : replyLines_.back(); }

}  // namespace kestrova
