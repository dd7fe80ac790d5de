// Tests of the copy that files received lines: the portable and the wide
// copy against a plain conversion, however the text is sliced.
#include "cli/line_feed_copy.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/both_loops.h"

namespace kestrova {
namespace {

struct Converted {
  std::string text;
  std::vector<std::size_t> feeds;
};

// The plain rule: CR LF, a lone CR and a lone LF each become one LF.
Converted Reference(const std::string& text) {
  Converted result;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      result.feeds.push_back(result.text.size());
      result.text += '\n';
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      result.text += text[i];
    }
  }
  return result;
}

constexpr char kUntouched = '#';

// Copies text in slices of at most slice bytes, each from where the last
// one said the next begins, into a buffer that shows any write beyond the
// promised slack.
Converted CopyInSlices(const std::string& text, std::size_t slice, bool wide) {
  std::vector<char> buffer(text.size() + kLineFeedCopySlack + 64, kUntouched);
  char* out = buffer.data();
  std::vector<std::size_t> feeds;
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
    const char* const stop = end - in > static_cast<std::ptrdiff_t>(slice) ? in + slice : end;
    in = CopyWithLineFeeds(in, stop, end, out, buffer.data(), feeds, wide);
  }
  const auto written = static_cast<std::size_t>(out - buffer.data());
  for (std::size_t i = written + kLineFeedCopySlack; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kUntouched) << "written at " << i << ", past the slack";
  }
  return {std::string(buffer.data(), written), feeds};
}

std::string Printable(const std::string& text) {
  std::string shown;
  for (const char byte : text) shown += byte == '\r' ? std::string("\\r") : byte == '\n' ? "\\n" : std::string(1, byte);
  return shown;
}

void ExpectSameAsReference(const std::string& text, bool wide) {
  const Converted expected = Reference(text);
  for (const std::size_t slice : {std::size_t{1}, std::size_t{2}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                  std::size_t{100}, text.size() + 1}) {
    const Converted got = CopyInSlices(text, slice, wide);
    ASSERT_EQ(got.text, expected.text) << "slices of " << slice << " of \"" << Printable(text) << "\"";
    ASSERT_EQ(got.feeds, expected.feeds) << "slices of " << slice << " of \"" << Printable(text) << "\"";
  }
}

using LineFeedCopyTest = BothLoopsTest;

TEST_P(LineFeedCopyTest, LinesOfEveryLengthWithEveryBreak) {
  // Lines of 0 to 140 bytes, ended by CR LF, a lone CR and a lone LF in
  // turn: breaks fall on every position of a 64-byte vector, and CR LF
  // pairs are cut by vector and slice ends.
  const char* const breaks[] = {"\r\n", "\r", "\n"};
  std::string text;
  for (std::size_t length = 0; length <= 140; ++length) {
    text += std::string(length, static_cast<char>('a' + length % 26));
    text += breaks[length % 3];
  }
  ExpectSameAsReference(text, GetParam());
  // The same without its last break, and as a run of lone CRs and LFs.
  ExpectSameAsReference(text.substr(0, text.size() - 1), GetParam());
  ExpectSameAsReference(std::string(130, '\r') + std::string(130, '\n') + "\r\r\n\n\r", GetParam());
}

TEST_P(LineFeedCopyTest, ThousandsOfBreaksInOneCopy) {
  std::string shortLines;
  for (int line = 0; line < 1500; ++line) shortLines += line % 2 ? "a\r\n" : "\r\n";
  ExpectSameAsReference(shortLines, GetParam());
  ExpectSameAsReference(std::string(3000, '\n'), GetParam());
}

TEST_P(LineFeedCopyTest, RandomTextOfBreaksAndLetters) {
  std::mt19937 random(20261213);
  const char alphabet[] = {'a', 'b', '\r', '\n'};
  for (int round = 0; round < 200; ++round) {
    std::string text(random() % 300, ' ');
    for (char& byte : text) byte = alphabet[random() % 4];
    ExpectSameAsReference(text, GetParam());
  }
}

INSTANTIATE_TEST_SUITE_P(Copies, LineFeedCopyTest, testing::Bool(), LoopsName);

}  // namespace
}  // namespace kestrova
