// Back-pressure on a connection's reader: the received bytes a slower consumer still holds, and the wait for room.
#include "net/receive_backlog.h"

#include <algorithm>

namespace kestrova {

ReceiveBacklog::ReceiveBacklog(std::size_t bound) : bound_(std::max<std::size_t>(bound, 1)) {}

void ReceiveBacklog::Add(std::size_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  held_ += bytes;
}

void ReceiveBacklog::Release(std::size_t bytes) {
  bool room = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const bool wasFull = held_ >= bound_;
    held_ -= std::min(bytes, held_);
    room = wasFull && held_ < bound_ && waiting_ > 0;
  }
  if (room) room_.notify_all();
}

std::size_t ReceiveBacklog::Held() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

bool ReceiveBacklog::Full() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return held_ >= bound_;
}

bool ReceiveBacklog::WaitForRoom(const std::function<bool()>& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (held_ < bound_) return true;
  ++waiting_;
  ++waits_;
  bool stopped = false;
  room_.wait(lock, [&] {
    stopped = stop && stop();
    return stopped || held_ < bound_;
  });
  --waiting_;
  return !stopped;
}

void ReceiveBacklog::Wake() {
  {
    // Taken so that a reader between asking stop and waiting cannot miss
    // this wake.
    const std::lock_guard<std::mutex> lock(mutex_);
  }
  room_.notify_all();
}

int ReceiveBacklog::ReadersWaiting() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waiting_;
}

std::size_t ReceiveBacklog::Waits() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

}  // namespace kestrova
