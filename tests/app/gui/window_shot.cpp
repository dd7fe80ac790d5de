// Drives the Kestrova window as a person would and saves a picture of it:
// the window reads the settings file beside this program (so a copy of the
// program in a folder of its own, with its own .ini, points it at any
// server), waits for the address watcher's first report (so the network
// pane shows what it shows on a working machine), clicks Connect, types
// listplayers(); and Enter, waits for the server's answer and grabs the
// window. Used by scripts/screenshot.sh.
//
// Usage: kestrova_window_shot <picture.png> [WIDTHxHEIGHT]
// The window keeps the size it starts with unless a size is given.
// Exits 1 when the watcher does not report, the window does not connect or
// the answer does not come within ten seconds each, 2 when the picture
// cannot be written.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <string>

#include "app/gui/console_pane.h"
#include "app/gui/event_loop.h"
#include "app/gui/main_window.h"

namespace {

constexpr int kPatienceMs = 10000;

bool ConsoleHolds(const kestrova::TForm1& window, const std::string& text) {
  const kestrova::MemoryConsoleLines& lines = window.Console()->Lines();
  for (int i = 0; i < lines.count(); ++i) {
    if (lines.get(i).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <picture.png> [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  int width = 0;
  int height = 0;
  if (argc == 3 && (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)) {
    std::fprintf(stderr, "not a size: %s (WIDTHxHEIGHT)\n", argv[2]);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrova"));
  kestrova::DrainMainThreadQueueFromEventLoop();

  kestrova::TForm1 window;
  if (width > 0) window.resize(width, height);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "the window was not shown\n");
    return 1;
  }
  std::printf("settings: %s\n", window.SettingsFile().string().c_str());
  if (!QTest::qWaitFor([&] { return ConsoleHolds(window, "ONLINE - ") || ConsoleHolds(window, "OFFLINE - "); },
                       kPatienceMs)) {
    std::fprintf(stderr, "the address watcher did not report\n");
    return 1;
  }

  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("DOroviButton2")), Qt::LeftButton);
  auto* status = window.findChild<QLabel*>(QStringLiteral("Label7"));
  if (!QTest::qWaitFor([&] { return status->text() == QLatin1String("Connected"); }, kPatienceMs)) {
    std::fprintf(stderr, "the window did not connect\n");
    return 1;
  }

  auto* command = window.findChild<QLineEdit*>(QStringLiteral("Edit1"));
  QTest::keyClicks(command, QStringLiteral("listplayers();"));
  QTest::keyClick(command, Qt::Key_Return);
  if (!QTest::qWaitFor([&] { return ConsoleHolds(window, "Cinder"); }, kPatienceMs)) {
    std::fprintf(stderr, "the answer to listplayers(); did not arrive\n");
    return 1;
  }
  // A few frames, so the pane and its labels show the last block.
  QTest::qWait(300);

  if (!window.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 2;
  }
  std::printf("saved %s\n", argv[1]);
  return 0;
}
