// One socket with its addresses, safe to release while another thread waits on it.
//
// Every call that hands the socket to the stack counts itself as a user for
// the length of the call. Release marks the handle closed at once; when no
// thread is inside a call it shuts down the sending side and closes the
// socket, otherwise it shuts down both directions, which wakes every thread
// blocked in a wait or a receive on the socket (the kernel reports the socket
// readable with end of stream, a receive returns 0), and leaves the close to
// the last user on its way out. So a descriptor number is never given back
// to the system while a thread may still pass it to a call.
#include "net/socket_handle.h"

#include <algorithm>

#include "net/antifreeze.h"
#include "net/global.h"

namespace kestrova {

namespace {

// A non-blocking connect that is under way.
constexpr int kWouldBlock = 10035;
constexpr int kInProgress = 10036;
// The most one send hands over after a sliced wait found room: a socket
// reported writable takes this much without waiting.
constexpr int kSlicedSendLimit = 1024;

}  // namespace

// One call's use of the socket: the socket value, or -1 when none is open.
class TIdSocketHandle::Use {
 public:
  explicit Use(TIdSocketHandle& handle) : handle_(handle), socket_(handle.Enter()) {}
  ~Use() {
    if (socket_ != Id_INVALID_SOCKET) handle_.Leave();
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  TIdStackSocketHandle Socket() const { return socket_; }
  bool Open() const { return socket_ != Id_INVALID_SOCKET; }

 private:
  TIdSocketHandle& handle_;
  const TIdStackSocketHandle socket_;
};

TIdSocketHandle::TIdSocketHandle() { ClearFields(true); }

TIdSocketHandle::~TIdSocketHandle() {
  try {
    Release(true);
  } catch (...) {
  }
}

TIdStackSocketHandle TIdSocketHandle::Enter() {
  std::lock_guard<std::mutex> lock(useMutex_);
  if (!allocated_.load()) return Id_INVALID_SOCKET;
  ++users_;
  return socket_.load();
}

void TIdSocketHandle::Leave() {
  std::vector<TIdStackSocketHandle> toClose;
  {
    std::lock_guard<std::mutex> lock(useMutex_);
    if (--users_ == 0) toClose.swap(pendingClose_);
  }
  for (const TIdStackSocketHandle socket : toClose) {
    if (GStack) GStack->SockClose(socket);
  }
}

bool TIdSocketHandle::StillOpen(TIdStackSocketHandle socket) const {
  return allocated_.load() && socket_.load() == socket;
}

void TIdSocketHandle::Open(int type, int protocol) {
  Release(true);
  const TIdStackSocketHandle socket = GStack->MakeSocket(type, protocol);
  std::lock_guard<std::mutex> lock(useMutex_);
  socket_.store(socket);
  allocated_.store(true);
}

void TIdSocketHandle::Release(bool resetLocal) { TryRelease(resetLocal); }

bool TIdSocketHandle::TryRelease(bool resetLocal) {
  TIdStackSocketHandle socket;
  bool inUse;
  {
    std::lock_guard<std::mutex> lock(useMutex_);
    if (!allocated_.exchange(false)) return false;
    socket = socket_.exchange(Id_INVALID_SOCKET);
    inUse = users_ > 0;
    if (inUse) {
      // Under the lock: the last user cannot close the socket before this.
      if (GStack) GStack->SockShutdown(socket, Id_SD_BOTH);
      pendingClose_.push_back(socket);
    }
  }
  if (!inUse && GStack) {
    GStack->SockShutdown(socket, Id_SD_SEND);
    GStack->SockClose(socket);
  }
  ClearFields(resetLocal);
  return true;
}

void TIdSocketHandle::ClearState(bool resetLocal) {
  if (!TryRelease(resetLocal)) ClearFields(resetLocal);
}

void TIdSocketHandle::ClearFields(bool resetLocal) {
  if (resetLocal) {
    IP.clear();
    Port = 0;
  }
  RemoteIP.clear();
  RemotePort = 0;
}

void TIdSocketHandle::BindLocal() {
  {
    Use use(*this);
    const int result = GStack->SockBind(use.Socket(), Id_PF_INET, IP, Port);
    if (GStack->CheckResult(result, {Id_WSAEADDRINUSE})) throw EIdCouldNotBindSocket();
  }
  RefreshLocal();
}

int TIdSocketHandle::ConnectPeer(int family) {
  int result;
  {
    Use use(*this);
    if (use.Open() && SlicingAntiFreeze()) {
      result = ConnectInSlices(use.Socket(), family);
    } else {
      result = GStack->SockConnect(use.Socket(), family, RemoteIP, RemotePort);
    }
  }
  if (result != Id_SOCKET_ERROR) {
    RefreshLocal();
    RefreshPeer();
  }
  return result;
}

int TIdSocketHandle::ConnectInSlices(TIdStackSocketHandle socket, int family) {
  if (GStack->SockSetMode(socket, TIdSocketMode::smNonBlocking) == Id_SOCKET_ERROR) {
    return GStack->SockConnect(socket, family, RemoteIP, RemotePort);
  }
  int result = GStack->SockConnect(socket, family, RemoteIP, RemotePort);
  const int started = result == Id_SOCKET_ERROR ? GStack->SockLastError() : 0;
  if (started == kWouldBlock || started == kInProgress) {
    // Released during the wait or a GUI turn: the connect is abandoned.
    if (WaitInSlices(socket, WaitFor::connected) == WaitResult::released) throw EIdConnClosedGracefully();
    // Read after the GUI's turn, whose socket calls may have set the last error.
    result = GStack->SockConnectResult(socket);
  }
  // Reads and writes of the connection block; success keeps the last error.
  GStack->SockSetMode(socket, TIdSocketMode::smBlocking);
  return result;
}

void TIdSocketHandle::SetPeerAddress(const std::string& address, int port) {
  RemoteIP = address;
  RemotePort = port;
}

void TIdSocketHandle::RefreshLocal() {
  Use use(*this);
  int family;
  GStack->SockLocalName(use.Socket(), family, IP, Port);
}

void TIdSocketHandle::RefreshPeer() {
  Use use(*this);
  int family;
  GStack->SockPeerName(use.Socket(), family, RemoteIP, RemotePort);
}

int TIdSocketHandle::ReceiveInto(void* buffer, int length, int flags) {
  Use use(*this);
  if (!use.Open()) return 0;
  const int result = GStack->SockRecv(use.Socket(), buffer, length, flags);
  return result == Id_SOCKET_ERROR && !StillOpen(use.Socket()) ? 0 : result;
}

std::int64_t TIdSocketHandle::TransmitFile(TIdFileTransmitHook hook, const std::string& fileName) {
  Use use(*this);
  if (!use.Open()) return 0;
  return hook(use.Socket(), fileName);
}

int TIdSocketHandle::SendFrom(const void* buffer, int length, int flags) {
  Use use(*this);
  if (!use.Open()) return 0;
  if (SlicingAntiFreeze() && length > 0) {
    // A peer that does not read fills the buffers and a send would wait for
    // it without end: wait for room in slices, then send no more than room
    // that a writable socket always has.
    // Room, or a failure that the send itself then reports.
    if (WaitInSlices(use.Socket(), WaitFor::writable) == WaitResult::released) return 0;
    length = std::min(length, kSlicedSendLimit);
  }
  return GStack->SockSend(use.Socket(), buffer, length, flags);
}

void TIdSocketHandle::SetOption(int level, int option, const void* value, int length) {
  Use use(*this);
  GStack->CheckResult(GStack->SockSetOption(use.Socket(), level, option, value, length));
}

void TIdSocketHandle::SendDatagram(const std::string& address, int port, const void* buffer, int length) {
  Use use(*this);
  const int sent = GStack->SockSendTo(use.Socket(), buffer, length, 0, address, port);
  if (sent == Id_SOCKET_ERROR) {
    if (GStack->SockLastError() == Id_WSAEMSGSIZE) throw EIdPackageSizeTooBig();
    GStack->CheckResult(sent);
  }
  if (sent < length) throw EIdNotAllBytesSent();
}

int TIdSocketHandle::ReceiveDatagram(void* buffer, int length, std::string& address, int& port, int flags) {
  Use use(*this);
  if (!use.Open()) return 0;
  const int result = GStack->SockRecvFrom(use.Socket(), buffer, length, flags, address, port);
  return result == Id_SOCKET_ERROR && !StillOpen(use.Socket()) ? 0 : result;
}

bool TIdSocketHandle::WaitReadable(int timeoutMs) {
  if (!allocated_.load()) throw EIdConnClosedGracefully();
  // Only the main thread slices its waits: elsewhere the pump never runs.
  // A pump may also remove or switch off the anti-freeze: the rest of the
  // wait is then one piece.
  if (timeoutMs == IdTimeoutInfinite) {
    while (SlicingAntiFreeze()) {
      switch (WaitOnce(SliceMs())) {
        case WaitResult::ready:
          return true;
        case WaitResult::failed:
        case WaitResult::released:
          return false;
        case WaitResult::timedOut:
          break;
      }
    }
    return WaitOnce(IdTimeoutInfinite) == WaitResult::ready;
  }
  int left = timeoutMs;
  if (SlicingAntiFreeze()) {
    // The first slice takes the remainder, the others are whole (600 ms in
    // slices of 250: 100, 250, 250); the last one is waited below.
    const int slice = SliceMs();
    int part = left % slice == 0 ? slice : left % slice;
    while (left > slice && SlicingAntiFreeze()) {
      if (WaitOnce(part) == WaitResult::ready) return true;
      left -= part;
      part = slice;
    }
  }
  return WaitOnce(left) == WaitResult::ready;
}

TIdSocketHandle::WaitResult TIdSocketHandle::WaitOnce(int timeoutMs) {
  Use use(*this);
  if (!use.Open()) throw EIdConnClosedGracefully();
  const WaitResult result = WaitSlice(use.Socket(), WaitFor::readable, timeoutMs);
  // Released during the wait (the release is what woke it) or the pump.
  if (result == WaitResult::released) throw EIdConnClosedGracefully();
  return result;
}

TIdSocketHandle::WaitResult TIdSocketHandle::WaitInSlices(TIdStackSocketHandle socket, WaitFor what) {
  WaitResult result;
  do {
    result = WaitSlice(socket, what, SliceMs());
  } while (result == WaitResult::timedOut);
  return result;
}

TIdSocketHandle::WaitResult TIdSocketHandle::WaitSlice(TIdStackSocketHandle socket, WaitFor what, int timeoutMs) {
  // Empty lists allocate nothing: only the ones the wait uses hold the socket.
  TIdSocketList readList;
  TIdSocketList writeList;
  TIdSocketList errorList;
  (what == WaitFor::readable ? readList : writeList).push_back(socket);
  if (what == WaitFor::connected) errorList.push_back(socket);
  const int ready = GStack->SockSelect(readList.empty() ? nullptr : &readList, writeList.empty() ? nullptr : &writeList,
                                       errorList.empty() ? nullptr : &errorList, timeoutMs);
  TIdAntiFreezeBase::YieldToUI(ready <= 0, false);
  if (!StillOpen(socket)) return WaitResult::released;
  if (ready > 0) return WaitResult::ready;
  return ready == 0 ? WaitResult::timedOut : WaitResult::failed;
}

void TIdSocketHandle::Assign(const TIdSocketHandle& source) {
  if (&source == this) return;
  IP = source.IP;
  Port = source.Port;
  RemoteIP = source.RemoteIP;
  RemotePort = source.RemotePort;
}

}  // namespace kestrova
