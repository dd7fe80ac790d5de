// Fuzz target: received bytes through the telnet engine into the console line model.
//
// Input layout: byte 0 sets the block size (1 to 256); byte 1 picks the
// console line limit (bits 0-1), the time stamp (bit 2) and no wrap (bit 3,
// as kestrova-cli has it); the rest is the received stream. After every
// block the line list must be well formed, and without trimming and time
// stamps it must hold exactly the received text less its line breaks.
// Without wrap the terminal front end's printing list must hold the same
// lines as the in-memory one.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/console_lines.h"
#include "app/console_model.h"
#include "cli/console_printer.h"
#include "telnet/engine.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "console model broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  using namespace kestrova;
  if (size < 2) return 0;
  const std::size_t blockSize = static_cast<std::size_t>(input[0]) + 1;
  constexpr int kLimits[] = {1000000, 1, 3, 50};
  const int limit = kLimits[input[1] & 3];
  const bool timeCode = (input[1] & 4) != 0;
  const LineWrap wrap = (input[1] & 8) != 0 ? LineWrap::none : LineWrap::soft;
  const bool exact = limit == kLimits[0] && !timeCode;
  const std::string stream(reinterpret_cast<const char*>(input + 2), size - 2);

  TelnetEngine engine([](const std::string&) {});
  MemoryConsoleLines lines;
  ConsoleModel model(
      lines, [] { return std::chrono::system_clock::time_point(std::chrono::hours(12)); },
      TimeCodeFormat::twentyFourHour);
  model.setConsoleLineLimit(limit);
  model.setLineWrap(wrap);
  model.CheckBoxTimeCodeClick(timeCode);

  struct Output {
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ~Output() { ::close(fd); }
  } output;
  PrintingConsoleLines printed(output.fd, ControlCharacters::passThrough);
  ConsoleModel printedModel(
      printed, [] { return std::chrono::system_clock::time_point(std::chrono::hours(12)); },
      TimeCodeFormat::twentyFourHour);
  printedModel.setConsoleLineLimit(limit);
  printedModel.setLineWrap(wrap);
  printedModel.CheckBoxTimeCodeClick(timeCode);

  std::string received;  // every text byte except CR and LF, in order
  for (std::size_t offset = 0; offset < stream.size(); offset += blockSize) {
    const std::string text = engine.Process(std::string_view(stream).substr(offset, blockSize));
    model.QTelnetDataAvailable(text);
    if (wrap == LineWrap::none) {
      printedModel.QTelnetDataAvailable(text);
      if (printed.count() != lines.count()) Fail("the printing list holds another number of lines");
      for (int i = 0; i < lines.count(); ++i) {
        if (printed.get(i) != lines.get(i)) Fail("the printing list holds another line");
      }
      if (printed.textLength() != lines.textLength()) Fail("the printing list holds another text length");
    }
    for (const char c : text) {
      if (c != '\r' && c != '\n') received += c;
    }

    if (lines.count() > limit) Fail("more lines than the limit");
    std::int64_t length = 0;
    std::string joined;
    for (int i = 0; i < lines.count(); ++i) {
      const std::string_view line = lines.text(i);
      if (line.find_first_of("\r\n") != std::string_view::npos) Fail("line break inside a line");
      if (wrap == LineWrap::soft && !timeCode && line.size() > ConsoleModel::kMaxLineLength) {
        Fail("line longer than the wrap length");
      }
      length += static_cast<std::int64_t>(line.size()) + (i ? 2 : 0);
      if (exact) joined += line;
    }
    if (lines.textLength() != length) Fail("text length differs from the lines");
    if (exact && joined != received) Fail("received text lost or changed");
  }
  return 0;
}
