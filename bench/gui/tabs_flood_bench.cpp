// Ten tabs flooded at once: the window of tabs, headless, each tab on its own
// telnet client connected to its own demo console server (in this process,
// each on a thread of its own and a free loopback port). First one tab alone
// takes the flood ("flood(N);" typed into its command field), then every tab
// takes it at the same time (the line sent to all connected tabs, as
// Ctrl+Shift+Enter does, the question turned off). Console limit 3000 lines
// in each tab.
//
// Prints for both runs: the line rate from the command to the last flood
// line shown (for the ten tabs, all their lines together), the longest
// lateness of a 1 ms timer (the longest the window would have left input
// waiting; on a loaded machine mostly the wait for a processor), the longest
// the window took to file one reader's hand-over, and the resident memory before, at its highest sample and
// after. For the ten tabs it also prints what the console limits allow:
// each tab keeps at most 3000 lines, so the memory the lines themselves
// take after the flood is bounded by tabs x 3000 x 80 bytes; the growth
// above the one-tab run is compared with that.
//
// Usage: bench_gui_tabs_flood [megabytes per tab, default 20] [tabs, default 10]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/console_pane.h"
#include "app/gui/server_tabs.h"
#include "flood_meters.h"
#include "ipwatch/ip_watch.h"
#include "memory_figures.h"
#include "tests/app/gui/support/window_harness.h"
#include "tests/support/temporary_folder.h"
#include "tools/demo_server.h"
#include "tools/demo_session.h"

namespace {

using kestrova::bench::PeakResidentKilobytes;
using kestrova::bench::ResidentKilobytes;
using kestrova::bench::ResidentSampler;
using kestrova::bench::StallMeter;

std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A demo server on a thread of its own.
struct Server {
  Server() : server(Options()), thread([this] { server.Run(); }) {}
  ~Server() {
    server.Stop();
    thread.join();
  }
  static kestrova::demo::DemoServerOptions Options() {
    kestrova::demo::DemoServerOptions options;
    options.port = 0;
    return options;
  }
  kestrova::demo::DemoServer server;
  std::thread thread;
};

// What reached one tab's console.
struct Counts {
  std::uint64_t bytes = 0;
  std::uint64_t lineEnds = 0;
};

struct RunFigures {
  double seconds = 0;
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  double longestStall = 0;
  double stallP99 = 0;
  // The longest the window took to file one hand-over of a reader: the
  // window's own share of a stall (the rest is waiting for a processor).
  double longestHandler = 0;
  long residentBefore = 0;
  long residentHighest = 0;
  long residentAfter = 0;
  bool complete = false;
};

// Floods the given tabs at once: send starts it; returns when every tab has
// shown its flood, or nothing arrived for 5 s.
RunFigures Flood(std::vector<kestrova::TForm1*> tabs, std::uint64_t floodLines, std::uint64_t floodBytes,
                 const std::function<void()>& send) {
  std::vector<Counts> counts(tabs.size());
  QElapsedTimer clock;
  qint64 lastBlockNs = 0;
  qint64 longestHandlerNs = 0;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    tabs[i]->Session().OnReceived = [&, i](std::string_view block, const std::function<void()>& file) {
      counts[i].bytes += block.size();
      for (const char* at = block.data();
           const void* found = std::memchr(at, '\r', block.data() + block.size() - at);) {
        ++counts[i].lineEnds;
        at = static_cast<const char*>(found) + 1;
      }
      const qint64 start = clock.nsecsElapsed();
      file();
      lastBlockNs = clock.nsecsElapsed();
      longestHandlerNs = std::max(longestHandlerNs, lastBlockNs - start);
    };
  }
  StallMeter stalls(clock);
  ResidentSampler resident(std::chrono::milliseconds(100));

  RunFigures figures;
  figures.residentBefore = ResidentKilobytes();
  const auto complete = [&] {
    return std::all_of(counts.begin(), counts.end(),
                       [&](const Counts& c) { return c.lineEnds >= floodLines && c.bytes >= floodBytes; });
  };
  clock.start();
  stalls.Start();
  resident.Start();
  send();
  QEventLoop loop;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (complete() || clock.nsecsElapsed() - lastBlockNs > 5'000'000'000LL) loop.quit();
  });
  watch.start();
  loop.exec();
  stalls.Stop();
  resident.Stop();
  for (kestrova::TForm1* tab : tabs) {
    tab->Session().OnReceived = nullptr;
    tab->Console()->Flush();
  }
  QCoreApplication::processEvents();
  figures.seconds = lastBlockNs / 1e9;
  figures.longestHandler = longestHandlerNs / 1e6;
  figures.complete = complete();
  for (const Counts& c : counts) {
    figures.lines += c.lineEnds;
    figures.bytes += c.bytes;
  }
  figures.longestStall = stalls.Longest();
  figures.stallP99 = stalls.P99();
  figures.residentHighest = resident.Highest();
  figures.residentAfter = ResidentKilobytes();
  return figures;
}

