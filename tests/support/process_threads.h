// The threads of the test process, for tests that check that a worker thread
// has really ended (not merely been forgotten).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <system_error>
#include <thread>

namespace kestrova::testpeers {

// The number of threads this process has now (Linux: the entries of
// /proc/self/task).
inline int ThreadsInProcess() {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end; it.increment(error))
    ++count;
  return count;
}

// The number of threads now, as a base for a later ThreadsFallTo: one thread
// is started and joined first, since a runtime may start a thread of its own
// at the first thread a process starts (the thread sanitizer does), and that
// one must not count against the test.
inline int ThreadsBeforeStarting() {
  std::thread([] {}).join();
  return ThreadsInProcess();
}

// Waits until the process has at most count threads; false when the wait
// runs out first. idle runs between two looks (a test that must keep the
// main-thread queue drained passes a drain step; by default it sleeps 5 ms).
inline bool ThreadsFallTo(int count, std::chrono::milliseconds wait, const std::function<void()>& idle = {}) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (ThreadsInProcess() > count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (idle) {
      idle();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

}  // namespace kestrova::testpeers
