// Program entry of the Kestrova window.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <utility>

#include "app/gui/console_watch.h"
#include "app/gui/event_loop.h"
#include "app/gui/program_options.h"
#include "app/gui/server_tabs.h"

int main(int argc, char* argv[]) {
  // --help and --version need no display: they are answered before the
  // application opens one.
  if (const kestrova::InformationOption option = kestrova::FindInformationOption(argc, argv);
      option != kestrova::InformationOption::none) {
    return kestrova::AnswerInformationOption(option, argc, argv, stdout);
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrova"));
  QApplication::setWindowIcon(kestrova::KestrovaIcon());
  kestrova::DrainMainThreadQueueFromEventLoop();
  // Watch rules that notify tell the desktop while their tab is not shown.
  kestrova::ServerTabsOptions options;
  const auto notifier = std::make_shared<kestrova::TrayNotifier>();
  options.notifier = notifier;
  kestrova::ServerTabs window(std::move(options));
  notifier->OnClicked = [&window] {
    window.showNormal();
    window.raise();
    window.activateWindow();
  };
  window.show();
  return QApplication::exec();
}
