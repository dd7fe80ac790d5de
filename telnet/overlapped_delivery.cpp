// Filing received blocks while the telnet reader reads the next one.
#include "telnet/overlapped_delivery.h"

#include <utility>

#include "net/thread.h"

namespace kestrova {

OverlappedDelivery::OverlappedDelivery(FileBlock file) : file_(std::move(file)) {}

void OverlappedDelivery::Take(TIdTelnet& client, const std::string& buffer) {
  FileWaiting();
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  if (hasWaiting_) {
    // A filing under way has not reached the block taken before this one:
    // the two go together.
    waiting_.append(buffer);
    return;
  }
  if (!client.ExchangeReceived(waiting_)) {
    waiting_ = buffer;
    hasWaiting_ = true;
    FileWaiting();
    return;
  }
  hasWaiting_ = true;
  MainThreadQueue::Instance().AfterRequest([this, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired()) FileWaiting();
  });
}

bool OverlappedDelivery::ExchangeFiling(std::string& other) {
  if (!filingNow_) return false;
  filing_.swap(other);
  return true;
}

void OverlappedDelivery::FileWaiting() {
  if (filingNow_) return;
  const std::weak_ptr<bool> alive = alive_;
  filingNow_ = true;
  try {
    while (hasWaiting_) {
      hasWaiting_ = false;
      filing_.swap(waiting_);
      file_(filing_);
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
