// Benchmarks of the console's receive path writing into the in-memory line store.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/console_model.h"
#include "app/session_log.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kLineLength = 80;  // 78 characters and CR LF

// A stream of 80-character lines cut into 8192-byte blocks, as the reader
// delivers a flood of server output: lines run across block boundaries.
std::vector<std::string> makeBlocks(std::size_t blockCount) {
  std::string stream;
  for (std::size_t line = 0; stream.size() < blockCount * kBlockSize; ++line) {
    std::string text = "[" + std::to_string(line) + "] player joined the server, score ";
    text.resize(kLineLength - 2, static_cast<char>('a' + line % 26));
    stream += text + "\r\n";
  }
  std::vector<std::string> blocks;
  for (std::size_t i = 0; i < blockCount; ++i) {
    blocks.push_back(stream.substr(i * kBlockSize, kBlockSize));
  }
  return blocks;
}

// Throughput of the handler at the default console line limit, the store
// already full so that every new line also deletes the oldest.
void BM_DataAvailable(benchmark::State& state) {
  const bool stamps = state.range(0) != 0;
  const std::vector<std::string> blocks = makeBlocks(128);
  MemoryConsoleLines store;
  ConsoleModel model(store);
  model.setConsoleLineLimit(3000);
  model.CheckBoxTimeCodeClick(stamps);
  for (const std::string& block : blocks) {
    model.QTelnetDataAvailable(block);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    model.QTelnetDataAvailable(blocks[next]);
    next = (next + 1) % blocks.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
  state.counters["lines"] = store.count();
}
BENCHMARK(BM_DataAvailable)->ArgName("timecode")->Arg(0)->Arg(1);

// Cost of one block when the store holds the given number of lines (the
// console line limit): it must not depend on it.
void BM_BlockWithLinesHeld(benchmark::State& state) {
  const int held = static_cast<int>(state.range(0));
  const std::vector<std::string> blocks = makeBlocks(128);
  MemoryConsoleLines store;
  ConsoleModel model(store);
  model.setConsoleLineLimit(held);
  model.CheckBoxTimeCodeClick(true);
  std::size_t next = 0;
  while (store.count() < held) {
    model.QTelnetDataAvailable(blocks[next]);
    next = (next + 1) % blocks.size();
  }
  for (auto _ : state) {
    model.QTelnetDataAvailable(blocks[next]);
    next = (next + 1) % blocks.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
  state.counters["lines"] = store.count();
}
BENCHMARK(BM_BlockWithLinesHeld)->ArgName("lines")->Arg(100)->Arg(3000);

// A long run without any line end: the current line is continued and wrapped,
// so the cost per block must stay that of the block.
void BM_DataAvailableWithoutLineEnds(benchmark::State& state) {
  const std::string block(kBlockSize, 'x');
  MemoryConsoleLines store;
  ConsoleModel model(store);
  model.setConsoleLineLimit(3000);
  for (auto _ : state) {
    model.QTelnetDataAvailable(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlockSize));
}
BENCHMARK(BM_DataAvailableWithoutLineEnds);

// The console's thread with the session log off (0) and on (1): a flood in
// blocks of the window's largest hand-over (256 KiB). The time is that of
// this thread (the console's); the log's writer runs beside it.
void BM_DataAvailableLogged(benchmark::State& state) {
  const bool logging = state.range(0) != 0;
  constexpr std::size_t kHandOver = 256 * 1024;
  std::vector<std::string> blocks;
  {
    std::string stream;
    for (const std::string& block : makeBlocks(32 * kHandOver / kBlockSize)) stream += block;
    for (std::size_t at = 0; at + kHandOver <= stream.size(); at += kHandOver)
      blocks.push_back(stream.substr(at, kHandOver));
  }
  testsupport::TemporaryFolder folder;
  MemoryConsoleLines store;
  ConsoleModel model(store);
  model.setConsoleLineLimit(3000);
  std::unique_ptr<SessionLog> log;
  if (logging) {
    log = std::make_unique<SessionLog>(folder.Path() / "flood.log", [](const std::string&) {});
    LogEndedLines(model, log.get());
  }
  std::size_t next = 0;
  for (auto _ : state) {
    model.QTelnetDataAvailable(blocks[next]);
    if (log) log->Publish();
    next = (next + 1) % blocks.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kHandOver));
  if (log) state.counters["dropped_lines"] = static_cast<double>(log->DroppedLines());
}
BENCHMARK(BM_DataAvailableLogged)->ArgName("log")->Arg(0)->Arg(1);

}  // namespace
}  // namespace kestrova

BENCHMARK_MAIN();
