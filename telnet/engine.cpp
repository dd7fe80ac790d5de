// The telnet option-negotiation engine: state machine over received bytes and the fixed answer policy.
#include "telnet/engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <utility>

#include "telnet/byte_search.h"

namespace kestrova {
namespace {

using namespace telnet;

// One row of the answering policy: a negotiation received for an option (or
// for any option not named by an earlier row of the same command), the echo
// notification it raises and the command sent back with the same option.
struct AnswerRow {
  std::uint8_t received;
  std::optional<std::uint8_t> option;  // empty: any other option
  std::optional<TTelnetCommand> notification;
  std::uint8_t reply;
};

constexpr std::array<AnswerRow, 10> kAnswerTable{{
    {kWill, kOptionEcho, TTelnetCommand::EchoRemote, kDo},
    {kWill, kOptionEndOfRecord, std::nullopt, kDo},
    {kWill, std::nullopt, std::nullopt, kDont},
    {kDo, kOptionEcho, TTelnetCommand::EchoLocal, kWill},
    {kDo, kOptionTerminalType, std::nullopt, kWill},
    {kDo, std::nullopt, std::nullopt, kWont},
    {kWont, kOptionEcho, TTelnetCommand::EchoLocal, kDont},
    {kWont, std::nullopt, std::nullopt, kDont},
    {kDont, kOptionEcho, TTelnetCommand::EchoNone, kWont},
    {kDont, std::nullopt, std::nullopt, kWont},
}};

constexpr const AnswerRow& FindAnswer(std::uint8_t received, std::uint8_t option) {
  for (const AnswerRow& row : kAnswerTable) {
    if (row.received == received && (!row.option || *row.option == option)) {
      return row;
    }
  }
  // Every negotiation command ends in a catch-all row.
  throw std::logic_error("telnet answer table has no row");
}

// Every negotiation command of the wire protocol has its catch-all row.
static_assert(FindAnswer(kWill, 0).reply == kDont && FindAnswer(kDo, 0).reply == kWont &&
              FindAnswer(kWont, 0).reply == kDont && FindAnswer(kDont, 0).reply == kWont);

constexpr char AsChar(std::uint8_t byte) { return static_cast<char>(byte); }

// The text of a block, made in the block's own storage: kept bytes are moved
// to the front, behind the text kept before them. The text never overtakes
// the walk (every byte is kept at most once, and an escaped IAC IAC becomes
// one byte), so a byte is never overwritten before it has been read.
class TextInPlace {
 public:
  explicit TextInPlace(char* bytes) : bytes_(bytes) {}

  std::size_t Length() const { return length_; }

  // Keeps count bytes from from on. While nothing has been dropped yet, a
  // run stays where it is: no move.
  void Keep(std::size_t from, std::size_t count) {
    if (from != length_) std::memmove(bytes_ + length_, bytes_ + from, count);
    length_ += count;
  }

  void Push(char byte) { bytes_[length_++] = byte; }

 private:
  char* bytes_;
  std::size_t length_ = 0;
};

// Publishes the walking state to the engine on every way out of Process,
// including an exception raised by a sink.
class StatePublisher {
 public:
  StatePublisher(std::atomic<TelnetState>& target, const TelnetState& current) : target_(target), current_(current) {}
  ~StatePublisher() { Publish(); }
  void Publish() { target_.store(current_, std::memory_order_relaxed); }

