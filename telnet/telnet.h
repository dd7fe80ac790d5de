// The telnet client: a TCP client whose reader thread runs received blocks through the telnet engine and hands their
// text to the owner.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/errors.h"
#include "net/tcp_client.h"
#include "net/thread.h"
#include "telnet/engine.h"
#include "telnet/received_block.h"

namespace kestrova {

// The exceptions EIdTelnetError, EIdTelnetClientConnectError and
// EIdTelnetServerOnDataAvailableIsNil are declared with the others in net/errors.h.

class ReceiveBacklog;
class TIdTelnet;
class TIdTelnetReadThread;

// The text part of one received block (possibly empty), handed over by
// move: a handler that keeps it owns it; one that lets it go gives its
// storage back to the reader (see ReceivedBlock).
using TTnDataAvail = std::function<void(ReceivedBlock Buffer)>;
using TClientEvent = std::function<void()>;
// An echo negotiation of the server; Sender is the telnet client.
using TOnTelnetCommand = std::function<void(TIdComponent* Sender, TTelnetCommand Status)>;

// The console server's telnet connection. Once connected, a reader thread
// reads whatever the server sends, answers its option negotiations at once
// and hands the remaining text to OnDataAvailable. The owner sends with the
// inherited SendText and SendLine.
//
// Threads: construct, connect, disconnect, send, set properties and destroy
// in the main thread, the one that drains MainThreadQueue. Every event, also
// those the reader causes (OnDataAvailable, OnTelnetCommand, and OnStatus and
// OnDisconnected when the server closes the connection), is raised in the
// main thread, in the order of its causes, while the reader waits: the main
// thread has to drain MainThreadQueue for the reader to make progress.
//
// When the reader's own reading or replying fails with a socket error (the
// server reset the connection), the error's message is raised as status
// stText and the link is dropped with its status events and OnDisconnected,
// so the owner never takes a dead connection for open.
//
// Lifetime: the client may be destroyed at any moment in the main thread,
// also while its reader waits for the main thread and from inside
// OnDataAvailable or OnTelnetCommand (not from inside OnStatus or
// OnDisconnected: the connection's own code still runs after those).
// Destruction closes the connection silently (no events); no reader touches
// the client afterwards, and requests of a reader that are still queued then
// do nothing.
class TIdTelnet : public TIdTCPClient {
 public:
  // The most text one delivery gathers from reads that were already
  // waiting (plus at most one read of RecvBufferSize bytes): a flood costs
  // few hand-overs to the main thread, and the main thread's share of one
  // stays short.
  static constexpr std::size_t kHandOverLimit = 256 * 1024;

  // Port 23, terminal type "dumb", engine state Data.
  TIdTelnet();
  ~TIdTelnet() override;

  // Raised with the text of every block the reader reads (one read, and
  // the reads that were waiting behind it up to kHandOverLimit), empty text
  // included (a block of negotiation only, the empty read at a close). An
  // exception it raises ends the reader; the connection stays open.
  TTnDataAvail OnDataAvailable;
  // Raised at the end of CloseConnection.
  TClientEvent OnDisconnect;
  // Raised at the start of OpenConnection, before the TCP connect.
  TClientEvent OnConnect;
  // Raised for the server's echo negotiations, before the answer is sent.
  TOnTelnetCommand OnTelnetCommand;

  // Terminal type name reported on request ("dumb" after construction; an
  // empty name becomes "dumb" at the first request). Survives reconnection.
  // Any thread.
  std::string Terminal() const;
  void SetTerminal(std::string terminal);

  // The engine state: Data after construction and at the start of every
  // connection (a sequence cut off by the end of one connection does not eat
  // the first bytes of the next). Any thread.
  TelnetState State() const;

  // OnConnect, then the TCP connect of TIdTCPClient (status events and
  // OnConnected), then, when IsConnected, a new reader that starts at once.
  // A reader of the previous connection that is still ending is waited for
  // first (the main-thread queue is drained meanwhile), or, when this is
  // called from one of that reader's events, left to end by itself.
  // Raises EIdTelnetClientConnectError "server not responding" in place of
  // any EIdSocketError (after CloseConnection ran for the failed socket),
  // with that error nested in it (std::rethrow_if_nested gives it back);
  // a host name that cannot be found raises its EIdHostLookupError, since
  // no server was asked. Other exceptions pass unchanged and no reader is
  // started (an exception from OnConnected leaves the connection open
  // without a reader).
  void OpenConnection() override;

