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

// One block as the engine walks it: where the walk stands, and the text kept
// so far in the block's own storage.
class BlockWalk {
 public:
  explicit BlockWalk(std::string& block) : bytes_(block.data()), size_(block.size()), text_(block.data()) {}

  bool More() const { return position_ < size_; }
  std::uint8_t Take() { return static_cast<std::uint8_t>(bytes_[position_++]); }
  std::size_t TextLength() const { return text_.Length(); }

  // Keeps the text up to the next IAC or NUL (as specials finds them in this
  // block) and steps over that byte; the state after it. NUL is a
  // no-operation of the network virtual terminal (CR NUL is how a bare
  // carriage return travels), and consoles send it after their line ends: it
  // would show as a blank at the start of the next line, so it is dropped.
  TelnetState KeepText(NulOrIacFinder& specials) {
    const std::size_t stop = specials.next(position_);
    if (stop == std::string_view::npos) {
      text_.Keep(position_, size_ - position_);
      position_ = size_;
      return TelnetState::Data;
    }
    text_.Keep(position_, stop - position_);
    position_ = stop + 1;
    return static_cast<std::uint8_t>(bytes_[stop]) == kIac ? TelnetState::Command : TelnetState::Data;
  }

  // Takes the byte after an IAC in the text: a negotiation or
  // subnegotiation begins, an escaped 255 is kept, any other command is
  // dropped.
  TelnetState AfterIac() {
    switch (Take()) {
      case kSb:
        return TelnetState::SubStart;
      case kWill:
        return TelnetState::Will;
      case kWont:
        return TelnetState::Wont;
      case kDo:
        return TelnetState::Do;
      case kDont:
        return TelnetState::Dont;
      case kIac:
        text_.Push(AsChar(kIac));
        return TelnetState::Data;
      default:  // EOR, SE, NOP ... GA and every byte below them: dropped
        return TelnetState::Data;
    }
  }

  // The bytes up to the next IAC (or the end), stepping over them and the
  // IAC; atIac tells whether one stopped the run.
  std::string_view TakeToIac(bool& atIac) {
    const std::size_t from = position_;
    const void* found = std::memchr(bytes_ + from, kIac, size_ - from);
    const std::size_t end =
        found == nullptr ? size_ : static_cast<std::size_t>(static_cast<const char*>(found) - bytes_);
    atIac = found != nullptr;
    position_ = atIac ? end + 1 : end;
    return {bytes_ + from, end - from};
  }

 private:
  const char* const bytes_;
  const std::size_t size_;
  std::size_t position_ = 0;
  TextInPlace text_;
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
  BlockWalk walk(block);
  // Apart from the walk: the walk's place then stays in registers across
  // the finder's calls.
  NulOrIacFinder specials(block);
  while (walk.More()) {
    switch (state) {
      case TelnetState::Data:
        state = walk.KeepText(specials);
        break;
      case TelnetState::Command:
        state = walk.AfterIac();
        break;
      case TelnetState::SubStart:
        state = StartSubnegotiation(walk.Take());
        break;
      case TelnetState::Will:
      case TelnetState::Do:
      case TelnetState::Wont:
      case TelnetState::Dont:
        state = Negotiate(state, walk.Take());
        break;
      case TelnetState::Skip:
        walk.Take();
        state = TelnetState::Data;
        break;
      case TelnetState::SubData: {
        bool atIac = false;
        KeepSubnegotiation(walk.TakeToIac(atIac));
        if (atIac) state = TelnetState::SubCommand;
        break;
      }
      case TelnetState::SubCommand:
        state = AfterSubnegotiationIac(walk.Take());
        break;
    }
  }
  state_.store(state, std::memory_order_relaxed);
  block.resize(walk.TextLength());
  return block;
}

TelnetState TelnetEngine::StartSubnegotiation(std::uint8_t option) {
  // The option byte names the subnegotiation; the answer does not depend on it.
  if (option == kIac) return TelnetState::Skip;
  subnegotiationData_.clear();
  return TelnetState::SubData;
}

TelnetState TelnetEngine::Negotiate(TelnetState state, std::uint8_t option) {
  const std::uint8_t received = state == TelnetState::Will   ? kWill
                                : state == TelnetState::Do   ? kDo
                                : state == TelnetState::Wont ? kWont
                                                             : kDont;
  state_.store(TelnetState::Data, std::memory_order_relaxed);
  Answer(received, option);
  return TelnetState::Data;
}

void TelnetEngine::KeepSubnegotiation(std::string_view run) {
  const std::size_t room = kMaxSubnegotiationData - subnegotiationData_.size();
  subnegotiationData_.append(run.substr(0, room));
}

TelnetState TelnetEngine::AfterSubnegotiationIac(std::uint8_t c) {
  if (c == kSe || c == kSb) {
    const TelnetState next = c == kSe ? TelnetState::Data : TelnetState::SubStart;
    state_.store(next, std::memory_order_relaxed);
    HandleSubnegotiation();
    return next;
  }
  if (c == kIac) {
    if (subnegotiationData_.size() < kMaxSubnegotiationData) {
      subnegotiationData_.push_back(AsChar(kIac));
    }
    return TelnetState::SubData;
  }
  return TelnetState::Data;  // malformed: dropped without an answer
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
