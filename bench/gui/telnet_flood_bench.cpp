// The console pane flood through the whole receive path: the real window,
// headless, connected with its own telnet client (8192-byte reads, reader
// thread gathering what is waiting, telnet engine, hand-over to the main
// thread) to the demo console
// server running in this process on a free loopback port. The command
// "flood(N);" is typed into the command field; the server answers with N
// megabytes of 80-byte console lines (12,500 a megabyte). Console limit 3000.
//
// Prints the line rate from the command's Enter to the last flood line shown,
// the longest lateness of a 1 ms timer (how long input would have waited),
// the number and largest size of the reader's hand-overs and the longest the
// window took for one, the resident memory along the way and at its peak.
// It also prints the CPU time per megabyte of the console's (main) thread
// and of the whole process (demo server, reader, window and log writer)
// over the flood, and of the process until the log has written the rest:
// unlike the rate, these barely depend on what else runs on the machine,
// so they compare log on and off where the rate is swamped by other load.
//
// With --log the window keeps a session log (in a temporary folder) during
// the flood; the rate then includes handing every line to the log's writer.
// The log is checked to hold every flood line once the window has ended it.
//
// With --limit N the console keeps N lines in place of 3000 (a limit of
// 1,000,000 keeps the whole of a 80 MB flood).
//
// With --rules the window has ten watch rules (plain text and regular
// expressions, three of which match some of the flood's lines: those lines
// are coloured, the others only matched), so that the rate and the CPU time
// per megabyte compare the console with and without them.
//
// Usage: bench_gui_telnet_flood [megabytes, default 200] [--log] [--rules] [--limit N]
#include <time.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/gui/console_pane.h"
#include "app/gui/main_window.h"
#include "flood_meters.h"
#include "memory_figures.h"
#include "tests/app/gui/support/window_harness.h"
#include "tests/support/temporary_folder.h"
#include "tools/demo_server.h"
#include "tools/demo_session.h"

namespace {

using kestrova::TForm1;

using kestrova::bench::PeakResidentKilobytes;
using kestrova::bench::ResidentKilobytes;
using kestrova::bench::ResidentSampler;
using kestrova::bench::StallMeter;
using kestrova::bench::ThreadMinorFaults;

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// CPU time of the calling thread, or of the whole process, in seconds.
double CpuSeconds(clockid_t which) {
  timespec now{};
  clock_gettime(which, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

// Rules an operator might keep: most never match the flood, three match
// one line in eight each.
std::vector<kestrova::WatchRule> TenWatchRules() {
  using kestrova::WatchPatternKind;
  using kestrova::WatchRule;
  const kestrova::Rgb red{0xC0, 0, 0};
  const auto plain = [](const char* pattern, std::optional<kestrova::Rgb> color, bool mark, bool notify) {
    return WatchRule{pattern, WatchPatternKind::plainText, "", color, mark, notify};
  };
  const auto regex = [](const char* pattern, std::optional<kestrova::Rgb> color, bool mark, bool notify) {
    return WatchRule{pattern, WatchPatternKind::regularExpression, "", color, mark, notify};
  };
  return {
      plain("error", red, false, false),
      plain("disconnected", std::nullopt, true, true),
      plain("Ardent", kestrova::Rgb{0, 0x80, 0}, false, false),
      regex(R"(Game: \w+ destroyed)", kestrova::Rgb{0, 0x40, 0xC0}, false, false),
      regex(R"(packet loss [5-9]\d*\.\d%)", std::nullopt, true, false),
      plain("admin", std::nullopt, false, true),
      plain("kicked", std::nullopt, true, false),
      regex(R"(ping \d{3,} ms)", std::nullopt, true, true),
      plain("heartbeat", kestrova::Rgb{0x80, 0x80, 0x80}, false, false),
      regex("(?:banned|timed out|crash)", red, true, true),
  };
}

}  // namespace

int main(int argc, char** argv) {
  kestrova::testing::HeadlessApplication application(argc, argv);
  long megabytes = 200;
  bool logging = false;
  int limit = 0;
  bool rules = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--log") {
      logging = true;
    } else if (std::string_view(argv[i]) == "--limit" && i + 1 < argc) {
      limit = std::atoi(argv[++i]);
    } else if (std::string_view(argv[i]) == "--rules") {
      rules = true;
    } else {
      megabytes = std::max(1L, std::atol(argv[i]));
    }
  }
  const std::uint64_t floodBytes = megabytes * kestrova::demo::kFloodMegabyte;
  const std::uint64_t floodLines = megabytes * kestrova::demo::kFloodMegabyte / kestrova::demo::kFloodLineLength;

