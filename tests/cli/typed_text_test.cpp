// Typed text between the terminal's encoding and the server's, and the
// terminal's encoding as the locale gives it.
#include "cli/typed_text.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

#include "cli/terminal.h"

namespace kestrova {
namespace {

// Runs a test under one character type (the terminal's encoding), and puts
// the process's back afterwards.
class CharacterType {
 public:
  // setlocale with a null locale only queries. The result is copied into saved_ at once because
  // the next setlocale call may overwrite the returned buffer.
  explicit CharacterType(const char* locale) : saved_(::setlocale(LC_CTYPE, nullptr)) {
    // Stays false when the system lacks the locale; LC_CTYPE is then left as it was.
    available_ = ::setlocale(LC_CTYPE, locale) != nullptr;
  }
  // Runs on scope exit, so the locale is put back even after a failed assertion.
  ~CharacterType() { ::setlocale(LC_CTYPE, saved_.c_str()); }
  CharacterType(const CharacterType&) = delete;
  CharacterType& operator=(const CharacterType&) = delete;
  bool Available() const { return available_; }

 private:
  std::string saved_;
  bool available_ = false;
};

// Not every system has this locale; tests that need it skip it or pass over its cases.
constexpr const char* kLatin1Locale = "en_US.ISO-8859-1";

struct Utf8Case {
  const char* name;
  std::string text;
  // Empty when DecodeUtf8 must refuse the text.
  std::optional<std::u32string> characters;
};

// One- to four-byte sequences from U+0000 to U+10FFFF are accepted, NUL included. Stray
// continuation bytes, cut sequences, overlong forms, surrogates, values past U+10FFFF and
// impossible lead bytes are refused.
TEST(TypedTextTest, DecodeUtf8TakesWellFormedTextOnly) {
  const Utf8Case cases[] = {
      {"Ascii", "say(1);", U"say(1);"},
      {"Empty", "", U""},
      {"EveryLength", "\xc3\xab\xe5\x90\x8d\xf0\x9f\x99\x82", U"\u00eb\u540d\U0001F642"},
      {"NulIsACharacter", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
      {"Edges", "\xc2\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf", U"\u0080\uffff\U0010FFFF"},
      {"Latin1Byte", "Zo\xeb", std::nullopt},
      {"LoneContinuation", "\x80", std::nullopt},
      {"CutAtTheEnd", "\xe5\x90", std::nullopt},
      {"CutByAnotherLead", "\xe5\x90\xc3\xab", std::nullopt},
      {"Overlong", "\xc0\xaf", std::nullopt},
      {"OverlongThreeBytes", "\xe0\x80\xaf", std::nullopt},
      {"Surrogate", "\xed\xa0\x80", std::nullopt},
      {"PastTheLastCodePoint", "\xf4\x90\x80\x80", std::nullopt},
      {"NoLeadThere", "\xff", std::nullopt},
  };
  for (const Utf8Case& entry : cases) {
    EXPECT_EQ(DecodeUtf8(entry.text), entry.characters) << entry.name;
    // Each accepted case must also round-trip: re-encoding the decoded characters with AppendUtf8
    // gives back exactly the original bytes.
    if (entry.characters) {
      std::string again;
      for (const char32_t character : *entry.characters) AppendUtf8(again, character);
      EXPECT_EQ(again, entry.text) << entry.name;
    }
  }
}

TEST(TypedTextTest, ServerTextIsDecodedByItsEncoding) {
  // Latin-1 maps each byte to the code point of the same value, so two UTF-8 bytes become two
  // characters. UTF-8 server text must be well formed, or nothing is returned.
  EXPECT_EQ(DecodeServerText("Zo\xeb\xff", TextEncoding::latin1), U"Zo\u00eb\u00ff");
  EXPECT_EQ(DecodeServerText("Zo\xc3\xab", TextEncoding::latin1), U"Zo\u00c3\u00ab");
  EXPECT_EQ(DecodeServerText("Zo\xc3\xab", TextEncoding::utf8), U"Zo\u00eb");
  EXPECT_EQ(DecodeServerText("Zo\xeb", TextEncoding::utf8), std::nullopt);
}

// An empty command means the line was refused; refusal is then the whole message shown to the
// user.
struct CommandCase {
  const char* name;
  std::string typed;
  TextEncoding encoding;
  bool secret;
  std::optional<std::string> command;
  std::string refusal;
};

TEST(TypedTextTest, ATypedLineIsSentInTheServersEncodingOrRefusedWhole) {
  // Under this locale typed bytes are read as UTF-8, so for a Latin-1 server each typed character
  // must become one byte.
  CharacterType terminal("C.UTF-8");
  ASSERT_TRUE(terminal.Available());
  const CommandCase cases[] = {
      {"AsciiInLatin1", "listplayers();", TextEncoding::latin1, false, "listplayers();", ""},
      {"Latin1Letter", "say(\"Zo\xc3\xab\");", TextEncoding::latin1, false, "say(\"Zo\xeb\");", ""},
      {"LastLatin1Letter", "\xc3\xbf", TextEncoding::latin1, false, "\xff", ""},
      {"Utf8AsTyped", "say(\"\xe5\x90\x8d\xf0\x9f\x99\x82\");", TextEncoding::utf8, false,
       "say(\"\xe5\x90\x8d\xf0\x9f\x99\x82\");", ""},
      {"EmptyLine", "", TextEncoding::latin1, false, "", ""},
      // Each character named once, in the order typed; one the terminal
      // cannot show by its code.
      {"NotInLatin1", "say(\"\xe5\x90\x8d\xe5\x89\x8d\xe5\x90\x8d \xe2\x82\xac\");", TextEncoding::latin1, false,
       std::nullopt,
       "not sent: say(\"\xe5\x90\x8d\xe5\x89\x8d\xe5\x90\x8d \xe2\x82\xac\"); (characters not in Latin-1: "
       "\xe5\x90\x8d \xe5\x89\x8d \xe2\x82\xac; --encoding utf-8 sends UTF-8)"},
      {"LineSeparatorByItsCode", "a\xe2\x80\xa8", TextEncoding::latin1, false, std::nullopt,
       "not sent: a\xe2\x80\xa8 (characters not in Latin-1: U+2028; --encoding utf-8 sends UTF-8)"},
      {"ControlsInTheMessageEscaped", "\x1b[2J\xe5\x90\x8d", TextEncoding::latin1, false, std::nullopt,
       "not sent: ^[[2J\xe5\x90\x8d (characters not in Latin-1: \xe5\x90\x8d; --encoding utf-8 sends UTF-8)"},
      {"SecretNeverShown", "s\xc3\xa9same\xe5\x90\x8d", TextEncoding::latin1, true, std::nullopt,
       "not sent: the answer to the password prompt (it holds characters not in Latin-1; --encoding utf-8 sends "
       "UTF-8)"},
      {"SecretSent", "s\xc3\xa9same", TextEncoding::latin1, true, "s\xe9same", ""},
      // The terminal gave bytes that are no UTF-8.
      {"NoTextTyped", "say(\"Zo\xeb\");", TextEncoding::utf8, false, std::nullopt,
       "not sent: say(\"Zo\xef\xbf\xbd\"); (the terminal gave bytes that are no UTF-8 text; LC_ALL, LC_CTYPE or "
       "LANG should name the terminal's encoding)"},
      {"NoTextTypedSecret", "Zo\xeb", TextEncoding::utf8, true, std::nullopt,
       "not sent: the answer to the password prompt (the terminal gave bytes that are no UTF-8 text; LC_ALL, "
       "LC_CTYPE or LANG should name the terminal's encoding)"},
  };
  // Either command is set and refusal is empty, or the reverse; one character outside Latin-1
  // refuses the whole line. The message lists each such character once in typed order, escapes
  // controls with a caret, writes characters like U+2028 by their code, and never repeats a secret
  // answer.
  for (const CommandCase& entry : cases) {
    const TypedCommand typed = CommandFromTerminal(entry.typed, entry.encoding, entry.secret);
    EXPECT_EQ(typed.command, entry.command) << entry.name;
    EXPECT_EQ(typed.refusal, entry.refusal) << entry.name;
  }
}

// Under a Latin-1 locale the typed byte is a whole character: it becomes two UTF-8 bytes for a
// UTF-8 server and passes unchanged to a Latin-1 server.
TEST(TypedTextTest, ALatin1TerminalsLettersReachAUtf8Server) {
  CharacterType terminal(kLatin1Locale);
  if (!terminal.Available()) GTEST_SKIP() << "the system has no locale " << kLatin1Locale;
  EXPECT_EQ(CommandFromTerminal("say(\"Zo\xeb\");", TextEncoding::utf8, false).command, "say(\"Zo\xc3\xab\");");
  EXPECT_EQ(CommandFromTerminal("say(\"Zo\xeb\");", TextEncoding::latin1, false).command, "say(\"Zo\xeb\");");
}

struct KeptCase {
  const char* locale;
  std::string kept;
  TextEncoding encoding;
  std::optional<std::string> shown;
};

// A kept command is stored in the server's encoding. It is returned converted to the terminal's
// encoding, or empty when it is ill-formed for its own encoding or the terminal cannot show one of
// its characters; under plain C only the ASCII case is shown.
TEST(TypedTextTest, KeptCommandsAreOfferedOnlyWhereTheTerminalCanShowThem) {
  const KeptCase cases[] = {
      {"C.UTF-8", "say(\"Zo\xeb\");", TextEncoding::latin1, "say(\"Zo\xc3\xab\");"},
      {"C.UTF-8", "say(\"Zo\xc3\xab\");", TextEncoding::utf8, "say(\"Zo\xc3\xab\");"},
      {"C.UTF-8", "say(\"Zo\xeb\");", TextEncoding::utf8, std::nullopt},
      {kLatin1Locale, "say(\"Zo\xc3\xab\");", TextEncoding::utf8, "say(\"Zo\xeb\");"},
      {kLatin1Locale, "say(\"\xe5\x90\x8d\");", TextEncoding::utf8, std::nullopt},
      {"C", "say(\"Zo\xeb\");", TextEncoding::latin1, std::nullopt},
      {"C", "say(1);", TextEncoding::latin1, "say(1);"},
  };
  for (const KeptCase& entry : cases) {
    CharacterType terminal(entry.locale);
    // Cases for a locale the system lacks are passed over, not failed.
    if (!terminal.Available()) continue;
    EXPECT_EQ(KeptCommandForTerminal(entry.kept, entry.encoding), entry.shown) << entry.locale << " " << entry.kept;
  }
}

struct ShowableCase {
  const char* locale;
  std::string bytes;
  std::string shown;
};

// Under UTF-8 each ill-formed part becomes one U+FFFD: the cut sequence gives one, and each stray
// byte gives another. Under C each non-ASCII byte becomes '?', so the three bytes in the last case
// give three question marks.
TEST(TerminalEncodingTest, ShowableTextIsWholeInTheTerminalsEncoding) {
  const std::string replacement = "\xef\xbf\xbd";
  const ShowableCase cases[] = {
      {"C.UTF-8", "caf\xc3\xa9> ", "caf\xc3\xa9> "},
      {"C.UTF-8", "caf\xe9> ", "caf" + replacement + "> "},
      // One replacement for each ill-formed part, as the UTF-8 console shows it.
      {"C.UTF-8", "\xe5\x90> \xff\xfe", replacement + "> " + replacement + replacement},
      {"C.UTF-8", std::string("a\0b", 3), std::string("a\0b", 3)},
      {kLatin1Locale, "caf\xe9\xc3\xa9\xff", "caf\xe9\xc3\xa9\xff"},
      // ASCII has no U+FFFD.
      {"C", "caf\xe9\xc3\xa9.", "caf???."},
  };
  for (const ShowableCase& entry : cases) {
    CharacterType terminal(entry.locale);
    if (!terminal.Available()) continue;
    const std::string shown = ShowableText(entry.bytes);
    EXPECT_EQ(shown, entry.shown) << entry.locale;
    // Whatever ShowableText returns must itself decode under the terminal's encoding.
    EXPECT_TRUE(TerminalCharacters(shown).has_value()) << entry.locale;
  }
}

// Every first byte is paired with NUL, an ASCII letter, continuation bytes, a lead byte and 0xff.
// In every locale available, the showable result must always decode.
TEST(TerminalEncodingTest, EveryByteValueBecomesShowableText) {
  for (const char* locale : {"C.UTF-8", kLatin1Locale, "C"}) {
    CharacterType terminal(locale);
    if (!terminal.Available()) continue;
    for (int first = 0; first < 256; ++first) {
      for (const int second : {0x00, 0x41, 0x80, 0xa9, 0xbf, 0xc3, 0xff}) {
        const std::string bytes{static_cast<char>(first), static_cast<char>(second)};
        ASSERT_TRUE(TerminalCharacters(ShowableText(bytes)).has_value()) << locale << " " << first << "," << second;
      }
    }
  }
}

struct LocaleCase {
  const char* variable;
  const char* encoding;
};

// The C and POSIX locales, and a name the system lacks, all report UTF-8 instead of the C locale's
// ASCII.
TEST(TerminalEncodingTest, TheCLocaleIsTakenAsUtf8AndOthersAsTheyAre) {
  // The value is copied into saved at once, since the setenv below may invalidate the pointer
  // getenv returned.
  const char* savedVariable = std::getenv("LC_ALL");
  const std::string saved = savedVariable ? savedVariable : "";
  // restore puts back the process's LC_CTYPE at the end; LC_ALL itself is put back by hand below.
  CharacterType restore("C");
  const LocaleCase cases[] = {
      {"C", "UTF-8"},
      {"POSIX", "UTF-8"},
      // A locale the system does not have leaves the C locale.
      {"xx_XX.NOPE", "UTF-8"},
      {"C.UTF-8", "UTF-8"},
      {kLatin1Locale, "ISO-8859-1"},
  };
  for (const LocaleCase& entry : cases) {
    // A case expecting something other than UTF-8 needs its locale installed. The probe object
    // restores LC_CTYPE when it is destroyed at the end of this expression.
    if (std::string(entry.encoding) != "UTF-8" && !CharacterType(entry.variable).Available()) continue;
    ::setenv("LC_ALL", entry.variable, 1);
    ::setlocale(LC_CTYPE, "C");
    // LC_CTYPE was just reset to C, so any other encoding reported comes from this call.
    UseTerminalEncoding();
    EXPECT_EQ(TerminalEncodingName(), entry.encoding) << entry.variable;
  }
  if (savedVariable) {
    ::setenv("LC_ALL", saved.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
}

}  // namespace
}  // namespace kestrova
