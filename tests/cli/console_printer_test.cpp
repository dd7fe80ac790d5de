// Tests of the terminal front end's console line store: the line-list contract against the in-memory store, output once
// per line, memory bound, escaping.
#include "cli/console_printer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "app/console_model.h"

namespace kestrova {
namespace {

// An in-memory file to write to and read back.
class MemoryFile {
 public:
  MemoryFile() : fd_(::memfd_create("kestrova-cli-output", MFD_CLOEXEC)) {}
  ~MemoryFile() { ::close(fd_); }
  int Fd() const { return fd_; }
  std::string Contents() const {
    std::string contents;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
      if (got <= 0) return contents;
      contents.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }

 private:
  int fd_;
};

// Everything both stores must agree on.
void ExpectSameList(const ConsoleLines& actual, const ConsoleLines& expected, const std::string& step) {
  ASSERT_EQ(actual.count(), expected.count()) << step;
  for (int i = 0; i < expected.count(); ++i) ASSERT_EQ(actual.get(i), expected.get(i)) << step << ", line " << i;
  ASSERT_EQ(actual.textLength(), expected.textLength()) << step;
  ASSERT_EQ(actual.lastLength(), expected.lastLength()) << step;
  ASSERT_EQ(actual.removedLeadingLines(), expected.removedLeadingLines()) << step;
}

TEST(PrintingConsoleLinesTest, EveryOperationLeavesTheSameListAsTheMemoryStore) {
  // Lines longer than a get() reads lose their written text past that when
  // it is let go, and count it all the same.
  const std::string longText = [] {
    std::string text;
    for (int i = 0; text.size() < ConsoleLines::kReadLimit + 300; ++i) text += std::to_string(i) + ",";
    return text;
  }();
  const std::vector<std::string> texts = {"",   "a",       "bc",      "line",      "x\r\ny", "\n",
                                          "\r", "p\rq\nr", "end\r\n", "tab\there", longText, "a\r\n" + longText};
  // Runs of lines are copied in sixteen-byte pieces: lengths around them.
  const std::vector<std::string_view> plainTexts = {"",
                                                    "a",
                                                    "line",
                                                    "tab\there",
                                                    "fifteen bytes..",
                                                    "sixteen bytes...",
                                                    "seventeen bytes..",
                                                    "thirty-two bytes of console text",
                                                    "thirty-three bytes of console tex"};
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    MemoryFile file;
    PrintingConsoleLines actual(file.Fd(), ControlCharacters::passThrough);
    MemoryConsoleLines expected;
    for (int step = 0; step < 400; ++step) {
      const std::string& text = texts[random() % texts.size()];
      const int count = expected.count();
      const int index = count == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(count));
      std::string description;
      switch (random() % 17) {
        case 0:
        case 1:
        case 2:
          description = "add";
          actual.add(text);
          expected.add(text);
          break;
        case 3:
        case 4:
        case 5:
          description = "appendToLast";
          actual.appendToLast(text);
          expected.appendToLast(text);
          break;
        case 6:
          description = "prependToLast";
          actual.prependToLast(text);
          expected.prependToLast(text);
          break;
        case 7:
          description = "put " + std::to_string(index);
          if (count == 0) {
            EXPECT_THROW(actual.put(0, text), std::out_of_range);
            break;
          }
          actual.put(index, text);
          expected.put(index, text);
          break;
        case 8:
        case 9:
          description = "del " + std::to_string(index);
          if (count == 0) {
            EXPECT_THROW(actual.del(0), std::out_of_range);
            break;
          }
          actual.del(index);
          expected.del(index);
          break;
        case 10:
          description = "write";
          if (random() % 2 == 0) {
            actual.WritePartial();
          } else {
            actual.WriteCompleteLines();
          }
          break;
        case 11:
          description = "clear";
          if (random() % 8 == 0) {
            actual.clear();
            expected.clear();
          }
          break;
        case 12: {
          std::vector<std::string_view> run;
          for (unsigned n = random() % 5; n > 0; --n) run.push_back(plainTexts[random() % plainTexts.size()]);
          description = "addLines of " + std::to_string(run.size());
          actual.addLines(run);
          expected.addLines(run);
          break;
        }
        case 13: {
          const int leading = static_cast<int>(random() % static_cast<unsigned>(count + 3));
          description = "delLeading " + std::to_string(leading);
          actual.delLeading(leading);
          expected.delLeading(leading);
          break;
        }
        case 14: {
          // Whole lines, each with a break of any kind (an LF after a CR
          // that is its own break included).
          const char* const breaks[] = {"\r\n", "\r", "\n", "\r\r\n", "\n\r"};
          std::string run;
          for (unsigned n = random() % 5; n > 0; --n) {
            run += plainTexts[random() % plainTexts.size()];
            run += breaks[random() % std::size(breaks)];
          }
          description = "addEndedLines '" + run + "'";
          EXPECT_EQ(actual.addEndedLines(run), expected.addEndedLines(run));
          break;
        }
        case 15:
          // The memory store keeps the line whole; the list stays the same.
          description = "settleLast";
          actual.settleLast();
          expected.settleLast();
          if (random() % 2 == 0) {
            // Written and let go at once: the current line loses text too.
            description += ", WritePartial, LetGoOfWritten";
            actual.WritePartial();
            actual.LetGoOfWritten();
          }
          break;
        case 16:
          description = "LetGoOfWritten";
          actual.LetGoOfWritten();
          break;
      }
      ExpectSameList(
          actual, expected,
          "seed " + std::to_string(seed) + " step " + std::to_string(step) + " " + description + " '" + text + "'");
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(PrintingConsoleLinesTest, ReadsAtMostTheReadLimitOfALine) {
  MemoryFile file;
  PrintingConsoleLines lines(file.Fd(), ControlCharacters::passThrough);
  lines.add(std::string(ConsoleLines::kReadLimit + 10, 'x'));
  EXPECT_EQ(lines.get(0).size(), ConsoleLines::kReadLimit);
  EXPECT_EQ(lines.lastLength(), ConsoleLines::kReadLimit + 10);
  EXPECT_EQ(lines.get(1), "");
  EXPECT_EQ(lines.get(-1), "");
}

// The whole transcript: every line the text makes, each ended by LF except
// the open last one.
std::string Transcript(const std::vector<std::string>& blocks, bool timeCode) {
  MemoryConsoleLines store;
  ConsoleModel model(
      store, [] { return std::chrono::system_clock::time_point{}; }, TimeCodeFormat::twentyFourHour);
  model.setConsoleLineLimit(1000000000);
  model.CheckBoxTimeCodeClick(timeCode);
  for (const std::string& block : blocks) model.QTelnetDataAvailable(block);
  std::string transcript;
  for (int i = 0; i < store.count(); ++i) {
    transcript += store.text(i);
    if (i + 1 < store.count()) transcript += '\n';
  }
  return transcript;
}

// Server text cut into blocks at random places.
std::vector<std::string> RandomBlocks(std::mt19937& random, std::size_t lines) {
  const std::vector<std::string> ends = {"\r\n", "\r", "\n", "\r\n", "\r\n"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += "line " + std::to_string(i) + std::string(random() % 30, '.');
    text += ends[random() % ends.size()];
  }
  text += "open line";
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = 1 + random() % 200;
    blocks.push_back(text.substr(at, length));
    at += length;
  }
  return blocks;
}

TEST(PrintingConsoleLinesTest, ThroughTheConsoleModelEveryLineIsWrittenOnceWhateverTheLimit) {
  // Without wrap and stamps (kestrova-cli's flood) the model hands whole runs
  // of lines to the store.
  for (const LineWrap wrap : {LineWrap::soft, LineWrap::none}) {
    for (const bool timeCode : {false, true}) {
      for (unsigned seed = 1; seed <= 10; ++seed) {
        std::mt19937 random(seed);
        const std::vector<std::string> blocks = RandomBlocks(random, 1500);
        MemoryFile file;
        PrintingConsoleLines lines(file.Fd(), ControlCharacters::passThrough);
        ConsoleModel model(
            lines, [] { return std::chrono::system_clock::time_point{}; }, TimeCodeFormat::twentyFourHour);
        model.setConsoleLineLimit(100);
        model.setLineWrap(wrap);
        model.CheckBoxTimeCodeClick(timeCode);
        for (const std::string& block : blocks) {
          model.QTelnetDataAvailable(block);
          ASSERT_LE(lines.count(), 100);
          // Now and then the server goes quiet in the middle of a line.
          if (random() % 5 == 0) {
            lines.WritePartial();
          } else if (random() % 2 == 0) {
            lines.WriteCompleteLines();
          }
        }
        lines.WritePartial();
        EXPECT_EQ(file.Contents(), Transcript(blocks, timeCode))
            << "seed " << seed << " time code " << timeCode << " wrap " << (wrap == LineWrap::soft);
      }
    }
  }
}

TEST(PrintingConsoleLinesTest, OneBlockOfMoreLinesThanTheLimitLosesNone) {
  MemoryFile file;
  PrintingConsoleLines lines(file.Fd(), ControlCharacters::passThrough);
  ConsoleModel model(lines);
  model.setConsoleLineLimit(100);
  std::string block;
  std::string expected;
  for (int i = 0; i < 150; ++i) {
    block += "n" + std::to_string(i) + "\r\n";
    expected += "n" + std::to_string(i) + "\n";
  }
  model.QTelnetDataAvailable(block);
  EXPECT_EQ(lines.count(), 100);
  EXPECT_EQ(lines.get(98), "n149");
  EXPECT_EQ(lines.get(99), "");
  lines.WriteCompleteLines();
  EXPECT_EQ(file.Contents(), expected);
}

TEST(PrintingConsoleLinesTest, AStampPutInFrontOfAPartlyWrittenLineIsNotWrittenLater) {
  MemoryFile file;
  PrintingConsoleLines lines(file.Fd(), ControlCharacters::passThrough);
  lines.add("prompt> ");
  lines.WritePartial();
  lines.prependToLast("12:00:00: ");
  lines.appendToLast("typed");
  lines.add("");
  lines.WriteCompleteLines();
  EXPECT_EQ(file.Contents(), "prompt> typed\n");
  EXPECT_EQ(lines.get(0), "12:00:00: prompt> typed");
}

// Of the server's open line, a line editor shows what get() reads as the
// prompt of the line typed after it, and only when none of the line was
// written before (a long line written in part shows no prompt): the rest
// is written, not passed.
TEST(PrintingConsoleLinesTest, PassingTheOpenLineSkipsOnlyWhatTheEditorShowed) {
  const std::string longPrompt(ConsoleLines::kReadLimit + 100, 'p');
  struct Case {
    const char* name;
    bool writtenBefore;  // the line's start was written before the rest came
    std::string start;
    std::string rest;
    std::string output;
  };
  const Case cases[] = {
      {"a prompt", false, "prompt> ", "", "\n"},
      {"a prompt the editor shows in part", false, longPrompt, "", std::string(100, 'p') + "\n"},
      {"text after a part written", true, "start ", "more", "start more\n"},
  };
  for (const Case& c : cases) {
    MemoryFile file;
    PrintingConsoleLines lines(file.Fd(), ControlCharacters::passThrough);
    lines.add(c.start);
    if (c.writtenBefore) lines.WritePartial();
    lines.appendToLast(c.rest);
    lines.PassPartial();
    lines.add("");
    lines.WriteCompleteLines();
    EXPECT_EQ(file.Contents(), c.output) << c.name;
  }
}

TEST(PrintingConsoleLinesTest, MemoryStaysBoundedByTheLimitDuringAFlood) {
  for (const LineWrap wrap : {LineWrap::soft, LineWrap::none}) {
    MemoryFile file;
    PrintingConsoleLines lines(file.Fd(), ControlCharacters::passThrough);
    ConsoleModel model(lines);
    model.setLineWrap(wrap);
    model.setConsoleLineLimit(100);
    // 20 MB of 80-byte lines in 64 KB blocks, lines cut across blocks.
    std::string line(78, 'x');
    line += "\r\n";
    std::string block;
    std::size_t largest = 0;
    std::size_t total = 0;
    for (int i = 0; total < 20 * 1024 * 1024; ++i) {
      block += line;
      if (block.size() >= 64 * 1024) {
        model.QTelnetDataAvailable(std::string_view(block).substr(0, 64 * 1024));
        total += 64 * 1024;
        block.erase(0, 64 * 1024);
        lines.WriteCompleteLines();
        largest = std::max(largest, lines.HeldBytes());
      }
    }
    // 100 lines of 79 bytes are 8 KB; what is deleted and written goes at the
    // latest once it is three times what is kept and at least 256 KB.
    EXPECT_LT(largest, 512u * 1024) << "the buffer grows with the amount received";
    EXPECT_EQ(file.Contents().size(), total / 80 * 79);
  }
}

// Lines of any length, ended or open, filed through the model as
// kestrova-cli files them: the buffer stays bounded, and the output is what
// was received, byte for byte, with one stamp in front of each line; on a
// terminal it is escaped as if each line were written whole, wherever the
// pieces fall among UTF-8 sequences.
TEST(PrintingConsoleLinesTest, LinesOfAnyLengthTakeBoundedMemoryAndAreWrittenAsReceived) {
  // ASCII, two- and three-byte characters (the euro sign's middle byte is a
  // C1 control on its own), U+0085 (a C1 control, escaped whole) and bytes
  // that are no UTF-8.
  const std::string pattern =
      "ab\xc3\xa9"
      "c\xe2\x82\xac"
      "d\xc2\x85"
      "e\x85\xe9"
      "f";
  const auto text = [&](std::size_t length) {
    std::string line;
    while (line.size() < length) line += pattern;
    line.resize(length);
    return line;
  };
  std::vector<std::string> lines = {"first", text(12'000'000)};
  // Lines a block holds whole.
  for (std::size_t i = 0; i < 40; ++i) lines.push_back(text(200'000 + i));
  lines.push_back("short");
  // Open at the end.
  lines.push_back(text(6'000'000));
  std::string stream;
  for (const std::string& line : lines) stream += line + "\r\n";
  stream.resize(stream.size() - 2);

  constexpr std::size_t kLargestBlock = 1024 * 1024;
  std::mt19937 random(7);
  std::vector<std::string_view> blocks;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t length = std::min(1 + random() % kLargestBlock, stream.size() - at);
    blocks.push_back(std::string_view(stream).substr(at, length));
    at += length;
  }

  for (const auto control : {ControlCharacters::passThrough, ControlCharacters::escape}) {
    for (const bool timeCode : {false, true}) {
      MemoryFile file;
      PrintingConsoleLines printer(file.Fd(), control);
      ConsoleModel model(
          printer, [] { return std::chrono::system_clock::time_point{}; }, TimeCodeFormat::twentyFourHour);
      model.setConsoleLineLimit(3000);
      model.setLineWrap(LineWrap::none);
      model.CheckBoxTimeCodeClick(timeCode);
      std::size_t largest = 0;
      for (const std::string_view block : blocks) {
        model.QTelnetDataAvailable(block);
        printer.WriteCompleteLines();
        largest = std::max(largest, printer.HeldBytes());
      }
      printer.WritePartial();

      const std::string stamp = timeCode ? model.timeCodePrefix() : "";
      std::string received;
      for (const std::string& line : lines) received += stamp + line + "\n";
      received.pop_back();
      std::string expected;
      if (control == ControlCharacters::escape) {
        AppendEscaped(expected, received);
      } else {
        expected = std::move(received);
      }
      const std::string output = file.Contents();
      const auto differ = std::mismatch(output.begin(), output.end(), expected.begin(), expected.end());
      EXPECT_TRUE(output == expected) << "escaped " << (control == ControlCharacters::escape) << " stamped " << timeCode
                                      << ": " << output.size() << " bytes written of " << expected.size()
                                      << ", the first difference at " << (differ.first - output.begin());
      EXPECT_LT(largest, PrintingConsoleLines::kLetGoAt + 2 * kLargestBlock)
          << "the buffer grows with the length of a line";
      EXPECT_EQ(printer.lastLength(), stamp.size() + lines.back().size());
    }
  }
}

TEST(PrintingConsoleLinesTest, EscapesControlCharactersWhenAskedAndOnlyThen) {
  for (const auto control : {ControlCharacters::escape, ControlCharacters::passThrough}) {
    MemoryFile file;
    PrintingConsoleLines lines(file.Fd(), control);
    lines.add("\x1b[2Jcleared\a");
    lines.add("");
    lines.WriteCompleteLines();
    EXPECT_EQ(file.Contents(), control == ControlCharacters::escape ? "^[[2Jcleared^G\n" : "\x1b[2Jcleared\a\n");
  }
}

// Each line of text (ended by LF) without the prefix, which every one must
// begin with; a line without it is reported as such.
std::vector<std::string> Unprefixed(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    lines.push_back(line.starts_with(prefix) ? line.substr(prefix.size()) : "NO PREFIX: " + line);
    start = end + 1;
  }
  if (start != text.size()) lines.push_back("NO LINE END: " + text.substr(start));
  return lines;
}

// With a prefix every write is of whole lines, each with the prefix: the open
// line written early is ended, and what follows of it is a line of its own.
TEST(PrintingConsoleLinesTest, APrefixGoesInFrontOfEveryLineAndEveryWriteEndsALine) {
  for (const auto control : {ControlCharacters::passThrough, ControlCharacters::escape}) {
    MemoryFile file;
    PrintingConsoleLines printer(file.Fd(), control);
    printer.SetLinePrefix("alpha| ");
    ConsoleModel model(
        printer, [] { return std::chrono::system_clock::time_point{}; }, TimeCodeFormat::twentyFourHour);
    model.setConsoleLineLimit(3000);
    model.setLineWrap(LineWrap::none);
    const auto receive = [&](std::string_view block) {
      model.QTelnetDataAvailable(block);
      printer.WriteCompleteLines();
    };
    receive("one\r\ntwo\r\npar");
    EXPECT_EQ(file.Contents(), "alpha| one\nalpha| two\n");
    printer.WritePartial();
    EXPECT_EQ(file.Contents(), "alpha| one\nalpha| two\nalpha| par\n");
    // The rest of the open line, then a line ended right after a piece:
    // no empty line for the break that ends it.
    receive("tial\r\nthree\r\nend");
    printer.WritePartial();
    receive("\r\n");
    // A line feed inside the server's text cannot start a line that looks
    // like another server's.
    receive("a\nbeta| forged\r\n");
    printer.WritePartial();
    const std::vector<std::string> lines = Unprefixed(file.Contents(), "alpha| ");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "par", "tial", "three", "end", "a", "beta| forged"}));
  }
}

