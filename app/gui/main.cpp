// Program entry of the Kestrova window.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/gui/event_loop.h"
#include "app/gui/main_window.h"
#include "app/gui/program_options.h"

int main(int argc, char* argv[]) {
  // --help and --version need no display: they are answered before the
  // application opens one.
  if (const kestrova::InformationOption option = kestrova::FindInformationOption(argc, argv);
      option != kestrova::InformationOption::none) {
    return kestrova::AnswerInformationOption(option, argc, argv, stdout);
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrova"));
  kestrova::DrainMainThreadQueueFromEventLoop();
  // Watch rules that notify tell the desktop while the window is not active.
  const auto notifier = std::make_shared<kestrova::TrayNotifier>();
  kestrova::TForm1Options options;
  options.notifier = notifier;
  kestrova::TForm1 window(std::move(options));
  notifier->OnClicked = [&window] {
    window.showNormal();
    window.raise();
    window.activateWindow();
  };
  window.show();
  return QApplication::exec();
}
