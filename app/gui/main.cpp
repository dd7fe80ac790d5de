// Program entry of the Kestrova window.
#include <QApplication>

#include "app/gui/event_loop.h"
#include "app/gui/main_window.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kestrova"));
  kestrova::DrainMainThreadQueueFromEventLoop();
  kestrova::TForm1 window;
  window.show();
  return QApplication::exec();
}
