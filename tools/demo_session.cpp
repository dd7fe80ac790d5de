// The demo console's session logic: client telnet replies, command lines, answers and flood lines.
#include "tools/demo_session.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "text/text.h"

namespace kestrova::demo {
namespace {

constexpr char kIac = '\xff';
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kWill = 251;
constexpr std::string_view kWillEcho = "\xff\xfb\x01";
constexpr std::string_view kWontEcho = "\xff\xfc\x01";
constexpr std::string_view kPasswordPrompt = "Password: ";
constexpr std::uint8_t kDont = 254;
constexpr char kOptionTerminalType = 24;
constexpr char kSubnegotiationIs = 0;
// Bytes of one subnegotiation kept; later ones are dropped until it ends, so a client cannot make
// it grow without bound.
constexpr std::size_t kMaxSubnegotiation = 256;

// Appends text for the client's screen: a byte 255 goes out doubled, so that
// the client does not take it for a command.
void AppendText(std::string& output, std::string_view text) {
  for (const char c : text) {
    output.push_back(c);
    if (c == kIac) output.push_back(kIac);
  }
}

void AppendLine(std::string& output, std::string_view text) {
  AppendText(output, text);
  output += "\r\n";
}

// A script call as typed: name(argument, ...); with string arguments in
// double quotes (\" and \\ escape) and bare arguments such as numbers.
struct Call {
  std::string name;
  std::vector<std::string> arguments;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Parses a whole line or nothing. For echo("a\"b", 12); it gives name echo and arguments a"b and
// 12. It returns nullopt when the name does not start with a letter or '_', when '(' is missing,
// on an unterminated quote, an empty bare argument such as f(,), a missing ')', or text left after
// the optional ';'. A quoted "" is a valid empty argument.
std::optional<Call> ParseCall(std::string_view line) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < line.size() && IsBlank(line[i])) ++i;
  };
  auto at = [&](char c) { return i < line.size() && line[i] == c; };

  Call call;
  skipBlanks();
  if (i >= line.size() || !IsNameStart(line[i])) return std::nullopt;
  while (i < line.size() && IsNameChar(line[i])) call.name += line[i++];
  skipBlanks();
  if (!at('(')) return std::nullopt;
  ++i;
  skipBlanks();
  if (!at(')')) {
    while (true) {
      std::string argument;
      if (at('"')) {
        ++i;
        while (i < line.size() && line[i] != '"') {
          // A backslash takes the next byte as it is. A backslash that is the last byte of the
          // line is kept, and the missing closing quote then rejects the call.
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          argument += line[i++];
        }
        if (!at('"')) return std::nullopt;
        ++i;
      } else {
        // A bare argument stops at a blank, ',', ')' or '"'. So f(a"b") reads a, finds neither ','
        // nor ')' and is rejected below.
        while (i < line.size() && !IsBlank(line[i]) && line[i] != ',' && line[i] != ')' && line[i] != '"') {
          argument += line[i++];
        }
        if (argument.empty()) return std::nullopt;
      }
      call.arguments.push_back(std::move(argument));
      skipBlanks();
      if (at(',')) {
        ++i;
        skipBlanks();
        continue;
      }
      break;
    }
    if (!at(')')) return std::nullopt;
  }
  // Steps over the ')' found either by the empty-list check or by the check just above.
  ++i;
  skipBlanks();
  if (at(';')) ++i;
  skipBlanks();
  // Only one call per line: quit(); quit(); fails here because text remains after the first ';'.
  if (i != line.size()) return std::nullopt;
  return call;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Text of the client's choosing shown back: control bytes become '?'.
std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 32 || byte == 127 || byte == 255) c = '?';
  }
  return shown;
}

// The flood lines' text after the line number: 67 characters each.
constexpr std::size_t kFloodNumberDigits = 10;
// Each line is the 10-digit number, a space, the text and CR LF, so the text gets what remains.
// With 67 text characters that makes 80 bytes.
constexpr std::size_t kFloodTextLength = kFloodLineLength - 2 - kFloodNumberDigits - 1;
constexpr std::array<std::string_view, 8> kFloodTexts = {
    "Server: tick complete, 12 players, 1804 ghosts, net out 48.2 kB/s",
    "Net: client 3 (Ardent) packet loss 0.4%, ping 41 ms, rate 2500 B/s",
    "Game: Bolt destroyed a turret at the north base with a mortar",
    "Script: mission cycle check, 14:32 left on Frostbite",
    "Physics: 312 bodies simulated, 27 contacts resolved in 0.8 ms",
    "Net: ghosting 96 objects to client 2 (Cinder), 1432 bytes",
    "AI: bot Delta picked a new waypoint near the flag stand",
    "Server: heartbeat sent to the master list, 3 of 16 players",
};

