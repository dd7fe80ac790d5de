// The telnet client and its reader thread.
#include "telnet/telnet.h"

#include <exception>
#include <mutex>
#include <utility>

#include "net/global.h"
#include "net/receive_backlog.h"

namespace kestrova {

namespace {

// Ends a reader whose client was destroyed or connected anew while the
// reader waited for the main thread: it unwinds without touching the client.
class ReaderDetached : public EIdSilentException {
 public:
  ReaderDetached() : EIdSilentException("The telnet client no longer uses this reader.") {}
};

// The reader running on the calling thread, if any.
thread_local TIdTelnetReadThread* currentReader = nullptr;

constexpr int kTelnetPort = 23;

}  // namespace

// What a client shares with its readers: the client while it lives, the
// number of connects (which tells a reader whether its connection is still
// the current one) and the engine of the current connection. A reader keeps
// its own engine alive, so one that unwinds after the client is gone still
// has it.
struct TIdTelnet::Shared {
  explicit Shared(TIdTelnet* owner) : client(owner), engine_(NewEngine()) {}

  // The client, for a reader that is not waiting for the main thread: the
  // client's destructor waits for such a reader before it goes on.
  TIdTelnet& Owner() const {
    TIdTelnet* owner = client.load();
    if (owner == nullptr) throw ReaderDetached();
    return *owner;
  }

  std::shared_ptr<TelnetEngine> Engine() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return engine_;
  }

  // A new connection starts with a new engine in state Data: a sequence the
  // previous connection left unfinished must not swallow the first bytes of
  // the next. The terminal name carries over.
  void RenewEngine() {
    std::shared_ptr<TelnetEngine> fresh = NewEngine();
    std::lock_guard<std::mutex> lock(mutex_);
    fresh->SetTerminal(engine_->Terminal());
    engine_ = std::move(fresh);
  }

  std::shared_ptr<ReceiveBacklog> Backlog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return backlog_;
  }

  // Returns the backlog replaced.
  std::shared_ptr<ReceiveBacklog> SetBacklog(std::shared_ptr<ReceiveBacklog> backlog) {
    std::lock_guard<std::mutex> lock(mutex_);
    backlog_.swap(backlog);
    return backlog;
  }

  std::atomic<TIdTelnet*> client;
  std::atomic<std::uint64_t> connections{0};
  // The storage of delivered blocks, back for the next reads.
  const std::shared_ptr<BlockPool> pool = std::make_shared<BlockPool>();

 private:
  std::shared_ptr<TelnetEngine> NewEngine() {
    return std::make_shared<TelnetEngine>([this](const std::string& reply) { Owner().SendReply(reply); },
                                          [this](TTelnetCommand status) { Owner().NotifyCommand(status); });
  }

  mutable std::mutex mutex_;
  std::shared_ptr<TelnetEngine> engine_;
  std::shared_ptr<ReceiveBacklog> backlog_;
};

TIdTelnet::TIdTelnet() : shared_(std::make_shared<Shared>(this)) { Port = kTelnetPort; }

TIdTelnet::~TIdTelnet() {
  // From here on, requests of the readers do nothing and readers that come
  // back from the main thread end at once.
  destroying_ = true;
  shared_->client.store(nullptr);
  if (reader_) reader_->Terminate();
  for (const auto& reader : retired_) reader->Terminate();
  WakeWaitingReaders();
  // Silently: no status events, no OnDisconnected. Wakes a waiting reader.
  LinkHandle().Release(true);
  ReapReaders(true);
}

std::string TIdTelnet::Terminal() const { return shared_->Engine()->Terminal(); }

void TIdTelnet::SetTerminal(std::string terminal) { shared_->Engine()->SetTerminal(std::move(terminal)); }

TelnetState TIdTelnet::State() const { return shared_->Engine()->State(); }

