// Tests of the console line list: the in-memory store and the default continuation operations.
#include "app/console_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using Lines = std::vector<std::string>;

Lines linesOf(const MemoryConsoleLines& store) {
  Lines result;
  for (int i = 0; i < store.count(); ++i) {
    result.emplace_back(store.text(i));
  }
  return result;
}

// Adds the line lengths plus 2 for each break between lines, and gives 0 for no lines. For {"ab",
// "c"} that is 2 + 2 + 1 = 5.
std::int64_t expectedLength(const Lines& lines) {
  if (lines.empty()) {
    return 0;
  }
  std::int64_t length = 2 * (static_cast<std::int64_t>(lines.size()) - 1);
  for (const std::string& line : lines) {
    length += static_cast<std::int64_t>(line.size());
  }
  return length;
}

void fill(MemoryConsoleLines& store, const Lines& lines) {
  for (const std::string& line : lines) {
    store.add(line);
  }
}

struct EditCase {
  const char* name;
  Lines before;
  std::function<void(MemoryConsoleLines&)> edit;
  Lines after;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class ConsoleLinesEdit : public ::testing::TestWithParam<EditCase> {};

// Each case checks the lines, count() and textLength(), so any stored length must stay in step
// with every edit.
TEST_P(ConsoleLinesEdit, GivesTheLinesAndTextLength) {
  const EditCase& c = GetParam();
  MemoryConsoleLines store;
  fill(store, c.before);
  c.edit(store);
  EXPECT_EQ(linesOf(store), c.after);
  EXPECT_EQ(store.count(), static_cast<int>(c.after.size()));
  EXPECT_EQ(store.textLength(), expectedLength(c.after));
}

// In these cases a lone CR and a lone LF each break a line, and CR LF is one break. LF CR is two
// breaks and CR CR LF gives an empty middle line. Trailing breaks leave an empty last line. put
// replaces the line and inserts the split-off lines after it. appendToLast on an empty list adds a
// line.
const EditCase kEditCases[] = {
    {"AddPlain", {}, [](auto& s) { s.add("abc"); }, {"abc"}},
    {"AddEmpty", {"x"}, [](auto& s) { s.add(""); }, {"x", ""}},
    {"AddCrLf", {}, [](auto& s) { s.add("a\r\nb"); }, {"a", "b"}},
    {"AddLoneCrAndLoneLf", {}, [](auto& s) { s.add("a\rb\nc"); }, {"a", "b", "c"}},
    {"AddTrailingCrLfLeavesEmptyLine", {"x"}, [](auto& s) { s.add("Connected.\r\n"); }, {"x", "Connected.", ""}},
    {"AddOnlyCrLf", {}, [](auto& s) { s.add("\r\n"); }, {"", ""}},
    {"AddLfCrIsTwoBreaks", {}, [](auto& s) { s.add("a\n\rb"); }, {"a", "", "b"}},
    {"AddCrCrLf", {}, [](auto& s) { s.add("a\r\r\nb"); }, {"a", "", "b"}},
    {"PutReplaces", {"p", "q"}, [](auto& s) { s.put(1, "new"); }, {"p", "new"}},
    {"PutWithBreaksInsertsAfter", {"p", "q", "r"}, [](auto& s) { s.put(1, "x\r\ny\nz"); }, {"p", "x", "y", "z", "r"}},
    {"PutEmpty", {"p"}, [](auto& s) { s.put(0, ""); }, {""}},
    {"AppendToLast", {"p", "ab"}, [](auto& s) { s.appendToLast("cd"); }, {"p", "abcd"}},
    {"AppendWithBreaks", {"ab"}, [](auto& s) { s.appendToLast("c\r\nd\re\n"); }, {"abc", "d", "e", ""}},
    {"AppendToEmptyListAdds", {}, [](auto& s) { s.appendToLast("x"); }, {"x"}},
    {"PrependToLast", {"p", "q"}, [](auto& s) { s.prependToLast("> "); }, {"p", "> q"}},
    {"PrependWithBreak", {"q"}, [](auto& s) { s.prependToLast("a\r\n"); }, {"a", "q"}},
    {"DeleteFirst", {"a", "b", "c"}, [](auto& s) { s.del(0); }, {"b", "c"}},
    {"DeleteMiddle", {"a", "b", "c"}, [](auto& s) { s.del(1); }, {"a", "c"}},
    {"DeleteLast", {"a", "b", "c"}, [](auto& s) { s.del(2); }, {"a", "b"}},
    {"Clear", {"a", "b"}, [](auto& s) { s.clear(); }, {}},
};

// Names each instantiated test after its case, so a failure reports which edit broke.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleLinesEdit, ::testing::ValuesIn(kEditCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty list and a list of one empty line both measure 0. Adding "ab" and "c" gives 0 + 2 + 2 +
// 2 + 1 = 7, because each line after the first costs its break.
TEST(ConsoleLines, TextLengthCountsEachBreakBetweenLinesAsTwo) {
  MemoryConsoleLines store;
  EXPECT_EQ(store.textLength(), 0);
  store.add("");
  EXPECT_EQ(store.textLength(), 0);
  store.add("ab");
  store.add("c");
  EXPECT_EQ(store.textLength(), 0 + 2 + 2 + 2 + 1);
}

// get cuts a line to kReadLimit, while text returns it whole. Both give an empty string for any
// index outside the list.
TEST(ConsoleLines, GetReturnsAtMostTheReadLimitAndEmptyOutside) {
  MemoryConsoleLines store;
  const std::string longLine(5000, 'x');
  store.add(longLine);
  EXPECT_EQ(store.get(0), longLine.substr(0, ConsoleLines::kReadLimit));
  EXPECT_EQ(store.text(0), longLine);
  EXPECT_EQ(store.get(-1), "");
  EXPECT_EQ(store.get(1), "");
  EXPECT_EQ(store.text(7), "");
}

// An index outside the list raises std::out_of_range from put and from del, and the list is left
// as it was.
TEST(ConsoleLines, PutAndDeleteOutsideTheListRaise) {
  MemoryConsoleLines store;
  store.add("a");
  EXPECT_THROW(store.put(1, "x"), std::out_of_range);
  EXPECT_THROW(store.put(-1, "x"), std::out_of_range);
  EXPECT_THROW(store.del(1), std::out_of_range);
  EXPECT_THROW(store.del(-1), std::out_of_range);
  EXPECT_EQ(linesOf(store), Lines{"a"});
}

// A line takes the insertion colour when it is created and keeps it afterwards. Lines split off by
// put or appendToLast take the colour of the line they came from. color() outside the list gives
// kWindowTextColor, and clear() resets the insertion colour.
TEST(ConsoleLines, LinesCarryTheInsertionColourAndKeepTheirOwn) {
  constexpr Rgb grey{128, 128, 128};
  MemoryConsoleLines store;
  store.add("before");
  store.setInsertColor(grey);
  store.add("  Kestrova v130\r\n  January 7, 2002\r\n");
  EXPECT_EQ(store.color(0), kWindowTextColor);
  EXPECT_EQ(store.color(1), grey);
  EXPECT_EQ(store.color(2), grey);
  EXPECT_EQ(store.color(3), grey);

  store.setInsertColor(kWindowTextColor);
  store.put(1, "replaced\nsplit");  // keeps grey, and the split-off line takes it
  EXPECT_EQ(store.color(1), grey);
  EXPECT_EQ(store.color(2), grey);
  store.put(0, "x");
  EXPECT_EQ(store.color(0), kWindowTextColor);

  store.setInsertColor(grey);
  store.add("last");
  store.setInsertColor(kWindowTextColor);
  store.appendToLast(" more\r\ncontinued");  // a line split off the last one keeps its colour
  EXPECT_EQ(store.text(store.count() - 2), "last more");
  EXPECT_EQ(store.color(store.count() - 1), grey);
  EXPECT_EQ(store.color(99), kWindowTextColor);

  // A cleared store starts again in the window's text colour.
  store.setInsertColor(grey);
  store.clear();
  EXPECT_EQ(store.insertColor(), kWindowTextColor);
  store.add("after the clear\r\n");
  store.appendToLast("continued");
  EXPECT_EQ(store.color(0), kWindowTextColor);
  EXPECT_EQ(store.color(1), kWindowTextColor);
}

// setColor raises onChange exactly once when a colour changes. Setting the same colour again, or
// naming an index outside the list, raises nothing. It does not alter the insertion colour for
// later lines.
TEST(ConsoleLines, SetColorChangesOneLineWithOneChange) {
  constexpr Rgb red{0xC0, 0, 0};
  MemoryConsoleLines store;
  store.add("a\r\nb\r\nc");
  int changes = 0;
  store.onChange = [&] { ++changes; };
  store.setColor(1, red);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(store.color(0), kWindowTextColor);
  EXPECT_EQ(store.color(1), red);
  EXPECT_EQ(store.color(2), kWindowTextColor);
  EXPECT_EQ(store.text(1), "b");
  EXPECT_EQ(store.insertColor(), kWindowTextColor);  // lines added later keep theirs
  store.add("d");
  EXPECT_EQ(store.color(3), kWindowTextColor);
  changes = 0;
  store.setColor(1, red);  // no change: nothing told
  for (const int outside : {-1, 4, 1000}) store.setColor(outside, red);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(store.count(), 4);
  // The colour moves with its line when lines leave the front.
  store.delLeading(1);
  EXPECT_EQ(store.color(0), red);
}

// Each line keeps the encoding it was written in; text of the other encoding
// joined to the last line changes no character of either part.
TEST(ConsoleLines, LinesKeepTheEncodingTheyWereWrittenIn) {
  using enum TextEncoding;
  struct Case {
    const char* name;
    TextEncoding lineEncoding;
    std::string line;
    TextEncoding textEncoding;
    std::function<void(MemoryConsoleLines&)> join;  // with the text
    std::string joined;
    TextEncoding joinedEncoding;
  };
  const Case cases[] = {
      {"Latin-1 line, UTF-8 text appended", latin1, "Zo\xEB", utf8,
       [](MemoryConsoleLines& s) { s.appendToLast(" caf\xC3\xA9"); }, "Zo\xC3\xAB caf\xC3\xA9", utf8},
      {"UTF-8 line, Latin-1 text appended", utf8, "\xE5\x90\x8D", latin1,
       [](MemoryConsoleLines& s) { s.appendToLast(" \xE9"); }, "\xE5\x90\x8D \xC3\xA9", utf8},
      {"UTF-8 line, ASCII appended in Latin-1", utf8, "\xC3\xA9", latin1,
       [](MemoryConsoleLines& s) { s.appendToLast("abc"); }, "\xC3\xA9" "abc", utf8},
      {"ASCII line takes the text's encoding", latin1, "abc", utf8,
       [](MemoryConsoleLines& s) { s.appendToLast("\xC3\xA9"); }, "abc\xC3\xA9", utf8},
      {"empty line takes the text's encoding", utf8, "", latin1,
       [](MemoryConsoleLines& s) { s.appendToLast("\xE9"); }, "\xE9", latin1},
      {"Latin-1 stamp before a UTF-8 line", utf8, "\xC3\xA9", latin1,
       [](MemoryConsoleLines& s) { s.prependToLast("\xB7 "); }, "\xC2\xB7 \xC3\xA9", utf8},
      {"put replaces in the text's encoding", latin1, "\xE9", utf8,
       [](MemoryConsoleLines& s) { s.put(1, "\xC3\xA9"); }, "\xC3\xA9", utf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryConsoleLines store;
    store.setInsertEncoding(c.lineEncoding);
    store.add("before \xE9");
    store.add(c.line);
    store.setInsertEncoding(c.textEncoding);
    c.join(store);
    EXPECT_EQ(store.text(1), c.joined);
    EXPECT_EQ(store.encoding(1), c.joinedEncoding);
    // The line before keeps its bytes and its encoding.
    EXPECT_EQ(store.text(0), "before \xE9");
    EXPECT_EQ(store.encoding(0), c.lineEncoding);
    // Re-encoding changes the byte count, so textLength must be recomputed from the joined bytes.
    EXPECT_EQ(store.textLength(), expectedLength(linesOf(store)));
  }

  // Lines split off text take the text's encoding, lines added the same.
  MemoryConsoleLines store;
  store.setInsertEncoding(utf8);
  store.add("\xC3\xA9");
  store.setInsertEncoding(latin1);
  // The text before the break joins the UTF-8 line as UTF-8. The line after the break, and the
  // line added next, keep the Latin-1 insertion encoding. An index outside the list reports the
  // insertion encoding.
  store.appendToLast("\xE9\r\n\xE9");
  store.add("\xE9");
  EXPECT_EQ(linesOf(store), (Lines{"\xC3\xA9\xC3\xA9", "\xE9", "\xE9"}));
  EXPECT_EQ(store.encoding(0), utf8);
  EXPECT_EQ(store.encoding(1), latin1);
  EXPECT_EQ(store.encoding(2), latin1);
  EXPECT_EQ(store.encoding(7), latin1) << "outside: the insertion encoding";
}

// With a line limit no change leaves more lines, whoever makes it: the
// oldest go first and count as removed at the front.
TEST(ConsoleLines, ALineLimitHoldsAfterEveryChange) {
  MemoryConsoleLines store;
  store.setLineLimit(5);
  int most = 0;
  // Recording the largest count seen at any notification catches a change that goes over the limit
  // before trimming back.
  store.onChange = [&] { most = std::max(most, store.count()); };
  // Every kind of change is tried: add, addLines, appendToLast, put, prependToLast and
  // addEndedLines. Each one pushes the store past 5 lines.
  const std::function<void(MemoryConsoleLines&)> changes[] = {
      [](MemoryConsoleLines& s) { s.add("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng"); },
      [](MemoryConsoleLines& s) {
        const std::vector<std::string_view> many(9, "x");
        s.addLines(many);
      },
      [](MemoryConsoleLines& s) { s.appendToLast("1\n2\n3\n4\n5\n6"); },
      [](MemoryConsoleLines& s) { s.put(s.count() - 1, "p\rq\rr\rs\rt\ru"); },
      [](MemoryConsoleLines& s) { s.prependToLast("stamp\r\n"); },
      [](MemoryConsoleLines& s) { s.addEndedLines("k\r\nl\r\nm\r\nn\r\no\r\np\r\n"); },
  };
  for (const auto& change : changes) {
    change(store);
    EXPECT_LE(most, 5);
    EXPECT_EQ(store.count(), 5);
  }
  // addEndedLines takes six CR LF-ended lines, k to p, without leaving a trailing empty line. At
  // the limit of 5 only l to p remain.
  EXPECT_EQ(linesOf(store), (Lines{"l", "m", "n", "o", "p"}));
  const std::uint64_t removed = store.removedLeadingLines();

  // Lowering the limit from 5 to 3 drops "l" and "m" at once, and both count as removed at the
  // front.
  store.setLineLimit(3);  // a lower limit trims at once
  EXPECT_EQ(linesOf(store), (Lines{"n", "o", "p"}));
  EXPECT_EQ(store.removedLeadingLines(), removed + 2);
  EXPECT_EQ(store.textLength(), expectedLength(linesOf(store)));
  // 0 means no limit, so "q\r\nr" brings 3 lines up to 5.
  store.setLineLimit(0);  // none
  store.add("q\r\nr");
  EXPECT_EQ(store.count(), 5);
}

// Each recorded count is the one after the change: 2 after the add, and 1 after del(0).
TEST(ConsoleLines, EveryChangeRaisesOneNotificationAfterTheChange) {
  MemoryConsoleLines store;
  std::vector<int> countsSeen;
  store.onChange = [&] { countsSeen.push_back(store.count()); };
  store.add("a\r\nb");
  store.put(0, "c");
  store.appendToLast("d");
  store.prependToLast("e");
  store.del(0);
  store.clear();
  EXPECT_EQ(countsSeen, (std::vector<int>{2, 2, 2, 2, 1, 0}));
  EXPECT_EQ(store.changeCount(), 6u);

  // Scrolling, moving the caret, an empty append to a non-empty list and an empty prepend are not
  // changes. Only the empty append on the emptied list adds one, which makes 7.
  store.scrollLineDown();
  store.caretTo(0);
  store.appendToLast("");  // on an empty list this adds a line
  store.appendToLast("");  // nothing to append: no change
  store.prependToLast("");
  EXPECT_EQ(store.changeCount(), 7u);
}

// The caret is clamped to 0 through textLength(), which is 3 for "abc".
TEST(ConsoleLines, ScrollRequestsAreCountedAndTheCaretIsClamped) {
  MemoryConsoleLines store;
  store.add("abc");
  store.scrollLineDown();
  store.scrollLineDown();
  EXPECT_EQ(store.scrollRequests(), 2u);
  store.caretTo(2);
  EXPECT_EQ(store.caretPosition(), 2);
  store.caretTo(-1);
  EXPECT_EQ(store.caretPosition(), 0);
  store.caretTo(50);
  EXPECT_EQ(store.caretPosition(), 3);
}

// del(1) removes an inner line and is not counted. del(0) counts 1, and clearing the remaining "c"
// and "d" adds 2, for 3.
TEST(ConsoleLines, RemovedLeadingLinesCountsLinesLeavingTheFront) {
  MemoryConsoleLines store;
  fill(store, {"a", "b", "c", "d"});
  store.del(1);
  EXPECT_EQ(store.removedLeadingLines(), 0u);
  store.del(0);
  EXPECT_EQ(store.removedLeadingLines(), 1u);
  store.clear();
  EXPECT_EQ(store.removedLeadingLines(), 3u);
}

// Capacity 20: three lines cost 5 + 2 + 5 + 2 + 5 = 19, while four would cost 26. So the store
// keeps the newest three, and 7 are counted as removed.
TEST(ConsoleLines, OverCapacityDropsTheOldestLinesAndNeverFails) {
  MemoryConsoleLines store(20);
  for (int i = 0; i < 10; ++i) {
    store.add("line" + std::to_string(i));  // 5 characters + 2 for the break
    EXPECT_LE(store.textLength(), 20);
  }
  EXPECT_EQ(linesOf(store), (Lines{"line7", "line8", "line9"}));
  EXPECT_EQ(store.removedLeadingLines(), 7u);

  // After the append the last line is 15 characters, and "line8" with its break (7) would exceed
  // 20. Only the last line stays.
  store.appendToLast("0123456789");  // "line90123456789": 15 characters
  EXPECT_EQ(linesOf(store), (Lines{"line90123456789"}));

  const std::string huge(50, 'h');
  store.add(huge);  // alone above the capacity: kept whole
  EXPECT_EQ(linesOf(store), (Lines{huge}));
}

// A list that offers only the table operations, with the read limit of get:
// the continuation operations run on their defaults.
class TableOnlyLines final : public ConsoleLines {
 public:
  int count() const override { return static_cast<int>(lines.size()); }
  std::string get(int index) const override {
    return index < 0 || index >= count() ? std::string() : lines[static_cast<std::size_t>(index)].substr(0, kReadLimit);
  }
  void put(int index, std::string_view text) override {
    MemoryConsoleLines split;  // reuse the store's line splitting
    split.add(text);
    lines.erase(lines.begin() + index);
    for (int i = 0; i < split.count(); ++i) {
      lines.insert(lines.begin() + index + i, std::string(split.text(i)));
    }
  }
  void add(std::string_view text) override {
    lines.emplace_back();
    put(count() - 1, text);
  }
  void del(int index) override { lines.erase(lines.begin() + index); }
  void clear() override { lines.clear(); }
  std::int64_t textLength() const override { return expectedLength(lines); }
  void scrollLineDown() override {}
  void caretTo(std::int64_t) override {}

  Lines lines;
};

// After each step the default continuation must leave the same lines and the same last-line length
// as the store's own versions.
TEST(ConsoleLines, DefaultContinuationMatchesTheStore) {
  TableOnlyLines plain;
  MemoryConsoleLines store;
  const std::function<void(ConsoleLines&)> steps[] = {
      [](ConsoleLines& l) { l.appendToLast("abc"); },    [](ConsoleLines& l) { l.prependToLast("> "); },
      [](ConsoleLines& l) { l.appendToLast("d\r\ne"); }, [](ConsoleLines& l) { l.add("status\r\n"); },
      [](ConsoleLines& l) { l.appendToLast("f\ng"); },
  };
  for (const auto& step : steps) {
    step(plain);
    step(store);
    EXPECT_EQ(plain.lines, linesOf(store));
    EXPECT_EQ(plain.lastLength(), store.lastLength());
  }
  EXPECT_EQ(plain.removedLeadingLines(), 0u);
}

// Each step compares addLines or delLeading with the single calls it stands for. The lines,
// removed count, length and colours must match, and each step may make at most one change.
TEST(ConsoleLines, AddLinesAndDelLeadingLeaveWhatTheSingleCallsLeave) {
  // One step: lines to add as a run, or a number of leading lines to delete,
  // or text to append to the last line.
  struct Step {
    std::vector<std::string_view> add;
    int deleteLeading = -1;  // none
    std::string_view append;
  };
  const std::vector<Step> steps = {
      {{"first"}, -1, {}},  // into an empty list
      {{}, -1, " line"},
      {{"a", "", "bb", "ccc"}, -1, {}},
      {{}, -1, {}},
      {{}, 2, {}},
      {{}, 0, {}},
      {{"0123456789", "0123456789", "0123456789", "0123456789", "0123456789", "0123456789"}, -1, {}},
      {{}, 4, {}},
      {{}, 10, {}},  // more than there are: all of them
      {{"again", ""}, -1, {}},
  };
  // A small capacity, so that dropping for room happens within a run of lines.
  MemoryConsoleLines bulk(60);
  MemoryConsoleLines single(60);
  TableOnlyLines defaults;
  const Rgb grey{128, 128, 128};
  bulk.setInsertColor(grey);
  single.setInsertColor(grey);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    const Step& step = steps[i];
    const std::uint64_t changesBefore = bulk.changeCount();
    // A step is read in priority order: append text first, then a delete count of 0 or more,
    // otherwise the lines to add. An empty add list adds nothing.
    if (!step.append.empty()) {
      bulk.appendToLast(step.append);
      single.appendToLast(step.append);
      defaults.appendToLast(step.append);
    } else if (step.deleteLeading >= 0) {
      bulk.delLeading(step.deleteLeading);
      defaults.delLeading(step.deleteLeading);
      for (int n = 0; n < step.deleteLeading && single.count() > 0; ++n) {
        single.del(0);
      }
    } else {
      bulk.addLines(step.add);
      defaults.addLines(step.add);
      for (const std::string_view line : step.add) {
        single.add(line);
      }
    }
    EXPECT_EQ(linesOf(bulk), linesOf(single));
    EXPECT_EQ(bulk.removedLeadingLines(), single.removedLeadingLines());
    EXPECT_EQ(bulk.textLength(), single.textLength());
    EXPECT_LE(bulk.changeCount() - changesBefore, 1u) << "one change for the whole run";
    for (int line = 0; line < bulk.count(); ++line) {
      EXPECT_EQ(bulk.color(line), grey);
    }
  }
  EXPECT_EQ(linesOf(bulk), (Lines{"again", ""}));
  // The defaults make the single calls; this list has no capacity.
  EXPECT_EQ(defaults.lines, (Lines{"again", ""}));
}

// "ab\r\nc" measures 2 + 2 + 1 = 5 bytes and holds 2 lines.
TEST(ConsoleLines, StatusLabelTexts) {
  MemoryConsoleLines store;
  store.add("ab\r\nc");
  EXPECT_EQ(bytesLabelText(store), "Bytes: 5");
  EXPECT_EQ(linesLabelText(store), "Lines: 2");
}

}  // namespace
}  // namespace kestrova
