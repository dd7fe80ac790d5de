// Fuzz target: the telnet engine against a byte-at-a-time reference of its state table.
//
// Input layout: byte 0 sets the block size (1 to 256), byte 1 the terminal
// name, the rest is the received stream, cut into blocks of that size. Every
// block's text, replies, notifications and state must match the reference.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "telnet/engine.h"

namespace {

using namespace kestrova;
using namespace kestrova::telnet;

// Straightforward reading of the state table, one byte per step.
class ReferenceEngine {
 public:
  // The reference starts with the same fallback name it uses when the name is empty; the driver
  // overwrites it with the name it picked.
  std::string terminal = "dumb";
  TelnetState state = TelnetState::Data;
  // Replies are stored as "r" plus their bytes and notifications as "n" plus their number, in
  // order. This is the same format the driver's callbacks use for the real engine, so the two
  // vectors compare whole.
  std::vector<std::string> events;

  // The returned text covers only this block, but state and events carry over between calls, so a
  // sequence cut at any block boundary must end the same way.
  std::string Process(const std::string& block) {
    std::string text;
    std::string data;
    for (const char ch : block) {
      // Working on unsigned bytes lets comparisons with the byte constants hold for values above
      // 127.
      const auto c = static_cast<std::uint8_t>(ch);
      switch (state) {
        case TelnetState::Data:
          if (c == kIac)
            state = TelnetState::Command;
          else if (c != 0)  // NUL is a no-operation of the terminal: dropped
            text += ch;
          break;
        case TelnetState::Command:
          // The state is reset first, so any command byte not listed below ends the command and
          // produces nothing. A doubled kIac yields one literal byte of text.
          state = TelnetState::Data;
          if (c == kSb)
            state = TelnetState::SubStart;
          else if (c == kWill)
            state = TelnetState::Will;
          else if (c == kWont)
            state = TelnetState::Wont;
          else if (c == kDo)
            state = TelnetState::Do;
          else if (c == kDont)
            state = TelnetState::Dont;
          else if (c == kIac)
            text += ch;
          break;
        case TelnetState::SubStart:
          // The byte after the start of a subnegotiation is not stored. A kIac in its place sends
          // the parser to Skip, which drops one more byte.
          if (c == kIac) {
            state = TelnetState::Skip;
          } else {
            data.clear();
            state = TelnetState::SubData;
          }
          break;
        case TelnetState::Will:
          // Option 1 is the only one that notifies. Options 1 and 25 are accepted with kDo and the
          // rest refused with kDont, so kWill then 1 records "n0" followed by "r", 0xFF, kDo, 1.
          Answer(c, c == 1 ? "n0" : "", c == 1 || c == 25 ? kDo : kDont);
          break;
        case TelnetState::Do:
          Answer(c, c == 1 ? "n1" : "", c == 1 || c == 24 ? kWill : kWont);
          break;
        case TelnetState::Wont:
          Answer(c, c == 1 ? "n1" : "", kDont);
          break;
        case TelnetState::Dont:
          Answer(c, c == 1 ? "n2" : "", kWont);
          break;
        case TelnetState::Skip:
          // Skip drops exactly one byte and goes back to plain text.
          state = TelnetState::Data;
          break;
        case TelnetState::SubData:
          if (c == kIac)
            state = TelnetState::SubCommand;
          else if (data.size() < TelnetEngine::kMaxSubnegotiationData)
            data += ch;
          break;
        case TelnetState::SubCommand:
          // kSe ends the subnegotiation, while kSb starts another at once. Either way, stored data
          // of exactly one byte 1 triggers the terminal reply, whatever the option byte was.
          if (c == kSe || c == kSb) {
            state = c == kSe ? TelnetState::Data : TelnetState::SubStart;
            if (data == "\x01") {
              if (terminal.empty()) terminal = "dumb";
              std::string reply = "\xff\xfa\x18";
              // The zero byte is appended on its own because a string literal would end at it.
              reply += '\0';
              for (const char t : terminal) {
                reply += t;
                // Each 0xFF in the name is doubled, so "a\xffb" goes out as a, 0xFF, 0xFF, b.
                if (t == '\xff') reply += t;
              }
              events.push_back("r" + reply + "\xff\xf0");
            }
          } else if (c == kIac) {
            if (data.size() < TelnetEngine::kMaxSubnegotiationData) data += ch;
            state = TelnetState::SubData;
          } else {
            // Any byte other than kSe, kSb or kIac abandons the subnegotiation without a reply.
            state = TelnetState::Data;
          }
          break;
      }
    }
    return text;
  }

 private:
  void Answer(std::uint8_t option, const std::string& notification, std::uint8_t reply) {
    // The notification is recorded before the reply because the event lists are compared in order.
    if (!notification.empty()) events.push_back(notification);
    events.push_back(std::string("r\xff") + static_cast<char>(reply) + static_cast<char>(option));
    // A negotiation therefore consumes exactly one option byte.
    state = TelnetState::Data;
  }
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "engine and reference differ: %s\n", what);
  // Aborting makes the fuzzer report the input as a crash and keep it.
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 2) return 0;
  // The block size runs from 1 to 256, so the same stream is cut at different boundaries from run
  // to run.
  const std::size_t blockSize = static_cast<std::size_t>(input[0]) + 1;
  // The empty name exercises the "dumb" fallback, and the name with 0xFF exercises the doubling.
  const std::string terminals[] = {"dumb", "", "xterm", std::string("a\xff") + "b"};
  const std::string& terminal = terminals[input[1] % 4];
  const std::string stream(reinterpret_cast<const char*>(input + 2), size - 2);

  std::vector<std::string> events;
  TelnetEngine engine([&](const std::string& reply) { events.push_back("r" + reply); },
                      [&](TTelnetCommand status) { events.push_back("n" + std::to_string(static_cast<int>(status))); });
  engine.SetTerminal(terminal);
  ReferenceEngine reference;
  reference.terminal = terminal;

  for (std::size_t offset = 0; offset < stream.size(); offset += blockSize) {
    const std::string block = stream.substr(offset, blockSize);
    const std::string text = engine.Process(block);
    const std::string expected = reference.Process(block);
    // Each input byte gives at most one byte of text, since a doubled kIac yields a single byte.
    if (text.size() > block.size()) Fail("text longer than its block");
    if (engine.SubnegotiationData().size() > TelnetEngine::kMaxSubnegotiationData) Fail("data over the cap");
    if (text != expected) Fail("text");
    // The events accumulate over all blocks and are compared in full after each block.
    if (events != reference.events) Fail("replies or notifications");
    if (engine.State() != reference.state) Fail("state");
    // The reference replaces an empty name with "dumb" when it first replies, so this comparison
    // requires the engine to keep the same name.
    if (engine.Terminal() != reference.terminal) Fail("terminal");
  }
  return 0;
}