 private:
  std::atomic<TelnetState>& target_;
  const TelnetState& current_;
};

}  // namespace

TelnetEngine::TelnetEngine(ReplySink sendReply, CommandSink notifyCommand)
    : sendReply_(std::move(sendReply)), notifyCommand_(std::move(notifyCommand)) {
  if (!sendReply_) {
    throw std::invalid_argument("TelnetEngine needs a reply sink");
  }
}

std::string TelnetEngine::Terminal() const {
  std::lock_guard lock(terminalMutex_);
  return terminal_;
}

void TelnetEngine::SetTerminal(std::string terminal) {
  std::lock_guard lock(terminalMutex_);
  terminal_ = std::move(terminal);
}

std::string TelnetEngine::Process(std::string_view block) { return ProcessOwned(std::string(block)); }

std::string TelnetEngine::ProcessOwned(std::string block) {
  subnegotiationData_.clear();

  TelnetState state = state_.load(std::memory_order_relaxed);
  StatePublisher publisher(state_, state);

  const char* const bytes = block.data();
  const std::size_t size = block.size();
  TextInPlace text(block.data());
  NulOrIacFinder specials(block);
  std::size_t position = 0;
  auto takeByte = [&] { return static_cast<std::uint8_t>(bytes[position++]); };
  // Scans from the current position to the next IAC (or the end); returns the
  // run's end and whether an IAC stopped it.
  auto runToIac = [&]() -> std::pair<std::size_t, bool> {
    const void* found = std::memchr(bytes + position, kIac, size - position);
    if (found == nullptr) {
      return {size, false};
    }
    return {static_cast<std::size_t>(static_cast<const char*>(found) - bytes), true};
  };

  while (position < size) {
    switch (state) {
      case TelnetState::Data: {
        // Text runs to the next IAC or NUL. NUL is a no-operation of the
        // network virtual terminal (CR NUL is how a bare carriage return
        // travels), and consoles send it after their line ends: it would
        // show as a blank at the start of the next line, so it is dropped.
        const std::size_t stop = specials.next(position);
        if (stop == std::string_view::npos) {
          text.Keep(position, size - position);
          position = size;
          break;
        }
        text.Keep(position, stop - position);
        position = stop + 1;
        if (static_cast<std::uint8_t>(bytes[stop]) == kIac) state = TelnetState::Command;
        break;
      }
      case TelnetState::Command: {
        const std::uint8_t c = takeByte();
        switch (c) {
          case kSb:
            state = TelnetState::SubStart;
            break;
          case kWill:
            state = TelnetState::Will;
            break;
          case kWont:
            state = TelnetState::Wont;
            break;
          case kDo:
            state = TelnetState::Do;
            break;
          case kDont:
            state = TelnetState::Dont;
            break;
          case kIac:
            text.Push(AsChar(kIac));
            state = TelnetState::Data;
            break;
          default:  // EOR, SE, NOP ... GA and every byte below them: dropped
            state = TelnetState::Data;
            break;
        }
        break;
      }
      case TelnetState::SubStart: {
        // The option byte names the subnegotiation; the answer does not depend on it.
        const std::uint8_t c = takeByte();
        if (c == kIac) {
          state = TelnetState::Skip;
        } else {
          subnegotiationData_.clear();
          state = TelnetState::SubData;
        }
        break;
      }
      case TelnetState::Will:
      case TelnetState::Do:
      case TelnetState::Wont:
      case TelnetState::Dont: {
        const std::uint8_t received = state == TelnetState::Will   ? kWill
                                      : state == TelnetState::Do   ? kDo
                                      : state == TelnetState::Wont ? kWont
                                                                   : kDont;
        const std::uint8_t option = takeByte();
        state = TelnetState::Data;
        publisher.Publish();
        Answer(received, option);
        break;
      }
      case TelnetState::Skip:
        ++position;
        state = TelnetState::Data;
        break;
      case TelnetState::SubData: {
        const auto [end, atIac] = runToIac();
        const std::size_t room = kMaxSubnegotiationData - subnegotiationData_.size();
        subnegotiationData_.append(bytes + position, std::min(end - position, room));
        position = end;
        if (atIac) {
          ++position;
          state = TelnetState::SubCommand;
        }
        break;
      }
      case TelnetState::SubCommand: {
        const std::uint8_t c = takeByte();
        if (c == kSe || c == kSb) {
          state = c == kSe ? TelnetState::Data : TelnetState::SubStart;
          publisher.Publish();
          HandleSubnegotiation();
        } else if (c == kIac) {
          if (subnegotiationData_.size() < kMaxSubnegotiationData) {
            subnegotiationData_.push_back(AsChar(kIac));
          }
          state = TelnetState::SubData;
        } else {
          state = TelnetState::Data;  // malformed: dropped without an answer
        }
        break;
      }
    }
  }
  block.resize(text.Length());
  return block;
}

void TelnetEngine::Answer(std::uint8_t received, std::uint8_t option) {
  const AnswerRow& row = FindAnswer(received, option);
  if (row.notification && notifyCommand_) {
    notifyCommand_(*row.notification);
  }
  sendReply_(std::string{AsChar(kIac), AsChar(row.reply), AsChar(option)});
}

void TelnetEngine::HandleSubnegotiation() {
  if (subnegotiationData_.size() != 1 || static_cast<std::uint8_t>(subnegotiationData_[0]) != kSubnegotiationSend) {
    return;
  }
  std::string name;
  {
    std::lock_guard lock(terminalMutex_);
    if (terminal_.empty()) {
      terminal_ = kDefaultTerminal;
    }
    name = terminal_;
  }
  // IAC SB TERMINAL-TYPE IS name IAC SE; a byte 255 in the name is doubled so
  // that it cannot end the reply early.
  std::string reply{AsChar(kIac), AsChar(kSb), AsChar(kOptionTerminalType), AsChar(kSubnegotiationIs)};
  for (const char c : name) {
    reply.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) {
      reply.push_back(c);
    }
  }
  reply.push_back(AsChar(kIac));
  reply.push_back(AsChar(kSe));
  sendReply_(reply);
}

}  // namespace kestrova
