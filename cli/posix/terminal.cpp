// The front end's terminal and main-loop wait on POSIX systems: a pipe
// carries the wake-up, poll waits for it and for input; the terminal's
// encoding is the locale's character type.
#include "cli/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <system_error>

#include "text/utf8_decoder.h"

// The conversions take wchar_t for a Unicode code point.
#if !defined(__STDC_ISO_10646__)
#error "wchar_t must hold Unicode code points"
#endif

namespace kestrova {
namespace {

bool CodesetIs(std::initializer_list<const char*> names) {
  const char* codeset = ::nl_langinfo(CODESET);
  for (const char* name : names) {
    if (std::strcmp(codeset, name) == 0) return true;
  }
  return false;
}

bool TerminalIsUtf8() { return CodesetIs({"UTF-8", "utf8"}); }

}  // namespace

void PrepareStandardStreams() {}

void WriteAllOrThrow(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "cannot write the output");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

void UseTerminalEncoding() {
  // A locale the system does not have leaves the C locale in place.
  std::setlocale(LC_CTYPE, "");
  if (CodesetIs({"ANSI_X3.4-1968", "ASCII", "US-ASCII"})) std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string TerminalEncodingName() { return ::nl_langinfo(CODESET); }

std::optional<std::u32string> TerminalCharacters(std::string_view text) {
  std::u32string characters;
  characters.reserve(text.size());
  std::mbstate_t state{};
  while (!text.empty()) {
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, text.data(), text.size(), &state);
    // A sequence that is no character, or one cut off at the end.
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) return std::nullopt;
    characters += static_cast<char32_t>(character);
    // A NUL character counts 0 bytes but is one.
    text.remove_prefix(length == 0 ? 1 : length);
  }
  return characters;
}

std::optional<std::string> TerminalText(std::u32string_view characters) {
  std::string text;
  text.reserve(characters.size());
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  for (const char32_t character : characters) {
    const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(character), &state);
    if (length == static_cast<std::size_t>(-1)) return std::nullopt;
    text.append(bytes, length);
  }
  return text;
}

std::string ShowableText(std::string_view bytes) {
  std::string shown;
  if (TerminalIsUtf8()) {
    // The rule of the UTF-8 console: one U+FFFD for each ill-formed part.
    Utf8Decoder decoder;
    decoder.Decode(bytes, shown);
    decoder.Finish(shown);
    return shown;
  }
  const std::string replacement = TerminalText(U"\uFFFD").value_or("?");
  shown.reserve(bytes.size());
  std::mbstate_t state{};
  while (!bytes.empty()) {
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, bytes.data(), bytes.size(), &state);
    if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2)) {
      shown += replacement;
      bytes.remove_prefix(1);
      state = std::mbstate_t{};
      continue;
    }
    const std::size_t taken = length == 0 ? 1 : length;
    shown.append(bytes.data(), taken);
    bytes.remove_prefix(taken);
  }
  return shown;
}

std::filesystem::path OwnProgramPath(const char* argv0) {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error && argv0) path = std::filesystem::absolute(argv0, error);
  return path;
}

struct LoopWaiter::State {
  int input;
  int fds[2] = {-1, -1};
};

LoopWaiter::LoopWaiter(int input) : state_(std::make_shared<State>()) {
  state_->input = input;
  if (::pipe2(state_->fds, O_NONBLOCK | O_CLOEXEC) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe");
}

LoopWaiter::~LoopWaiter() {
  ::close(state_->fds[0]);
  ::close(state_->fds[1]);
}

void LoopWaiter::Wake() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t ignored = ::write(state_->fds[1], &byte, 1);
}

LoopWaiter::Ready LoopWaiter::Wait(bool watchInput, std::chrono::milliseconds wait) {
  pollfd entries[2] = {{state_->fds[0], POLLIN, 0}, {state_->input, POLLIN, 0}};
  const int ready = ::poll(entries, watchInput ? 2 : 1, static_cast<int>(wait.count()));
  if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
  Ready result;
  if (ready > 0 && entries[0].revents != 0) {
    result.woken = true;
    char bytes[256];
    while (::read(state_->fds[0], bytes, sizeof bytes) > 0) {
    }
  }
  result.input = ready > 0 && watchInput && entries[1].revents != 0;
  return result;
}

long LoopWaiter::ReadInput(char* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(state_->input, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return -1;
  // A failed read ends the input as its end would.
  return got < 0 ? 0 : static_cast<long>(got);
}

}  // namespace kestrova
