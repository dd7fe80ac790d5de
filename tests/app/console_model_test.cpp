// Tests of the console's receive path: line splitting, time stamps, trimming, soft wrap and capacity.
#include "app/console_model.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/line_breaks.h"

namespace kestrova {
namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// 2024-01-02 14:05:09 UTC.
const std::chrono::system_clock::time_point kFixedTime{std::chrono::seconds(1704204309)};
const std::string kStamp = "14:05:09: ";

void useUtc() {
  setenv("TZ", "UTC0", 1);
  tzset();
}

Lines linesOf(const MemoryConsoleLines& store) {
  Lines result;
  for (int i = 0; i < store.count(); ++i) {
    result.emplace_back(store.text(i));
  }
  return result;
}

// A line written with a leading '@' stands for that line with the time stamp in front.
Lines expand(const Lines& lines) {
  Lines result;
  for (const std::string& line : lines) {
    result.push_back(!line.empty() && line[0] == '@' ? kStamp + line.substr(1) : line);
  }
  return result;
}

// One step of a case: a received block, or a line added by other code.
struct Step {
  enum Kind { received, added } kind;
  std::string text;
};
Step block(std::string text) { return {Step::received, std::move(text)}; }
Step message(std::string text) { return {Step::added, std::move(text)}; }

enum class Stamps { off, on };

struct ModelCase {
  std::string name;
  std::vector<Step> steps;
  Stamps stamps;
  int limit;
  Lines expected;  // '@' marks a line that starts with the time stamp
};

void PrintTo(const ModelCase& c, std::ostream* out) { *out << c.name; }

class ConsoleModelFixture {
 protected:
  ConsoleModelFixture()
      : model(
            store, [this] { return now; }, TimeCodeFormat::twentyFourHour) {
    useUtc();
  }

  void run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.kind == Step::received) {
        model.QTelnetDataAvailable(step.text);
      } else {
        store.add(step.text);
      }
    }
  }

  std::chrono::system_clock::time_point now = kFixedTime;
  MemoryConsoleLines store;
  ConsoleModel model;
};

std::string numbered(int i) { return "line " + std::to_string(i); }

std::vector<ModelCase> modelCases() {
  std::vector<ModelCase> cases = {
      {"EmptyBlockOnEmptyPaneLeavesOneEmptyLine", {block("")}, Stamps::on, 3000, {""}},
      {"EmptyBlockOnNonEmptyPaneChangesNothing", {block("abc"), block("")}, Stamps::on, 3000, {"@abc"}},
      {"BlockWithoutLineEndContinuesTheLine", {block("abc"), block("def")}, Stamps::off, 3000, {"abcdef"}},
      {"PartialLineContinuedWithoutSecondStamp", {block("abc"), block("def\r\n")}, Stamps::on, 3000, {"@abcdef", ""}},
      {"CrLfEndsTheLineOnce", {block("abc\r\ndef\r\n")}, Stamps::on, 3000, {"@abc", "@def", ""}},
      {"CrAtBlockEndLeavesEmptyCurrentLine", {block("abc\r")}, Stamps::on, 3000, {"@abc", ""}},
      {"NextBlockAfterCrStartsNewLine", {block("abc\r"), block("def")}, Stamps::on, 3000, {"@abc", "@def"}},
      {"LfAfterCrInNextBlockDropped", {block("abc\r"), block("\ndef")}, Stamps::off, 3000, {"abc", "def"}},
      {"LfAfterCrInNextBlockWithCrDropped",
       {block("abc\r"), block("\ndef\r\n")},
       Stamps::on,
       3000,
       {"@abc", "@def", ""}},
      {"EmptyBlockKeepsTheCrPending", {block("abc\r"), block(""), block("\ndef")}, Stamps::off, 3000, {"abc", "def"}},
      {"TwoCrsTwoNewLines", {block("a\r\rb")}, Stamps::on, 3000, {"@a", "@", "@b"}},
      {"LoneLfEndsTheLine", {block("a\nb\r\n")}, Stamps::on, 3000, {"@a", "@b", ""}},
      {"LfStartingABlockWithoutCrBefore", {block("abc"), block("\ndef")}, Stamps::on, 3000, {"@abc", "@def"}},
      {"LfCrIsTwoLineEnds", {block("a\n\rb")}, Stamps::off, 3000, {"a", "", "b"}},
      {"EmptyServerLineGetsAStamp", {block("\r\n")}, Stamps::on, 3000, {"@", ""}},
      {"TimecodeOffNoStamps", {block("abc\r\ndef"), block("\r\n")}, Stamps::off, 3000, {"abc", "def", ""}},
      {"MessageWithoutBreakIsContinuedByReceivedText",
       {message("No telnet connection."), block("abc\r\n")},
       Stamps::on,
       3000,
       {"@No telnet connection.abc", ""}},
      {"MessageWithCrLfLeavesEmptyCurrentLine",
       {message("Connecting to 127.0.0.1.\r\n"), block("hi\r\n")},
       Stamps::on,
       3000,
       {"Connecting to 127.0.0.1.", "@hi", ""}},
      {"MessageBetweenPartsOfALineStartsAStampedLine",
       {block("abc"), message("Not connected.\r\n"), block("def")},
       Stamps::on,
       3000,
       {"@abc", "Not connected.", "@def"}},
      {"LimitZeroBeforeSettingsEmptiesThePane", {block("abc\r\n")}, Stamps::off, 0, {}},
      {"NegativeLimitEmptiesThePane", {block("abc\r\n")}, Stamps::off, -5, {}},
  };

  // 150 complete lines under a limit of 100: the last 100, the empty current line among them.
  {
    std::string text;
    Lines expected;
    for (int i = 1; i <= 150; ++i) {
      text += numbered(i) + "\r\n";
      if (i > 51) {
        expected.push_back("@" + numbered(i));
      }
    }
    expected.push_back("");
    cases.push_back({"LimitKeepsTheLastLines", {block(text)}, Stamps::on, 100, expected});
  }

  // A full pane: each new line gets exactly one stamp, one-line blocks and a
  // partial line continued after trimming alike.
  {
    std::string text;
    Lines all;
    for (int i = 1; i <= 99; ++i) {
      text += numbered(i) + "\r\n";
      all.push_back("@" + numbered(i));
    }
    for (const char* line : {"@x", "@y", "@a", "@bc", ""}) {
      all.push_back(line);
    }
    const Lines expected(all.end() - 100, all.end());
    cases.push_back({"StampsFollowTrimming",
                     {block(text), block("x\r\n"), block("y\r\n"), block("a\r\nb"), block("c\r\n")},
                     Stamps::on,
                     100,
                     expected});
  }
  return cases;
}

