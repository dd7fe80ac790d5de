// The console's line store at a million lines, the packed store beside the
// one it replaced (OldMemoryConsoleLines, one std::string per line), in one
// run. Each figure of each store is taken in a process of its own (forked)
// so that what one run freed does not hide what the next one takes.
//
// For each store: the growth of the resident memory for 1,000,000 lines of
// 80 characters kept (filed through the console logic in 8192-byte blocks,
// as the reader hands them over); the rate of lines filed with a limit of
// 3000 and with a limit of 1,000,000 (first filling, then full, so that
// every line also trims the oldest) and the longest one block took; a
// search for a text that is in no line, over the million lines, both ways.
// For the packed store also: saving the million lines as the pane shows
// them, and a repaint of the pane with 3000 and with 1,000,000 lines kept.
//
// Usage: bench_console_store [old|new] (both when not given)
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

#include "app/console_model.h"
#include "app/gui/console_pane.h"
#include "app/gui/console_search.h"
#include "files/atomic_file.h"
#include "memory_figures.h"
#include "old_console_lines.h"
#include "tests/support/temporary_folder.h"

namespace {

using kestrova::ConsoleModel;
using kestrova::ConsoleSearch;
using kestrova::MemoryConsoleLines;
using kestrova::bench::OldMemoryConsoleLines;

constexpr std::size_t kBlock = 8192;
constexpr std::size_t kLineCharacters = 80;
constexpr int kMillion = 1'000'000;

// A stream of distinct 80-character lines (CR LF after each), long enough
// that its blocks do not repeat within a run of a million lines.
const std::string& Stream() {
  static const std::string stream = [] {
    std::string text;
    text.reserve(60'000 * (kLineCharacters + 2));
    for (int line = 0; line < 60'000; ++line) {
      std::string one = "[" + std::to_string(line) + "] player joined the server, score " + std::to_string(line * 7);
      one.resize(kLineCharacters, static_cast<char>('a' + line % 26));
      text += one + "\r\n";
    }
    return text;
  }();
  return stream;
}

// CPU time of the calling thread in ms (0 where not read): unlike the
// elapsed time, it barely depends on what else the machine runs.
double ThreadCpuMs() {
#if defined(_WIN32)
  return 0;
#else
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
#endif
}

struct FileFigures {
  double linesPerSecond = 0;
  double longestBlockMs = 0;
  double cpuMsPerMillion = 0;
};

// Files lines through model until it has taken that many more line ends.
FileFigures File(ConsoleModel& model, int lines) {
  const std::string& stream = Stream();
  const std::uint64_t before = model.lines().removedLeadingLines() + static_cast<std::uint64_t>(model.lines().count());
  const std::uint64_t target = before + static_cast<std::uint64_t>(lines);
  std::size_t at = 0;
  qint64 longest = 0;
  QElapsedTimer total;
  total.start();
  const double cpuStart = ThreadCpuMs();
  while (model.lines().removedLeadingLines() + static_cast<std::uint64_t>(model.lines().count()) < target) {
    const std::size_t size = std::min(kBlock, stream.size() - at);
    QElapsedTimer one;
    one.start();
    model.QTelnetDataAvailable(std::string_view(stream).substr(at, size));
    longest = std::max(longest, one.nsecsElapsed());
    at = (at + size) % stream.size();
  }
  const double seconds = total.nsecsElapsed() / 1e9;
  return {lines / seconds, longest / 1e6, (ThreadCpuMs() - cpuStart) * 1e6 / lines};
}

// The fastest of a few searches for a text that is in no line, from the
// last line round to it, forward and backward; and the search as it was
// before it passed over bytes (a comparison at every byte of every line).
template <typename Store>
void PrintFind(const Store& store) {
  const ConsoleSearch search(QStringLiteral("no such Text"), kestrova::MatchCase::ignore);
  const kestrova::ConsolePosition end{store.removedLeadingLines() + static_cast<std::uint64_t>(store.count() - 1), 0};
  const auto measure = [](const char* what, int count, const auto& find) {
    double best = std::numeric_limits<double>::max();
    double bestCpu = std::numeric_limits<double>::max();
    for (int round = 0; round < 3; ++round) {
      QElapsedTimer timer;
      timer.start();
      const double cpu = ThreadCpuMs();
      const bool found = find();
      bestCpu = std::min(bestCpu, ThreadCpuMs() - cpu);
      best = std::min(best, timer.nsecsElapsed() / 1e6);
      if (found) std::printf("  (the text was found: the figure is void)\n");
    }
    std::printf("  find, no match, %d lines, %s: %.1f ms (thread CPU %.1f ms)\n", count, what, best, bestCpu);
  };
  for (const auto direction : {kestrova::SearchDirection::forward, kestrova::SearchDirection::backward}) {
    measure(direction == kestrova::SearchDirection::forward ? "forward" : "backward", store.count(),
            [&] { return search.Find(store, end, kestrova::SearchOrigin::caret, direction).has_value(); });
  }
  measure("every byte compared (the search before)", store.count(), [&] {
    for (int index = 0; index < store.count(); ++index) {
      const std::string_view line = store.text(index);
      for (std::size_t at = 0; at < line.size(); ++at) {
        if (search.MatchAt(line, store.encoding(index), at) >= 0) return true;
      }
    }
    return false;
  });
}

template <typename Store>
void RunMemoryAndFind(const char* name, Store& store) {
  Stream();
  const long before = kestrova::bench::ResidentKilobytes();
  ConsoleModel model(store);
  model.setConsoleLineLimit(kMillion);
  const FileFigures filling = File(model, kMillion);
  const long after = kestrova::bench::ResidentKilobytes();
  const double text = static_cast<double>(kMillion) * kLineCharacters;
  const double growth = (after - before) * 1024.0;
  std::printf("%s store, limit 1,000,000:\n", name);
  std::printf("  memory growth for %d lines of %zu characters: %.1f MB (%.1f bytes a line; bound 1.25 x text + 16 "
              "a line = %.1f MB)\n",
              store.count(), kLineCharacters, growth / 1e6, growth / store.count(), (1.25 * text + 16.0 * kMillion) / 1e6);
  std::printf("  filing while filling: %.0f lines/s, longest block %.2f ms, thread CPU %.0f ms a million lines\n",
              filling.linesPerSecond, filling.longestBlockMs, filling.cpuMsPerMillion);
  const FileFigures full = File(model, kMillion);
  std::printf(
      "  filing while full (every line trims one): %.0f lines/s, longest block %.2f ms, thread CPU %.0f ms a million "
      "lines\n",
      full.linesPerSecond, full.longestBlockMs, full.cpuMsPerMillion);
  PrintFind(store);
}

template <typename Store>
void RunSmallLimit(const char* name) {
  Store store;
  ConsoleModel model(store);
  model.setConsoleLineLimit(3000);
  File(model, 3000);
  const FileFigures full = File(model, 2 * kMillion);
  std::printf(
      "%s store, limit 3000: filing while full: %.0f lines/s, longest block %.2f ms, thread CPU %.0f ms a million "
      "lines\n",
      name, full.linesPerSecond, full.longestBlockMs, full.cpuMsPerMillion);
}

void RunPaneFigures() {
  kestrova::ConsolePane pane;
  pane.resize(640, 480);
  pane.show();
  QApplication::processEvents();
  for (const int lines : {3000, kMillion}) {
    MemoryConsoleLines& store = pane.Lines();
    store.clear();
    store.setLineLimit(lines);
    ConsoleModel model(store);
    model.setConsoleLineLimit(lines);
    File(model, lines);
    pane.Flush();
    QApplication::processEvents();
    const std::uint64_t painted = pane.PaintCount();
    QElapsedTimer timer;
    timer.start();
    constexpr int kRepaints = 200;
    for (int i = 0; i < kRepaints; ++i) pane.viewport()->repaint();
    const double each = timer.nsecsElapsed() / 1e6 / kRepaints;
    std::printf("new store, pane: repaint with %d lines kept: %.3f ms (%llu paints)\n", store.count(), each,
                static_cast<unsigned long long>(pane.PaintCount() - painted));
  }
  kestrova::testsupport::TemporaryFolder folder;
  QElapsedTimer timer;
  timer.start();
  const double cpu = ThreadCpuMs();
  const std::string text = pane.ShownText();
  const bool saved = kestrova::replaceFileContent(folder.Path() / "console.txt", text);
  std::printf("new store, save %d lines as shown (%.1f MB): %.0f ms (thread CPU %.0f ms)%s\n", pane.Lines().count(),
              text.size() / 1e6, timer.nsecsElapsed() / 1e6, ThreadCpuMs() - cpu, saved ? "" : " (NOT SAVED)");
}

void RunOld() {
  // The old store's default capacity kept only some 200,000 such lines; a
  // capacity without bound shows what a million cost it.
  OldMemoryConsoleLines store(std::numeric_limits<std::int64_t>::max());
  RunMemoryAndFind("old", store);
}

void RunNew() {
  MemoryConsoleLines store;
  RunMemoryAndFind("new", store);
}

// Runs part in a process of its own where there is fork.
template <typename Part>
void Apart(Part part) {
#if defined(_WIN32)
  part();
#else
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    part();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const std::string which = argc > 1 ? argv[1] : "";
  if (which.empty() || which == "old") Apart([] { RunOld(); });
  if (which.empty() || which == "new") Apart([] { RunNew(); });
  if (which.empty() || which == "old") Apart([] { RunSmallLimit<OldMemoryConsoleLines>("old"); });
  if (which.empty() || which == "new") Apart([] { RunSmallLimit<MemoryConsoleLines>("new"); });
  if (which.empty() || which == "new") {
    Apart([&] {
      QApplication application(argc, argv);
      RunPaneFigures();
    });
  }
  return 0;
}