  // Asks the reader to end (without waiting for it), drops the link with its
  // status events and OnDisconnected, then raises OnDisconnect. Returns at
  // once also while the reader waits for data; the reader then ends after at
  // most one further delivery, of empty text.
  void CloseConnection() override;

  // The inherited DropLink, always run in the main thread: called by the
  // reader (which finds the server's close), it waits there while the main
  // thread drops the link, so the status events and OnDisconnected are
  // raised in the main thread.
  void DropLink() override;

  // The reader of the current connection while it runs; null when there is
  // none or it has ended (an ended reader is freed here). Main thread.
  TIdTelnetReadThread* Reader();

  // Where the storage of the blocks this client delivered goes back to, for
  // its readers' next reads. Any thread.
  const std::shared_ptr<BlockPool>& ReceivePool() const;

  // The backlog of a consumer of the received text that may fall behind
  // (the session log), or null. While it is full, the reader waits before
  // it reads the next block; closing the connection or destroying the
  // client ends that wait at once. Kept across connections. Main thread.
  void SetReceiveBacklog(std::shared_ptr<ReceiveBacklog> backlog);

 private:
  friend class TIdTelnetReadThread;
  struct Shared;

  // Runs call in the main thread on behalf of reader (see
  // TIdTelnetReadThread::CallOwner). The client may be destroyed by call.
  static void RunForReader(TIdTelnetReadThread& reader, const std::function<void()>& call);
  // The delivery: OnDataAvailable with the reader's text. Main thread.
  void DeliverReceived(TIdTelnetReadThread& reader);
  // Reader thread: sends an engine reply.
  void SendReply(const std::string& reply);
  // Reader thread: raises OnTelnetCommand in the main thread.
  void NotifyCommand(TTelnetCommand status);
  // Frees readers that have ended; with waitForAll, also waits for the ones
  // that have not (draining the main-thread queue), except those waiting
  // for the main thread in a call that is still running: those are told to
  // stop touching the client and left to end by themselves. Main thread.
  void ReapReaders(bool waitForAll);
  // Makes a reader that waits for room in the backlog check whether it was
  // asked to end. Any thread.
  void WakeWaitingReaders();

  std::shared_ptr<Shared> shared_;
  std::unique_ptr<TIdTelnetReadThread> reader_;
  // Readers of earlier connections that have not ended yet.
  std::vector<std::unique_ptr<TIdTelnetReadThread>> retired_;
  bool destroying_ = false;
};

// The reader of one connection: waits for data, runs it through the telnet
// engine and hands the text to the client's OnDataAvailable in the main
// thread, until the connection closes, something raises, or the client asks
// it to end. Created and owned by the client; it starts at once.
class TIdTelnetReadThread final : public TIdThread {
 public:
  explicit TIdTelnetReadThread(TIdTelnet& client);
  ~TIdTelnetReadThread() override;

 protected:
  // One block: room in the receive backlog (see SetReceiveBacklog), then
  // TakeAvailable (gathering what is waiting, up to kHandOverLimit),
  // engine, delivery in the main thread, then the closed-connection check
  // (raises "Connection Closed Gracefully." once the connection is closed
  // and nothing is left).
  void DoCycle() override;
  void BeforeCycles() override;
  void AfterCycles() override;

 private:
  friend class TIdTelnet;

  // Runs call in the main thread through the client and waits for it. When
  // the client was destroyed or connected anew meanwhile, raises at once
  // (before anything else touches the client), which ends this reader.
  void CallOwner(const std::function<void(TIdTelnet&)>& call);
  TIdTelnet& Client() const;
  // Waits while the client's receive backlog is full. False when the wait
  // ended because this reader was asked to end or the backlog was replaced.
  bool WaitForBacklogRoom();

  std::shared_ptr<TIdTelnet::Shared> shared_;
  std::shared_ptr<TelnetEngine> engine_;
  // The connection this reader belongs to (the client counts its connects).
  const std::uint64_t connection_;
  ReceivedBlock received_;
  // Main thread: how many calls made for this reader are running now.
  int callsRunning_ = 0;
};

}  // namespace kestrova
