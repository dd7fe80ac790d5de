// The main window as tests and benchmarks drive it: headless, its settings in
// a folder of its own, the messages its guard reports kept, controls by name.
#pragma once

#include <QApplication>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/gui/main_window.h"
#include "tests/support/temporary_folder.h"

namespace kestrova::testing {

// The application object of a window test or benchmark: on the offscreen
// platform unless QT_QPA_PLATFORM names another, with the workers'
// main-thread requests run from its event loop as in the program.
class HeadlessApplication {
 public:
  HeadlessApplication(int& argc, char** argv);

 private:
  static int& PreferOffscreen(int& argc);

  QApplication application_;
};

// Whether the window's address watcher polls. Stopped, it adds no lines of
// its own to the console at moments of its own.
enum class AddressWatch { stopped, running };

// How WindowHarness::Open makes the window. Every member may stay empty.
struct WindowHarnessOptions {
  // Written to the settings file before the window reads it.
  std::string settingsText;
  // Empty: the window's own telnet client.
  std::unique_ptr<ConsoleConnection> connection;
  AddressWatch addressWatch = AddressWatch::stopped;
  // See TForm1Options::reconnectWait and reconnectStable.
  std::function<std::chrono::milliseconds(std::chrono::seconds announced)> reconnectWait;
  std::optional<std::chrono::milliseconds> reconnectStable;
  // See TForm1Options::logBacklogBound.
  std::size_t logBacklogBound = 0;
  // See TForm1Options::notifier.
  std::shared_ptr<Notifier> notifier;
  // Called with each message the window's guard reports, after it is kept.
  std::function<void(const std::string& message)> onReport;
};

// Options for a benchmark's window: a message its guard reports is printed on
// standard error ("handler failed: " and the message) and ends the program
// with 1, since the figures of a run whose handler failed mean nothing.
WindowHarnessOptions ExitOnReport();

// One main window with its settings file (kestrova.ini), and so its address
// history file (iphist.dat), in a temporary folder. Main thread only.
class WindowHarness {
 public:
  WindowHarness() = default;
  ~WindowHarness();
  WindowHarness(const WindowHarness&) = delete;
  WindowHarness& operator=(const WindowHarness&) = delete;

  // Makes the window and shows it; true once it is exposed.
  bool Open(WindowHarnessOptions options = {});

  // The control of that object name, or null when there is none.
  template <typename T = QWidget>
  T* Find(const char* name) const {
    return window->findChild<T*>(QLatin1String(name));
  }
  // The same; raises std::runtime_error when there is none.
  template <typename T = QWidget>
  T* Control(const char* name) const {
    T* found = Find<T>(name);
    if (found == nullptr) throw std::runtime_error(std::string("the window has no control ") + name);
    return found;
  }
  // The console's lines, whole.
  std::vector<std::string> ConsoleText() const;

  testsupport::TemporaryFolder folder;
  std::filesystem::path settingsFile = folder.Path() / "kestrova.ini";
  // The messages the window's guard reported, oldest first.
  std::vector<std::string> reported;
  std::unique_ptr<TForm1> window;
};

}  // namespace kestrova::testing