void Print(const char* what, const RunFigures& f) {
  std::printf("%s: %s, %llu lines (%.1f MB) in %.3f s = %.0f lines/s (%.1f MB/s)\n", what,
              f.complete ? "complete" : "INCOMPLETE", static_cast<unsigned long long>(f.lines), f.bytes / 1e6,
              f.seconds, f.lines / f.seconds, f.bytes / f.seconds / 1e6);
  std::printf("  event-loop stall (1 ms timer lateness): max %.2f ms, p99 %.2f ms; longest handler %.2f ms\n",
              f.longestStall, f.stallP99, f.longestHandler);
  std::printf("  RSS: before %ld KB, highest sample %ld KB, after %ld KB\n", f.residentBefore, f.residentHighest,
              f.residentAfter);
}

}  // namespace

int main(int argc, char** argv) {
  kestrova::testing::HeadlessApplication application(argc, argv);
  const long megabytes = argc > 1 ? std::max(1L, std::atol(argv[1])) : 20;
  const int tabCount = argc > 2 ? std::max(2, std::atoi(argv[2])) : 10;
  const std::uint64_t floodBytes = megabytes * kestrova::demo::kFloodMegabyte;
  const std::uint64_t floodLines = floodBytes / kestrova::demo::kFloodLineLength;

  std::vector<std::unique_ptr<Server>> servers;
  for (int i = 0; i < tabCount; ++i) servers.push_back(std::make_unique<Server>());

  kestrova::testsupport::TemporaryFolder folder;
  kestrova::ServerTabsOptions options;
  options.settingsFile = folder.Path() / "kestrova.ini";
  options.restore = kestrova::ServerTabsOptions::Restore::none;
  options.tabOptions = [](kestrova::TForm1Options& tab) {
    tab.showException = [](const std::string& message) {
      std::fprintf(stderr, "handler failed: %s\n", message.c_str());
      std::exit(1);
    };
  };
  kestrova::ServerTabs window(std::move(options));
  window.SetConfirmSendToAll(false);
  std::vector<kestrova::TForm1*> tabs;
  for (int i = 0; i < tabCount; ++i) {
    kestrova::ServerEntry entry;
    entry.name = "server " + std::to_string(i + 1);
    entry.host = "127.0.0.1";
    entry.port = servers[i]->server.Port();
    entry.reconnect = false;
    tabs.push_back(window.OpenServer(entry));
    tabs.back()->IdIPWatch1().SetActive(false);
    if (tabs.back()->State() != kestrova::ConnectionState::connected) {
      std::fprintf(stderr, "tab %d did not connect\n", i + 1);
      return 1;
    }
  }
  // The first tab made (no server) is closed: only the flooded tabs remain.
  window.CloseTab(0);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  // The greetings and the terminal type exchanges.
  QTest::qWait(500);

  std::printf(
      "tabs flood: %ld MB = %llu lines of %zu bytes a tab, %d tabs, each on its own demo server on "
      "127.0.0.1, console limit %d a tab, window %dx%d; load average %s\n",
      megabytes, static_cast<unsigned long long>(floodLines), kestrova::demo::kFloodLineLength, tabCount,
      tabs[0]->Model().consoleLineLimit(), window.width(), window.height(), LoadAverage().c_str());
  std::fflush(stdout);

  // One tab alone, shown.
  window.Tabs()->setCurrentWidget(tabs[0]);
  const QString command = QStringLiteral("flood(%1);").arg(megabytes);
  const RunFigures alone = Flood({tabs[0]}, floodLines, floodBytes, [&] {
    auto* field = tabs[0]->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    field->setText(command);
    QTest::keyClick(field, Qt::Key_Return);
  });
  Print("one tab alone", alone);
  std::fflush(stdout);

  // Every tab at once: the shown one and the others.
  const RunFigures all = Flood(tabs, floodLines, floodBytes, [&] {
    tabs[0]->SetCommandFieldText(command.toStdString());
    window.SendToAllConnected();
  });
  char title[64];
  std::snprintf(title, sizeof title, "%d tabs at once", tabCount);
  Print(title, all);

  const double lineBytes = kestrova::demo::kFloodLineLength;
  const long limitKilobytes = static_cast<long>(tabCount * tabs[0]->Model().consoleLineLimit() * lineBytes / 1024.0);
  std::printf("  total rate against one tab alone: %.2f x\n",
              (all.lines / all.seconds) / (alone.lines / alone.seconds));
  std::printf(
      "  RSS growth over the one-tab run (after): %ld KB; the console limits hold %ld KB of line text "
      "(%d tabs x %d lines x %.0f bytes); peak RSS %ld KB\n",
      all.residentAfter - alone.residentAfter, limitKilobytes, tabCount, tabs[0]->Model().consoleLineLimit(), lineBytes,
      PeakResidentKilobytes());
  int kept = 0;
  for (kestrova::TForm1* tab : tabs) kept = std::max(kept, tab->Console()->Lines().count());
  std::printf("  console lines kept: at most %d in a tab\n", kept);
  // A second all-tabs flood: memory that a flood leaves behind grows again.
  const RunFigures again = Flood(tabs, floodLines, floodBytes, [&] {
    tabs[0]->SetCommandFieldText(command.toStdString());
    window.SendToAllConnected();
  });
  Print("again", again);
  std::printf("  RSS growth over the first all-tabs run (after): %ld KB\n", again.residentAfter - all.residentAfter);
  const bool ok = alone.complete && all.complete && again.complete;
  window.SetConfirmSendToAll(true);
  return ok ? 0 : 1;
}
