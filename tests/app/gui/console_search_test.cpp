// Searching the console's lines without a pane: where a search lands from a
// caret or a selection, either way round the text, with and without regard
// to case, in Latin-1 and UTF-8 lines.
#include "app/gui/console_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <vector>

namespace kestrova::testing {
namespace {

constexpr TextEncoding L = TextEncoding::latin1;
constexpr TextEncoding U = TextEncoding::utf8;

struct StoredLine {
  TextEncoding encoding;
  std::string text;
};

// A store holding lines, each in its own encoding, after dropping the first
// dropped of them (so line numbers start at dropped).
void Fill(MemoryConsoleLines& store, const std::vector<StoredLine>& lines, int dropped = 0) {
  for (const StoredLine& line : lines) {
    store.setInsertEncoding(line.encoding);
    store.add(line.text);
  }
  if (dropped > 0) store.delLeading(dropped);
}

struct FindCase {
  const char* name;
  std::vector<StoredLine> lines;
  int dropped;
  QString text;
  MatchCase matchCase;
  ConsolePosition origin;
  SearchOrigin from;
  SearchDirection direction;
  // The match's line, start and end columns; nothing when line is -1.
  long long line;
  int start;
  int end;
};

// Names the case in a failure rather than dumping its bytes.
void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }

constexpr auto kIgnore = MatchCase::ignore;
constexpr auto kRespect = MatchCase::respect;
constexpr auto kCaret = SearchOrigin::caret;
constexpr auto kSelection = SearchOrigin::selection;
constexpr auto kForward = SearchDirection::forward;
constexpr auto kBackward = SearchDirection::backward;

const std::vector<StoredLine> kThree = {{L, "one abc two"}, {L, "abc ABC abc"}, {L, "three"}};

class ConsoleSearchFindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(ConsoleSearchFindTest, LandsWhereExpected) {
  const FindCase& c = GetParam();
  MemoryConsoleLines store;
  Fill(store, c.lines, c.dropped);
  const ConsoleSearch search(c.text, c.matchCase);
  const std::optional<ConsoleMatch> found = search.Find(store, c.origin, c.from, c.direction);
  if (c.line < 0) {
    EXPECT_FALSE(found.has_value()) << "found at line " << found->start.line << " column " << found->start.column;
    return;
  }
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->start, (ConsolePosition{static_cast<std::uint64_t>(c.line), c.start}));
  EXPECT_EQ(found->end, (ConsolePosition{static_cast<std::uint64_t>(c.line), c.end}));
}