// A line longer than the write threshold goes out in pieces, each a line
// with the prefix, none cut inside a UTF-8 sequence.
TEST(PrintingConsoleLinesTest, APrefixedLongLineIsWrittenInPiecesOfWholeCharacters) {
  std::string line = "x";
  while (line.size() < 3 * PrintingConsoleLines::kWriteThreshold) line += "\xC3\xA9";
  MemoryFile file;
  PrintingConsoleLines printer(file.Fd(), ControlCharacters::passThrough);
  printer.SetLinePrefix("b| ");
  ConsoleModel model(
      printer, [] { return std::chrono::system_clock::time_point{}; }, TimeCodeFormat::twentyFourHour);
  model.setConsoleLineLimit(3000);
  model.setLineWrap(LineWrap::none);
  // Blocks of an odd size cut characters in two.
  for (std::size_t at = 0; at < line.size(); at += 4097) {
    model.QTelnetDataAvailable(std::string_view(line).substr(at, 4097));
    printer.WriteCompleteLines();
  }
  model.QTelnetDataAvailable("\r\nnext\r\n");
  printer.WriteCompleteLines();
  const std::vector<std::string> lines = Unprefixed(file.Contents(), "b| ");
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.back(), "next");
  std::string joined;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].empty()) << "piece " << i;
    EXPECT_NE(lines[i].front(), '\xA9') << "piece " << i << " begins inside a character";
    joined += lines[i];
  }
  EXPECT_TRUE(joined == line) << "the pieces do not make the line";
}

