// The front end's terminal and main-loop wait on Windows. The console and
// pipes cannot be waited on together with a wake-up, so a thread of its own
// reads the input (started at the first Wait that watches it) and hands each
// block over under a lock; Wake and the arrival of input signal one condition.
// Text typed into the console is read as characters and handed over in
// UTF-8: read as bytes, it would come in the console's code page, with every
// character outside it already turned into '?'.
#include "cli/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "cli/typed_text.h"
#include "text/utf8_decoder.h"

namespace kestrova {
namespace {

// The console's Ctrl+Z at the start of a line ends the input, as it does
// for a program that reads the console as bytes.
constexpr wchar_t kEndOfInputKey = L'\x1a';

// Reads what the console has typed and appends it to out in UTF-8; false at
// the end of the input (Ctrl+Z, or the console is gone). A surrogate pair
// cut by the read is completed by the next one.
bool ReadConsoleText(HANDLE console, std::wstring& held, std::string& out) {
  wchar_t buffer[4096];
  DWORD got = 0;
  if (!::ReadConsoleW(console, buffer, static_cast<DWORD>(std::size(buffer)), &got, nullptr) || got == 0) return false;
  if (buffer[0] == kEndOfInputKey) return false;
  held.append(buffer, got);
  std::size_t whole = held.size();
  if (whole > 0 && held[whole - 1] >= 0xD800 && held[whole - 1] <= 0xDBFF) --whole;
  for (std::size_t at = 0; at < whole; ++at) {
    char32_t character = held[at];
    if (character >= 0xD800 && character <= 0xDBFF && at + 1 < whole && held[at + 1] >= 0xDC00 &&
        held[at + 1] <= 0xDFFF) {
      character = 0x10000 + ((character - 0xD800) << 10) + (held[at + 1] - 0xDC00);
      ++at;
    } else if (character >= 0xD800 && character <= 0xDFFF) {
      // Half a pair: no character.
      character = 0xFFFD;
    }
    AppendUtf8(out, character);
  }
  held.erase(0, whole);
  return true;
}

}  // namespace

void PrepareStandardStreams() {
  // Bytes pass unchanged: no LF to CR LF on output, no CR LF to LF on input.
  ::_setmode(0, _O_BINARY);
  ::_setmode(1, _O_BINARY);
  ::_setmode(2, _O_BINARY);
}

void WriteAllOrThrow(int fd, std::string_view text) {
  while (!text.empty()) {
    const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
    const int written = ::_write(fd, text.data(), piece);
    if (written < 0) throw std::system_error(errno, std::generic_category(), "cannot write the output");
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool IsTerminal(int fd) { return ::_isatty(fd) != 0; }

// The console's input arrives in UTF-8 (see LoopWaiter); nothing to set up.
void UseTerminalEncoding() {}

std::string TerminalEncodingName() { return "UTF-8"; }

std::optional<std::u32string> TerminalCharacters(std::string_view text) { return DecodeUtf8(text); }

std::optional<std::string> TerminalText(std::u32string_view characters) {
  std::string text;
  for (const char32_t character : characters) {
    if (character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return std::nullopt;
    AppendUtf8(text, character);
  }
  return text;
}

std::string ShowableText(std::string_view bytes) {
  std::string shown;
  Utf8Decoder decoder;
  decoder.Decode(bytes, shown);
  decoder.Finish(shown);
  return shown;
}

std::filesystem::path OwnProgramPath(const char* argv0) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) break;
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);
  }
  std::error_code error;
  return argv0 ? std::filesystem::absolute(argv0, error) : std::filesystem::path();
}

struct LoopWaiter::State {
  int input = 0;
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
  std::string received;
  bool ended = false;
  bool readerStarted = false;
};

LoopWaiter::LoopWaiter(int input) : state_(std::make_shared<State>()) { state_->input = input; }

// The reader may be blocked in a read that nothing can cut short: it is left
// to end with the process, and holds the state by its own reference.
LoopWaiter::~LoopWaiter() = default;

void LoopWaiter::Wake() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->woken = true;
  }
  state_->changed.notify_all();
}

LoopWaiter::Ready LoopWaiter::Wait(bool watchInput, std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  if (watchInput && !state_->readerStarted) {
    state_->readerStarted = true;
    std::shared_ptr<State> state = state_;
    std::thread([state] {
      const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(state->input));
      DWORD mode = 0;
      const bool console = handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
      std::wstring held;
      std::string text;
      char buffer[64 * 1024];
      for (;;) {
        bool more = true;
        text.clear();
        if (console) {
          more = ReadConsoleText(handle, held, text);
        } else {
          const int got = ::_read(state->input, buffer, sizeof buffer);
          more = got > 0;
          if (more) text.assign(buffer, static_cast<std::size_t>(got));
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!more) {
          state->ended = true;
        } else {
          state->received += text;
        }
        state->changed.notify_all();
        if (!more) return;
      }
    }).detach();
  }
  const auto inputReady = [&] { return watchInput && (!state_->received.empty() || state_->ended); };
  state_->changed.wait_for(lock, wait, [&] { return state_->woken || inputReady(); });
  Ready result;
  result.woken = state_->woken;
  state_->woken = false;
  result.input = inputReady();
  return result;
}

long LoopWaiter::ReadInput(char* buffer, std::size_t size) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->received.empty()) return state_->ended ? 0 : -1;
  const std::size_t count = std::min(size, state_->received.size());
  state_->received.copy(buffer, count);
  state_->received.erase(0, count);
  return static_cast<long>(count);
}

}  // namespace kestrova
