// Waiting in a test for something another thread or process does.
#pragma once

#include <chrono>
#include <thread>

namespace kestrova::testsupport {

// Polls done() until it holds; false after patience, which only a fault
// should ever use up.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kestrova::testsupport
