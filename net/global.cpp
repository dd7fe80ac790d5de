// Helpers shared by the network code.
#include "net/global.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace kestrova {

namespace {

// A function-local static, so the id is set on first use whatever order static initialisation runs
// in across files; atomic because MarkMainThread may store while another thread loads in
// OnMainThread.
std::atomic<std::thread::id>& mainThreadId() {
  static std::atomic<std::thread::id> id{std::this_thread::get_id()};
  return id;
}

// Static initialisation runs in the main thread: remember it there.
[[maybe_unused]] const bool kMainThreadNoted = (mainThreadId(), true);

}  // namespace

// Adds one to find's index so that 0 can mean absent: "b" in "abc" is found at index 1 and
// reported as 2.
std::size_t FindSubstring(std::string_view sub, std::string_view text) {
  if (sub.empty()) return 0;
  const auto at = text.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string CutToken(std::string& text, std::string_view delimiter, bool remove) {
  std::size_t position;  // 1-based, 0 = not found
  if (delimiter.size() == 1 && delimiter[0] == '\0') {
    const void* hit = std::memchr(text.data(), 0, text.size());
    position = hit ? static_cast<const char*>(hit) - text.data() + 1 : 0;
  } else {
    position = FindSubstring(delimiter, text);
  }
  if (position == 0) {
    std::string token = text;
    if (remove) text.clear();
    return token;
  }
  // Example: text "key=val" with delimiter "=" gives position 4 and token "key"; with remove,
  // erase drops 3 + 1 bytes, leaving "val".
  std::string token = text.substr(0, position - 1);
  if (remove) text.erase(0, position - 1 + delimiter.size());
  return token;
}

std::uint32_t MsTicks() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  // The cast keeps only the low 32 bits of the millisecond count, which is what makes the value
  // wrap after 2^32 ms.
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

bool OnMainThread() { return mainThreadId().load() == std::this_thread::get_id(); }

void MarkMainThread() { mainThreadId().store(std::this_thread::get_id()); }

}  // namespace kestrova