class ConsoleModelCase : public ConsoleModelFixture, public ::testing::TestWithParam<ModelCase> {};

TEST_P(ConsoleModelCase, GivesTheLines) {
  const ModelCase& c = GetParam();
  model.setConsoleLineLimit(c.limit);
  model.CheckBoxTimeCodeClick(c.stamps == Stamps::on);
  run(c.steps);
  EXPECT_EQ(linesOf(store), expand(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleModelCase, ::testing::ValuesIn(modelCases()),
                         [](const auto& info) { return info.param.name; });

class ConsoleModelTest : public ConsoleModelFixture, public ::testing::Test {
 protected:
  ConsoleModelTest() { model.setConsoleLineLimit(3000); }

  // Files blocks into lines through a fresh model with the given settings.
  void fill(MemoryConsoleLines& lines, const std::vector<std::string>& blocks, Stamps stamps, LineWrap wrap) {
    ConsoleModel fresh(
        lines, [this] { return now; }, TimeCodeFormat::twentyFourHour);
    fresh.setConsoleLineLimit(3000);
    fresh.setLineWrap(wrap);
    fresh.CheckBoxTimeCodeClick(stamps == Stamps::on);
    for (const std::string& b : blocks) {
      fresh.QTelnetDataAvailable(b);
    }
  }

  Lines receive(const std::vector<std::string>& blocks, Stamps stamps, LineWrap wrap = LineWrap::soft) {
    MemoryConsoleLines lines;
    fill(lines, blocks, stamps, wrap);
    return linesOf(lines);
  }
};

TEST_F(ConsoleModelTest, EverySplitOfAStreamGivesTheSameLines) {
  const std::string streams[] = {
      "one\r\ntwo\r\n\r\nthree",
      "\r\n\r\nx\r\n",
      "a\rb\nc\r\nd\n\r",
  };
  // Without wrap and stamps a block's lines after its first go to the list
  // as one run.
  for (const std::string& stream : streams) {
    for (const LineWrap wrap : {LineWrap::soft, LineWrap::none}) {
      for (const Stamps stamps : {Stamps::off, Stamps::on}) {
        const Lines whole = receive({stream}, stamps, wrap);
        for (std::size_t at = 0; at <= stream.size(); ++at) {
          EXPECT_EQ(receive({stream.substr(0, at), stream.substr(at)}, stamps, wrap), whole)
              << "split at " << at << " of " << testing::PrintToString(stream);
        }
        std::vector<std::string> bytes;
        for (const char c : stream) {
          bytes.emplace_back(1, c);
        }
        EXPECT_EQ(receive(bytes, stamps, wrap), whole) << "byte by byte: " << testing::PrintToString(stream);
      }
    }
  }
}

TEST_F(ConsoleModelTest, RandomStreamsCutAnywhereGiveTheSameLines) {
  std::mt19937 random(20240102);
  const char alphabet[] = {'a', 'b', '\r', '\n'};
  for (int round = 0; round < 300; ++round) {
    std::string stream;
    const int length = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      stream += alphabet[random() % 4];
    }
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while (at < stream.size()) {
      const std::size_t size = random() % 6;  // empty blocks included
      blocks.push_back(stream.substr(at, size));
      at += size;
    }
    const Stamps stamps = round % 2 == 0 ? Stamps::on : Stamps::off;
    const LineWrap wrap = round % 4 < 2 ? LineWrap::soft : LineWrap::none;
    EXPECT_EQ(receive(blocks, stamps, wrap), receive({stream}, stamps, wrap)) << testing::PrintToString(stream);
  }
}

TEST_F(ConsoleModelTest, EmptyBlockMovesOnlyCaretAndScroll) {
  model.QTelnetDataAvailable("abc\r\ndef");
  const auto changes = store.changeCount();
  const auto scrolls = store.scrollRequests();
  store.caretTo(0);
  model.QTelnetDataAvailable("");
  EXPECT_EQ(linesOf(store), (Lines{"abc", "def"}));
  EXPECT_EQ(store.changeCount(), changes);
  EXPECT_EQ(store.scrollRequests(), scrolls + 1);
  EXPECT_EQ(store.caretPosition(), store.textLength() - 1);
}

TEST_F(ConsoleModelTest, CaretGoesToTheEndAndTheViewScrolls) {
  model.QTelnetDataAvailable("abc\r\ndef");
  EXPECT_EQ(store.textLength(), 8);
  EXPECT_EQ(store.caretPosition(), 7);
  EXPECT_GE(store.scrollRequests(), 1u);
}

// The line count never passes the limit: not in the middle of a block that
// brings more lines than a batch, not after messages added between blocks
// (the status lines of a reset in the middle of a flood), wherever the
// stream is cut into two blocks; and the lines kept are the last ones that
// a console without a limit shows.
TEST_F(ConsoleModelTest, TheLineCountNeverPassesTheLimit) {
  constexpr int kLimit = 100;
  const std::vector<std::string> reset = {"Disconnecting from 127.0.0.1.\r\n", "Not connected.\r\n",
                                          "Reconnecting to 127.0.0.1:2000 in 2 s.\r\n"};
  // Runs the steps on a fresh model with the given limit; the most lines the
  // store held after any change.
  const auto runSteps = [&](const std::vector<Step>& steps, Stamps stamps, int limit, Lines& shown) {
    MemoryConsoleLines lines;
    int most = 0;
    lines.onChange = [&] { most = std::max(most, lines.count()); };
    ConsoleModel fresh(lines, [this] { return now; }, TimeCodeFormat::twentyFourHour);
    fresh.setConsoleLineLimit(limit);
    fresh.CheckBoxTimeCodeClick(stamps == Stamps::on);
    for (const Step& step : steps) {
      if (step.kind == Step::received) {
        fresh.QTelnetDataAvailable(step.text);
      } else {
        lines.add(step.text);
      }
    }
    shown = linesOf(lines);
    return most;
  };
  const auto lastLines = [](const Lines& all) { return Lines(all.end() - std::min<std::size_t>(all.size(), kLimit), all.end()); };

  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += numbered(i) + "\r\n";
  std::string stream;
  for (int i = 0; i < 130; ++i) stream += numbered(i) + "\r\n";
  for (const Stamps stamps : {Stamps::off, Stamps::on}) {
    SCOPED_TRACE(stamps == Stamps::on ? "stamped" : "plain");
    Lines shown;
    Lines unlimited;
    EXPECT_LE(runSteps({block(flood)}, stamps, kLimit, shown), kLimit) << "in the middle of a block";
    runSteps({block(flood)}, stamps, 100000, unlimited);
    EXPECT_EQ(shown, lastLines(unlimited));

    for (std::size_t at = 0; at <= stream.size(); ++at) {
      std::vector<Step> steps = {block(stream.substr(0, at))};
      for (const std::string& line : reset) steps.push_back(message(line));
      steps.push_back(block(stream.substr(at)));
      for (const std::string& line : reset) steps.push_back(message(line));
      ASSERT_LE(runSteps(steps, stamps, kLimit, shown), kLimit) << "cut at " << at;
      runSteps(steps, stamps, 100000, unlimited);
      ASSERT_EQ(shown, lastLines(unlimited)) << "cut at " << at;
    }
  }
}

TEST_F(ConsoleModelTest, LastPrefixedLineCountFollowsTheStampedLine) {
  model.setConsoleLineLimit(100);
  model.CheckBoxTimeCodeClick(true);
  EXPECT_EQ(model.lastPrefixedLineCount(), 0);
  model.QTelnetDataAvailable("abc\r\ndef");
  EXPECT_EQ(model.lastPrefixedLineCount(), 2);
  std::string text;
  for (int i = 0; i < 150; ++i) {
    text += "\r\nx";
  }
  model.QTelnetDataAvailable(text);
  EXPECT_EQ(model.lastPrefixedLineCount(), 100);  // the stamped current line, now the 100th
}

TEST_F(ConsoleModelTest, StampFollowsTheClockAndIsReusedWithinASecond) {
  model.CheckBoxTimeCodeClick(true);
  now = kFixedTime + 200ms;
  model.QTelnetDataAvailable("a\r\n");
  now = kFixedTime + 999ms;
  model.QTelnetDataAvailable("b\r\n");
  now = kFixedTime + 1s;
  model.QTelnetDataAvailable("c\r\n");
  now = kFixedTime + 3h + 61s;
  model.QTelnetDataAvailable("d\r\n");
  EXPECT_EQ(linesOf(store), (Lines{"14:05:09: a", "14:05:09: b", "14:05:10: c", "17:06:10: d", ""}));
}

TEST(ConsoleModelStamp, UserLocaleWithoutTwelveHourClockIsTwentyFourHour) {
  useUtc();
  setenv("LC_ALL", "C", 1);
  MemoryConsoleLines store;
  ConsoleModel model(store, [] { return kFixedTime; });
  EXPECT_EQ(model.timeCodePrefix(), kStamp);
  unsetenv("LC_ALL");
}

TEST(ConsoleModelStamp, UnknownLocaleFallsBackToTwentyFourHour) {
  useUtc();
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  MemoryConsoleLines store;
  ConsoleModel model(store, [] { return kFixedTime; });
  EXPECT_EQ(model.timeCodePrefix(), kStamp);
  unsetenv("LC_ALL");
}

TEST_F(ConsoleModelTest, TimecodeFlagFollowsTheCheckBox) {
  EXPECT_FALSE(model.timeCode());
  model.CheckBoxTimeCodeClick(true);
  EXPECT_TRUE(model.timeCode());
  model.QTelnetDataAvailable("on\r\n");
  model.CheckBoxTimeCodeClick(false);
  model.QTelnetDataAvailable("off\r\n");
  EXPECT_EQ(linesOf(store), (Lines{kStamp + "on", "off", ""}));
}

TEST_F(ConsoleModelTest, LongLineWithoutLineEndWrapsAndLosesNothing) {
  model.CheckBoxTimeCodeClick(true);
  std::string sent;
  std::mt19937 random(7);
  const std::size_t total = 10 * 1024 * 1024;
  std::string chunk(8192, ' ');
  while (sent.size() < total) {
    for (char& c : chunk) {
      c = static_cast<char>('a' + random() % 26);
    }
    sent += chunk;
    model.QTelnetDataAvailable(chunk);
  }
  std::string got;
  for (int i = 0; i < store.count(); ++i) {
    const std::string_view line = store.text(i);
    ASSERT_LE(line.size(), ConsoleModel::kMaxLineLength) << "line " << i;
    if (i == 0) {
      ASSERT_EQ(line.substr(0, kStamp.size()), kStamp);
      got += line.substr(kStamp.size());
    } else {
      got += line;
    }
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(store.count(), static_cast<int>((sent.size() + kStamp.size() + 4095) / 4096));
}

TEST_F(ConsoleModelTest, WrappedContinuationHasNoStampButTheNextLineHas) {
  model.CheckBoxTimeCodeClick(true);
  const std::string longText(5000, 'x');
  model.QTelnetDataAvailable(longText + "\r\nnext\r\n");
  const std::size_t first = ConsoleModel::kMaxLineLength - kStamp.size();
  EXPECT_EQ(linesOf(store), (Lines{kStamp + longText.substr(0, first), longText.substr(first), kStamp + "next", ""}));
}

// With UTF-8 text the wrap never cuts a sequence: for each position of a
// 2-, 3- and 4-byte sequence across the limit, the line ends before it and
// the sequence starts the next line whole; Latin-1 mode cuts at the limit.
TEST_F(ConsoleModelTest, Utf8WrapEndsTheLineBeforeASequenceThatWouldCrossTheLimit) {
  for (const std::string sequence : {"\xC3\xB6", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}) {
    for (std::size_t before = ConsoleModel::kMaxLineLength - sequence.size() + 1; before < ConsoleModel::kMaxLineLength;
         ++before) {
      MemoryConsoleLines lines;
      ConsoleModel utf8(lines);
      utf8.setConsoleLineLimit(100);
      utf8.setKeepSequences(true);
      const std::string head(before, 'x');
      utf8.QTelnetDataAvailable(head.substr(0, 100));
      utf8.QTelnetDataAvailable(head.substr(100) + sequence + "y\r\n");
      EXPECT_EQ(linesOf(lines), (Lines{head, sequence + "y", ""})) << sequence.size() << " bytes after " << before;

      MemoryConsoleLines bytes;
      ConsoleModel latin1(bytes);
      latin1.setConsoleLineLimit(100);
      latin1.QTelnetDataAvailable(head + sequence + "y\r\n");
      const std::size_t cut = ConsoleModel::kMaxLineLength - before;
      EXPECT_EQ(linesOf(bytes), (Lines{head + sequence.substr(0, cut), sequence.substr(cut) + "y", ""}));
    }
  }
}

TEST_F(ConsoleModelTest, LineOfExactlyTheMaximumGetsNoExtraLine) {
  const std::string full(ConsoleModel::kMaxLineLength, 'x');
  model.QTelnetDataAvailable(full.substr(0, 1000));
  model.QTelnetDataAvailable(full.substr(1000));
  model.QTelnetDataAvailable("\r\n");
  EXPECT_EQ(linesOf(store), (Lines{full, ""}));
}

TEST_F(ConsoleModelTest, TextAfterAnOverlongMessageGoesOnANewLine) {
  const std::string message(5000, 's');
  store.add(message);
  model.QTelnetDataAvailable("abc");
  EXPECT_EQ(linesOf(store), (Lines{message, "abc"}));
}

TEST_F(ConsoleModelTest, DefaultCapacityHoldsTheLimitOfLongLines) {
  model.CheckBoxTimeCodeClick(true);
  std::string stream;
  for (int i = 0; i < 3100; ++i) {
    std::string line = numbered(i);
    line.resize(4000, '.');
    stream += line + "\r\n";
  }
  for (std::size_t at = 0; at < stream.size(); at += 8192) {
    model.QTelnetDataAvailable(std::string_view(stream).substr(at, 8192));
  }
  ASSERT_EQ(store.count(), 3000);
  EXPECT_EQ(store.text(0).substr(0, kStamp.size() + 8), kStamp + "line 101");
  EXPECT_EQ(store.text(2998).substr(0, kStamp.size() + 9), kStamp + "line 3099");
  EXPECT_EQ(store.text(2999), "");
  EXPECT_LE(store.textLength(), store.capacity());
}

// A list that takes lines one at a time: every operation goes to a
// MemoryConsoleLines, except addLines and delLeading, which keep their
// defaults (one add or del(0) per line).
class OneByOneLines : public ConsoleLines {
 public:
  int count() const override { return store.count(); }
  std::string get(int index) const override { return store.get(index); }
  void put(int index, std::string_view text) override { store.put(index, text); }
  void add(std::string_view text) override { store.add(text); }
  void del(int index) override { store.del(index); }
  void clear() override { store.clear(); }
  std::int64_t textLength() const override { return store.textLength(); }
  void scrollLineDown() override { store.scrollLineDown(); }
  void caretTo(std::int64_t position) override { store.caretTo(position); }
  std::size_t lastLength() const override { return store.lastLength(); }
  void appendToLast(std::string_view text) override { store.appendToLast(text); }
  void prependToLast(std::string_view text) override { store.prependToLast(text); }
  std::uint64_t removedLeadingLines() const override { return store.removedLeadingLines(); }

  MemoryConsoleLines store;
};

// What the rules alone make of a whole stream: CR LF, a lone CR and a lone
// LF end a line; with a stamp, a line gets it in front when received text or
// its line end first reaches it; a line longer than kMaxLineLength (stamp
// included) goes on over further lines without a stamp; the last limit lines
// stay. lastMarked is the line count at the last stamp or wrap, as seen from
// the lines that stay.
struct RuleLines {
  Lines lines;
  std::int64_t lastMarked = 0;
  // Every line that a break or a wrap ended, trimmed ones included.
  Lines ended;
};

RuleLines linesByTheRules(const std::string& stream, std::size_t limit, const std::string& stamp,
                          LineWrap wrap = LineWrap::soft) {
  RuleLines result;
  Lines& lines = result.lines;
  lines.emplace_back();
  std::int64_t marked = 0;  // line number (from 1, trimmed lines included)
  bool stamped = false;
  const auto reach = [&] {
    if (!stamped && !stamp.empty()) {
      lines.back() = stamp;
      marked = static_cast<std::int64_t>(lines.size());
    }
    stamped = true;
  };
  for (std::size_t at = 0; at < stream.size(); ++at) {
    const char c = stream[at];
    if (c == '\r' || c == '\n') {
      reach();
      if (c == '\r' && at + 1 < stream.size() && stream[at + 1] == '\n') {
        ++at;
      }
      result.ended.push_back(lines.back());
      lines.emplace_back();
      stamped = false;
    } else {
      reach();
      if (wrap == LineWrap::soft && lines.back().size() >= ConsoleModel::kMaxLineLength) {
        result.ended.push_back(lines.back());
        lines.emplace_back();
        marked = static_cast<std::int64_t>(lines.size());
      }
      lines.back() += c;
    }
  }
  const std::size_t trimmed = lines.size() > limit ? lines.size() - limit : 0;
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(trimmed));
  result.lastMarked = marked - static_cast<std::int64_t>(trimmed);
  return result;
}

TEST(ConsoleModelBlocks, BlocksOfManyLinesGiveTheLinesOfTheRules) {
  useUtc();
  for (unsigned seed = 1; seed <= 3; ++seed) {
    std::mt19937 random(seed);
    // Mostly short lines, now and then one of about the longest length or
    // one that wraps; every kind of line end.
    std::string stream;
    const char* const ends[] = {"\r\n", "\r", "\n", "\r\n"};
    for (int line = 0; line < 6000; ++line) {
      std::size_t length = random() % 60;
      if (random() % 50 == 0) {
        length = ConsoleModel::kMaxLineLength - kStamp.size() - 2 + random() % (kStamp.size() + 5);
      } else if (random() % 50 == 0) {
        length = ConsoleModel::kMaxLineLength + random() % 5000;
      }
      stream += std::string(length, static_cast<char>('a' + line % 26));
      stream += ends[random() % 4];
    }
    stream += "open";
    // Blocks of up to 128 KB: many hold far more lines than are added in one run.
    std::vector<std::string_view> blocks;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = 1 + random() % (128 * 1024);
      blocks.push_back(std::string_view(stream).substr(at, size));
      at += size;
    }
    // Without wrap and stamps the lines of a block after its first go to
    // the list, and to onLinesEnded, as one run.
    for (const LineWrap wrap : {LineWrap::soft, LineWrap::none}) {
      for (const Stamps stamps : {Stamps::off, Stamps::on}) {
        for (const int limit : {100, 3000}) {
          SCOPED_TRACE("seed " + std::to_string(seed) + " limit " + std::to_string(limit) +
                       (stamps == Stamps::on ? " stamped" : "") + (wrap == LineWrap::none ? " no wrap" : ""));
          MemoryConsoleLines runs;
          OneByOneLines single;
          const auto clock = [] { return kFixedTime; };
          ConsoleModel runsModel(runs, clock, TimeCodeFormat::twentyFourHour);
          ConsoleModel singleModel(single, clock, TimeCodeFormat::twentyFourHour);
          // What the model tells of ended lines, in its order.
          Lines told;
          runsModel.onLineEnded = [&](std::string_view line) { told.emplace_back(line); };
          runsModel.onLinesEnded = [&](std::string_view text, std::size_t count) {
            std::size_t pieces = 0;
            forEachLine(text, [&](std::string_view line, bool) {
              if (pieces++ < count) told.emplace_back(line);
            });
            EXPECT_EQ(pieces, count + 1) << "a run told with a wrong count";
          };
          for (ConsoleModel* model : {&runsModel, &singleModel}) {
            model->setConsoleLineLimit(limit);
            model->setLineWrap(wrap);
            model->CheckBoxTimeCodeClick(stamps == Stamps::on);
            for (const std::string_view b : blocks) {
              model->QTelnetDataAvailable(b);
            }
          }
          const RuleLines expected =
              linesByTheRules(stream, static_cast<std::size_t>(limit), stamps == Stamps::on ? kStamp : "", wrap);
          EXPECT_TRUE(told == expected.ended) << told.size() << " lines told, " << expected.ended.size() << " ended";
          EXPECT_TRUE(linesOf(runs) == expected.lines);
          EXPECT_TRUE(linesOf(single.store) == expected.lines);
          EXPECT_EQ(runsModel.lastPrefixedLineCount(), expected.lastMarked);
          EXPECT_EQ(singleModel.lastPrefixedLineCount(), expected.lastMarked);
          EXPECT_EQ(runs.removedLeadingLines(), single.store.removedLeadingLines());
          EXPECT_EQ(runs.scrollRequests(), single.store.scrollRequests());
          EXPECT_EQ(runs.caretPosition(), single.store.caretPosition());
        }
      }
    }
  }
}