// Each flood text padded with dots to its fixed length.
const std::array<std::string, kFloodTexts.size()>& PaddedFloodTexts() {
  // Built on the first call and kept. Longer texts are cut and shorter ones padded: the first text
  // has 65 characters and gets two dots.
  static const auto padded = [] {
    std::array<std::string, kFloodTexts.size()> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      texts[i] = std::string(kFloodTexts[i].substr(0, kFloodTextLength));
      texts[i].resize(kFloodTextLength, '.');
    }
    return texts;
  }();
  return padded;
}

// help();
void AppendHelp(std::string& output) {
  AppendLine(output, "Console commands:");
  AppendLine(output, "  help();                     this list");
  AppendLine(output, "  listplayers();              the players on the server");
  AppendLine(output, "  echo(\"text\", ...);          prints its arguments");
  AppendLine(output, "  fun();                      toggles fun mode");
  AppendLine(output, "  base();                     state of the base defences");
  AppendLine(output, "  modchooser(\"name\");         picks the mod of the next mission");
  AppendLine(output, "  exec(\"scripts/file.cs\");    runs a script");
  AppendLine(output, "  flood(megabytes);           prints megabytes of 80-byte log lines");
  AppendLine(output, "  quit();                     closes this console");
}

// listplayers();
void AppendPlayers(std::string& output) {
  AppendLine(output, "Players online: 3 of 16");
  AppendLine(output, "  id  name          team     score  ping");
  AppendLine(output, "   1  Ardent        Blood     1200    42");
  AppendLine(output, "   2  Bolt          Storm      860    67");
  AppendLine(output, "   3  Cinder        Storm      415   120");
}

// modchooser("name");
void AppendModChoice(const std::vector<std::string>& arguments, std::string& output) {
  if (arguments.size() != 1 || arguments[0].empty()) {
    AppendLine(output, "modchooser: expects a mod name, e.g. modchooser(\"classic\");");
  } else {
    AppendLine(output, "Mod set to \"" + arguments[0] + "\"; it starts with the next mission.");
  }
}

// exec("scripts/file.cs");
void AppendScriptRun(const std::vector<std::string>& arguments, std::string& output) {
  const std::string_view script = arguments.size() == 1 ? std::string_view(arguments[0]) : std::string_view();
  if (script.size() < 4 || script.substr(script.size() - 3) != ".cs") {
    AppendLine(output, "exec: expects a script file name ending in .cs, e.g. exec(\"scripts/admin.cs\");");
  } else {
    AppendLine(output, "Compiling " + std::string(script) + "...");
    AppendLine(output, "Loading compiled script " + std::string(script) + ".");
  }
}

}  // namespace

std::string DemoSession::Greeting() {
  std::string greeting(kNegotiation);
  greeting += kBanner;
  return greeting;
}

// Until a line matches, every non-empty line goes to AnswerPassword instead of running as a
// command. The prompt is appended to output, which the server sends after the greeting.
void DemoSession::RequirePassword(std::string password, std::string& output) {
  password_ = std::move(password);
  passwordAccepted_ = false;
  output += kWillEcho;
  output += kPasswordPrompt;
}

// While earlier input waits behind a flood, new bytes queue after it in order and the walk resumes
// from the front of the queue. Otherwise the block is walked directly and only its unused tail is
// kept. After quit, nothing is read or kept.
void DemoSession::Receive(std::string_view bytes, std::string& output) {
  if (quitRequested_) return;
  if (!waitingInput_.empty()) {
    waitingInput_.append(bytes);
    Continue(output);
    return;
  }
  std::size_t used = 0;
  Walk(bytes, output, used);
  if (!quitRequested_) waitingInput_.assign(bytes.substr(used));
}

// The server calls this once a flood's output has gone. It walks the waiting bytes until another
// flood or quit stops it, then erases what was used, or everything after quit.
void DemoSession::Continue(std::string& output) {
  std::size_t used = 0;
  Walk(waitingInput_, output, used);
  waitingInput_.erase(0, quitRequested_ ? std::string::npos : used);
}

