// The receive buffer: front drops, stream writes, in-place appends, and
// consumption in small pieces against a plain string model.
#include "net/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "net/errors.h"

namespace kestrova {
namespace {

// Builds a buffer from the given bytes with a single Append, which leaves the position at the end:
// for "abcdef" it is 6.
TIdBuffer Holding(const std::string& bytes) {
  TIdBuffer buffer;
  buffer.Append(bytes);
  return buffer;
}

// One row of the front-drop table: the bytes appended, how many to drop from the front, and what
// should remain.
struct DropCase {
  const char* name;
  std::string content;
  std::size_t drop;
  std::string left;
};

// Shows the case by name in test listings.
void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class DropFrontTest : public ::testing::TestWithParam<DropCase> {};

// After the drop, the view and size must equal the expected rest, and the position must stay
// within the content.
TEST_P(DropFrontTest, LeavesTheBytesNotDropped) {
  const DropCase& c = GetParam();
  TIdBuffer buffer = Holding(c.content);
  buffer.DropFront(c.drop);
  EXPECT_EQ(buffer.View(), c.left);
  EXPECT_EQ(buffer.Size(), c.left.size());
  EXPECT_LE(buffer.Position(), buffer.Size());
}

// Each row is named by its own name field. For example, Part drops 4 of "abcdef" and leaves "ef".
// NulBytesAreBytes shows that zero bytes count like any other: 2 dropped from a\0b\0c leaves b\0c.
INSTANTIATE_TEST_SUITE_P(
    Cases, DropFrontTest,
    ::testing::Values(DropCase{"NothingFromEmpty", "", 0, ""}, DropCase{"NothingFromContent", "abc", 0, "abc"},
                      DropCase{"Everything", "abcdef", 6, ""}, DropCase{"Part", "abcdef", 4, "ef"},
                      DropCase{"AllButOne", "abcdef", 5, "f"},
                      DropCase{"NulBytesAreBytes", std::string("a\0b\0c", 5), 2, std::string("b\0c", 3)}),
    [](const auto& info) { return std::string(info.param.name); });

// The drop of 4 crosses the boundary between the two appends. It takes all 3 of the first and 1 of
// the second, leaving 5 and 6 in order.
TEST(TIdBufferTest, DroppingAcrossTwoAppendsKeepsTheOrder) {
  TIdBuffer buffer;
  const unsigned char first[] = {1, 2, 3};
  const unsigned char second[] = {4, 5, 6};
  buffer.Append(first, sizeof first);
  buffer.Append(second, sizeof second);
  buffer.DropFront(4);
  ASSERT_EQ(buffer.Size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(buffer.Memory()[0]), 5);
  EXPECT_EQ(static_cast<unsigned char>(buffer.Memory()[1]), 6);
}

// After dropping 1 and appending 1, the buffer holds 6 bytes (02 to 07), so 7 is one too many.
// DropFront and TakeFront both throw, and neither removes anything.
TEST(TIdBufferTest, DroppingMoreThanHeldRaisesAndKeepsEverything) {
  TIdBuffer buffer = Holding("\x01\x02\x03\x04\x05\x06");
  buffer.DropFront(1);
  buffer.Append("\x07", 1);
  try {
    buffer.DropFront(7);
    FAIL() << "no exception";
  } catch (const EIdNotEnoughDataInBuffer& error) {
    EXPECT_STREQ(error.what(), "Not enough data in buffer.");
  }
  EXPECT_EQ(buffer.View(), "\x02\x03\x04\x05\x06\x07");
  EXPECT_THROW(buffer.TakeFront(7), EIdNotEnoughDataInBuffer);
  EXPECT_EQ(buffer.View(), "\x02\x03\x04\x05\x06\x07");
}

// The position starts at 6, the end. Dropping all 6 bytes brings the size and position back to 0,
// and a later Append starts at the front.
TEST(TIdBufferTest, DroppingEverythingResetsThePosition) {
  TIdBuffer buffer = Holding("abcdef");
  EXPECT_EQ(buffer.Position(), 6u);
  buffer.DropFront(6);
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Position(), 0u);
  buffer.Append("xy");
  EXPECT_EQ(buffer.View(), "xy");
}

// Writing 3 bytes at position 4 of "abcdef" overwrites "ef" with "XY" and appends "Z", giving 7
// bytes with the position at 7. Asking for position 100 leaves it at 7.
TEST(TIdBufferTest, WriteAtThePositionOverwritesAndGrows) {
  TIdBuffer buffer = Holding("abcdef");
  buffer.SetPosition(4);
  buffer.Write("XYZ", 3);
  EXPECT_EQ(buffer.View(), "abcdXYZ");
  EXPECT_EQ(buffer.Position(), 7u);
  buffer.SetPosition(100);
  EXPECT_EQ(buffer.Position(), 7u);
}

// Shrinking to 3 cuts "def" and pulls the position from 6 back to 3. Growing to 5 adds two zero
// bytes and leaves the position at 3.
TEST(TIdBufferTest, SetSizeKeepsTheFrontZeroesGrowthAndPullsThePositionBack) {
  TIdBuffer buffer = Holding("abcdef");
  buffer.SetSize(3);
  EXPECT_EQ(buffer.View(), "abc");
  EXPECT_EQ(buffer.Position(), 3u);
  buffer.SetSize(5);
  EXPECT_EQ(buffer.View(), std::string("abc\0\0", 5));
  EXPECT_EQ(buffer.Position(), 3u);
}

// After 10000 bytes are dropped, SetSize works on the 4 bytes that remain. It keeps "tail" and
// pads with 2 zeros, so none of the dropped bytes reappear.
TEST(TIdBufferTest, SetSizeAfterADropKeepsTheRemainingFront) {
  TIdBuffer buffer = Holding(std::string(10000, 'a') + "tail");
  buffer.DropFront(10000);
  buffer.SetSize(6);
  EXPECT_EQ(buffer.View(), std::string("tail\0\0", 6));
}

// Clear resets both size and position, and a zero-length drop on the empty buffer must not throw.
TEST(TIdBufferTest, ClearEmptiesEverything) {
  TIdBuffer buffer = Holding("abc");
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.Position(), 0u);
  buffer.DropFront(0);
  EXPECT_TRUE(buffer.Empty());
}