// One case a line where it fits.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleSearchFindTest,
    ::testing::Values(
        // From a caret a match at the caret counts; from a selection the
        // selected match is passed over.
        FindCase{"CaretTakesTheMatchAtIt", kThree, 0, "abc", kIgnore, {1, 0}, kCaret, kForward, 1, 0, 3},
        FindCase{"SelectionPassesOverItself", kThree, 0, "abc", kIgnore, {1, 0}, kSelection, kForward, 1, 4, 7},
        FindCase{"RespectingCaseSkipsOtherCase", kThree, 0, "ABC", kRespect, {1, 0}, kSelection, kForward, 1, 4,
                 7},
        FindCase{"RespectingCaseFromTheMatchOnly", kThree, 0, "abc", kRespect, {1, 0}, kSelection, kForward, 1, 8,
                 11},
        // Forward past the last match wraps round to the first line.
        FindCase{"ForwardWrapsRoundTheEnd", kThree, 0, "abc", kIgnore, {2, 0}, kCaret, kForward, 0, 4, 7},
        // The origin's own line is looked at last on the other side.
        FindCase{"ForwardWrapsToTheOriginLine",
                 {{L, "xx abc"}, {L, "nothing"}},
                 0,
                 "abc",
                 kIgnore,
                 {0, 3},
                 kSelection,
                 kForward,
                 0,
                 3,
                 6},
        // Backward takes what starts before the origin, then earlier lines.
        FindCase{"BackwardTakesTheMatchBeforeTheOrigin", kThree, 0, "abc", kIgnore, {1, 8}, kSelection, kBackward, 1,
                 4, 7},
        FindCase{"BackwardGoesToTheLineBefore", kThree, 0, "abc", kIgnore, {1, 0}, kCaret, kBackward, 0, 4, 7},
        FindCase{"BackwardWrapsRoundTheStart", kThree, 0, "three", kIgnore, {0, 0}, kCaret, kBackward, 2, 0, 5},
        // Latin-1 letters fold through Latin-1; the text is converted.
        FindCase{"Latin1FoldsItsOwnLetters", {{L, "x \xC9t\xC9"}}, 0, QString::fromUtf8("été"), kIgnore, {0, 0},
                 kCaret, kForward, 0, 2, 5},
        FindCase{"Latin1RespectsCaseWhenAsked", {{L, "x \xC9t\xC9"}}, 0, QString::fromUtf8("été"), kRespect,
                 {0, 0}, kCaret, kForward, -1, 0, 0},
        // UTF-8 lines compare characters; the match covers whole sequences.
        FindCase{"Utf8MatchIsInBytes", {{U, "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"}}, 0, QString::fromUtf8("köln"),
                 kIgnore, {0, 0}, kCaret, kForward, 0, 12, 17},
        FindCase{"Utf8RespectsCase", {{U, "K\xC3\xB6ln k\xC3\xB6ln"}}, 0, QString::fromUtf8("köln"), kRespect,
                 {0, 0}, kCaret, kForward, 0, 6, 11},
        // Case folding may change the length: long s (two bytes) is s.
        FindCase{"Utf8FoldingMayChangeTheLength", {{U, "a\xC5\xBFz"}}, 0, "sz", kIgnore, {0, 0}, kCaret, kForward,
                 0, 1, 4},
        // Columns count the bytes of the characters before the match.
        FindCase{"Utf8ColumnsCountBytesBeforeTheMatch", {{U, "\xE2\x82\xAC and \xC2\xA3"}}, 0, QString::fromUtf8("£"),
                 kIgnore, {0, 0}, kCaret, kForward, 0, 8, 10},
        // A byte that belongs to no sequence equals only itself, not U+FFFD.
        FindCase{"Utf8BadByteIsNotTheReplacementCharacter", {{U, "a\xFF" "b"}}, 0, QString(QChar(0xFFFD)), kIgnore,
                 {0, 0}, kCaret, kForward, -1, 0, 0},
        FindCase{"Utf8BadBytesDoNotHideWhatFollows", {{U, "a\xFF\xC3" "b"}}, 0, "b", kIgnore, {0, 0}, kCaret,
                 kForward, 0, 3, 4},
        // A character Latin-1 lacks is looked for in UTF-8 lines only.
        FindCase{"TextBeyondLatin1OnlyInUtf8Lines",
                 {{L, "5 \x80 euro"}, {U, "5 \xE2\x82\xAC euro"}},
                 0,
                 QString::fromUtf8("€"),
                 kIgnore,
                 {0, 0},
                 kCaret,
                 kForward,
                 1,
                 2,
                 5},
        // Line numbers go on counting past lines dropped from the front.
        FindCase{"LineNumbersCountDroppedLines",
                 {{L, "abc"}, {L, "x"}, {L, "y abc"}},
                 1,
                 "abc",
                 kIgnore,
                 {1, 0},
                 kCaret,
                 kForward,
                 2,
                 2,
                 5},
        FindCase{"NoMatch", kThree, 0, "four", kIgnore, {0, 0}, kCaret, kForward, -1, 0, 0},
        FindCase{"EmptyTextFindsNothing", kThree, 0, "", kIgnore, {0, 0}, kCaret, kForward, -1, 0, 0},
        FindCase{"EmptyStoreFindsNothing", {}, 0, "abc", kIgnore, {0, 0}, kCaret, kForward, -1, 0, 0},
        FindCase{"TextLongerThanEveryLine", kThree, 0, "abc ABC abc!", kIgnore, {0, 0}, kCaret, kForward, -1, 0, 0}),
    [](const ::testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });
// clang-format on

struct Hit {
  std::size_t at;
  std::ptrdiff_t length;
  friend bool operator==(const Hit&, const Hit&) = default;
};

std::vector<Hit> Highlights(const ConsoleSearch& search, std::string_view line, TextEncoding encoding) {
  std::vector<Hit> hits;
  search.ForEachMatch(line, encoding, [&](std::size_t at, std::ptrdiff_t length) { hits.push_back({at, length}); });
  return hits;
}

