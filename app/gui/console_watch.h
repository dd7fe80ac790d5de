// The console's watch: received lines matched against the watch rules as they are filed, coloured, and what the
// rules found told to the window; the notifier that tells the desktop.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/console_lines.h"
#include "app/console_model.h"
#include "app/gui/watch_matcher.h"
#include "app/watch_rules.h"

namespace kestrova {

// What one rule found in the lines that one received block ended.
struct WatchHit {
  WatchRule rule;
  // The rule's place in the rule list.
  std::size_t ruleIndex = 0;
  // The first of those lines it matched, as the console shows it.
  QString line;
  // How many of those lines it matched (1 or more).
  int lines = 0;
  // The server the lines came from.
  WatchServer server;
};

// Matches the lines that received blocks end against the rules, as each
// block is filed into the console's store: every line is matched once, when
// its line break has arrived (a soft wrap ends a line too), as the store
// holds it (with its time stamp when the timecode is on). A line matched by
// a rule with a colour takes the colour of the first such rule. The window's
// own messages between blocks are not matched; a message that received text
// continues is part of that line. A block that brings more lines than the
// console line limit keeps is matched whole all the same: while it is filed
// the store keeps every line, and the limit applies again once the lines
// are matched (the store then looks as if the block had been filed alone).
// Main thread.
class ConsoleWatch {
 public:
  // model: the console model that files into lines, the console's store;
  // both outlive the watch.
  ConsoleWatch(ConsoleModel& model, MemoryConsoleLines& lines);

  // The rules from now on. Returns a line for each rule whose regular
  // expression cannot be used (it matches nothing).
  std::vector<std::string> SetRules(std::vector<WatchRule> rules);
  const std::vector<WatchRule>& Rules() const { return matcher_.Rules(); }

  // The server the lines come from (its scope decides which rules apply).
  void SetServer(const WatchServer& server);
  const WatchServer& Server() const { return server_; }

  // Runs file, which puts one received block into the store, then matches
  // the lines it ended and colours them. Returns what each rule found, in
  // the rules' order (nothing when no rule matched). file's exceptions pass,
  // after the lines it did end are matched.
  std::vector<WatchHit> File(const std::function<void()>& file);

 private:
  // Matches the lines of the store from line number next_ up to (not
  // including) the current line; colours those of them that stay under the
  // console line limit.
  std::vector<WatchHit> MatchEndedLines(int limit);

  ConsoleModel& model_;
  MemoryConsoleLines& lines_;
  WatchMatcher matcher_;
  WatchServer server_;
  // Number (removed leading lines + index) of the first line not matched yet.
  std::uint64_t next_ = 0;
  // The lines being matched.
  std::vector<WatchMatcher::Line> views_;
};

// Whether a hit is told by a notification: at most one for each rule in
// every interval, so that a flood of matching lines makes one notification,
// not thousands. Main thread.
class NotificationGate {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kDefaultInterval{30};

  // clock: empty: steady_clock::now.
  explicit NotificationGate(std::chrono::seconds interval = kDefaultInterval, Clock clock = {});

  // True when rule may notify now (and then not again within the interval).
  bool Pass(std::size_t ruleIndex);
  // Every rule may notify again (the rules changed).
  void Reset() { last_.clear(); }

 private:
  std::chrono::seconds interval_;
  Clock clock_;
  std::map<std::size_t, std::chrono::steady_clock::time_point> last_;
};

// Tells the operator something on the desktop. Main thread.
class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void Notify(const QString& title, const QString& text) = 0;
};

// A Notifier through the system tray: the tray's message balloon, which on
// Linux desktops goes to the desktop's notification service (over D-Bus,
// as Qt's tray does it). The tray icon (the application's window icon) is
// shown from the first notification on; clicking it or the message calls
// OnClicked. Where no tray is available, or Qt is built without it, nothing
// is shown.
class TrayNotifier final : public Notifier {
 public:
  TrayNotifier();
  ~TrayNotifier() override;
  void Notify(const QString& title, const QString& text) override;

  // Typically brings the window to the front.
  std::function<void()> OnClicked;

 private:
  // The tray icon once shown (a QSystemTrayIcon).
  std::unique_ptr<QObject> icon_;
};

// The notification of hit: a title naming the server and the rule's
// pattern, and the line (cut to 200 characters) with the count of further
// lines.
QString NotificationTitle(const WatchHit& hit);
QString NotificationText(const WatchHit& hit);

}  // namespace kestrova

Q_DECLARE_METATYPE(kestrova::WatchHit)
