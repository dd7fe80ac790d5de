// The console menu's session log items: "Log to file..." and "Stop logging", and the log they start and stop in the
// window's console session.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class QAction;
class QMenu;
class QWidget;

namespace kestrova {

class ConsoleSession;

// Starts and stops the session log of the window's console session, keeps
// its file in the settings (key LogFile) and tells each step in the console.
// Main thread.
class SessionLogItems {
 public:
  using Tell = std::function<void(const std::string& message)>;

  // window: the dialogs' parent, and the receiver of the log's failure
  // (told in the main thread, and not at all once the window is gone).
  // settingsFile: read at each save (the window may move its file).
  SessionLogItems(QWidget& window, ConsoleSession& session, const std::filesystem::path& settingsFile, Tell tell);

  // Adds the two items to menu and returns them: "&Log to file..." and
  // "S&top logging" (the window binds their handlers).
  std::pair<QAction*, QAction*> AddMenuItems(QMenu& menu);
  // Before the menu shows: "Stop logging" only while a log runs.
  void UpdateItems();

  // Starts logging the received lines and the commands sent into base's
  // file of each day, keeps base in the settings (unless remember is false:
  // loading them) and reports it in the console. An earlier log ends first.
  void Start(const std::filesystem::path& base, bool remember = true);
  // Ends the session log (everything queued is written), forgets it in the
  // settings and reports it; "No session log to stop." when there is none.
  void Stop();
  // Asks for a file and starts the log with it.
  void Choose();
  // Whether Start and Stop keep the choice in the settings (on at first).
  void SetRemembering(bool on) { remembering_ = on; }

 private:
  void Remember(const std::string& base);

  QWidget& window_;
  ConsoleSession& session_;
  const std::filesystem::path& settingsFile_;
  Tell tell_;
  QAction* stopItem_ = nullptr;
  bool remembering_ = true;
};

}  // namespace kestrova