// A list whose runs of lines fail, as a write to a closed terminal does.
class RefusingLines final : public OneByOneLines {
 public:
  void addLines(std::span<const std::string_view>) override { throw std::runtime_error("cannot take lines"); }
};

TEST(ConsoleModelBlocks, LinesTheListFailsToTakeAreToldAllTheSame) {
  RefusingLines lines;
  ConsoleModel model(lines);
  model.setLineWrap(LineWrap::none);
  model.setConsoleLineLimit(3000);
  Lines told;
  model.onLineEnded = [&](std::string_view line) { told.emplace_back(line); };
  model.onLinesEnded = [&](std::string_view text, std::size_t count) {
    told.emplace_back(text);
    told.push_back(std::to_string(count));
  };
  EXPECT_THROW(model.QTelnetDataAvailable("a\r\nb\r\nc\rd"), std::runtime_error);
  EXPECT_EQ(told, (Lines{"a", "b\r\nc\r", "2"}));
}

// A list that counts the model's settleLast calls and reads a long last
// line whole.
class SettlingLines final : public OneByOneLines {
 public:
  std::string lastLineText() const override {
    return count() == 0 ? std::string() : std::string(store.text(count() - 1));
  }
  void settleLast() override { ++settles; }
  int settles = 0;
};

// Without wrap, a line longer than the window's is told in parts as it
// arrives (so that no one has to hold it whole), and what is told is the
// line, once, with one stamp: the same bytes as a line told whole.
TEST(ConsoleModelParts, WithoutWrapALongLineIsToldInPartsThatMakeTheWholeLine) {
  useUtc();
  std::string longLine;
  for (int i = 0; longLine.size() < 3 * ConsoleModel::kMaxLineLength; ++i) longLine += std::to_string(i) + ",";
  const std::string stream = "short\r\n" + longLine + "\r\nnext\r\n" + longLine;
  struct Case {
    const char* name;
    bool parts;  // onLinePart set
    bool ended;  // onLineEnded set
  };
  const Case cases[] = {{"parts and ends", true, true}, {"ends only", false, true}, {"nothing told", false, false}};
  for (const Case& c : cases) {
    for (const Stamps stamps : {Stamps::off, Stamps::on}) {
      for (const std::size_t cut : {std::size_t{1000}, ConsoleModel::kMaxLineLength, std::size_t{7000}}) {
        SCOPED_TRACE(std::string(c.name) + (stamps == Stamps::on ? " stamped" : "") + " cut " + std::to_string(cut));
        SettlingLines lines;
        ConsoleModel model(
            lines, [] { return kFixedTime; }, TimeCodeFormat::twentyFourHour);
        model.setConsoleLineLimit(3000);
        model.setLineWrap(LineWrap::none);
        model.CheckBoxTimeCodeClick(stamps == Stamps::on);
        std::string told;
        int parts = 0;
        if (c.parts) {
          model.onLinePart = [&](std::string_view part) {
            told.append(part);
            ++parts;
          };
        }
        if (c.ended) model.onLineEnded = [&](std::string_view line) { told.append(line).push_back('\n'); };
        for (std::size_t at = 0; at < stream.size(); at += cut) model.QTelnetDataAvailable(stream.substr(at, cut));
        model.endOpenLine();

        const std::string stamp = stamps == Stamps::on ? kStamp : "";
        EXPECT_EQ(linesOf(lines.store), (Lines{stamp + "short", stamp + longLine, stamp + "next", stamp + longLine}))
            << "the list keeps every line whole";
        if (c.ended) {
          EXPECT_EQ(told, stamp + "short\n" + stamp + longLine + "\n" + stamp + "next\n" + stamp + longLine + "\n");
        }
        EXPECT_EQ(parts > 0, c.parts);
        EXPECT_EQ(lines.settles > 0, c.parts || !c.ended) << "a line told whole must stay whole in the list";
      }
    }
  }
}

