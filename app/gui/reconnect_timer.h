// The window's automatic reconnect: the waits between attempts after a lost connection, their timer, their lines in
// the console and the console menu's item that turns it on and off.
#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "app/console_lines.h"
#include "app/reconnect.h"

class QAction;
class QMenu;
class QTimer;

namespace kestrova {

// After a connection that was up ends by the server's close or an error
// (not by the operator: see ByClient), announces "Reconnecting to
// HOST:PORT in N s." in the console and calls due once the wait is over
// (ReconnectBackoff gives the waits); the window then makes the attempt
// (Attempting, AttemptFailed). The operator's Connect and Disconnect call
// a pending attempt off (Cancel, OperatorTookOver); so does turning it off
// (SetEnabled), which is saved as the settings key Reconnect. Its lines
// take the empty line that a status line or a line end left. Main thread.
class ReconnectTimer : public QObject {
 public:
  // How long the timer really waits for an announced delay.
  using Wait = std::function<std::chrono::milliseconds(std::chrono::seconds announced)>;

  // console: where its lines go. settingsFile: where the on/off choice is
  // saved (read at each save: the window may move its file). wait: empty:
  // the announced delay. stable: see ReconnectBackoff. due: called when an
  // attempt is due.
  ReconnectTimer(QObject* parent, ConsoleLines& console, const std::filesystem::path& settingsFile, Wait wait,
                 std::chrono::milliseconds stable, std::function<void()> due);

  // The console menu's checkable item "&Reconnect automatically".
  QAction* AddMenuItem(QMenu& menu);

  // The choice the settings hold, taken without a line and without a save.
  void Load(bool enabled);
  // The menu item's handler: "Automatic reconnect on." or "... off."; off
  // calls a pending attempt off ("Reconnect to HOST:PORT cancelled."). The
  // choice is saved; raises EIniFileError when it cannot be.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  // Whether SetEnabled saves the choice (on at first).
  void SetRemembering(bool on) { remembering_ = on; }

  // True while an attempt waits to be made.
  bool Pending() const;
  // Stops a pending attempt; true when one was pending.
  bool Cancel();
  // The same for the operator's Disconnect: a cancelled attempt is told.
  bool CancelTold();
  // The operator connected or disconnected: the next loss waits the first
  // wait again.
  void OperatorTookOver() { backoff_.Restart(); }

  // A connection to host:port came up; one that an attempt opened is told
  // ("Reconnected to HOST:PORT.", then an empty line for the server's text).
  void Connected(const std::string& host, int port);
  // The connection went down: a loss that was not the operator's schedules
  // the next attempt (when enabled).
  void Disconnected();

  // While it lives, the connection is being closed on the operator's behalf:
  // no attempt follows, and its progress is told in full.
  class ByClient {
   public:
    explicit ByClient(ReconnectTimer& timer) : flag_(timer.byClient_), before_(std::exchange(flag_, true)) {}
    ~ByClient() { flag_ = before_; }
    ByClient(const ByClient&) = delete;
    ByClient& operator=(const ByClient&) = delete;

   private:
    bool& flag_;
    const bool before_;
  };
  // While it lives, an attempt's Connect is under way.
  class Attempting {
   public:
    explicit Attempting(ReconnectTimer& timer) : flag_(timer.attempting_) { flag_ = true; }
    ~Attempting() { flag_ = false; }
    Attempting(const Attempting&) = delete;
    Attempting& operator=(const Attempting&) = delete;

   private:
    bool& flag_;
  };
  // The attempt failed for reason (see connectFailureReason): one line, and
  // the next attempt when enabled.
  void AttemptFailed(const std::string& reason);

  // True while the connection's progress is not told line by line: during
  // an attempt, and while the connection it opened has not lasted (see
  // ReconnectBackoff::Settling), unless the operator disconnects.
  bool Quiet() const;
  // The server the attempts go to: the last one connected to.
  const std::string& Host() const { return host_; }
  int Port() const { return port_; }

 private:
  // Announces the next attempt and starts its wait.
  void Schedule(std::chrono::seconds delay);
  // Adds a line of its own without a blank line before it: it takes the
  // empty line that a status line or a line end left, if that is the last.
  void AddOwnLine(const std::string& line);

  ConsoleLines& console_;
  const std::filesystem::path& settingsFile_;
  Wait wait_;
  QTimer* timer_;
  QAction* item_ = nullptr;
  ReconnectBackoff backoff_;
  bool enabled_ = true;
  bool remembering_ = true;
  bool connectionUp_ = false;
  bool byClient_ = false;
  bool attempting_ = false;
  std::string host_;
  int port_ = 0;
};

}  // namespace kestrova