  kestrova::demo::DemoServerOptions serverOptions;
  serverOptions.port = 0;
  kestrova::demo::DemoServer server(serverOptions);
  std::thread serving([&server] { server.Run(); });

  kestrova::testing::WindowHarness harness;
  if (!harness.Open(kestrova::testing::ExitOnReport())) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  TForm1& window = *harness.window;
  kestrova::testsupport::TemporaryFolder logFolder;
  const std::filesystem::path logBase = logFolder.Path() / "flood.log";
  if (logging) window.StartLogging(logBase, false);
  if (limit > 0) window.Model().setConsoleLineLimit(limit);
  if (rules) window.SetWatchRules(TenWatchRules(), false);

  harness.Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("127.0.0.1"));
  harness.Control<QLineEdit>("Edit_Port")->setText(QString::number(server.Port()));
  harness.Control<QPushButton>("DOroviButton2")->click();
  if (harness.Control<QLabel>("Label7")->text() != QLatin1String("Connected")) {
    std::fprintf(stderr, "the window did not connect\n");
    return 1;
  }
  // The greeting and the terminal type exchange.
  QTest::qWait(300);

  // Counts what reaches the pane: bytes and line ends.
  std::uint64_t bytes = 0;
  std::uint64_t lineEnds = 0;
  qint64 lastBlockNs = 0;
  double lastBlockThreadCpu = 0;
  long lastBlockThreadFaults = 0;
  double lastBlockProcessCpu = 0;
  // The hand-overs from the reader: how many, the largest, and the longest
  // the window's handler took for one (the main thread's share of a stall).
  std::uint64_t handOvers = 0;
  std::uint64_t largestHandOver = 0;
  qint64 longestHandlerNs = 0;
  QElapsedTimer clock;
  // The window's own filing (its watch rules) goes on inside.
  const auto windowReceived = window.Session().OnReceived;
  window.Session().OnReceived = [&](std::string_view block, const std::function<void()>& file) {
    bytes += block.size();
    // memchr: a byte loop would cost the main thread more than the pane.
    for (const char* at = block.data(); const void* found = std::memchr(at, '\r', block.data() + block.size() - at);) {
      ++lineEnds;
      at = static_cast<const char*>(found) + 1;
    }
    const qint64 handlerStart = clock.nsecsElapsed();
    if (windowReceived) {
      windowReceived(block, file);
    } else {
      file();
    }
    lastBlockNs = clock.nsecsElapsed();
    lastBlockThreadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    lastBlockThreadFaults = ThreadMinorFaults();
    lastBlockProcessCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    longestHandlerNs = std::max(longestHandlerNs, lastBlockNs - handlerStart);
    ++handOvers;
    largestHandOver = std::max<std::uint64_t>(largestHandOver, block.size());
  };

  StallMeter stalls(clock);
  ResidentSampler resident(std::chrono::milliseconds(250));

  const long residentBefore = ResidentKilobytes();
  std::printf(
      "telnet console flood: %ld MB = %llu lines of %zu bytes from the demo server on 127.0.0.1:%u, "
      "console limit %d, window %dx%d, session log %s, %zu watch rules; load average %s\n",
      megabytes, static_cast<unsigned long long>(floodLines), kestrova::demo::kFloodLineLength,
      static_cast<unsigned>(server.Port()), window.Model().consoleLineLimit(), window.width(), window.height(),
      logging ? "on" : "off", window.WatchRules().size(), LoadAverage().c_str());
  std::fflush(stdout);

  auto* command = harness.Control<QLineEdit>("Edit1");
  command->setText(QStringLiteral("flood(%1);").arg(megabytes));
  const double startThreadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const long startThreadFaults = ThreadMinorFaults();
  const double startProcessCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  clock.start();
  stalls.Start();
  resident.Start();
  QTest::keyClick(command, Qt::Key_Return);

  // Until the last flood line has been shown, or nothing arrived for 5 s.
  QEventLoop loop;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const bool complete = lineEnds >= floodLines && bytes >= floodBytes;
    const bool silent = clock.nsecsElapsed() - lastBlockNs > 5'000'000'000LL;
    if (complete || silent) loop.quit();
  });
  watch.start();
  loop.exec();
  const double seconds = lastBlockNs / 1e9;
  stalls.Stop();
  resident.Stop();
  window.Console()->Flush();
  QCoreApplication::processEvents();
  const long residentAfter = ResidentKilobytes();

  const double longestStall = stalls.Longest();
  const double stallP99 = stalls.P99();
  const std::vector<long>& samples = resident.Samples();
  const long residentMiddle = samples.empty() ? -1 : samples[samples.size() / 2];
  const long residentHighest = resident.Highest();

  const bool complete = lineEnds >= floodLines && bytes >= floodBytes;
  std::printf("%s: %llu lines (%.1f MB) in %.3f s = %.0f lines/s (%.1f MB/s)\n", complete ? "complete" : "INCOMPLETE",
              static_cast<unsigned long long>(lineEnds), bytes / 1e6, seconds, lineEnds / seconds,
              bytes / seconds / 1e6);
  std::printf("event-loop stall (1 ms timer lateness): max %.2f ms, p99 %.2f ms over %zu ticks\n", longestStall,
              stallP99, stalls.Ticks());
  std::printf("hand-overs: %llu, largest %llu bytes, longest handler %.2f ms\n",
              static_cast<unsigned long long>(handOvers), static_cast<unsigned long long>(largestHandOver),
              longestHandlerNs / 1e6);
  std::printf("RSS: before %ld KB, middle %ld KB, highest sample %ld KB, after %ld KB; peak RSS %ld KB\n",
              residentBefore, residentMiddle, residentHighest, residentAfter, PeakResidentKilobytes());
  const double megabytesShown = bytes / 1e6;
  std::printf("CPU per MB over the flood: main thread %.3f ms, process %.3f ms\n",
              (lastBlockThreadCpu - startThreadCpu) * 1e3 / megabytesShown,
              (lastBlockProcessCpu - startProcessCpu) * 1e3 / megabytesShown);
  std::printf("main thread page faults per MB over the flood: %.1f\n",
              (lastBlockThreadFaults - startThreadFaults) / megabytesShown);
  std::printf("console lines kept: %d; repaints %llu\n", window.Console()->Lines().count(),
              static_cast<unsigned long long>(window.Console()->PaintCount()));
  if (rules) {
    const kestrova::MemoryConsoleLines& kept = window.Console()->Lines();
    int colored = 0;
    for (int i = 0; i < kept.count(); ++i) colored += kept.color(i) == kestrova::kWindowTextColor ? 0 : 1;
    std::printf("watch rules: %d of the kept lines coloured\n", colored);
  }

  window.Session().OnReceived = windowReceived;
  harness.Control<QPushButton>("DOroviButton3")->click();
  server.Stop();
  serving.join();
  bool logComplete = true;
  if (logging) {
    // Ending the log writes what is still queued: the time that takes is
    // the log's lag behind the console.
    QElapsedTimer drain;
    drain.start();
    window.StopLogging();
    const double drainSeconds = drain.nsecsElapsed() / 1e9;
    std::uint64_t logBytes = 0;
    std::uint64_t logFloodLines = 0;
    for (const auto& entry : std::filesystem::directory_iterator(logFolder.Path())) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        logBytes += line.size() + 1;
        if (line.size() == kestrova::demo::kFloodLineLength - 2) ++logFloodLines;
      }
    }
    logComplete = logFloodLines >= floodLines;
    std::printf("session log: %llu flood lines of %llu, %.1f MB; writing the rest after the flood took %.3f s\n",
                static_cast<unsigned long long>(logFloodLines), static_cast<unsigned long long>(floodLines),
                logBytes / 1e6, drainSeconds);
  }
  // With the log on, this includes the writer's work after the flood.
  std::printf("CPU per MB until the end (disconnected, log written): process %.3f ms\n",
              (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - startProcessCpu) * 1e3 / megabytesShown);
  return complete && logComplete ? 0 : 1;
}