// A line other code adds after the line told in parts ends that line.
TEST(ConsoleModelParts, AMessageAfterALineToldInPartsEndsIt) {
  SettlingLines lines;
  ConsoleModel model(lines);
  model.setConsoleLineLimit(3000);
  model.setLineWrap(LineWrap::none);
  std::string told;
  model.onLinePart = [&](std::string_view part) { told.append(part); };
  model.onLineEnded = [&](std::string_view line) { told.append(line).push_back('\n'); };
  const std::string longLine(ConsoleModel::kMaxLineLength + 1, 'x');
  model.QTelnetDataAvailable(longLine);
  lines.add("No telnet connection.");
  model.QTelnetDataAvailable(" more\r\n");
  EXPECT_EQ(told, longLine + "\nNo telnet connection. more\n");
}

// A soft wrap cuts the line instead: nothing is told in parts.
TEST(ConsoleModelParts, SoftWrapTellsNoParts) {
  SettlingLines lines;
  ConsoleModel model(lines);
  model.setConsoleLineLimit(3000);
  int parts = 0;
  model.onLinePart = [&](std::string_view) { ++parts; };
  model.QTelnetDataAvailable(std::string(3 * ConsoleModel::kMaxLineLength, 'x'));
  model.QTelnetDataAvailable("\r\n");
  EXPECT_EQ(parts, 0);
  EXPECT_EQ(lines.settles, 0);
  EXPECT_EQ(lines.count(), 4);
}

