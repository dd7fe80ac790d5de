// A shaped button turning continuously at the defaults (a step of 4 degrees after every 40 ms), offscreen:
// the process's CPU share (the GUI thread and the rotation thread together), the steps per second and the
// longest stall of the event loop, measured by a 5 ms timer beside it.
//
// Usage: bench_button_turning [seconds, default 5]
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "widgets/dorovi_button.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A button whose steps are counted.
class CountedButton : public kestrova::TDOroviButton {
 public:
  using TDOroviButton::TDOroviButton;
  void SetButtonAngle(int value) override {
    TDOroviButton::SetButtonAngle(value);
    ++steps;
  }
  long steps = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;

  QWidget window;
  window.resize(300, 200);
  auto* button = new CountedButton(&window);
  button->setText(QStringLiteral("Connect"));
  button->move(100, 80);
  button->SetButtonWidth(85);
  button->SetRotationCenterFixed(true);
  window.show();
  QApplication::processEvents();

  constexpr int kProbeMs = 5;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longestGapMs = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.elapsed();
    longestGapMs = std::max(longestGapMs, now - last);
    last = now;
  });

  const double cpuBefore = CpuSeconds();
  clock.start();
  probe.start(kProbeMs);
  button->SetRotated(true);
  QTimer::singleShot(static_cast<int>(seconds * 1000), &application, &QApplication::quit);
  QApplication::exec();
  button->SetRotated(false);
  const double wall = clock.elapsed() / 1000.0;
  const double cpu = CpuSeconds() - cpuBefore;

  std::printf(
      "turning button 85 x 25 at the defaults for %.1f s: %ld steps (%.1f per second), CPU %.1f%% of one core, "
      "longest event-loop gap %lld ms (probe every %d ms)\n",
      wall, button->steps, button->steps / wall, 100.0 * cpu / wall, static_cast<long long>(longestGapMs), kProbeMs);
  return 0;
}
