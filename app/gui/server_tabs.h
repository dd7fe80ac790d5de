// The program's window: a menu bar over tabs, each tab one console form
// (TForm1) with its own server, session and features.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/gui/main_window.h"
#include "app/kept_history.h"
#include "app/server_list.h"

class QAction;
class QCloseEvent;
class QLabel;
class QMenu;
class QTabWidget;
class QTimer;

namespace kestrova {

// The questions the window asks before it acts.
enum class TabsQuestion {
  // Close a tab whose connection is up.
  closeConnectedTab,
  // Quit while tabs are connected.
  quitWithConnectedTabs,
  // Send a command or the scratch pad to every connected tab.
  sendToAll,
};

// How the window is made. Every member may stay empty.
struct ServerTabsOptions {
  // The settings file; empty: settingsFilePath() of the running program.
  std::filesystem::path settingsFile;
  // Answers a question (true: go ahead); empty: a message box. For
  // sendToAll the box also offers not to ask again. Tests answer here.
  std::function<bool(TabsQuestion question, const QString& text)> ask;
  // Completes the options of each tab made (tests give scripted
  // connections, short reconnect waits, an exception recorder).
  std::function<void(TForm1Options& options)> tabOptions;
  // Tells the desktop of watch rules' hits that notify in a tab not shown
  // or while the window is not active; empty: nobody is told.
  std::shared_ptr<Notifier> notifier;
  // Whether the tabs of the last run are opened again.
  enum class Restore { tabs, none } restore = Restore::tabs;
};

// The window: a QTabWidget of console forms under a menu bar. A tab shows
// its server's name (the saved server's, else host:port) and its
// connection's state (an icon and a tooltip), and is marked while text it
// received has not been seen. The menu bar's items act on the tab shown;
// the tabs' own keys (Ctrl+T, Ctrl+W, Ctrl+Tab, Ctrl+Shift+Tab,
// Ctrl+PgUp/PgDn) are window-wide. The open tabs and the tab shown are kept
// in the settings file ([Tabs]) when the window closes and come back,
// offline, at the next start. Main thread only.
//
// Each tab's session log: a saved server's own (from the server list);
// the settings' LogFile goes to the first tab of a run that is not a saved
// server. The commands kept for the next run are shared by all tabs.
class ServerTabs : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kDesignWidth = 800;
  static constexpr int kDesignHeight = 600;

  explicit ServerTabs(ServerTabsOptions options = {}, QWidget* parent = nullptr);
  ~ServerTabs() override;

  // Opens a tab (shown at once): on server when given, else on the
  // address fields the settings hold. Returns the tab's form.
  TForm1* NewTab(const std::optional<ServerEntry>& server = std::nullopt);
  // Opens a tab on server and connects it.
  TForm1* OpenServer(const ServerEntry& server);
  // Closes the tab at index, asking first while it is connected. True when
  // it was closed (or closes as soon as its network wait has ended). The
  // last tab closed leaves a new one in its place.
  bool CloseTab(int index);
  void NextTab();
  void PreviousTab();

  int Count() const;
  TForm1* Tab(int index) const;
  TForm1* CurrentTab() const;
  int IndexOf(const TForm1* tab) const;
  QTabWidget* Tabs() const { return tabs_; }
  // Whether the tab at index holds text not seen yet.
  bool HasNewText(int index) const;
  // Whether a watch rule that marks the tab matched text in the tab at
  // index since it was last shown.
  bool HasWatchMark(int index) const;
  // The watch rules dialog on the shown tab; every tab takes the rules.
  void EditWatchRules();

  // Sends the shown tab's command line to every connected tab, as Enter
  // does in each (after the question unless it is turned off), and empties
  // the field. Tabs at a password prompt are left out. Returns how many
  // tabs it was sent to.
  int SendToAllConnected();
  // The same for the shown tab's scratch pad (its Send in every tab).
  int SendScratchPadToAllConnected();
  // Whether sending to all asks first (settings key ConfirmSendToAll).
  bool ConfirmSendToAll() const { return confirmSendToAll_; }
  void SetConfirmSendToAll(bool confirm);

  // The server list dialog; a server opened there opens a tab.
  void ShowServerList();
  const std::vector<ServerEntry>& Servers() const { return servers_; }
  // Replaces and saves the server list (raises what SaveServerList raises).
  void SetServers(std::vector<ServerEntry> servers);

  // Writes the open tabs and the tab shown into the settings file.
  void SaveOpenTabs();

  const std::filesystem::path& SettingsFile() const { return settingsFile_; }
  // The menu bar's item of that object name (see BuildMenuBar), or null.
  QAction* MenuAction(const char* name) const;

 protected:
  // Asks when tabs are connected, keeps the open tabs, then closes every
  // tab; the window closes once the last has (a tab in a network wait
  // closes when its wait has ended).
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShareWatchRules(const TForm1* from);
  // Runs send on each of targets still open, inside its guard; how many
  // sends went through.
  int SendToEach(const std::vector<TForm1*>& targets, const std::function<void(TForm1& tab)>& send);
  // Shows text beside the tabs for ten seconds.
  void ShowNotice(const QString& text);
  // The one place the menu bar's items are built.
  void BuildMenuBar();
  void BuildFileMenu();
  void BuildEditMenu();
  QMenu* BuildViewMenu();
  QMenu* BuildServerMenu();
  // Adds an item acting on the shown tab (nothing when there is none).
  QAction* AddTabAction(QMenu* menu, const char* name, const QString& caption,
                        const std::function<void(TForm1& tab)>& act);
  // The one place a tab's signals are connected.
  void ConnectTab(TForm1* tab);
  // Sets the checks of the menus' items from the shown tab.
  void UpdateMenuChecks();
  void ShowTabLook(TForm1* tab);
  void TabShown(int index);
  void TabClosed(TForm1* tab);
  bool Ask(TabsQuestion question, const QString& text);
  // The connected tabs that can take a command now, shown tab first.
  std::vector<TForm1*> SendTargets(int& skippedAtPrompt) const;
  bool ConfirmSend(const QString& what, const std::vector<TForm1*>& targets, int skipped);
  void RestoreTabs();
  QString TabName(const TForm1& tab) const;

  ServerTabsOptions options_;
  std::filesystem::path settingsFile_;
  QTabWidget* tabs_ = nullptr;
  QLabel* notice_ = nullptr;
  // The watch rules every tab uses; empty until the first tab has read them.
  std::optional<std::vector<WatchRule>> watchRules_;
  QTimer* noticeTimer_ = nullptr;
  std::shared_ptr<KeptHistory> keptHistory_;
  std::vector<ServerEntry> servers_;
  bool confirmSendToAll_ = true;
  // The settings' session log has gone to a tab of this run.
  bool settingsLogTaken_ = false;
  // A close of the window waits for tabs still closing.
  bool closeHeld_ = false;
  bool closing_ = false;
  // The tab shown until the current one (see TabShown).
  QPointer<TForm1> shown_;
};

}  // namespace kestrova