// used is both the start and the result: it ends at the first byte not consumed. The telnet state
// lives in input_, so a command split across two blocks is still read correctly.
void DemoSession::Walk(std::string_view bytes, std::string& output, std::size_t& used) {
  for (; used < bytes.size(); ++used) {
    // Checked before each byte, so the line end that starts a flood is consumed but nothing after
    // it: the next command's answer cannot mix into the flood.
    if (floodRemaining_ > 0 || quitRequested_) break;  // answers go after the flood; nothing after quit
    const char c = bytes[used];
    const auto byte = static_cast<std::uint8_t>(c);
    switch (input_) {
      case TelnetInput::Text:
        if (c == kIac) {
          input_ = TelnetInput::Command;
        } else {
          ReceiveText(c, output);
        }
        break;
      case TelnetInput::Command:
        // A doubled 255 stands for one data byte of 255 in the text.
        if (c == kIac) {
          ReceiveText(c, output);
          input_ = TelnetInput::Text;
        } else if (byte == kSb) {
          subnegotiation_.clear();
          input_ = TelnetInput::Subnegotiation;
        } else if (byte >= kWill && byte <= kDont) {
          input_ = TelnetInput::Option;
        } else {
          input_ = TelnetInput::Text;
        }
        break;
      case TelnetInput::Option:  // the client's answers need no reply
        input_ = TelnetInput::Text;
        break;
      case TelnetInput::Subnegotiation:
        if (c == kIac) {
          input_ = TelnetInput::SubnegotiationCommand;
        } else if (subnegotiation_.size() < kMaxSubnegotiation) {
          subnegotiation_ += c;
        }
        break;
      // A closing command runs the handler. A doubled 255 stores one 255 and keeps collecting. Any
      // other byte abandons the subnegotiation unhandled.
      case TelnetInput::SubnegotiationCommand:
        if (byte == kSe) {
          HandleSubnegotiation(output);
          input_ = TelnetInput::Text;
        } else if (c == kIac) {
          if (subnegotiation_.size() < kMaxSubnegotiation) subnegotiation_ += c;
          input_ = TelnetInput::Subnegotiation;
        } else {
          input_ = TelnetInput::Text;
        }
        break;
    }
  }
}

void DemoSession::ReceiveText(char c, std::string& output) {
  // CR and LF each end a line, so CR LF runs the line and then an empty one, which RunCommand
  // skips.
  if (c == '\r' || c == '\n') {
    EndLine(output);
  } else if (c == '\0') {
    // CR NUL is a bare carriage return in telnet: the NUL carries nothing.
  } else if (line_.size() < kMaxLineLength) {
    line_ += c;
  } else {
    lineTooLong_ = true;
  }
}

void DemoSession::EndLine(std::string& output) {
  if (lineTooLong_) {
    AppendLine(output, "Line too long: more than " + std::to_string(kMaxLineLength) + " bytes; ignored.");
  } else {
    RunCommand(line_, output);
  }
  line_.clear();
  lineTooLong_ = false;
}

void DemoSession::HandleSubnegotiation(std::string& output) {
  if (subnegotiation_.size() < 2 || subnegotiation_[0] != kOptionTerminalType ||
      subnegotiation_[1] != kSubnegotiationIs) {
    return;
  }
  // The type is the bytes after the option and IS bytes, cut to kMaxTerminalLength.
  terminalType_ = subnegotiation_.substr(2, kMaxTerminalLength);
  // While the password prompt shows, nothing is printed below it.
  if (passwordAccepted_) AppendLine(output, "Terminal type: " + Printable(terminalType_));
}

void DemoSession::RunCommand(std::string_view line, std::string& output) {
  // Leading and trailing spaces and tabs are removed before the password check too, so the
  // password must match the trimmed line exactly.
  line = Trimmed(line);
  if (line.empty()) return;  // the empty lines after a command's CR CR LF
  if (!passwordAccepted_) {
    AnswerPassword(line, output);
    return;
  }
  const std::optional<Call> call = ParseCall(line);
  if (!call) {
    AppendLine(output, "Syntax error: " + Printable(line));
    return;
  }
  RunCall(call->name, call->arguments, output);
}

