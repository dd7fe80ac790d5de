// Which of the main window's four buttons repaint when the mouse enters one of them, presses it, releases it
// and leaves it, offscreen: for each step, the paints of that button, of a button that lost the focus to it,
// and of the others (those should stay 0). The
// window runs on a connection of its own that connects at once, so that no traffic leaves the process.
//
// Usage: bench_window_buttons_repaint
#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <array>
#include <cstdio>
#include <map>

#include "app/gui/event_loop.h"
#include "app/gui/main_window.h"
#include "net/global.h"

namespace {

// Connects at once and sends nowhere.
class LocalConnection final : public kestrova::ConsoleConnection {
 public:
  bool IsConnected() override { return connected_; }
  void SendLine(const std::string&) override {}
  std::string Host() const override { return host_; }
  int Port() const override { return port_; }
  void SetHost(const std::string& host) override { host_ = host; }
  void SetPort(int port) override { port_ = port; }
  void Connect() override { connected_ = true; }
  void Disconnect() override { connected_ = false; }

 private:
  bool connected_ = false;
  std::string host_ = "127.0.0.1";
  int port_ = 2000;
};

// Counts the paint events each watched widget receives.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints[watched];
    return false;
  }
  std::map<QObject*, int> paints;
};

constexpr std::array<const char*, 4> kButtons{"DOroviButton1", "DOroviButton2", "DOroviButton3", "DOroviButton4"};
// Ping would start a real echo run: it is hovered but not clicked.
constexpr std::array<bool, 4> kClicked{false, true, true, true};
constexpr int kSettleMs = 100;

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  kestrova::MarkMainThread();
  kestrova::DrainMainThreadQueueFromEventLoop();
  QTemporaryDir folder;
  kestrova::TForm1Options options;
  options.settingsFile = (folder.path() + QStringLiteral("/kestrova.ini")).toStdString();
  options.showException = [](const std::string&) {};
  options.connection = std::make_unique<LocalConnection>();
  kestrova::TForm1 window(std::move(options));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  QTest::qWait(kSettleMs);

  std::array<QPushButton*, 4> buttons{};
  PaintCounter counter;
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    buttons[i] = window.findChild<QPushButton*>(QLatin1String(kButtons[i]));
    if (buttons[i] == nullptr) return 1;
    buttons[i]->installEventFilter(&counter);
  }
  QTest::mouseMove(&window, QPoint(2, 2));
  QTest::qWait(kSettleMs);

  enum class Action { enter, press, release, leave };
  constexpr std::array<const char*, 4> kActionNames{"enter", "press", "release", "leave"};
  int strayPaints = 0;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const QPoint centre = buttons[i]->mapTo(&window, buttons[i]->rect().center());
    for (const Action action : {Action::enter, Action::press, Action::release, Action::leave}) {
      if ((action == Action::press || action == Action::release) && !kClicked[i]) continue;
      counter.paints.clear();
      // A press moves the focus: the button that loses it is concerned too.
      QWidget* focused = QApplication::focusWidget();
      switch (action) {
        case Action::enter:
          QTest::mouseMove(&window, centre);
          break;
        case Action::press:
          QTest::mousePress(buttons[i], Qt::LeftButton, {}, buttons[i]->rect().center());
          break;
        case Action::release:
          QTest::mouseRelease(buttons[i], Qt::LeftButton, {}, buttons[i]->rect().center());
          break;
        case Action::leave:
          QTest::mouseMove(&window, QPoint(2, 2));
          break;
      }
      QTest::qWait(kSettleMs);
      int others = 0;
      int focusLeft = 0;
      for (std::size_t k = 0; k < buttons.size(); ++k) {
        if (k == i) continue;
        const bool lostFocus = buttons[k] == focused && QApplication::focusWidget() != focused;
        (lostFocus ? focusLeft : others) += counter.paints[buttons[k]];
      }
      strayPaints += others;
      std::printf("%-7s %-13s (%s): %d paints of it, %d of the button that lost the focus, %d of the others\n",
                  kActionNames[static_cast<std::size_t>(action)], kButtons[i], qPrintable(buttons[i]->text()),
                  counter.paints[buttons[i]], focusLeft, others);
    }
  }
  std::printf("paints of buttons not concerned: %d\n", strayPaints);
  return 0;
}
