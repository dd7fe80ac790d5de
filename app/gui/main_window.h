// The main window: its controls, and the handlers that bind them to its console session and its features.
#pragma once

#include <QWidget>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/console_connection.h"
#include "app/console_session.h"
#include "app/gui/console_watch.h"
#include "app/gui/gui_run.h"
#include "app/gui/wait_look.h"
#include "app/gui/window_layout.h"
#include "app/kept_history.h"
#include "app/password_prompt.h"
#include "app/recent_servers.h"
#include "app/server_list.h"
#include "app/session_log.h"
#include "app/settings.h"
#include "app/watch_rules.h"
#include "icmp/icmp_client.h"

class QCloseEvent;
class QCompleter;
class QKeyEvent;
class QMouseEvent;
class QTimer;

namespace kestrova {

class EncodingSwitch;
class PingRun;
class PlainTextLines;
class RecentServersField;
class ReconnectTimer;
class SessionLogItems;
class TIdIPWatch;
class WindowCommandForm;
class WindowSettingsForm;

// How a window is made. Every member may stay empty.
struct TForm1Options {
  // The settings file; empty: settingsFilePath() of the running program.
  std::filesystem::path settingsFile;
  // Shows the message of an exception that escaped a handler; empty: a
  // critical message box. Tests put a recorder here.
  std::function<void(const std::string& message)> showException;
  // The telnet connection; empty: the window's own telnet client
  // (TelnetConnection).
  std::unique_ptr<ConsoleConnection> connection;
  // How long the window really waits before a reconnect attempt announced
  // with the given delay; empty: that delay. Tests shorten the waits here.
  std::function<std::chrono::milliseconds(std::chrono::seconds announced)> reconnectWait;
  // How long a connection must stay up before the waits start from the
  // first again; empty: kStableConnection.
  std::optional<std::chrono::milliseconds> reconnectStable;
  // The memory the session log may hold before the connection's reading
  // waits for it; 0: SessionLog::kBacklogBound. Tests make it small.
  std::size_t logBacklogBound = 0;
  // Where the form lives: a window of its own (centred on the screen, with
  // the caption "Kestrova v130"), or a tab of ServerTabs, which places,
  // captions and closes it.
  enum class Place { window, tab } place = Place::window;
  // The server of this form: its host and port go into the address fields
  // and its encoding, session log (none when empty) and reconnect choice
  // are this form's in place of the settings'. Empty: all from the settings.
  std::optional<ServerEntry> server;
  // Whether the session log the settings name is started (without a server
  // above), and the form's choices of encoding, reconnect and session log
  // are kept in the settings: one form of a process only, or several would
  // write one log and overwrite each other's choices. With ignore (and with
  // a server) the choices hold for the form's run only.
  enum class SettingsLog { start, ignore } settingsLog = SettingsLog::start;
  // The commands kept for the next run, when several forms share them (the
  // owner has loaded it); empty: the form's own, loaded from beside the
  // settings file.
  std::shared_ptr<KeptHistory> keptHistory;
  // Tells the desktop of the watch rules' hits that notify while the window
  // is not active (at most one for each rule in NotificationGate's
  // interval); empty: the window notifies nobody (a frame that holds it
  // handles watchMatched).
  std::shared_ptr<Notifier> notifier;
  // The watch rules, when the owner has read them already (several forms
  // of one window share them); empty: read from the settings file, and
  // what cannot be used there is told in the console.
  std::optional<std::vector<WatchRule>> watchRules;
};

// What a form's connection is doing, as its tab shows it.
enum class ConnectionState { offline, connecting, connected, reconnecting };

// Whether a command sent goes into the commands kept for the next run.
enum class KeepCommand { keep, skip };

// The program's one window. Construction builds the controls and their
// layout (see BuildTForm1Controls) and runs FormCreate.
// The window drives one console session (its connection and the chain that
// files what it receives) and owns a small object for each feature: the
// reconnect timer, the recent servers of the address field, the session
// log's menu items, the encoding switch, the look of its network waits and
// the Ping run. Every handler runs inside one guard: an exception escaping
// it is shown through showException and the rest of the handler is
// skipped. The session's events are bound to the QTelnet handlers; an
// exception in those goes back to the connection. Main thread only.
//
// Connect, sending (Enter, Send) and Ping wait for the network while Qt's
// event loop keeps running (their socket waits give it turns), so the window
// repaints and answers input meanwhile. Commands entered (Enter, Send) while
// a Connect or a send waits are kept, in order, and handled once it has
// ended: sent when connected, "No telnet connection." otherwise, each once.
// A second Connect meanwhile is ignored, and the address and port fields
// cannot be edited during a Connect (the settings saved on connecting are
// what was connected to): they and the Connect button are greyed, Telnet
// Status says "Connecting...", and the busy cursor is over the console
// during every wait. A Disconnect ends the wait quietly; a close ends
// it first, drops the commands still kept and then closes the window.
// Destroy the window only when no wait or Ping run is under way.
class TForm1 : public QWidget, private TForm1Controls {
  Q_OBJECT

