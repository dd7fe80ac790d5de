// Back-pressure on a connection's reader: the received bytes a slower consumer still holds, and the wait for room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace kestrova {

// The bytes of received text that a consumer keeps in memory until a slower
// stage is done with them (the session log's writer and its disk), against
// a bound. The reader of the connection waits before it reads the next
// block while they reach the bound: the server then waits on TCP flow
// control, and nothing received has to be dropped. The consumer counts
// what it takes in (Add) and what it is done with (Release) and never
// waits itself, so a main thread that feeds it stays responsive.
//
// Shared by the consumer and the reader (hence held in a shared_ptr); every
// operation may be called from any thread.
class ReceiveBacklog {
 public:
  // bound: the backlog at which the reader waits; at least 1.
  explicit ReceiveBacklog(std::size_t bound);
  ReceiveBacklog(const ReceiveBacklog&) = delete;
  ReceiveBacklog& operator=(const ReceiveBacklog&) = delete;

  std::size_t Bound() const { return bound_; }

  // The consumer took bytes in. Never waits beyond a short lock.
  void Add(std::size_t bytes);
  // The consumer is done with bytes of what it added (more than it holds
  // counts as all of it); wakes a waiting reader once there is room.
  void Release(std::size_t bytes);

  // The bytes held now, and whether they have reached the bound.
  std::size_t Held() const;
  bool Full() const;

  // Reader: returns at once while there is room, else waits until there is
  // or stop returns true. stop is asked when the wait begins and after
  // every Wake (under this object's lock: it must not call back into it).
  // Returns false when it ended because of stop.
  bool WaitForRoom(const std::function<bool()>& stop);
  // Makes waiting readers ask their stop again: call it after changing what
  // their stop looks at (a reader asked to end).
  void Wake();

  // Readers waiting in WaitForRoom now, and how many waits there have been
  // (waits that found room at once not counted).
  int ReadersWaiting() const;
  std::size_t Waits() const;

 private:
  const std::size_t bound_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::size_t held_ = 0;
  int waiting_ = 0;
  std::size_t waits_ = 0;
};

}  // namespace kestrova
