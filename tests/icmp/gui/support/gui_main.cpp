// Entry of the Ping and network status tests: one QApplication on the
// offscreen platform, with the workers' main-thread requests run from its
// event loop as in the program.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/gui/event_loop.h"
#include "net/global.h"

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  kestrova::MarkMainThread();
  kestrova::DrainMainThreadQueueFromEventLoop();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