// TakeFront(9) returns "line one" plus its newline and drops them. A take of 0 returns an empty
// string and changes nothing.
TEST(TIdBufferTest, TakeFrontReturnsAndDropsTheFront) {
  TIdBuffer buffer = Holding("line one\nrest");
  EXPECT_EQ(buffer.TakeFront(9), "line one\n");
  EXPECT_EQ(buffer.View(), "rest");
  EXPECT_EQ(buffer.TakeFront(0), "");
  EXPECT_EQ(buffer.TakeFront(4), "rest");
  EXPECT_TRUE(buffer.Empty());
}

// The bytes follow the pattern i*7 cut to char, so neighbouring bytes differ and any shift or lost
// piece would show in the comparison.
TEST(TIdBufferTest, TakingALargeWholeContentHandsItOverIntact) {
  std::string large(100000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  TIdBuffer buffer = Holding(large);
  EXPECT_EQ(buffer.TakeFront(large.size()), large);
  EXPECT_TRUE(buffer.Empty());
  buffer.Append("next");
  EXPECT_EQ(buffer.TakeFront(4), "next");
}

// A reader that gives each taken block back reads the next one into the
// same storage, and sees only what the new read brought.
TEST(TIdBufferTest, RecycledBlockTakesTheNextReadsWhenLargeEnough) {
  TIdBuffer buffer;
  // Reserved room lies past the content and is not part of it until CommitTail.
  char* room = buffer.ReserveTail(65536);
  std::memset(room, 'x', 65536);
  buffer.CommitTail(65536);
  std::string block = buffer.TakeFront(65536);
  ASSERT_EQ(block, std::string(65536, 'x'));
  // Remembers where the taken block's bytes live, so the next reservation can be compared against
  // that storage.
  const char* storage = block.data();

  // Hands the string's storage back to the buffer for reuse by later reads.
  buffer.Recycle(std::move(block));
  char* next = buffer.ReserveTail(65536);
  EXPECT_EQ(next, storage) << "the read did not land in the recycled block";
  std::memcpy(next, "fresh", 5);
  buffer.CommitTail(5);
  EXPECT_EQ(buffer.View(), "fresh");
}

// A reader that gives its blocks back gets a block that TakeFront copies in
// a storage it gave back, and a smaller block given back later does not push
// that storage out. A small content is still copied into fresh memory.
TEST(TIdBufferTest, TakeFrontCopiesIntoStorageGivenBack) {
  // Every read reserves 1 MiB but fills and commits only the requested size. So a block holding at
  // least 1 MiB of capacity must come from storage given back.
  constexpr std::size_t kRead = 1024 * 1024;
  TIdBuffer buffer;
  const auto read = [&](std::size_t size, char fill) {
    std::memset(buffer.ReserveTail(kRead), fill, size);
    buffer.CommitTail(size);
  };
  read(300000, 'a');
  std::string first = buffer.TakeFront(buffer.Size());
  EXPECT_EQ(first, std::string(300000, 'a'));
  // With nothing recycled yet, the 300000-byte result gets fresh memory smaller than the 1 MiB
  // reservation.
  EXPECT_LT(first.capacity(), kRead) << "nothing was given back yet";
  // Gives back a 1 MiB block first, then the smaller first block.
  buffer.Recycle(std::string(kRead, 'g'));
  buffer.Recycle(std::move(first));

  struct Case {
    std::size_t size;
    bool inStorageGivenBack;
  };
  // Reads of 300000 and 5000 bytes are expected to come back in the 1 MiB storage. A 100-byte read
  // is expected in fresh memory. Each block is given back again after the check.
  const Case cases[] = {{300000, true}, {5000, true}, {100, false}};
  char fill = 'b';
  for (const Case& c : cases) {
    read(c.size, fill);
    std::string block = buffer.TakeFront(buffer.Size());
    EXPECT_EQ(block, std::string(c.size, fill)) << c.size;
    EXPECT_EQ(block.capacity() >= kRead, c.inStorageGivenBack) << c.size;
    EXPECT_TRUE(buffer.Empty());
    buffer.Recycle(std::move(block));
    ++fill;
  }
}

// Bytes written into reserved room stay invisible until committed. A commit of 0 after a new
// reservation adds nothing.
TEST(TIdBufferTest, ReservedTailBecomesContentOnlyWhenCommitted) {
  TIdBuffer buffer = Holding("ab");
  char* tail = buffer.ReserveTail(16);
  std::memcpy(tail, "cdef", 4);
  EXPECT_EQ(buffer.View(), "ab");
  buffer.CommitTail(4);
  EXPECT_EQ(buffer.View(), "abcdef");
  buffer.ReserveTail(8);
  buffer.CommitTail(0);
  EXPECT_EQ(buffer.View(), "abcdef");
}

// The commit is limited to the 3 reserved bytes even when asked for 1000. A second commit with no
// new reservation adds nothing.
TEST(TIdBufferTest, CommitNeverExceedsTheReservation) {
  TIdBuffer buffer;
  std::memcpy(buffer.ReserveTail(3), "xyz", 3);
  buffer.CommitTail(1000);
  EXPECT_EQ(buffer.View(), "xyz");
  buffer.CommitTail(5);
  EXPECT_EQ(buffer.View(), "xyz");
}

// Random appends (by copy and in place), drops and takes, checked after every
// step against a plain string; this walks through every compaction path.
TEST(TIdBufferTest, MatchesAPlainStringUnderRandomUse) {
  // A fixed seed makes every run repeat the same sequence of actions.
  std::mt19937 random(20240611);
  TIdBuffer buffer;
  std::string model;
  char next = 0;
  for (int step = 0; step < 20000; ++step) {
    const int action = static_cast<int>(random() % 4);
    // Every 500th step, including step 0, may use up to 39999 bytes; other steps use at most 699.
    const std::size_t count = random() % (step % 500 == 0 ? 40000 : 700);
    std::string bytes(count, '\0');
    // Bytes follow one running counter that wraps within char, so the content differs from step to
    // step.
    for (char& b : bytes) b = next++;
    switch (action) {
      case 0:
        buffer.Append(bytes);
        model += bytes;
        break;
      case 1: {
        // Reserves 5 bytes more than are written, so the commit is always smaller than the
        // reservation.
        char* tail = buffer.ReserveTail(count + 5);
        std::memcpy(tail, bytes.data(), count);
        buffer.CommitTail(count);
        model += bytes;
        break;
      }
      case 2: {
        // The drop ranges from 0 up to the whole content, inclusive, so emptying the buffer is
        // also exercised.
        const std::size_t drop = model.empty() ? 0 : random() % (model.size() + 1);
        buffer.DropFront(drop);
        model.erase(0, drop);
        break;
      }
      default: {
        const std::size_t take = model.empty() ? 0 : random() % (model.size() + 1);
        ASSERT_EQ(buffer.TakeFront(take), model.substr(0, take));
        model.erase(0, take);
        break;
      }
    }
    ASSERT_EQ(buffer.Size(), model.size()) << "step " << step;
    ASSERT_TRUE(buffer.View() == model) << "step " << step;
  }
}

}  // namespace
}  // namespace kestrova
