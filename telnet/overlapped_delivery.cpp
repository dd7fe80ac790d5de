// Filing received blocks while the telnet reader reads the next one.
#include "telnet/overlapped_delivery.h"

#include <utility>

#include "net/thread.h"

namespace kestrova {

OverlappedDelivery::OverlappedDelivery(FileBlock file) : file_(std::move(file)) {}

void OverlappedDelivery::Take(ReceivedBlock block) {
  FileWaiting();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  if (hasWaiting_) {
    // A filing under way has not reached the block taken before this one:
    // the two go together.
    waiting_.Append(block.Text());
    return;
  }
  waiting_ = std::move(block);
  hasWaiting_ = true;
  MainThreadQueue::Instance().AfterRequest([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) FileWaiting();
  });
}

void OverlappedDelivery::FileWaiting() {
  if (filingNow_) return;
  const std::weak_ptr<bool> alive = alive_;
  filingNow_ = true;
  try {
    while (hasWaiting_) {
      hasWaiting_ = false;
      file_(std::exchange(waiting_, ReceivedBlock()));
      // file may have destroyed the owner, and this with it.
      if (alive.expired()) return;
    }
  } catch (...) {
    if (alive.expired()) return;
    error_ = std::current_exception();
  }
  filingNow_ = false;
}

}  // namespace kestrova
