// Tests of the password prompt recogniser: the prompt texts, the echo rule,
// answering a prompt and a new connection.
#include "app/password_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

// One thing the server or the operator does: text received, WILL ECHO,
// WONT ECHO, a line sent.
struct Step {
  // Kind picks which PasswordPrompt call the case loop makes; text is read only for Kind::text, so
  // the other steps leave it empty.
  enum class Kind { text, willEcho, wontEcho, sent } kind;
  std::string text;
};

// Builds a text step; the three constants below stand for the steps that carry no text.
Step Text(std::string text) { return {Step::Kind::text, std::move(text)}; }
const Step kWillEcho{Step::Kind::willEcho, {}};
const Step kWontEcho{Step::Kind::wontEcho, {}};
const Step kSent{Step::Kind::sent, {}};

// The steps are replayed in order on a fresh PasswordPrompt, and secret is what NextLineIsSecret
// must answer after the last of them.
struct PromptCase {
  const char* name;
  std::vector<Step> steps;
  bool secret;
};

// As the cases show, text is joined across Received calls ("Pass", "word", ": " still makes a
// prompt), a prompt counts only while nothing but blanks follows its colon, and a taken-over echo
// hides the next line only when it comes after text and before a prompt that is not blank.
TEST(PasswordPrompt, RecognisesPromptsFromTextAndEcho) {
  const std::vector<PromptCase> cases = {
      {"nothing received", {}, false},
      {"plain prompt", {Text("Password:")}, true},
      {"any letter case, trailing blanks", {Text("Banner\r\nRCON PassWORD:  \t")}, true},
      {"prompt after LF only", {Text("hello\nEnter password: ")}, true},
      {"prompt split across blocks", {Text("Pass"), Text("word"), Text(": ")}, true},
      {"prompt followed by a line end", {Text("Password:\r\n")}, false},
      {"word in the middle of a line", {Text("Password: wrong, try again")}, false},
      {"no colon", {Text("password")}, false},
      {"a later line replaces the prompt", {Text("Password: "), Text("\r\nAccepted.\r\n")}, false},
      {"prompt answered by a line sent", {Text("Password: "), kSent}, false},
      {"prompt shown again after a wrong answer", {Text("Password: "), kSent, Text("\r\nWrong.\r\nPassword: ")}, true},
      {"long line ending in the prompt",
       {Text(std::string(5000, 'x')), Text(std::string(100, ' ') + "password:")},
       true},
      {"echo taken over mid-session with a prompt", {Text("login ok\r\n"), kWillEcho, Text("Secret? ")}, true},
      {"echo taken over, no prompt shown", {Text("login ok\r\n"), kWillEcho}, false},
      {"echo taken over, blank prompt", {Text("login ok\r\n"), kWillEcho, Text("   ")}, false},
      {"echo in the greeting hides nothing", {kWillEcho, Text("banner\r\n> ")}, false},
      {"echo given back", {Text("login ok\r\n"), kWillEcho, Text("Secret? "), kWontEcho}, false},
      {"echo prompt answered", {Text("login ok\r\n"), kWillEcho, Text("Secret? "), kSent}, false},
  };
  // Each case starts from a new PasswordPrompt, so no state carries over from the case before.
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    PasswordPrompt prompt;
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Kind::text:
          prompt.Received(step.text);
          break;
        case Step::Kind::willEcho:
          prompt.ServerEcho(true);
          break;
        case Step::Kind::wontEcho:
          prompt.ServerEcho(false);
          break;
        case Step::Kind::sent:
          prompt.LineSent();
          break;
      }
    }
    // Only the state after the whole sequence is checked, not after each step.
    EXPECT_EQ(prompt.NextLineIsSecret(), c.secret);
  }
}

// AsksForPassword is narrower than NextLineIsSecret: it holds for a prompt recognised from its
// words, not for one hidden by the echo alone.
TEST(PasswordPrompt, OnlyAPromptInWordsAsksForAPasswordGivenBeforehand) {
  PasswordPrompt prompt;
  prompt.Received("Enter PASSWORD:  ");
  EXPECT_TRUE(prompt.AsksForPassword());
  // Sending a line answers the prompt, so the same prompt no longer asks.
  prompt.LineSent();
  EXPECT_FALSE(prompt.AsksForPassword());
  // The echo taken over hides what is typed at any prompt; it asks for no
  // password.
  prompt.Received("\r\nlogin ok\r\n");
  // Text has already been received here, so this echo counts as taken over mid-session rather than
  // as part of a greeting.
  prompt.ServerEcho(true);
  prompt.Received("Secret? ");
  EXPECT_TRUE(prompt.NextLineIsSecret());
  EXPECT_FALSE(prompt.AsksForPassword());
}

TEST(PasswordPrompt, ResetForgetsTheLastConnection) {
  PasswordPrompt prompt;
  prompt.Received("text\r\n");
  prompt.ServerEcho(true);
  prompt.Received("Password: ");
  // After the reset the prompt received just before no longer counts.
  prompt.Reset();
  EXPECT_FALSE(prompt.NextLineIsSecret());
  // After a reset the greeting's echo counts as a greeting's again.
  prompt.ServerEcho(true);
  // Echo followed by this prompt would hide the line mid-session; right after Reset it counts as a
  // greeting's echo and hides nothing.
  prompt.Received("> ");
  EXPECT_FALSE(prompt.NextLineIsSecret());
}

}  // namespace
}  // namespace kestrova
