// Filing received blocks while the telnet reader reads the next one.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "telnet/received_block.h"

namespace kestrova {

// Takes each block a telnet client delivers (moved out of its
// OnDataAvailable) and hands it to file right after the delivery, once the
// reader reads on (MainThreadQueue::AfterRequest): the filing overlaps the
// reading of the next block, without a copy. Blocks are filed whole and in
// order. A block that arrives while one is filed (file let the event loop
// run) is filed after it; several such join. The owner calls FileWaiting
// before anything else it does with the connection (its other events,
// sends, a close), so that it sees the events in the order of their
// causes. Main thread.
class OverlappedDelivery {
 public:
  // Files one block; it owns the block and lets it go when done.
  using FileBlock = std::function<void(ReceivedBlock block)>;

  explicit OverlappedDelivery(FileBlock file);
  OverlappedDelivery(const OverlappedDelivery&) = delete;
  OverlappedDelivery& operator=(const OverlappedDelivery&) = delete;

  // For a telnet client's OnDataAvailable: takes block, the one being
  // delivered, and files it after the delivery (at once outside a
  // main-thread request). Raises what file raised for an earlier block,
  // which ends the reader as an exception of OnDataAvailable does.
  void Take(ReceivedBlock block);

  // Files the block taken and not filed yet, if any (nothing while a filing
  // is under way: that one files it after its own). What file raises is
  // kept for the next Take.
  void FileWaiting();

 private:
  FileBlock file_;
  // The block taken and not filed yet.
  ReceivedBlock waiting_;
  bool hasWaiting_ = false;
  bool filingNow_ = false;
  std::exception_ptr error_;
  // Expires with this object: a filing left for after a delivery, or a file
  // that destroyed the owner, can tell.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrova
