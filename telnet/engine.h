// The telnet option-negotiation engine: splits command sequences from console text and answers them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "telnet/protocol.h"

namespace kestrova {

// Where the engine stands between two bytes. The values are the byte the
// telnet client publishes as its engine state.
enum class TelnetState : std::uint8_t {
  Data = 0,        // ordinary text
  Command = 1,     // IAC seen
  SubStart = 2,    // IAC SB seen: the next byte names the option
  Will = 3,        // IAC WILL seen: the next byte is the option
  Do = 4,          // IAC DO seen
  Wont = 5,        // IAC WONT seen
  Dont = 6,        // IAC DONT seen
  Skip = 7,        // the next byte is discarded
  SubData = 8,     // inside a subnegotiation
  SubCommand = 9,  // IAC seen inside a subnegotiation
};

// Echo negotiation reported to the owner.
enum class TTelnetCommand : std::uint8_t {
  EchoRemote = 0,  // the server will echo
  EchoLocal = 1,   // the client is to echo what it sends
  EchoNone = 2,    // the client is not to echo
};

// Separates telnet command sequences from the text of a console server and
// answers the server's option negotiations with a fixed policy: it accepts the
// server's echo and end-of-record, agrees to echo and to send its terminal
// type, refuses everything else, and reports the terminal name on request. It
// keeps no record of what was agreed and never negotiates on its own.
//
// The engine performs no I/O: replies leave through the reply sink, echo
// negotiations through the command sink. The state survives from one block
// to the next (a sequence split across blocks is still recognised) and is
// never reset; the data of a subnegotiation lives for one block only.
class TelnetEngine {
 public:
  // Receives one complete reply; the owner writes it to the connection at
  // once. May raise: the exception leaves Process unchanged.
  using ReplySink = std::function<void(const std::string& reply)>;
  // Receives an echo notification, before the reply of the same negotiation.
  using CommandSink = std::function<void(TTelnetCommand status)>;

  // Longest subnegotiation data kept per block; further bytes are dropped so
  // that a hostile server cannot make the engine grow without bound.
  static constexpr std::size_t kMaxSubnegotiationData = 4096;
  // Terminal name reported when the configured one is empty.
  static constexpr std::string_view kDefaultTerminal = "dumb";

  // Starts in state Data with the terminal name "dumb". sendReply must be
  // assigned (raises std::invalid_argument otherwise); notifyCommand may be
  // empty.
  explicit TelnetEngine(ReplySink sendReply, CommandSink notifyCommand = {});

  TelnetEngine(const TelnetEngine&) = delete;
  TelnetEngine& operator=(const TelnetEngine&) = delete;

  // Runs one received block (possibly empty) through the state machine and
  // returns its text with every command sequence and every NUL byte (a
  // no-operation on the wire) removed and each escaped IAC IAC turned into
  // one byte 255. Replies and notifications are issued
  // while the block is walked, in the order of their sequences. Raises only
  // what a sink raises; the state then stands after the sequence whose reply
  // failed, and the text of the block is lost.
  // Thread: one thread at a time (the connection's reader).
  std::string Process(std::string_view block);
  // The same for a block the caller gives up: the text is made in the
  // block's own storage (it is never longer than the block), so a block
  // holding no command and no NUL comes back as it is, without a copy.
  std::string ProcessOwned(std::string block);

  // The state after the last byte processed. Thread: any.
  TelnetState State() const { return state_.load(std::memory_order_relaxed); }

  // Terminal type name reported on a terminal-type request ("dumb" after
  // construction). An empty name becomes "dumb" at the first request and
  // stays so. Thread: any.
  std::string Terminal() const;
  void SetTerminal(std::string terminal);

  // The data bytes of the subnegotiation being collected in the current or
  // last block (at most kMaxSubnegotiationData bytes). Thread: the thread
  // that calls Process.
  std::string_view SubnegotiationData() const { return subnegotiationData_; }

 private:
  // The steps of a block's walk past an IAC: each returns the state after
  // the byte it was given. The ones that answer publish that state first,
  // so that a sink that raises leaves the state after the sequence.
  TelnetState StartSubnegotiation(std::uint8_t option);
  TelnetState Negotiate(TelnetState state, std::uint8_t option);
  void KeepSubnegotiation(std::string_view run);
  TelnetState AfterSubnegotiationIac(std::uint8_t c);
  void Answer(std::uint8_t received, std::uint8_t option);
  void HandleSubnegotiation();

  ReplySink sendReply_;
  CommandSink notifyCommand_;
  std::atomic<TelnetState> state_{TelnetState::Data};
  std::string subnegotiationData_;
  mutable std::mutex terminalMutex_;
  std::string terminal_{kDefaultTerminal};
};

}  // namespace kestrova
