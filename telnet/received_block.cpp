// One received block's text as a value that owns its storage, and the pool it goes back to.
#include "telnet/received_block.h"

#include <utility>

namespace kestrova {

std::string BlockPool::Take() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (kept_.empty()) return {};
  std::string storage = std::move(kept_.back());
  kept_.pop_back();
  return storage;
}

void BlockPool::GiveBack(std::string storage) {
  if (storage.capacity() == 0) return;
  // Freed outside the lock when it is not kept.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (kept_.size() < kKept) kept_.push_back(std::move(storage));
}

std::size_t BlockPool::Kept() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return kept_.size();
}

ReceivedBlock::ReceivedBlock(std::string text, std::weak_ptr<BlockPool> pool)
    : text_(std::move(text)), pool_(std::move(pool)) {}

ReceivedBlock::ReceivedBlock(ReceivedBlock&& other) noexcept
    : text_(std::move(other.text_)), pool_(std::move(other.pool_)) {
  other.text_ = std::string();
}

ReceivedBlock& ReceivedBlock::operator=(ReceivedBlock&& other) noexcept {
  if (this == &other) return *this;
  GiveBack();
  text_ = std::move(other.text_);
  pool_ = std::move(other.pool_);
  other.text_ = std::string();
  return *this;
}

ReceivedBlock::~ReceivedBlock() { GiveBack(); }

void ReceivedBlock::GiveBack() {
  if (const std::shared_ptr<BlockPool> pool = pool_.lock()) pool->GiveBack(std::move(text_));
  text_ = std::string();
  pool_.reset();
}

}  // namespace kestrova
