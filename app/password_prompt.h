// Tells whether the next line the operator types answers a password prompt,
// so that it can be kept out of files (kept history, session log).
#pragma once

#include <string>
#include <string_view>

namespace kestrova {

// Follows what one connection's server shows. The next line typed is a
// secret when either
//  - the server's last line (the text after its last CR or LF) ends in
//    "password:", in any letter case, followed by nothing but blanks, or
//  - the server said WILL ECHO after it had already shown text on this
//    connection (and no WONT ECHO since), and its last line is not blank:
//    a server that takes the echo over in the middle of a session does so to
//    hide what is typed at the prompt it shows. A WILL ECHO in the greeting,
//    before any text, is how many consoles always work and hides nothing.
// A line sent answers the prompt: the next line is a secret only when the
// server shows a prompt again. Plain data, no I/O; one thread.
class PasswordPrompt {
 public:
  // A new connection: nothing shown, no echo negotiated.
  void Reset();
  // Text the server sent (the text part of a block, line ends included).
  void Received(std::string_view text);
  // The server's echo negotiation: true for WILL ECHO, false for WONT ECHO.
  void ServerEcho(bool willEcho);
  // A line was sent: the prompt shown is answered.
  void LineSent();
  // Whether the next line typed answers a password prompt.
  bool NextLineIsSecret() const;
  // Whether the server's last line asks for a password in words (the first
  // rule above alone): a prompt to answer with a password given beforehand.
  // The echo rule hides what is typed at any prompt, which is not a reason
  // to send a password to it.
  bool AsksForPassword() const;

 private:
  // The end of the server's last line; only its tail matters.
  static constexpr std::size_t kKeptTail = 64;

  std::string lastLine_;
  bool textSeen_ = false;
  bool echoHidesInput_ = false;
};

// What files keep in place of a secret line.
inline constexpr std::string_view kSecretMask = "********";

}  // namespace kestrova
