// Floods the real window's console pane with 80-character lines in 8192-byte
// blocks (console limit 3000) while Qt's event loop runs, and prints the line
// rate, the longest stall of the event loop and the memory used.
//
// Two deliveries are measured: "posted", where each block arrives as one
// queued call of the event loop, and "worker", where a worker thread hands
// each block to the main thread through the main-thread queue and waits for
// it, as the telnet reader does.
//
// Then the time of one repaint of the full pane with the lines kept, and the
// resident memory per kept line (growth over the first delivery, which
// starts with an empty console, divided by the lines kept).
//
// Usage: bench_gui_pane [seconds per delivery, default 3] [console limit,
//        default the window's 3000]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/console_pane.h"
#include "app/gui/main_window.h"
#include "memory_figures.h"
#include "net/thread.h"
#include "tests/app/gui/support/window_harness.h"

namespace {

using kestrova::TForm1;

constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kLineLength = 80;

// The stream "000000001 xxxx...xxxx CR LF" repeated, cut into 8192-byte blocks.
// 82 blocks hold exactly 8192 whole lines, so the ring can repeat forever.
std::vector<std::string> MakeBlocks() {
  std::string stream;
  const std::size_t lines = kBlockSize;  // 8192 lines of 82 bytes = 82 blocks
  stream.reserve(lines * (kLineLength + 2));
  for (std::size_t i = 0; i < lines; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%09zu ", i);
    std::string line = head;
    line.resize(kLineLength, static_cast<char>('a' + i % 26));
    stream += line;
    stream += "\r\n";
  }
  std::vector<std::string> blocks;
  for (std::size_t at = 0; at < stream.size(); at += kBlockSize) blocks.push_back(stream.substr(at, kBlockSize));
  return blocks;
}

using kestrova::bench::PeakResidentKilobytes;
using kestrova::bench::ResidentKilobytes;

struct Result {
  std::uint64_t bytes = 0;
  double seconds = 0;
  double longestStallMs = 0;  // longest lateness of the 1 ms timer
  double stallP99Ms = 0;
  std::uint64_t paints = 0;
  std::uint64_t reports = 0;  // change reports (label updates)
  long rssStartKb = 0;
  long rssMiddleKb = 0;
  long rssEndKb = 0;
};

enum class Delivery { posted, worker };

Result Flood(TForm1& window, const std::vector<std::string>& blocks, Delivery delivery, int seconds) {
  kestrova::ConsolePane& pane = *window.Console();
  Result result;
  std::vector<double> lateness;
  lateness.reserve(static_cast<std::size_t>(seconds) * 2000);
  std::atomic<bool> stop{false};
  std::atomic<bool> workerDone{false};
  std::size_t next = 0;

  const auto deliver = [&] {
    const std::string& block = blocks[next];
    next = (next + 1) % blocks.size();
    window.QTelnetDataAvailable(block);
    result.bytes += block.size();
  };

  std::uint64_t reports = 0;
  const auto previousReport = pane.OnChange;
  pane.OnChange = [&] {
    ++reports;
    if (previousReport) previousReport();
  };
  const std::uint64_t paintsBefore = pane.PaintCount();
  result.rssStartKb = ResidentKilobytes();

  QElapsedTimer clock;
  clock.start();

  // The ticker: a 1 ms timer; how late it fires is how long input would wait.
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  qint64 lastTick = clock.nsecsElapsed();
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    lateness.push_back(std::max(0.0, (now - lastTick) / 1e6 - 1.0));
    lastTick = now;
  });
  ticker.start();

  QTimer middle;
  middle.setSingleShot(true);
  QObject::connect(&middle, &QTimer::timeout, [&] { result.rssMiddleKb = ResidentKilobytes(); });
  middle.start(seconds * 500);

  QTimer end;
  end.setSingleShot(true);
  QObject::connect(&end, &QTimer::timeout, [&] { stop = true; });
  end.start(seconds * 1000);

  QEventLoop loop;
  std::thread worker;
  std::function<void()> postNext;
  if (delivery == Delivery::posted) {
    postNext = [&] {
      if (stop) {
        loop.quit();
        return;
      }
      deliver();
      QMetaObject::invokeMethod(qApp, postNext, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(qApp, postNext, Qt::QueuedConnection);
  } else {
    worker = std::thread([&] {
      while (!stop) kestrova::MainThreadQueue::Instance().RunInMainThread(deliver);
      workerDone = true;
      QMetaObject::invokeMethod(
          &loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
  }
  loop.exec();
  if (worker.joinable()) worker.join();

  result.seconds = clock.nsecsElapsed() / 1e9;
  ticker.stop();
  pane.Flush();
  QCoreApplication::processEvents();
  result.rssEndKb = ResidentKilobytes();
  result.paints = pane.PaintCount() - paintsBefore;
  result.reports = reports;
  pane.OnChange = previousReport;
  if (!lateness.empty()) {
    std::sort(lateness.begin(), lateness.end());
    result.longestStallMs = lateness.back();
    result.stallP99Ms = lateness[lateness.size() * 99 / 100];
  }
  return result;
}

void Print(const char* name, const Result& result) {
  const double lines = static_cast<double>(result.bytes) / (kLineLength + 2);
  std::printf(
      "%-7s %10.0f lines in %5.2f s = %9.0f lines/s (%6.1f MB/s); event-loop stall: max %6.2f ms, p99 %5.2f ms;"
      " repaints %llu (%.0f/s), label updates %llu; RSS start %ld KB, middle %ld KB, end %ld KB\n",
      name, lines, result.seconds, lines / result.seconds, result.bytes / result.seconds / 1e6, result.longestStallMs,
      result.stallP99Ms, static_cast<unsigned long long>(result.paints), result.paints / result.seconds,
      static_cast<unsigned long long>(result.reports), result.rssStartKb, result.rssMiddleKb, result.rssEndKb);
}

}  // namespace

int main(int argc, char** argv) {
  kestrova::testing::HeadlessApplication application(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  kestrova::testing::WindowHarness harness;
  harness.Open(kestrova::testing::ExitOnReport());
  TForm1& window = *harness.window;
  if (argc > 2) window.Model().setConsoleLineLimit(std::max(1, std::atoi(argv[2])));

  const std::vector<std::string> blocks = MakeBlocks();
  std::printf("console pane flood: %zu-character lines in %zu-byte blocks, console limit %d, window %dx%d, %d s each\n",
              kLineLength, kBlockSize, window.Model().consoleLineLimit(), window.width(), window.height(), seconds);
  const Result first = Flood(window, blocks, Delivery::worker, seconds);
  Print("worker", first);
  const int keptAfterFirst = window.Console()->Lines().count();
  Print("posted", Flood(window, blocks, Delivery::posted, seconds));
  // One repaint of the full pane (80-character lines), measured alone.
  QWidget* viewport = window.Console()->viewport();
  constexpr int kRepaints = 200;
  QElapsedTimer painting;
  painting.start();
  for (int i = 0; i < kRepaints; ++i) viewport->repaint();
  std::printf("repaint of the pane (%d lines visible): %.3f ms\n", window.Console()->VisibleLines(),
              painting.nsecsElapsed() / 1e6 / kRepaints);
  std::printf("console lines kept: %d (text capacity %lld characters); peak RSS %ld KB\n",
              window.Console()->Lines().count(), static_cast<long long>(window.Console()->Lines().capacity()),
              PeakResidentKilobytes());
  std::printf("memory per kept line: %.0f bytes (RSS growth over the first delivery / %d lines kept)\n",
              (first.rssEndKb - first.rssStartKb) * 1024.0 / std::max(1, keptAfterFirst), keptAfterFirst);
  return 0;
}
