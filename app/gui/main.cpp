// Program entry of the Kestrova window.
#include <QApplication>
#include <cstdio>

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
  kestrova::ServerTabs window;
  window.show();
  return QApplication::exec();
}
