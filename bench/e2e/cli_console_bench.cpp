// The console model filing a flood into the CLI's printing line store (written to /dev/null) and into the window's
// in-memory store; the copy that files the lines, portable and wide.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/console_model.h"
#include "cli/console_printer.h"
#include "cli/line_feed_copy.h"

namespace kestrova {
namespace {

constexpr std::size_t kBlockSize = 1024 * 1024;  // the CLI's receive block

// 16 MB of the demo server's flood lines (80 bytes with CR LF), cut into
// receive blocks: lines run across block boundaries.
const std::vector<std::string>& FloodBlocks() {
  static const std::vector<std::string> blocks = [] {
    std::string stream;
    char number[32];
    for (long line = 0; stream.size() < 16 * kBlockSize; ++line) {
      std::snprintf(number, sizeof number, "%010ld ", line);
      stream += number;
      stream += std::string(67, static_cast<char>('a' + line % 26));
      stream += "\r\n";
    }
    std::vector<std::string> cut;
    for (std::size_t at = 0; at + kBlockSize <= stream.size(); at += kBlockSize)
      cut.push_back(stream.substr(at, kBlockSize));
    return cut;
  }();
  return blocks;
}

void BM_ModelIntoPrintingLines(benchmark::State& state) {
  const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  PrintingConsoleLines lines(output, ControlCharacters::passThrough);
  ConsoleModel model(lines);
  // As kestrova-cli sets it up.
  model.setLineWrap(LineWrap::none);
  model.setConsoleLineLimit(3000);
  std::size_t next = 0;
  for (auto _ : state) {
    model.QTelnetDataAvailable(FloodBlocks()[next]);
    lines.WriteCompleteLines();
    next = (next + 1) % FloodBlocks().size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
  state.counters["held_bytes"] = static_cast<double>(lines.HeldBytes());
  ::close(output);
}
BENCHMARK(BM_ModelIntoPrintingLines);

void BM_ModelIntoMemoryLines(benchmark::State& state) {
  MemoryConsoleLines lines;
  ConsoleModel model(lines);
  model.setConsoleLineLimit(3000);
  std::size_t next = 0;
  for (auto _ : state) {
    model.QTelnetDataAvailable(FloodBlocks()[next]);
    next = (next + 1) % FloodBlocks().size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_ModelIntoMemoryLines);

// The copy that files the lines into the CLI's store, alone: the portable
// copy (arg 0) and the wide one (arg 1, where the processor has it).
void BM_LineFeedCopy(benchmark::State& state) {
  const bool wide = state.range(0) == 1;
  if (wide && !WideLoopsAvailable()) {
    state.SkipWithError("this processor or build has no wide loops");
    return;
  }
  std::vector<char> out(kBlockSize + kLineFeedCopySlack);
  std::vector<std::size_t> feeds;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& block = FloodBlocks()[next];
    feeds.clear();
    char* at = out.data();
    CopyWithLineFeeds(block.data(), block.data() + block.size(), block.data() + block.size(), at, out.data(), feeds,
                      wide);
    benchmark::DoNotOptimize(at);
    next = (next + 1) % FloodBlocks().size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_LineFeedCopy)->Arg(0)->Arg(1);

// Escaping on a terminal, for plain console text.
void BM_EscapePlainText(benchmark::State& state) {
  const std::string& block = FloodBlocks().front();
  std::string out;
  for (auto _ : state) {
    out.clear();
    AppendEscaped(out, block);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}
BENCHMARK(BM_EscapePlainText);

}  // namespace
}  // namespace kestrova

BENCHMARK_MAIN();