TEST_F(ConsoleModelTest, TheViewScrollsOnceForEveryLineABlockWritesToAndOnceAtTheEnd) {
  struct Case {
    const char* block;
    std::uint64_t scrolls;
  };
  const Case cases[] = {
      {"a\r\nb\r\nc", 4},  // a, b, c and the end
      {"a\r\n\r\n", 3},    // a, the empty line; the current line after the last end is not written to
      {"\r\n", 2},        {"", 1}, {"x", 2},
  };
  for (const LineWrap wrap : {LineWrap::soft, LineWrap::none}) {
    for (const Stamps stamps : {Stamps::off, Stamps::on}) {
      for (const Case& c : cases) {
        MemoryConsoleLines lines;
        fill(lines, {c.block}, stamps, wrap);
        EXPECT_EQ(lines.scrollRequests(), c.scrolls) << testing::PrintToString(std::string(c.block));
      }
    }
  }
}

TEST(ConsoleModelCapacity, SmallStoreDropsOldestLinesAndKeepsStamping) {
  useUtc();
  MemoryConsoleLines store(1000);
  ConsoleModel model(
      store, [] { return kFixedTime; }, TimeCodeFormat::twentyFourHour);
  model.setConsoleLineLimit(3000);
  model.CheckBoxTimeCodeClick(true);
  for (int i = 0; i < 100; ++i) {
    std::string line = numbered(i);
    line.resize(50, '-');
    model.QTelnetDataAvailable(line.substr(0, 20));
    model.QTelnetDataAvailable(line.substr(20) + "\r\n");
  }
  EXPECT_LE(store.textLength(), 1000);
  EXPECT_EQ(store.text(store.count() - 1), "");
  for (int i = 0; i + 1 < store.count(); ++i) {
    const std::string_view line = store.text(i);
    ASSERT_EQ(line.size(), kStamp.size() + 50) << "line " << i;
    EXPECT_EQ(line.substr(0, kStamp.size()), kStamp);
  }
  std::string last = numbered(99);
  last.resize(50, '-');
  EXPECT_EQ(store.text(store.count() - 2), kStamp + last);
}

}  // namespace
}  // namespace kestrova
