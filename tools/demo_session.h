// One client session of the demo console server: telnet handling, command lines and their answers, with no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::demo {

// What the server sends a new client before anything else: a terminal-type
// request, an echo offer and two options the client is expected to refuse.
//   IAC DO TERMINAL-TYPE                 255 253 24
//   IAC SB TERMINAL-TYPE SEND IAC SE     255 250 24 1 255 240
//   IAC WILL ECHO                        255 251 1
//   IAC WILL SUPPRESS-GO-AHEAD           255 251 3
//   IAC DO NAWS                          255 253 31
inline constexpr std::string_view kNegotiation =
    "\xff\xfd\x18"
    "\xff\xfa\x18\x01\xff\xf0"
    "\xff\xfb\x01"
    "\xff\xfb\x03"
    "\xff\xfd\x1f";

// The lines that follow the negotiation.
inline constexpr std::string_view kBanner =
    "Kestrova demo console server\r\n"
    "Demo Dedicated Server v1.30, mission \"Frostbite\", 3 of 16 players.\r\n"
    "Type help(); for the commands this console knows.\r\n";

// A flood megabyte: 12,500 console lines of 80 bytes (78 characters, CR LF).
inline constexpr std::uint64_t kFloodMegabyte = 1000000;
inline constexpr std::size_t kFloodLineLength = 80;
inline constexpr std::uint64_t kMaxFloodMegabytes = 10000;

// The console of one connected client. Receive takes the client's bytes in
// any cutting; answers and flood output are appended to a caller's string.
// Not thread-safe: one session belongs to one server loop.
class DemoSession {
 public:
  // Longest command line kept; the rest of a longer line is dropped and the
  // line is answered with an error.
  static constexpr std::size_t kMaxLineLength = 4096;
  // Longest terminal name kept from the client's report.
  static constexpr std::size_t kMaxTerminalLength = 64;

  // kNegotiation followed by kBanner.
  static std::string Greeting();

  // Makes the session ask for password before it accepts commands: appends
  // IAC WILL ECHO (the client is not to show what is typed) and "Password: "
  // to output. Each line received then is a try: the right one is answered
  // with IAC WONT ECHO and "Password accepted.", any other with "Wrong
  // password." and the prompt again. The terminal type is not shown while
  // the prompt waits for its answer.
  void RequirePassword(std::string password, std::string& output);

  // Walks received bytes: telnet commands are handled (a terminal-type
  // report prints "Terminal type: NAME"), text is gathered into lines ended
  // by CR or LF, and each complete non-empty line is answered. Input after a
  // flood request waits until the flood has been produced (see Continue);
  // input after quit() is dropped.
  void Receive(std::string_view bytes, std::string& output);
  // Goes on with input that waited for a flood to end.
  void Continue(std::string& output);
  // True while received input waits for a flood to end.
  bool HasWaitingInput() const { return !waitingInput_.empty(); }

  // Queues megabytes * kFloodMegabyte bytes of console lines.
  void StartFlood(std::uint64_t megabytes);
  std::uint64_t PendingFlood() const { return floodRemaining_; }
  // Appends the next flood lines to output: at most maxBytes (rounded down to
  // whole lines, but at least one line while any is pending).
  void ProduceFlood(std::string& output, std::size_t maxBytes);

  // True once the client asked to quit; the server closes the connection
  // after sending what is queued.
  bool QuitRequested() const { return quitRequested_; }
  // The terminal name the client reported; empty until then.
  const std::string& TerminalType() const { return terminalType_; }

 private:
  enum class TelnetInput : std::uint8_t { Text, Command, Option, Subnegotiation, SubnegotiationCommand };

  void ReceiveText(char c, std::string& output);
  void EndLine(std::string& output);
  void HandleSubnegotiation(std::string& output);
  void RunCommand(std::string_view line, std::string& output);
  // Before the password is accepted: line is the answer to the prompt.
  void AnswerPassword(std::string_view line, std::string& output);
  // Runs the console command name(arguments).
  void RunCall(const std::string& name, const std::vector<std::string>& arguments, std::string& output);

  void Walk(std::string_view bytes, std::string& output, std::size_t& used);

  TelnetInput input_ = TelnetInput::Text;
  std::string waitingInput_;
  std::string subnegotiation_;
  std::string line_;
  bool lineTooLong_ = false;
  bool quitRequested_ = false;
  std::string password_;
  bool passwordAccepted_ = true;
  bool funMode_ = false;
  std::string terminalType_;
  std::uint64_t floodRemaining_ = 0;
  std::uint64_t floodLineNumber_ = 0;
};

}  // namespace kestrova::demo
