// Tests of a received block's ownership of its storage and of the pool its storage goes back to.
#include "telnet/received_block.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// A block that outlives its client frees its storage; while the client
// lives, a block let go goes back to the client's pool, which keeps a few.
TEST(ReceivedBlockTest, StorageGoesBackToItsPoolWhileThePoolLives) {
  auto pool = std::make_shared<BlockPool>();
  std::vector<ReceivedBlock> blocks;
  for (std::size_t i = 0; i < BlockPool::kKept + 2; ++i) blocks.emplace_back(std::string(1000, 'x'), pool);
  ReceivedBlock moved = std::move(blocks[0]);
  EXPECT_TRUE(blocks[0].Empty());
  EXPECT_EQ(moved.Size(), 1000u);
  moved = ReceivedBlock(std::string(10, 'y'));
  EXPECT_EQ(pool->Kept(), 1u) << "the storage a block held before an assignment went back";
  blocks.clear();
  EXPECT_EQ(pool->Kept(), BlockPool::kKept);
  const std::string storage = pool->Take();
  EXPECT_GE(storage.capacity(), 1000u);
  EXPECT_EQ(pool->Kept(), BlockPool::kKept - 1);
  ReceivedBlock orphan(std::string(1000, 'z'), pool);
  pool.reset();
  orphan = ReceivedBlock();
  EXPECT_TRUE(orphan.Empty());
}

}  // namespace
}  // namespace kestrova