struct EscapeCase {
  const char* name;
  std::string input;
  std::string expected;
};

TEST(AppendEscapedTest, ShowsControlCharactersAndKeepsText) {
  const EscapeCase cases[] = {
      {"PlainText", "players: 3 of 16", "players: 3 of 16"},
      {"TabAndLineFeedStay", "a\tb\nc", "a\tb\nc"},
      {"Escape", "\x1b[31mred", "^[[31mred"},
      {"BellAndBackspace", "\a\b", "^G^H"},
      {"Nul", std::string("a\0b", 3), "a^@b"},
      {"CarriageReturn", "a\rb", "a^Mb"},
      {"Delete", "\x7f", "^?"},
      {"Utf8Kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
      {"Utf8C1Control",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J"},
      {"LoneC1Byte",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"Latin1LetterKept", "caf\xe9", "caf\xe9"},
      {"CutSequence", "\xe2\x82", "\xe2\\x82"},
      {"OverlongForm", "\xc0\x80", "\xc0\\x80"},
      {"Surrogate", "\xed\xa0\x80", "\xed\xa0\\x80"},
  };
  for (const EscapeCase& entry : cases) {
    std::string out = "<";
    AppendEscaped(out, entry.input);
    EXPECT_EQ(out, "<" + entry.expected) << entry.name;
  }
}

TEST(AppendEscapedTest, NoByteValueReachesTheTerminalAsAControl) {
  for (int first = 0; first < 256; ++first) {
    for (const int second : {0x00, 0x1b, 0x41, 0x80, 0x9b, 0xa9, 0xbf}) {
      std::string out;
      AppendEscaped(out, std::string{static_cast<char>(first), static_cast<char>(second)});
      for (std::size_t i = 0; i < out.size(); ++i) {
        const auto byte = static_cast<unsigned char>(out[i]);
        const bool c0 = byte < 0x20 && byte != '\t' && byte != '\n';
        ASSERT_FALSE(c0 || byte == 0x7f) << first << "," << second;
        // A C1 control byte may only stand inside a multi-byte character
        // that is not itself a C1 control.
        if (byte >= 0x80 && byte <= 0x9f) {
          ASSERT_GT(i, 0u) << first << "," << second;
          ASSERT_NE(static_cast<unsigned char>(out[i - 1]), 0xc2) << first << "," << second;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrova
