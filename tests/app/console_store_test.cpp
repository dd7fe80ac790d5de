// Tests of the in-memory store's layout: lines packed in blocks of text, the
// open last line, trimming across blocks, and what the store costs.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/console_lines.h"
#include "app/console_model.h"

namespace kestrova {
namespace {

constexpr std::size_t kBlock = MemoryConsoleLines::kBlockBytes;

std::string numbered(std::uint64_t number, std::size_t length, char fill = '.') {
  std::string line = "line " + std::to_string(number) + " ";
  line.resize(length, fill);
  return line;
}

// A plain list of lines kept as the store is to keep them: text, colour and
// the number of lines gone at the front.
struct Reference {
  std::deque<std::string> lines;
  std::deque<Rgb> colors;
  std::uint64_t removed = 0;
  int limit = 0;

  void trim() {
    while (limit > 0 && static_cast<int>(lines.size()) > limit) {
      lines.pop_front();
      colors.pop_front();
      ++removed;
    }
  }
};

void expectSame(const MemoryConsoleLines& store, const Reference& reference, const std::string& where) {
  ASSERT_EQ(store.count(), static_cast<int>(reference.lines.size())) << where;
  ASSERT_EQ(store.removedLeadingLines(), reference.removed) << where;
  std::int64_t length = 0;
  for (int i = 0; i < store.count(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    ASSERT_EQ(store.text(i), reference.lines[at]) << where << ", line " << i;
    ASSERT_EQ(store.color(i), reference.colors[at]) << where << ", line " << i;
    length += static_cast<std::int64_t>(reference.lines[at].size()) + (i > 0 ? 2 : 0);
  }
  ASSERT_EQ(store.textLength(), length) << where;
  ASSERT_EQ(store.lastLength(), reference.lines.empty() ? 0 : reference.lines.back().size()) << where;
}

// Random edits over several blocks of text, each checked against the plain
// list: lines of up to twice the read limit, so that blocks fill and lines
// start where a block has no room left; a line limit that trims across
// blocks, changes of the limit while full, and lines put in the middle.
TEST(ConsoleStore, RandomEditsAcrossBlocksKeepEveryLine) {
  std::mt19937 random(28);
  MemoryConsoleLines store;
  Reference reference;
  auto textOf = [&](std::size_t length) {
    return numbered(random(), length, static_cast<char>('a' + random() % 26));
  };
  for (int step = 0; step < 6000; ++step) {
    const Rgb color{static_cast<std::uint8_t>(step), 0, static_cast<std::uint8_t>(step >> 8)};
    store.setInsertColor(color);
    const std::size_t length = random() % 4 == 0 ? random() % (2 * ConsoleLines::kReadLimit) : random() % 120;
    const std::string text = textOf(length);
    switch (random() % 10) {
      case 0:
      case 1: {
        std::vector<std::string> many;
        for (unsigned i = random() % 300; i > 0; --i) many.push_back(textOf(random() % 200));
        many.push_back(text);
        std::vector<std::string_view> views(many.begin(), many.end());
        store.addLines(views);
        for (const std::string& line : many) {
          reference.lines.push_back(line);
          reference.colors.push_back(color);
        }
        break;
      }
      case 2: {
        std::string ended;
        const unsigned lines = 1 + random() % 200;
        for (unsigned i = 0; i < lines; ++i) {
          // Never empty: an empty line after a lone CR would make a CR LF.
          const std::string line = textOf(1 + random() % 200);
          static constexpr const char* kBreaks[] = {"\r\n", "\r", "\n"};
          ended += line + kBreaks[random() % 3];
          reference.lines.push_back(line);
          reference.colors.push_back(color);
        }
        ASSERT_EQ(store.addEndedLines(ended), lines);
        break;
      }
      case 3:
        store.appendToLast(text);
        if (reference.lines.empty()) {
          reference.lines.push_back(text);
          reference.colors.push_back(color);
        } else {
          reference.lines.back() += text;
        }
        break;
      case 4:
        if (!reference.lines.empty()) {
          const int index = static_cast<int>(random() % reference.lines.size());
          store.put(index, text);
          reference.lines[static_cast<std::size_t>(index)] = text;
        }
        break;
      case 5:
        if (!reference.lines.empty()) {
          const int index = static_cast<int>(random() % reference.lines.size());
          store.del(index);
          reference.lines.erase(reference.lines.begin() + index);
          reference.colors.erase(reference.colors.begin() + index);
          if (index == 0) ++reference.removed;
        }
        break;
      case 6: {
        const int limit = 100 + static_cast<int>(random() % 3000);
        store.setLineLimit(limit);
        reference.limit = limit;
        break;
      }
      case 7:
        if (!reference.lines.empty()) {
          const int index = static_cast<int>(random() % reference.lines.size());
          store.setColor(index, Rgb{1, 2, 3});
          reference.colors[static_cast<std::size_t>(index)] = Rgb{1, 2, 3};
        }
        break;
      default:
        store.add(text);
        reference.lines.push_back(text);
        reference.colors.push_back(color);
        break;
    }
    reference.trim();
    expectSame(store, reference, "step " + std::to_string(step));
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The edits went over many blocks, so trimming freed some of them.
  EXPECT_GT(store.removedLeadingLines(), 10000u);
}

// What the store holds in memory follows what it keeps: a full console of
// 80-character lines costs its text plus 16 bytes a line and little more,
// and lowering the limit or clearing gives the blocks back.
TEST(ConsoleStore, MemoryFollowsTheLinesKept) {
  MemoryConsoleLines store;
  store.setLineLimit(100'000);
  for (std::uint64_t i = 0; i < 250'000; ++i) store.add(numbered(i, 80));
  ASSERT_EQ(store.count(), 100'000);
  const double text = 100'000.0 * 80;
  const double bound = 1.25 * text + 16 * 100'000.0;
  EXPECT_LE(static_cast<double>(store.memoryBytes()), bound);
  EXPECT_GE(static_cast<double>(store.memoryBytes()), text);
  EXPECT_EQ(store.text(0), numbered(150'000, 80));

  store.setLineLimit(1000);
  ASSERT_EQ(store.count(), 1000);
  EXPECT_EQ(store.text(0), numbered(249'000, 80));
  EXPECT_EQ(store.text(999), numbered(249'999, 80));
  // The 1000 lines fit in one block or two, plus one kept for reuse.
  EXPECT_LE(store.memoryBytes(), 3 * kBlock + 64 * 1024);

  store.setLineLimit(5000);  // raised while full: nothing comes back, nothing goes
  ASSERT_EQ(store.count(), 1000);
  for (std::uint64_t i = 250'000; i < 260'000; ++i) store.add(numbered(i, 80));
  ASSERT_EQ(store.count(), 5000);
  EXPECT_EQ(store.text(0), numbered(255'000, 80));
  EXPECT_EQ(store.removedLeadingLines(), 255'000u);

  store.clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_LE(store.memoryBytes(), kBlock + 4096);
}

// A line longer than a block gets a block of its own, and goes with it.
TEST(ConsoleStore, LinesLongerThanABlockAreKeptWhole) {
  MemoryConsoleLines store;
  store.setLineLimit(3);
  const std::string huge = numbered(1, 3 * kBlock + 17, 'h');
  store.add("before");
  store.add(huge);
  store.add("after");  // the huge line is no longer the last one: stored in the blocks
  EXPECT_EQ(store.text(1), huge);
  EXPECT_EQ(store.get(1), huge.substr(0, ConsoleLines::kReadLimit));
  const std::size_t held = store.memoryBytes();
  EXPECT_GE(held, huge.size());
  store.add("one");
  store.add("two");  // the huge line trimmed
  EXPECT_EQ(store.text(0), "after");
  EXPECT_LT(store.memoryBytes(), held - 2 * kBlock);
}

// A line continued after it was stored (the next block of a flood continues
// the current line) is taken back whole, and text handed in as a view of
// the store's own lines is read before the store changes.
TEST(ConsoleStore, StoredLinesReopenAndOwnViewsStayGood) {
  MemoryConsoleLines store;
  EXPECT_EQ(store.addEndedLines("first\r\nsecond\nthird\r"), 3u);
  store.appendToLast(" continued");
  store.prependToLast(">");
  EXPECT_EQ(store.text(2), ">third continued");
  store.add(store.text(0));
  store.put(1, store.text(3));
  store.appendToLast(store.text(2));
  const std::vector<std::string> expected{"first", "first", ">third continued", "first>third continued"};
  ASSERT_EQ(store.count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(store.text(i), expected[static_cast<std::size_t>(i)]) << i;
  store.del(3);  // the open last line goes: the line before it, stored, is the last now
  store.appendToLast("!");
  EXPECT_EQ(store.text(2), ">third continued!");
  EXPECT_EQ(store.textLength(), 5 + 2 + 5 + 2 + 17);

  // Empty lines, stored or not, and places outside the list read as empty
  // text that points somewhere (readers hand it to memchr).
  store.add("");
  store.add("last");
  for (const int index : {-1, 3, 4, 5}) EXPECT_NE(store.text(index).data(), nullptr) << index;

  // Text without a break at its end loses nothing: its rest is a line too.
  MemoryConsoleLines unended;
  EXPECT_EQ(unended.addEndedLines("x\r\ny"), 2u);
  ASSERT_EQ(unended.count(), 2);
  EXPECT_EQ(unended.text(1), "y");
}

struct ColorCase {
  const char* name;
  int index;
  bool changes;
};

// setColor changes one line and raises one change; outside the list it does
// nothing at all.
TEST(ConsoleStore, SetColorChangesOneLineWithOneChange) {
  const ColorCase cases[] = {
      {"first", 0, true}, {"middle", 1, true}, {"last (open)", 2, true},
      {"before", -1, false}, {"after", 3, false},
  };
  constexpr Rgb kRed{200, 0, 0};
  for (const ColorCase& c : cases) {
    MemoryConsoleLines store;
    store.add("a\r\nb\r\nc");
    int notified = 0;
    store.onChange = [&] { ++notified; };
    const std::uint64_t before = store.changeCount();
    store.setColor(c.index, kRed);
    EXPECT_EQ(store.changeCount() - before, c.changes ? 1u : 0u) << c.name;
    EXPECT_EQ(notified, c.changes ? 1 : 0) << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(store.color(i), i == c.index ? kRed : kWindowTextColor) << c.name << ", line " << i;
      EXPECT_EQ(store.text(i), std::string(1, static_cast<char>('a' + i))) << c.name;
    }
    // The line keeps its colour when it is continued and when it is stored.
    if (c.changes) {
      store.appendToLast("+");
      store.add("d");
      EXPECT_EQ(store.color(c.index), kRed) << c.name;
      // The colour the line has already: nothing changes, nobody is told.
      const std::uint64_t again = store.changeCount();
      store.setColor(c.index, kRed);
      EXPECT_EQ(store.changeCount(), again) << c.name;
    }
  }
}

// The capacity, a bound on characters, drops the oldest lines and counts
// them, so that the window can say so; the line limit's trimming is not
// counted. The default is far above a million lines of 4096 characters in
// a 64-bit process.
TEST(ConsoleStore, CapacityDropsAreCounted) {
  MemoryConsoleLines store(1000);
  store.setLineLimit(5);
  for (int i = 0; i < 20; ++i) store.add(numbered(static_cast<std::uint64_t>(i), 100));
  EXPECT_EQ(store.count(), 5);
  EXPECT_EQ(store.capacityDrops(), 0u);
  store.setLineLimit(0);
  for (int i = 20; i < 40; ++i) store.add(numbered(static_cast<std::uint64_t>(i), 100));
  EXPECT_LE(store.textLength(), 1000);
  EXPECT_EQ(store.count(), 9);
  EXPECT_EQ(store.capacityDrops(), 5u + 20u - 9u);
  if constexpr (sizeof(void*) >= 8) {
    EXPECT_GE(MemoryConsoleLines::kDefaultCapacity, std::int64_t{1'000'000} * 2 * (ConsoleLines::kReadLimit + 2));
  }
}

// UTF-8 text cut anywhere between received blocks, over more than a block
// of stored text and with the soft wrap at 4096 characters: every line as
// sent, no sequence cut.
TEST(ConsoleStore, Utf8CutBetweenReceivedBlocksOverManyStoreBlocks) {
  MemoryConsoleLines store;
  store.setInsertEncoding(TextEncoding::utf8);
  ConsoleModel model(store);
  model.setKeepSequences(true);
  model.setConsoleLineLimit(1'000'000);
  std::string stream;
  std::vector<std::string> sent;
  for (int i = 0; stream.size() < 3 * kBlock; ++i) {
    std::string line = "ligne " + std::to_string(i) + " ";
    // Some lines long enough to wrap: 3000 two-byte characters.
    const int characters = i % 97 == 0 ? 3000 : 30;
    for (int c = 0; c < characters; ++c) line += "\xC3\xA9";
    stream += line + "\r\n";
    sent.push_back(line);
  }
  std::mt19937 random(4096);
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t size = 1 + random() % 9000;
    model.QTelnetDataAvailable(std::string_view(stream).substr(at, size));
    at += size;
  }
  // Joining each wrapped piece to the line it continues gives the lines sent.
  std::vector<std::string> joined;
  for (int i = 0; i + 1 < store.count(); ++i) {
    const std::string_view line = store.text(i);
    ASSERT_LE(line.size(), ConsoleModel::kMaxLineLength) << i;
    ASSERT_NE(static_cast<unsigned char>(line.front()) & 0xC0, 0x80) << "line " << i << " starts inside a sequence";
    if (line.starts_with("ligne ")) {
      joined.emplace_back(line);
    } else {
      ASSERT_FALSE(joined.empty());
      joined.back() += line;
    }
  }
  EXPECT_EQ(joined, sent);
  EXPECT_EQ(store.text(store.count() - 1), "");
}

}  // namespace
}  // namespace kestrova