void TIdTelnet::OpenConnection() {
  try {
    if (OnConnect) OnConnect();
    if (LinkHandle().Allocated()) {
      // Raises EIdAlreadyConnected; the running reader stays.
      TIdTCPClient::OpenConnection();
      return;
    }
    // The reader of the previous connection must be off the connection
    // before it is opened again.
    ReapReaders(true);
    shared_->connections.fetch_add(1);
    shared_->RenewEngine();
    TIdTCPClient::OpenConnection();
    if (IsConnected()) reader_ = std::make_unique<TIdTelnetReadThread>(*this);
  } catch (const EIdHostLookupError&) {
    // The server was never asked: "server not responding" would mislead.
    throw;
  } catch (const EIdSocketError&) {
    // The socket error stays attached for whoever wants the cause.
    std::throw_with_nested(EIdTelnetClientConnectError());
  }
}

void TIdTelnet::CloseConnection() {
  ReapReaders(false);
  if (reader_) reader_->Terminate();
  WakeWaitingReaders();
  TIdTCPClient::CloseConnection();
  if (OnDisconnect) {
    const TClientEvent handler = OnDisconnect;
    handler();
  }
}

void TIdTelnet::DropLink() {
  if (OnMainThread()) {
    TIdTCPClient::DropLink();
    return;
  }
  TIdTelnetReadThread* reader = currentReader;
  if (reader != nullptr && reader->shared_ == shared_) {
    reader->CallOwner([](TIdTelnet& client) { client.TIdTCPClient::DropLink(); });
  } else {
    MainThreadQueue::Instance().RunInMainThread([this] { TIdTCPClient::DropLink(); });
  }
}

TIdTelnetReadThread* TIdTelnet::Reader() {
  ReapReaders(false);
  return reader_.get();
}

void TIdTelnet::RunForReader(TIdTelnetReadThread& reader, const std::function<void()>& call) {
  // Counted so that a destructor or a connect called from inside call knows
  // that this reader waits for it and cannot be waited for.
  struct Running {
    int& count;
    explicit Running(int& c) : count(c) { ++count; }
    ~Running() { --count; }
  } running(reader.callsRunning_);
  call();
  // The client may be gone now: nothing here touches it any more.
}

void TIdTelnet::DeliverReceived(TIdTelnetReadThread& reader) {
  if (!OnDataAvailable) throw EIdTelnetServerOnDataAvailableIsNil();
  // A copy: the handler may replace the event or destroy the client.
  const TTnDataAvail handler = OnDataAvailable;
  handler(std::move(reader.received_));
}

const std::shared_ptr<BlockPool>& TIdTelnet::ReceivePool() const { return shared_->pool; }

void TIdTelnet::SendReply(const std::string& reply) { SendText(reply); }

void TIdTelnet::NotifyCommand(TTelnetCommand status) {
  auto raise = [status](TIdTelnet& client) {
    if (!client.OnTelnetCommand) return;
    const TOnTelnetCommand handler = client.OnTelnetCommand;
    handler(&client, status);
  };
  TIdTelnetReadThread* reader = currentReader;
  if (reader != nullptr && reader->shared_ == shared_) {
    reader->CallOwner(raise);
  } else if (OnMainThread()) {
    raise(*this);
  } else {
    MainThreadQueue::Instance().RunInMainThread([&] { raise(*this); });
  }
}

void TIdTelnet::SetReceiveBacklog(std::shared_ptr<ReceiveBacklog> backlog) {
  const std::shared_ptr<ReceiveBacklog> replaced = shared_->SetBacklog(std::move(backlog));
  // A reader held by the old one moves on to the new one.
  if (replaced) replaced->Wake();
}

void TIdTelnet::WakeWaitingReaders() {
  if (const std::shared_ptr<ReceiveBacklog> backlog = shared_->Backlog()) backlog->Wake();
}