TEST(ConsoleSearchTest, HighlightsEveryMatchIncludingOverlappingOnes) {
  const ConsoleSearch aa("aa", MatchCase::ignore);
  EXPECT_EQ(Highlights(aa, "aAaa", L), (std::vector<Hit>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(Highlights(aa, "a", L), std::vector<Hit>{});

  // In UTF-8 only at characters, each with its length in bytes.
  const ConsoleSearch o(QString::fromUtf8("ö"), MatchCase::ignore);
  EXPECT_EQ(Highlights(o, "\xC3\x96x\xC3\xB6", U), (std::vector<Hit>{{0, 2}, {3, 2}}));
  EXPECT_EQ(Highlights(o, "\xD6x\xF6", L), (std::vector<Hit>{{0, 1}, {2, 1}}));

  // Nothing to highlight for an empty text, nor for a text beyond Latin-1 in a Latin-1 line.
  EXPECT_TRUE(ConsoleSearch().Empty());
  EXPECT_EQ(Highlights(ConsoleSearch(), "abc", L), std::vector<Hit>{});
  EXPECT_EQ(Highlights(ConsoleSearch(QString::fromUtf8("€"), MatchCase::ignore), "\x80", L), std::vector<Hit>{});
}

TEST(ConsoleSearchTest, MatchAtTellsTheMatchedBytes) {
  const ConsoleSearch s("s", MatchCase::ignore);
  EXPECT_EQ(s.MatchAt("a\xC5\xBF", U, 1), 2);
  EXPECT_EQ(s.MatchAt("a\xC5\xBF", U, 2), -1);  // inside the sequence
  EXPECT_EQ(s.MatchAt("aS", L, 1), 1);
  EXPECT_EQ(s.MatchAt("aS", L, 0), -1);
  EXPECT_EQ(ConsoleSearch("s", MatchCase::respect).MatchAt("aS", L, 1), -1);
}

// The bytes a search passes over without comparing must be exactly those at
// which no match starts: every place the plain comparison finds, and only
// those, over lines of letters that fold across encodings (the Kelvin sign
// and the long s fold to ASCII k and s), other sequences and bytes that
// belong to no sequence.
TEST(ConsoleSearchTest, PassingOverBytesMissesNoMatch) {
  const std::vector<std::string> pieces = {"k", "K", "s", "S", "\xE2\x84\xAA", "\xC5\xBF", "\xC3\xB6", "\xC3\x96",
                                           "\xF6", "\xD6", "\x80", "\xC3", "\xFF", "a", "A", "\xE2\x82\xAC", " "};
  const std::vector<QString> texts = {QStringLiteral("k"),        QStringLiteral("sk"),
                                      QString::fromUtf8("\u212A"), QString::fromUtf8("\u017Fa"),
                                      QString::fromUtf8("\u00F6"), QString::fromUtf8("\u20AC"),
                                      QStringLiteral("A a"),      QString::fromUtf8("\u00D6k")};
  std::mt19937 random(256);
  for (int round = 0; round < 400; ++round) {
    std::string line;
    for (int i = static_cast<int>(random() % 40); i > 0; --i) line += pieces[random() % pieces.size()];
    for (const QString& text : texts) {
      for (const MatchCase matchCase : {MatchCase::ignore, MatchCase::respect}) {
        const ConsoleSearch search(text, matchCase);
        for (const TextEncoding encoding : {L, U}) {
          std::vector<Hit> every;
          for (std::size_t at = 0; at < line.size(); ++at) {
            const std::ptrdiff_t length = search.MatchAt(line, encoding, at);
            if (length >= 0) every.push_back({at, length});
          }
          ASSERT_EQ(Highlights(search, line, encoding), every) << text.toStdString() << " in " << line;
          // Find lands on the first of them, from the start of the line.
          MemoryConsoleLines store;
          store.setInsertEncoding(encoding);
          store.add(line);
          const std::optional<ConsoleMatch> found =
              search.Find(store, {0, 0}, SearchOrigin::caret, SearchDirection::forward);
          ASSERT_EQ(found.has_value(), !every.empty()) << text.toStdString() << " in " << line;
          if (found) {
            EXPECT_EQ(found->start.column, static_cast<int>(every.front().at));
          }
        }
      }
    }
  }
}

// Searching a console that trimmed lines: the lines are numbered from the
// first one ever kept, a search wraps from the last kept line to the first
// kept one, and what was trimmed is no longer found.
TEST(ConsoleSearchTest, FindsAcrossTheTrimPoint) {
  MemoryConsoleLines store;
  store.setLineLimit(1000);
  for (int i = 0; i < 250'000; ++i) {
    std::string line = "line " + std::to_string(i);
    if (i == 10 || i == 249'005 || i == 249'990) line += " needle";
    if (i == 20) line += " gone";
    store.add(line);
  }
  ASSERT_EQ(store.removedLeadingLines(), 249'000u);
  const ConsoleSearch needle(QStringLiteral("NEEDLE"), MatchCase::ignore);
  const ConsolePosition end{249'999, 4};
  const std::optional<ConsoleMatch> next = needle.Find(store, end, SearchOrigin::caret, SearchDirection::forward);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->start, (ConsolePosition{249'005, 12}));
  const std::optional<ConsoleMatch> previous =
      needle.Find(store, {249'001, 0}, SearchOrigin::caret, SearchDirection::backward);
  ASSERT_TRUE(previous.has_value());
  EXPECT_EQ(previous->start, (ConsolePosition{249'990, 12}));
  EXPECT_FALSE(ConsoleSearch(QStringLiteral("gone"), MatchCase::ignore)
                   .Find(store, end, SearchOrigin::caret, SearchDirection::forward)
                   .has_value());
}

}  // namespace
}  // namespace kestrova::testing
