// Filing received blocks while the telnet reader reads the next one.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "telnet/telnet.h"

namespace kestrova {

// Takes each block a telnet client delivers (ExchangeReceived) and hands it
// to file right after the delivery, once the reader reads on
// (MainThreadQueue::AfterRequest): the filing overlaps the reading of the
// next block, without a copy. Blocks are filed whole and in order. A block
// that arrives while one is filed (file let the event loop run) is filed
// after it; several such join. The owner calls FileWaiting before anything
// else it does with the connection (its other events, sends, a close), so
// that it sees the events in the order of their causes. Main thread.
class OverlappedDelivery {
 public:
  using FileBlock = std::function<void(const std::string& block)>;

  explicit OverlappedDelivery(FileBlock file);
  OverlappedDelivery(const OverlappedDelivery&) = delete;
  OverlappedDelivery& operator=(const OverlappedDelivery&) = delete;

  // For client's OnDataAvailable: takes buffer, the block being delivered,
  // and files it after the delivery. Raises what file raised for an earlier
  // block, which ends the reader as an exception of OnDataAvailable does.
  void Take(TIdTelnet& client, const std::string& buffer);

  // Files the block taken and not filed yet, if any (nothing while a filing
  // is under way: that one files it after its own). What file raises is
  // kept for the next Take.
  void FileWaiting();

  // Inside file: swaps other with the block being filed, whose storage the
  // caller keeps; the block passed to file must not be read after that.
  // Returns false, and does nothing, outside a filing.
  bool ExchangeFiling(std::string& other);

 private:
  FileBlock file_;
  // The last block taken and not filed yet, and the one being filed.
  std::string waiting_;
  std::string filing_;
  bool hasWaiting_ = false;
  bool filingNow_ = false;
  std::exception_ptr error_;
  // Expires with this object: a filing left for after a delivery, or a file
  // that destroyed the owner, can tell.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kestrova