void TIdTelnet::ReapReaders(bool waitForAll) {
  if (reader_ && (waitForAll || reader_->Finished())) {
    reader_->Terminate();
    retired_.push_back(std::move(reader_));
  }
  // A reader waiting for room in the backlog sees that it is to end.
  if (waitForAll) WakeWaitingReaders();
  std::size_t index = 0;
  while (index < retired_.size()) {
    TIdTelnetReadThread& reader = *retired_[index];
    const bool waitsForUs = reader.callsRunning_ > 0;
    if (!reader.Finished() && (!waitForAll || waitsForUs)) {
      if (waitsForUs && destroying_) {
        // It waits for a call that is still running below this one, so it
        // cannot be waited for; it ends by itself once that call returns
        // (it finds the client gone) and frees itself.
        reader.SetFreeOnTerminate(true);
        static_cast<void>(retired_[index].release());
        retired_.erase(retired_.begin() + static_cast<std::ptrdiff_t>(index));
        continue;
      }
      ++index;
      continue;
    }
    std::unique_ptr<TIdTelnetReadThread> ended = std::move(retired_[index]);
    retired_.erase(retired_.begin() + static_cast<std::ptrdiff_t>(index));
    // Waits for the end, draining the main-thread queue; the requests run
    // meanwhile may change the list, so the scan starts again.
    ended.reset();
    index = 0;
  }
}

TIdTelnetReadThread::TIdTelnetReadThread(TIdTelnet& client)
    : TIdThread(false),
      shared_(client.shared_),
      engine_(client.shared_->Engine()),
      connection_(client.shared_->connections.load()) {
  // Complete here: the class is final, so the thread may begin.
  Start();
}

TIdTelnetReadThread::~TIdTelnetReadThread() { TerminateAndJoin(); }

TIdTelnet& TIdTelnetReadThread::Client() const { return shared_->Owner(); }

void TIdTelnetReadThread::BeforeCycles() { currentReader = this; }

void TIdTelnetReadThread::AfterCycles() { currentReader = nullptr; }

bool TIdTelnetReadThread::WaitForBacklogRoom() {
  const std::shared_ptr<ReceiveBacklog> backlog = shared_->Backlog();
  if (!backlog) return true;
  return backlog->WaitForRoom([&] { return Terminated() || shared_->Backlog() != backlog; });
}

void TIdTelnetReadThread::DoCycle() {
  // A consumer that is behind holds the reading here: the data stays with
  // the server, which waits on TCP flow control, and nothing is dropped.
  if (!WaitForBacklogRoom()) return;
  TIdTelnet& client = Client();
  try {
    // The storage of a block its consumer is done with goes back to the
    // input: the next read lands in it, and the engine makes the text in
    // it, so a flood runs without allocating or copying a block.
    client.InputBuffer().Recycle(shared_->pool->Take());
    received_ = ReceivedBlock(engine_->ProcessOwned(client.TakeAvailable(TIdTelnet::kHandOverLimit)), shared_->pool);
  } catch (const EIdSocketError& error) {
    // A reset or a failed reply: the connection is unusable. Report it and
    // drop it, so that the owner does not take it for open.
    const std::string message = error.what();
    CallOwner([&message](TIdTelnet& owner) {
      if (!owner.LinkHandle().Allocated()) return;
      owner.RaiseStatus(TIdStatus::stText, message);
      owner.TIdTCPClient::DropLink();
    });
    throw;
  }
  CallOwner([this](TIdTelnet& owner) { owner.DeliverReceived(*this); });
  client.CheckClosed(true, false);
}

void TIdTelnetReadThread::CallOwner(const std::function<void(TIdTelnet&)>& call) {
  std::exception_ptr error;
  try {
    RunInMainThread([this, &call] {
      TIdTelnet* client = shared_->client.load();
      if (client == nullptr) return;
      TIdTelnet::RunForReader(*this, [&] { call(*client); });
    });
  } catch (...) {
    error = std::current_exception();
  }
  // Checked before anything else: the client may have been destroyed or
  // connected anew by the call.
  if (shared_->client.load() == nullptr || shared_->connections.load() != connection_) throw ReaderDetached();
  if (error) std::rethrow_exception(error);
}

}  // namespace kestrova
