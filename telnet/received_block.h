// One received block's text as a value that owns its storage, and the pool through which that storage goes back to
// the reader that made it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Storage of received blocks that their consumers are done with, kept for
// the reader's next reads: a flood runs on the same few storages instead of
// allocating (and faulting in) fresh memory for every block. Shared by a
// reader and every block it made (hence held in a shared_ptr); any thread.
class BlockPool {
 public:
  // Storages kept at the most; one given back beyond them is freed.
  static constexpr std::size_t kKept = 8;

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  // A storage given back (with no meaningful text), or an empty string
  // when none is kept.
  std::string Take();
  // Keeps storage for a later Take, unless kKept are kept already or it
  // holds no memory.
  void GiveBack(std::string storage);
  // How many storages are kept now.
  std::size_t Kept() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> kept_;
};

// The text part of one received block, passed by move from the reader to
// whoever files it (the console, the session log) and back: when the last
// owner lets it go, its storage returns to the pool of the reader that made
// it (when that pool still exists), wherever that happens. A block made
// from plain text has no pool and simply frees its storage. Not copyable:
// the text has one owner at a time. One thread at a time.
class ReceivedBlock {
 public:
  ReceivedBlock() = default;
  // text: the block's text, whose storage the block takes over.
  explicit ReceivedBlock(std::string text, std::weak_ptr<BlockPool> pool = {});
  ReceivedBlock(ReceivedBlock&& other) noexcept;
  // Gives this block's own storage back first.
  ReceivedBlock& operator=(ReceivedBlock&& other) noexcept;
  ReceivedBlock(const ReceivedBlock&) = delete;
  ReceivedBlock& operator=(const ReceivedBlock&) = delete;
  ~ReceivedBlock();

  const std::string& Text() const { return text_; }
  std::size_t Size() const { return text_.size(); }
  bool Empty() const { return text_.empty(); }
  // The memory the block holds (its storage's capacity).
  std::size_t Capacity() const { return text_.capacity(); }
  // Writable bytes of the text, for a consumer that rewrites it in place
  // (the session log's writer turns line breaks into LF).
  char* Data() { return text_.data(); }

  // Adds text at the end (two blocks that are filed together).
  void Append(std::string_view more) { text_.append(more); }

 private:
  void GiveBack();

  std::string text_;
  std::weak_ptr<BlockPool> pool_;
};

}  // namespace kestrova