 public:
  static constexpr int kDesignWidth = kFormDesignWidth;
  static constexpr int kDesignHeight = kFormDesignHeight;
  static constexpr const char* kVersion = "130";
  static constexpr const char* kVersionDate = "January 7, 2002";

  explicit TForm1(TForm1Options options = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // Creation handler: loads the settings (the encoding first, so that the
  // kept command history shows the commands as typed), the kept command
  // history, centres the window on the screen, sets the caption
  // "Kestrova v130" and starts the session log the settings name.
  void FormCreate();
  // The pane changed: "Bytes: " + text length into Label4, "Lines: " + line
  // count into Label1, and the lines, bytes and memory the console takes
  // into the Console Status group's tooltip. The first time the console
  // drops lines for its capacity (not its line limit), says so in it.
  void RichEdit1Change();
  // "Save console as...": asks for a file, then SaveConsoleAs.
  void SaveConsoleAsClick();
  // Writes the kept console lines as shown (ConsolePane::ShownText) to
  // file, replacing it whole or not at all, and tells the outcome in the
  // console. False when the file could not be written.
  bool SaveConsoleAs(const std::filesystem::path& file);
  void RichEdit2Change();
  void CheckBoxTimeCodeClick();
  // Copies Edit2's text from its 4th character (at most 99) to the clipboard
  // and reports it in the console.
  void Edit2MouseDown();
  // Adds the about text to the console, in grey.
  void Image1Click();
  // Connect: disconnects an open connection, takes host and port from
  // Edit_IP and Edit_Port (raises "'<text>' is not a valid integer value",
  // or a range message for a number that is no server port, 1 to 65535,
  // and connects nothing), lets the window process its pending events once, connects and
  // moves the focus to the command field. Ignored while a Connect or a send
  // is under way; a Connect called off by Disconnect or a close ends quietly.
  void DOroviButton2Click();
  // Mouse released over the Connect button: focus to the command field.
  void DOroviButton2MouseUp();
  // Disconnect: clears the console and reports "Disconnected by client
  // request." before disconnecting (also while a Connect or a send is under
  // way, which it ends); "No connection to disconnect." otherwise.
  void DOroviButton3Click();
  void DOroviButton4Click();
  void Edit1KeyPress(char& key);
  void Edit1KeyDown(int key);

  // The data-available handler: files a received block into the console
  // (and the session log) as a delivery of the connection does.
  void QTelnetDataAvailable(std::string_view Buffer);
  // The session's events.
  void QTelnetStatus(const std::string& asStatusText);
  void QTelnetConnected();
  void QTelnetDisconnected();

  // The Ping button and the network status display.
  void DOroviButton1Click();
  void ICMPReply(void* ASender, const TReplyStatus& AReplyStatus);
  void ICMPStatus(void* axSender, TIdStatus axStatus, const std::string& asStatusText);
  void IdIPWatch1StatusChanged(void* Sender);
  TIdIcmpClient& ICMP();
  TIdIPWatch& IdIPWatch1() { return *watch_; }
  // True while a Ping run waits for its echoes.
  bool PingRunning() const;
  // True while a Connect, or a command or scratch pad being sent, waits for
  // the network.
  bool ConnectRunning() const { return wait_.Running() && waitKind_ == WaitKind::connect; }
  bool SendRunning() const { return wait_.Running() && waitKind_ == WaitKind::send; }

  // Reconnect (see ReconnectTimer): the console menu's item turns it on and
  // off. An attempt puts the server into the address and port fields, which
  // cannot be edited while it runs (as during a Connect).
  void SetReconnectEnabled(bool enabled);
  bool ReconnectEnabled() const;
  // True while the window waits to try again.
  bool ReconnectPending() const;

  // Encoding (the console menu's "UTF-8" check, the settings key Encoding;
  // Latin-1 when missing): see EncodingSwitch.
  void SetEncoding(TextEncoding encoding, bool remember = true);
  TextEncoding Encoding() const;

  // Recent servers (see RecentServersField): the list is kept in the
  // settings file's RecentServers section, updated on each connect.
  const std::vector<RecentServer>& RecentServers() const;
  QCompleter* RecentServersCompleter() const;
  void ShowRecentServers();

  // A command as Enter in the command field sends it, without touching the
  // field: sent (and recorded in the history, the session log and, unless
  // keep says skip, the kept commands) when connected, kept for the end of
  // a wait under way, "No telnet connection." otherwise. Raises what the
  // send raises.
  void EnterCommand(const std::string& text, KeepCommand keep = KeepCommand::keep);
  // The scratch pad's Send for a given text (lines separated by CR LF).
  void SendScratchPadText(const std::string& text);
  // The command field's text, and the scratch pad's whole text.
  std::string CommandFieldText() const;
  void SetCommandFieldText(const std::string& text);
  std::string ScratchPadText() const;
  // The server this form was made for, if any.
  const std::optional<ServerEntry>& Server() const { return server_; }
  // What the connection is doing now; StateChanged reports each change.
  ConnectionState State() const;
  // The server the form is on: the connection's while connected or
  // connecting, else the address fields' text ("host:port").
  std::string ServerAddress() const;

  // Runs body inside the handlers' guard.
  void RunGuarded(const std::function<void()>& body);

  ConsoleConnection& Connection() { return session_->Connection(); }
  ConsoleSession& Session() { return *session_; }

  // The session log (the context menu's "Log to file...", see
  // SessionLogItems).
  void StartLogging(const std::filesystem::path& base, bool remember = true);
  void StopLogging();
  // Asks for a file and starts the session log with it.
  void ChooseLogFile();
  // The time stamp in front of every received line (the Timecode box).
  void SetTimeCode(bool on);
  bool TimeCode() const;
  // The running session log, or nullptr.
  SessionLog* Log() const { return session_->Log(); }
  // What the session log holds in memory; the connection's reader waits
  // while it is full.
  const std::shared_ptr<ReceiveBacklog>& LogBacklog() const { return session_->LogBacklog(); }

  ConsolePane* Console() const { return RichEdit1; }
  ConsoleModel& Model() { return session_->Model(); }
  CommandLine& Commands() { return *commandLine_; }
  const std::filesystem::path& SettingsFile() const { return settingsFile_; }
  // The commands kept for the next run (see KeptHistory): every command sent
  // from the command field, one typed at a password prompt as kSecretMask.
  // Saved at most every kKeptHistorySaveInterval while commands come in, and
  // when the window is destroyed.
  const KeptHistory& History() const { return *keptHistory_; }
  const PasswordPrompt& Prompt() const { return session_->Prompt(); }

  // Watch rules (see ConsoleWatch), kept in the settings file's WatchRules
  // section: the console menu's "Watch rules..." edits them in a dialog.
  void EditWatchRules();
  // The rules from now on; saved when remember (a failure is told in the
  // console: the rules hold for this run).
  void SetWatchRules(std::vector<WatchRule> rules, bool remember = true);
  const std::vector<WatchRule>& WatchRules() const { return consoleWatch_->Rules(); }
  // The server's name in the server list, for the rules' scope; empty: none.
  void SetWatchServerName(const std::string& name) { watchServerName_ = name; }

 signals:
  // The connection's state changed (see State()).
  void StateChanged(kestrova::ConnectionState state);
  // The console's text changed while the connection was up (received text,
  // or a status line of the connection); the form's own lines at other
  // times (the settings, the address watcher, Ping) are not reported.
  void ConsoleChanged();
  // The form accepted a close and is hidden: its owner may destroy it.
  void Closed();

  // A watch rule that marks the tab or notifies matched lines of a block
  // (one hit for each such rule and block). Raised in the main thread,
  // after the block's lines are in the console.
  void watchMatched(const kestrova::WatchHit& hit);

 protected:
  // A close while a Connect, a send or a Ping run is under way ends the runs
  // first and closes the window once the last of them has returned.
  void closeEvent(QCloseEvent* event) override;
  // The mouse and key events of the controls that have handlers for them.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The console told that it drops lines for its capacity.
  bool capacityDropsTold_ = false;
  using WaitKind = NetworkWaitLook::Kind;
  // A command entered while a wait was under way: the command field's text
  // (Enter) or the scratch pad's (Send) as it was then.
  struct KeptCommand {
    enum class Source { commandField, scratchPad } source;
    std::string text;
    KeepCommand keep = KeepCommand::keep;
  };

  // The features' objects, the context menu and the handlers' bindings.
  void CreateRooms(TForm1Options& options);
  void BuildPopupMenu();
  void ConnectHandlers();
  void BindSession();
  void CreateNetworkTools();
  // Adds a message of the window's own to the console, with a line break
  // after it, as the status lines have, so that received text that follows
  // starts a line of its own.
  void Tell(const std::string& message);
  // The settings as the fields, the box and the console hold them now.
  Settings FieldSettings() const;
  // Puts loaded settings into the fields, the box and the console.
  void ShowSettings(const Settings& settings);
  // Tells the values of the settings file that could not be used: the file,
  // then each key with what was wrong.
  void TellSettingsProblems(const std::vector<SettingsProblem>& problems);
  // Runs body as the window's wait of the given kind (see GuiRun), then the
  // commands kept meanwhile, also when body raised: returns false when a
  // Disconnect or a close called the wait off.
  bool RunNetworkWait(WaitKind kind, const std::function<void()>& body);
  // Handles the commands kept during a wait that has ended, in order, each
  // as a send of its own (commands entered meanwhile join the end of the
  // queue), each inside the handlers' guard. One that finds no connection
  // is named: "No telnet connection: " and the command (masked when it
  // answers a password prompt).
  void HandleKeptCommands();
  void HandleKeptCommand(const KeptCommand& command);
  // Sends a command of the command field (Enter, now or kept) as a network
  // wait, and keeps it for the next run once it was sent.
  void SendCommandLine(const std::string& text, KeepCommand keep = KeepCommand::keep);
  // Whether the form's choices (encoding, reconnect, session log) are kept
  // in the settings (see TForm1Options::settingsLog).
  bool KeepsSettingsChoices() const;
  // Emits StateChanged when State() differs from what was last reported.
  void ReportState();
  // Writes the kept history when it changed; reports a failure in the
  // console once (until a save succeeds again).
  void SaveKeptHistory();
  // Disconnects on the operator's behalf: no reconnect follows.
  void DisconnectByClient();
  // The reconnect timer's attempt: the server tried again as a Connect.
  void ReconnectNow();
  // Closes the window when a close arrived during runs that have all ended.
  void RunEnded();
  // Connects sender's signal to handler (a member function of the window, or
  // any callable) run inside the handlers' guard.
  template <typename Sender, typename Signal, typename Handler>
  void ConnectGuarded(Sender* sender, Signal signal, Handler handler);
  bool CommandFieldKeyPressed(const QKeyEvent& key);
  // Ctrl+I in the scratch pad: inserts a tab. True when it took the key.
  bool ScratchPadKeyPressed(const QKeyEvent& key);
  void ConnectButtonReleased(const QMouseEvent& mouse);
  bool AboutPictureReleased(const QMouseEvent& mouse);
  // Files a received block into the console through the watch, then raises
  // watchMatched and notifies for what the rules found.
  void WatchReceived(const std::function<void()>& file);
  // Takes the rules loaded from the settings file, telling what could not be used.
  void TakeWatchRules(const LoadedWatchRules& loaded);
  // Whether the operator looks at the window: shown, not minimised, active.
  bool WindowActive() const;

  std::filesystem::path settingsFile_;
  // Where the settings go when they cannot be saved beside the program (the
  // location was chosen by the program, not given); empty otherwise.
  std::filesystem::path settingsFallback_;
  std::function<void(const std::string&)> showException_;
  TForm1Options::Place place_;
  std::optional<ServerEntry> server_;
  TForm1Options::SettingsLog settingsLog_;
  // Watch rules handed over at construction, taken by FormCreate.
  std::optional<std::vector<WatchRule>> givenWatchRules_;
  // The Connect or send under way: a click, a key, a close or a Disconnect
  // can arrive during its GUI turns.
  GuiRun wait_;
  WaitKind waitKind_ = WaitKind::connect;
  std::deque<KeptCommand> keptCommands_;
  std::shared_ptr<KeptHistory> keptHistory_;
  bool ownKeptHistory_ = true;
  // Set by the connected handler, cleared by the disconnected one.
  bool connected_ = false;
  // A reconnect attempt's Connect is under way.
  bool reconnecting_ = false;
  ConnectionState reportedState_ = ConnectionState::offline;
  // Runs once the save interval after the first command not yet saved.
  QTimer* historySaveTimer_ = nullptr;
  bool historySaveFailed_ = false;
  // A close arrived during a run: the window closes once every run has ended.
  bool closeHeld_ = false;

  std::unique_ptr<ConsoleSession> session_;
  std::unique_ptr<PlainTextLines> historyLines_;
  std::unique_ptr<WindowCommandForm> commandForm_;
  std::unique_ptr<WindowSettingsForm> settingsForm_;
  std::unique_ptr<CommandLine> commandLine_;
  std::unique_ptr<NetworkWaitLook> waitLook_;
  // Children of the window and of the address field: Qt destroys them.
  ReconnectTimer* reconnect_ = nullptr;
  RecentServersField* recentServers_ = nullptr;
  std::unique_ptr<SessionLogItems> logItems_;
  std::unique_ptr<EncodingSwitch> encoding_;
  std::unique_ptr<PingRun> pingRun_;
  std::unique_ptr<TIdIPWatch> watch_;
  std::unique_ptr<ConsoleWatch> consoleWatch_;
  std::string watchServerName_;
  std::shared_ptr<Notifier> notifier_;
  NotificationGate notifyGate_;
};

}  // namespace kestrova
