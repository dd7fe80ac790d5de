// The main window as tests and benchmarks drive it.
#include "tests/app/gui/support/window_harness.h"

#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/gui/console_pane.h"
#include "app/gui/event_loop.h"
#include "ipwatch/ip_watch.h"

namespace kestrova::testing {

HeadlessApplication::HeadlessApplication(int& argc, char** argv) : application_(PreferOffscreen(argc), argv) {
  DrainMainThreadQueueFromEventLoop();
}

int& HeadlessApplication::PreferOffscreen(int& argc) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return argc;
}

WindowHarnessOptions ExitOnReport() {
  WindowHarnessOptions options;
  options.onReport = [](const std::string& message) {
    std::fprintf(stderr, "handler failed: %s\n", message.c_str());
    std::exit(1);
  };
  return options;
}

WindowHarness::~WindowHarness() { window.reset(); }

bool WindowHarness::Open(WindowHarnessOptions options) {
  // An empty text writes no file, so the window starts without a settings file unless an earlier
  // Open in this harness wrote one.
  if (!options.settingsText.empty()) folder.Write(settingsFile.filename().string(), options.settingsText);
  TForm1Options windowOptions;
  windowOptions.settingsFile = settingsFile;
  // The message is kept in reported before onReport runs, so an onReport that ends the program, as
  // ExitOnReport's does, still finds it recorded.
  windowOptions.showException = [this, onReport = std::move(options.onReport)](const std::string& message) {
    reported.push_back(message);
    if (onReport) onReport(message);
  };
  windowOptions.connection = std::move(options.connection);
  windowOptions.reconnectWait = std::move(options.reconnectWait);
  windowOptions.reconnectStable = options.reconnectStable;
  windowOptions.logBacklogBound = options.logBacklogBound;
  windowOptions.notifier = std::move(options.notifier);
  window = std::make_unique<TForm1>(std::move(windowOptions));
  // The watcher is stopped after construction but before show, so it adds no console lines of its
  // own once the window is up.
  if (options.addressWatch == AddressWatch::stopped) window->IdIPWatch1().SetActive(false);
  window->show();
  // False when the window is not exposed within qWaitForWindowExposed's wait; WindowTest::OpenWith
  // asserts on this result.
  return QTest::qWaitForWindowExposed(window.get());
}

std::vector<std::string> WindowHarness::ConsoleText() const {
  const MemoryConsoleLines& lines = window->Console()->Lines();
  std::vector<std::string> text;
  // Copies each line's text in index order, from 0 to count() minus one.
  for (int i = 0; i < lines.count(); ++i) text.emplace_back(lines.text(i));
  return text;
}

}  // namespace kestrova::testing
