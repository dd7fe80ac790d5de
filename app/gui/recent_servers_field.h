// The server address field's recent servers: offered as completions while typing and as a list on Alt+Down, F4 or
// the field's arrow button, and remembered in the settings file on each connect.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/recent_servers.h"

class QAction;
class QCompleter;
class QKeyEvent;
class QLineEdit;
class QStringListModel;

namespace kestrova {

// The last kRecentServersKept servers connected to ("host:port", newest
// first) on the address field. Choosing one (mouse or keyboard) puts its
// address and port into the two fields, unless the address field is read
// only (a Connect under way). The field's arrow is the style's own drop-down
// arrow in the field's colours, drawn again when either changes. Main thread.
class RecentServersField : public QObject {
 public:
  // guard runs the choice of a server (a handler of the window).
  RecentServersField(QLineEdit* address, QLineEdit* port, std::function<void(const std::function<void()>&)> guard);

  // The list the settings hold.
  void Load(std::vector<RecentServer> servers);
  const std::vector<RecentServer>& Servers() const { return servers_; }
  QCompleter* Completer() const { return completer_; }

  // Opens the list under the address field (nothing while it is read only
  // or the list is empty).
  void Show();
  // Alt+Down and F4 in the address field open the list: true when key was one.
  bool KeyPressed(const QKeyEvent& key);
  // Puts the server of text ("host:port") into the fields.
  void Choose(const QString& text);
  // Puts server first in the list and saves the list into settingsFile;
  // raises EIniFileError when it cannot be saved (the list holds it all the
  // same).
  void Remember(const RecentServer& server, const std::filesystem::path& settingsFile);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowList();
  void DrawArrow();

  QLineEdit* address_;
  QLineEdit* port_;
  std::vector<RecentServer> servers_;
  QStringListModel* model_;
  QCompleter* completer_;
  QAction* arrow_ = nullptr;
};

}  // namespace kestrova
