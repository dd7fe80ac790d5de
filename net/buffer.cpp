// The connection's byte store: read offset, lazy compaction, in-place appends.
#include "net/buffer.h"

#include <algorithm>
#include <cstring>

#include "net/errors.h"

namespace kestrova {

namespace {

// Storage up to this size is kept for reuse when the buffer runs empty
// (more when reads in place have needed more, see ReserveTail).
constexpr std::size_t kRetainedStorage = 256 * 1024;
// The dropped front is moved away only once it is at least this large (and
// at least as large as the remaining content).
constexpr std::size_t kCompactThreshold = 4096;
// Taking the whole content hands the storage over from this size on.
constexpr std::size_t kHandOverMinimum = 4096;

}  // namespace

TIdBuffer::TIdBuffer() : retained_(kRetainedStorage) {}

void TIdBuffer::SetPosition(std::size_t position) { position_ = std::min(position, Size()); }

void TIdBuffer::Write(const void* data, std::size_t count) {
  if (count == 0) return;
  if (position_ + count > Size()) SetSize(position_ + count);
  std::memcpy(Memory() + position_, data, count);
  position_ += count;
}

void TIdBuffer::Append(const void* data, std::size_t count) {
  position_ = Size();
  Write(data, count);
}

void TIdBuffer::SetSize(std::size_t size) {
  std::size_t current = Size();
  if (size <= current) {
    end_ = start_ + size;
  } else {
    EnsureTail(size - current);
    std::memset(data_.data() + end_, 0, size - current);
    end_ = start_ + size;
  }
  position_ = std::min(position_, size);
}

void TIdBuffer::Recycle(std::string block) {
  // A small block given back does not push out a larger storage kept from
  // before: that one may take a whole read without a fresh allocation.
  if (block.capacity() > recycled_.capacity()) recycled_ = std::move(block);
}

void TIdBuffer::Clear() {
  std::string().swap(data_);
  std::string().swap(recycled_);
  start_ = end_ = position_ = reserved_ = 0;
}

void TIdBuffer::DropFront(std::size_t count) {
  if (count > Size()) throw EIdNotEnoughDataInBuffer();
  if (count == Size()) {
    if (data_.size() > retained_) {
      Clear();
    } else {
      start_ = end_ = position_ = 0;
    }
    return;
  }
  start_ += count;
  position_ = std::min(position_, Size());
  if (start_ >= kCompactThreshold && start_ >= Size()) Compact();
}

std::string TIdBuffer::TakeFront(std::size_t count) {
  if (count > Size()) throw EIdNotEnoughDataInBuffer();
  if (count == Size() && start_ == 0 && count >= kHandOverMinimum && count * 2 >= data_.size()) {
    data_.resize(end_);
    std::string taken = std::move(data_);
    data_ = std::string();
    start_ = end_ = position_ = 0;
    return taken;
  }
  std::string taken;
  if (count >= kHandOverMinimum && recycled_.capacity() >= count) {
    // The copy lands in a block given back, not in fresh memory.
    taken = std::move(recycled_);
    recycled_ = std::string();
  }
  taken.assign(Memory(), count);
  DropFront(count);
  return taken;
}

char* TIdBuffer::ReserveTail(std::size_t count) {
  EnsureTail(count);
  retained_ = std::max(retained_, count);
  reserved_ = count;
  return data_.data() + end_;
}

void TIdBuffer::CommitTail(std::size_t count) {
  count = std::min(count, reserved_);
  end_ += count;
  reserved_ = 0;
}

void TIdBuffer::EnsureTail(std::size_t count) {
  if (data_.size() - end_ >= count) return;
  if (start_ > 0) {
    Compact();
    if (data_.size() - end_ >= count) return;
  }
  if (data_.empty() && recycled_.capacity() >= count) {
    // Grown within the recycled block's capacity: only the part beyond its
    // old content is cleared.
    data_ = std::move(recycled_);
    recycled_ = std::string();
    data_.resize(std::max(data_.size(), count));
    return;
  }
  std::string().swap(recycled_);
  // Grow geometrically so that repeated appends stay linear.
  data_.resize(std::max(end_ + count, data_.size() * 2));
}

void TIdBuffer::Compact() {
  if (start_ == 0) return;
  std::size_t size = Size();
  std::memmove(data_.data(), data_.data() + start_, size);
  start_ = 0;
  end_ = size;
}

}  // namespace kestrova
