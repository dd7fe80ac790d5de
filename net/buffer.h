// The byte store of a TCP connection: blocks are appended at the end and
// consumed bytes dropped at the front.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova {

// A growable byte store seen as a stream: its content is exactly the bytes
// not yet consumed, oldest first, readable in one contiguous block.
//
// Dropping bytes at the front advances a read offset; the content is moved to
// the start of the storage only once the dropped part is at least as large as
// what remains, so consuming a large input in small pieces stays linear.
//
// Not thread-safe: one thread at a time.
class TIdBuffer {
 public:
  TIdBuffer();

  // Number of bytes held.
  std::size_t Size() const { return end_ - start_; }
  bool Empty() const { return end_ == start_; }

  // The content, contiguous. Valid until the next call that changes the size.
  char* Memory() { return data_.data() + start_; }
  const char* Memory() const { return data_.data() + start_; }
  std::string_view View() const { return {Memory(), Size()}; }

  // Stream position within the content, 0..Size().
  std::size_t Position() const { return position_; }
  // Moves the position; a position beyond the size is clamped to the size.
  void SetPosition(std::size_t position);

  // Writes count bytes at the position, growing the content as needed, and
  // advances the position past them.
  void Write(const void* data, std::size_t count);
  // Writes count bytes at the end; the position ends up at the new size.
  void Append(const void* data, std::size_t count);
  void Append(std::string_view bytes) { Append(bytes.data(), bytes.size()); }

  // Keeps the first bytes up to size; new bytes are zero. The position moves
  // back to the new size when it lay beyond it.
  void SetSize(std::size_t size);

  // Empties the buffer and releases its memory.
  void Clear();

  // Removes count bytes from the front. Raises EIdNotEnoughDataInBuffer
  // ("Not enough data in buffer.") when count exceeds the size; the buffer is
  // then unchanged.
  void DropFront(std::size_t count);

  // Returns the first count bytes and drops them. Raises
  // EIdNotEnoughDataInBuffer like DropFront, consuming nothing. Taking the
  // whole of a large content hands over the storage instead of copying it;
  // a copy that is not small goes into a block given back (Recycle) when
  // it fits there.
  std::string TakeFront(std::size_t count);

  // Gives back a block taken with TakeFront once it is no longer needed:
  // when the buffer next needs room and has no storage, it takes the
  // block's, which spares allocating and clearing fresh room, and so does
  // the next copy TakeFront makes. So a reader that gives each block back
  // runs a flood of blocks of any size on the same few storages. Storage
  // too small for that room is freed then. Of two blocks given back, the
  // one with the larger storage is kept.
  void Recycle(std::string block);

  // Room for count more bytes after the content, for a read that lands in
  // place. Nothing becomes content until CommitTail; the pointer stays valid
  // until then. Storage of the size a reservation needed is kept when the
  // buffer runs empty, so that repeated reads of one size neither allocate
  // nor clear their room again for every read.
  char* ReserveTail(std::size_t count);
  // Makes the first count reserved bytes part of the content.
  void CommitTail(std::size_t count);

 private:
  // Makes room for count bytes after end_, compacting or growing the storage.
  void EnsureTail(std::size_t count);
  void Compact();

  std::string data_;  // storage; only [start_, end_) is content
  std::size_t start_ = 0;
  std::size_t end_ = 0;
  std::size_t position_ = 0;
  std::size_t reserved_ = 0;
  // Storage up to this size is kept when the buffer runs empty.
  std::size_t retained_;
  // A block given back, whose storage the next growth from empty takes.
  std::string recycled_;
};

}  // namespace kestrova
