// Measures how long the window's event loop stalls while a Ping run of ten
// echoes waits on a host that never answers (inside network namespaces of its
// own, so nothing leaves this machine). A 1 ms timer runs throughout; the
// longest gap between two of its turns is the stall.
//
// Two runs are measured: the window's Ping button, whose socket waits are cut
// into slices with a pass of the event loop after each, and the same ten
// echoes with one pass of the event loop between echoes only.
//
// Usage: bench_icmp_ping_stall   (as root; headless by default)
// STALL_DEBUG=1 also prints every gap above 30 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "app/gui/main_window.h"
#include "app/ping_report.h"
#include "netns_harness.h"
#include "support/echo_topology.h"
#include "tests/app/gui/support/window_harness.h"

namespace {

using kestrova::TForm1;

struct Stall {
  double longestMs = 0;
  long turns = 0;
  double totalMs = 0;
};

// Runs body while a 1 ms timer measures the gaps between event-loop turns.
Stall Measure(const std::function<void()>& body) {
  Stall stall;
  QElapsedTimer clock;
  QElapsedTimer gap;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double ms = gap.nsecsElapsed() / 1e6;
    if (ms > 30 && std::getenv("STALL_DEBUG"))
      std::printf("  gap %.1f ms at %.0f ms\n", ms, clock.nsecsElapsed() / 1e6);
    stall.longestMs = std::max(stall.longestMs, ms);
    gap.restart();
    ++stall.turns;
  });
  ticker.start(1);
  clock.start();
  gap.start();
  body();
  stall.longestMs = std::max(stall.longestMs, gap.nsecsElapsed() / 1e6);
  stall.totalMs = clock.nsecsElapsed() / 1e6;
  ticker.stop();
  return stall;
}

void Print(const char* what, const Stall& stall) {
  std::printf("%-44s longest stall %7.1f ms, %5ld turns in %6.0f ms\n", what, stall.longestMs, stall.turns,
              stall.totalMs);
}

}  // namespace

int main(int argc, char* argv[]) {
  kestrova::testing::HeadlessApplication application(argc, argv);

  const std::string unavailable = kestrova::testpeers::NamespaceUnavailableReason();
  if (!unavailable.empty()) {
    std::fprintf(stderr, "cannot run: %s\n", unavailable.c_str());
    return 1;
  }
  kestrova::testsupport::EchoTopology topology;
  kestrova::testing::WindowHarnessOptions options;
  options.onReport = [](const std::string& message) { std::fprintf(stderr, "error: %s\n", message.c_str()); };
  kestrova::testing::WindowHarness harness;
  harness.Open(std::move(options));
  TForm1& window = *harness.window;
  harness.Control<QLineEdit>("Edit_IP")->setText(QStringLiteral("192.0.2.2"));
  QPushButton* ping = harness.Control<QPushButton>("DOroviButton1");

  // Let the window paint and settle before anything is measured.
  QEventLoop settle;
  QTimer::singleShot(300, &settle, &QEventLoop::quit);
  settle.exec();

  kestrova::testpeers::NamespaceEntry inside(topology.Local());
  std::printf("Ten echoes to a silent host, %d ms each:\n", kestrova::kPingReceiveTimeoutMs);
  Print("Ping button (socket waits sliced)", Measure([&] { ping->click(); }));
  Print("echoes with event processing between only", Measure([&] {
          kestrova::TIdIcmpClient& icmp = window.ICMP();
          icmp.OnReply = nullptr;
          icmp.ReceiveTimeout = kestrova::kPingReceiveTimeoutMs;
          icmp.Host = "192.0.2.2";
          for (int echo = 0; echo < kestrova::kPingEchoes; ++echo) {
            icmp.SendEcho();
            QCoreApplication::processEvents();
          }
        }));
  return 0;
}
