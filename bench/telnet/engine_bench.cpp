// Telnet engine throughput on console output: plain text, text with some negotiation, and escaped IACs; plain text
// also as the reader runs it, without a copy; and its NUL and IAC search alone, portable and wide.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "telnet/byte_search.h"
#include "telnet/engine.h"

namespace kestrova {
namespace {

constexpr std::size_t kBlockSize = 8192;
constexpr int kBlocks = 64;  // 512 KiB of input, cut into receive-sized blocks

// 80-byte console lines (78 characters and CR LF) of a game server's log.
std::string ConsoleText(std::size_t size) {
  std::string text;
  char line[96];
  for (int number = 0; text.size() < size; ++number) {
    const int length =
        std::snprintf(line, sizeof line, "[%02d:%02d:%02d] Server: player %-10s score %6d ping %3d ms, entities %5d",
                      number / 3600 % 24, number / 60 % 60, number % 60, number % 3 ? "Ardent" : "Bolt",
                      number * 37 % 100000, number % 250, number * 13 % 20000);
    std::string padded(line, static_cast<std::size_t>(length));
    padded.resize(78, '.');
    text += padded + "\r\n";
  }
  text.resize(size);
  return text;
}

std::vector<std::string> CutIntoBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  for (std::size_t offset = 0; offset < text.size(); offset += kBlockSize)
    blocks.push_back(text.substr(offset, kBlockSize));
  return blocks;
}

void RunEngine(benchmark::State& state, const std::vector<std::string>& blocks) {
  std::size_t replyBytes = 0;
  TelnetEngine engine([&](const std::string& reply) { replyBytes += reply.size(); },
                      [](TTelnetCommand status) { benchmark::DoNotOptimize(status); });
  std::size_t textBytes = 0;
  std::int64_t inputBytes = 0;
  for (auto _ : state) {
    for (const std::string& block : blocks) {
      std::string text = engine.Process(block);
      textBytes += text.size();
      benchmark::DoNotOptimize(text.data());
      inputBytes += static_cast<std::int64_t>(block.size());
    }
  }
  state.SetBytesProcessed(inputBytes);
  state.counters["text_share"] = inputBytes ? static_cast<double>(textBytes) / static_cast<double>(inputBytes) : 0;
  const double blocksRun = static_cast<double>(state.iterations()) * static_cast<double>(blocks.size());
  state.counters["reply_bytes_per_block"] = blocksRun > 0 ? static_cast<double>(replyBytes) / blocksRun : 0;
}

// No byte 255: every block is one scan and one copy (Process keeps the
// caller's block).
void PlainText(benchmark::State& state) { RunEngine(state, CutIntoBlocks(ConsoleText(kBlockSize * kBlocks))); }
BENCHMARK(PlainText);

// About 1% of the bytes are negotiation: an echo offer, a terminal-type
// request or a refused option every 400 bytes of text.
void OnePercentNegotiation(benchmark::State& state) {
  const std::string text = ConsoleText(kBlockSize * kBlocks);
  const std::string negotiation[] = {"\xff\xfb\x01", "\xff\xfa\x18\x01\xff\xf0", "\xff\xfd\x1f"};
  std::string mixed;
  std::size_t inserted = 0;
  for (std::size_t offset = 0; offset < text.size(); offset += 400) {
    mixed += text.substr(offset, 400);
    const std::string& sequence = negotiation[(offset / 400) % 3];
    mixed += sequence;
    inserted += sequence.size();
  }
  state.counters["negotiation_share"] = static_cast<double>(inserted) / static_cast<double>(mixed.size());
  RunEngine(state, CutIntoBlocks(mixed));
}
BENCHMARK(OnePercentNegotiation);

// Worst case for text: every other byte is an escaping IAC.
void AllEscapedIac(benchmark::State& state) {
  std::string escaped;
  for (std::size_t i = 0; i < kBlockSize * kBlocks / 2; ++i) escaped += "\xff\xff";
  RunEngine(state, CutIntoBlocks(escaped));
}
BENCHMARK(AllEscapedIac);

// The reader's way: each block given up to the engine (ProcessOwned), whose
// text comes back in the block's own storage; without byte 255 or NUL it is
// one scan and no copy. The text of one pass is the input of the next, as
// the reader reads into the storage of the block it delivered.
void PlainTextOwned(benchmark::State& state) {
  std::vector<std::string> blocks = CutIntoBlocks(ConsoleText(kBlockSize * kBlocks));
  TelnetEngine engine([](const std::string&) {});
  std::int64_t inputBytes = 0;
  std::size_t textBytes = 0;
  for (auto _ : state) {
    for (std::string& block : blocks) {
      inputBytes += static_cast<std::int64_t>(block.size());
      block = engine.ProcessOwned(std::move(block));
      textBytes += block.size();
      benchmark::DoNotOptimize(block.data());
    }
  }
  state.SetBytesProcessed(inputBytes);
  state.counters["text_share"] = inputBytes ? static_cast<double>(textBytes) / static_cast<double>(inputBytes) : 0;
}
BENCHMARK(PlainTextOwned);

// The engine's search for NUL and IAC alone over the same text, the portable
// way (arg 0) and the wide way (arg 1, where the processor has it); with
// arg 2 and 3 the same with a NUL after every line end, as some consoles
// send it.
void NulOrIacSearch(benchmark::State& state) {
  const bool wide = state.range(0) % 2 == 1;
  if (wide && !WideLoopsAvailable()) {
    state.SkipWithError("this processor or build has no wide loops");
    return;
  }
  std::string text = ConsoleText(kBlockSize * kBlocks);
  if (state.range(0) >= 2) {
    for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size();
         at = text.find('\n', at + 1))
      text[at + 1] = '\0';
  }
  const std::vector<std::string> blocks = CutIntoBlocks(text);
  std::int64_t found = 0;
  for (auto _ : state) {
    for (const std::string& block : blocks) {
      NulOrIacFinder finder(block, wide);
      for (std::size_t at = finder.next(0); at != std::string::npos; at = finder.next(at + 1)) ++found;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(NulOrIacSearch)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
}  // namespace kestrova

BENCHMARK_MAIN();
