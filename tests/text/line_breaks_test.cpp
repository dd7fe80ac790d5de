// Where text breaks into lines: one table of texts and their lines, checked
// whole, as a stream cut into blocks at every place, and through the fast
// search on long lines; and the LF rule of files and typed input.
#include "text/line_breaks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using Lines = std::vector<std::string>;

struct LineCase {
  std::string text;
  Lines lines;
};

const std::string kLong(1000, 'x');
const std::string kPast(300, 'y');

const LineCase kLineCases[] = {
    {"", {""}},
    {"abc", {"abc"}},
    {"a\r\nb", {"a", "b"}},
    {"a\rb", {"a", "b"}},
    {"a\nb", {"a", "b"}},
    {"a\n\rb", {"a", "", "b"}},
    {"a\r\r\nb", {"a", "", "b"}},
    {"a\n\nb", {"a", "", "b"}},
    {"a\r\n", {"a", ""}},
    {"\r\n\r\n", {"", "", ""}},
    {"\r", {"", ""}},
    // Beyond the first bytes of a line the search works differently.
    {kLong + "\n" + kPast + "\r" + kPast + "\r\n", {kLong, kPast, kPast, ""}},
    {kLong + "\r" + kLong, {kLong, kLong}},
    {kPast + "\n" + kLong + "\r\n" + kPast, {kPast, kLong, kPast}},
};

Lines LinesOfText(std::string_view text) {
  Lines lines;
  forEachLine(text, [&](std::string_view line, bool first) {
    EXPECT_EQ(first, lines.empty());
    lines.emplace_back(line);
  });
  return lines;
}

// The lines of a stream of blocks: the pieces up to each break make a line,
// and what follows the last break is the open last line.
Lines LinesOfBlocks(const std::vector<std::string_view>& blocks) {
  LineSplitter splitter;
  Lines lines{""};
  for (const std::string_view block : blocks) {
    splitter.begin(block);
    std::string_view piece;
    bool ended = false;
    while (splitter.next(piece, ended)) {
      lines.back().append(piece);
      if (ended) lines.emplace_back();
    }
  }
  return lines;
}

TEST(LineBreaks, CrLfALoneCrAndALoneLfEachEndALineHoweverTheStreamIsCut) {
  for (const LineCase& c : kLineCases) {
    const std::string_view text = c.text;
    SCOPED_TRACE(::testing::PrintToString(c.text.size() > 40 ? c.text.substr(0, 40) + "..." : c.text));
    EXPECT_EQ(LinesOfText(text), c.lines);
    EXPECT_EQ(hasLineBreak(text), c.lines.size() > 1);
    EXPECT_EQ(LinesOfBlocks({text}), c.lines);
    // Cut in two at every place, and into three around each break, also
    // with empty blocks: a CR at a block's end pairs with an LF starting the next.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      EXPECT_EQ(LinesOfBlocks({text.substr(0, cut), "", text.substr(cut)}), c.lines) << "cut at " << cut;
      for (std::size_t second = cut; second <= std::min(text.size(), cut + 2); ++second) {
        EXPECT_EQ(LinesOfBlocks({text.substr(0, cut), text.substr(cut, second - cut), text.substr(second)}), c.lines)
            << "cut at " << cut << " and " << second;
      }
    }
  }
}

TEST(LineBreaks, TheFastSearchFindsWhatAPlainSearchFinds) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    while (text.size() < 6000) {
      text.append(random() % 1500, 'a' + static_cast<char>(round % 26));
      text += "\r\n"[random() % 2];
    }
    // One finder walks the text as a splitter does; it remembers the next CR.
    LineBreakFinder finder(text);
    for (std::size_t from = 0; from <= text.size(); from += 1 + random() % 97) {
      const std::size_t expected = text.find_first_of("\r\n", from);
      ASSERT_EQ(findLineBreak(text, from), expected) << "round " << round << " from " << from;
      ASSERT_EQ(finder.next(from), expected) << "round " << round << " from " << from;
    }
  }
}

TEST(LineBreaks, FilesAndTypedInputEndALineAtLfWithACrBeforeItDropped) {
  struct Case {
    std::string text;
    Lines lines;
    std::string unended;
  };
  const Case cases[] = {
      {"", {}, ""},         {"a\r\nb\nc", {"a", "b"}, "c"}, {"\n", {""}, ""}, {"a\r\r\n", {"a\r"}, ""},
      {"x\ry", {}, "x\ry"}, {"a\n\r", {"a"}, "\r"},
  };
  for (const Case& c : cases) {
    Lines lines;
    const std::string_view unended =
        forEachLineFeedLine(c.text, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.text);
    EXPECT_EQ(unended, c.unended) << ::testing::PrintToString(c.text);
  }
  EXPECT_EQ(withoutCarriageReturn("last\r"), "last");
  EXPECT_EQ(withoutCarriageReturn("\r\n"), "\r\n");
}

}  // namespace
}  // namespace kestrova