void DemoSession::AnswerPassword(std::string_view line, std::string& output) {
  // The client does not echo the answer, so the answer starts a new line.
  if (line == password_) {
    passwordAccepted_ = true;
    output += kWontEcho;
    output += "\r\nPassword accepted.\r\n";
  } else {
    output += "\r\nWrong password.\r\n";
    output += kPasswordPrompt;
  }
}

void DemoSession::RunCall(const std::string& name, const std::vector<std::string>& arguments, std::string& output) {
  if (name == "help") {
    AppendHelp(output);
  } else if (name == "listplayers") {
    AppendPlayers(output);
  } else if (name == "echo") {
    std::string text;
    // Arguments are joined with no separator: echo("a", "b") prints ab.
    for (const std::string& argument : arguments) text += argument;
    AppendLine(output, text);
  } else if (name == "fun") {
    funMode_ = !funMode_;
    AppendLine(output, funMode_ ? "Fun mode on: low gravity, double jump, paint guns." : "Fun mode off.");
  } else if (name == "base") {
    AppendLine(output, "Base defences: 4 of 4 turrets online, generator at 100%.");
    AppendLine(output, "Base stations: 2 inventory, 1 vehicle pad, sensors active.");
  } else if (name == "modchooser") {
    AppendModChoice(arguments, output);
  } else if (name == "exec") {
    AppendScriptRun(arguments, output);
  } else if (name == "flood") {
    // Only one argument, a decimal number from 1 to kMaxFloodMegabytes, is accepted. flood(0),
    // flood(1, 2) and flood(x) give the usage line.
    const std::optional<std::int64_t> megabytes =
        arguments.size() == 1 ? parseDecimal(arguments[0], 1, static_cast<std::int64_t>(kMaxFloodMegabytes))
                              : std::nullopt;
    if (!megabytes) {
      AppendLine(output, "flood: expects a number of megabytes from 1 to " + std::to_string(kMaxFloodMegabytes) +
                             ", e.g. flood(10);");
    } else {
      // Nothing is printed here: from the next byte on, Walk stops until ProduceFlood has used up
      // floodRemaining_.
      StartFlood(static_cast<std::uint64_t>(*megabytes));
    }
  } else if (name == "quit") {
    AppendLine(output, "Goodbye.");
    // Later commands in the same block are not run, and Receive ignores all further input.
    quitRequested_ = true;
  } else {
    AppendLine(output, "Unknown command: " + Printable(name));
  }
}

void DemoSession::StartFlood(std::uint64_t megabytes) {
  // Counted in bytes. It adds to any flood already pending, with each request capped at
  // kMaxFloodMegabytes.
  floodRemaining_ += std::min(megabytes, kMaxFloodMegabytes) * kFloodMegabyte;
}

void DemoSession::ProduceFlood(std::string& output, std::size_t maxBytes) {
  if (floodRemaining_ == 0) return;
  // Whole lines only, at least one per call even for a tiny maxBytes. With 80-byte lines and a
  // 256,000-byte limit, a 1,000,000-byte flood gives 3,200 lines per call.
  const std::uint64_t lines = std::min<std::uint64_t>(floodRemaining_ / kFloodLineLength,
                                                      std::max<std::size_t>(1, maxBytes / kFloodLineLength));
  const auto& texts = PaddedFloodTexts();
  std::size_t at = output.size();
  // Grown once for the whole chunk. The pointer is taken after the resize, so it stays valid while
  // the lines are written.
  output.resize(at + lines * kFloodLineLength);
  char* out = output.data();
  for (std::uint64_t i = 0; i < lines; ++i, ++floodLineNumber_) {
    std::uint64_t number = floodLineNumber_;
    for (std::size_t digit = kFloodNumberDigits; digit-- > 0;) {
      out[at + digit] = static_cast<char>('0' + number % 10);
      number /= 10;
    }
    out[at + kFloodNumberDigits] = ' ';
    const std::string& text = texts[floodLineNumber_ % texts.size()];
    std::memcpy(out + at + kFloodNumberDigits + 1, text.data(), kFloodTextLength);
    out[at + kFloodLineLength - 2] = '\r';
    out[at + kFloodLineLength - 1] = '\n';
    at += kFloodLineLength;
  }
  floodRemaining_ -= lines * kFloodLineLength;
}

}  // namespace kestrova::demo
