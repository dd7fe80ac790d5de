// Recognising password prompts from the server's text and echo negotiation.
#include "app/password_prompt.h"

#include <cctype>

namespace kestrova {
namespace {

// Only the text side is lowered in EndsWithIgnoringCase, so this ending must stay in lower case.
constexpr std::string_view kPasswordWord = "password:";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  text = text.substr(text.size() - ending.size());
  for (std::size_t i = 0; i < ending.size(); ++i) {
    // The cast keeps bytes above 127 from reaching tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(text[i])) != ending[i]) return false;
  }
  return true;
}

}  // namespace

void PasswordPrompt::Reset() { *this = PasswordPrompt(); }

void PasswordPrompt::Received(std::string_view text) {
  if (text.empty()) return;
  textSeen_ = true;
  // Text after the last CR or LF starts a new last line; text without one extends it, so "Login
  // ok\r\nPass" then "word: " leaves "Password: ".
  const std::size_t lineEnd = text.find_last_of("\r\n");
  if (lineEnd != std::string_view::npos) {
    lastLine_.clear();
    text.remove_prefix(lineEnd + 1);
  }
  lastLine_ += text;
  if (lastLine_.size() > kKeptTail) lastLine_.erase(0, lastLine_.size() - kKeptTail);
}

// Holds only once text has been seen: a WILL ECHO in the greeting leaves it false, and WONT ECHO
// clears it.
void PasswordPrompt::ServerEcho(bool willEcho) { echoHidesInput_ = willEcho && textSeen_; }

void PasswordPrompt::LineSent() { lastLine_.clear(); }

bool PasswordPrompt::NextLineIsSecret() const {
  if (AsksForPassword()) return true;
  return echoHidesInput_ && !WithoutTrailingBlanks(lastLine_).empty();
}

bool PasswordPrompt::AsksForPassword() const {
  return EndsWithIgnoringCase(WithoutTrailingBlanks(lastLine_), kPasswordWord);
}

}  // namespace kestrova
