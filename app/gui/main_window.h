// The main window: its controls and layout, and the handlers that bind them to
// the console logic and the telnet connection.
#pragma once

#include <QWidget>
#include <chrono>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "app/console_model.h"
#include "app/gui/connection.h"
#include "app/gui/form_bindings.h"
#include "app/gui/gui_run.h"
#include "app/kept_history.h"
#include "app/password_prompt.h"
#include "app/reconnect.h"
#include "app/recent_servers.h"
#include "app/session_log.h"
#include "icmp/icmp_client.h"
#include "text/utf8_decoder.h"

class QCheckBox;
class QCompleter;
class QStringListModel;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class QPlainTextEdit;
class QPushButton;
class QAction;
class QTimer;

namespace kestrova {

class TDOroviButton;

class TIdIPWatch;
class AnchorLayout;
class ConsolePane;
class PingRun;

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
};

// The program's one window. Construction builds the controls at their
// design places (anchored, so they follow resizing) and runs FormCreate.
// Every handler runs inside one guard: an exception escaping it is shown
// through showException and the rest of the handler is skipped. The
// connection's events are bound to the QTelnet handlers; an exception in
// those goes back to the connection. Main thread only.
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
class TForm1 : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDesignWidth = 640;
  static constexpr int kDesignHeight = 480;
  static constexpr const char* kVersion = "130";
  static constexpr const char* kVersionDate = "January 7, 2002";

  explicit TForm1(TForm1Options options = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  // Creation handler: loads the settings and the kept command history,
  // centres the window on the screen, sets the caption "Kestrova v130".
  void FormCreate();
  // The pane changed: "Bytes: " + text length into Label4, "Lines: " + line
  // count into Label1.
  void RichEdit1Change();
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

  // The connection's events.
  void QTelnetDataAvailable(std::string_view Buffer);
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
  bool ConnectRunning() const { return wait_.Running() && waitKind_ == NetworkWait::connect; }
  bool SendRunning() const { return wait_.Running() && waitKind_ == NetworkWait::send; }

  // Reconnect: after a connection that was up ends by the server's close or
  // an error (not by Disconnect, Connect or the window's close), the window
  // announces "Reconnecting to HOST:PORT in N s." and tries again after
  // reconnectDelay(0), then after each failed attempt the next delay. A
  // Connect or Disconnect calls it off (Disconnect says "Reconnect to
  // HOST:PORT cancelled."); so does turning it off with the console menu's
  // item, which is saved as the settings key Reconnect (1 on, 0 off; on when
  // missing). An attempt puts the server into the address and port fields,
  // which cannot be edited while it runs (as during a Connect).
  void SetReconnectEnabled(bool enabled);
  bool ReconnectEnabled() const { return reconnectEnabled_; }

  // Encoding (the console menu's "UTF-8" check, the settings key Encoding;
  // Latin-1 when missing): with Latin-1 every received byte is a character,
  // one for one; with UTF-8 received text is decoded (an ill-formed
  // sequence shows as U+FFFD, a sequence cut between blocks shows once
  // whole), the console works per character, and the command field and the
  // scratch pad send UTF-8. Switching takes effect at once, is reported in
  // the console and is saved (unless remember is false: loading it).
  void SetEncoding(TextEncoding encoding, bool remember = true);
  TextEncoding Encoding() const { return encoding_; }
  // True while the window waits to try again.
  bool ReconnectPending() const;

  // Recent servers: the server address field offers the last
  // kRecentServersKept servers connected to ("host:port", newest first) as
  // completions while typing, and all of them on Alt+Down, F4 or its arrow
  // button. Choosing one (mouse or keyboard) puts its address and port into
  // the two fields. The list is kept in the settings file's RecentServers
  // section, updated on each connect.
  const std::vector<RecentServer>& RecentServers() const { return recentServers_; }
  QCompleter* RecentServersCompleter() const { return recentCompleter_; }
  void ShowRecentServers();

  // Runs body inside the handlers' guard.
  void RunGuarded(const std::function<void()>& body);

  // Replaces the connection (the old one is destroyed) and binds its events.
  void SetConnection(std::unique_ptr<ConsoleConnection> connection);
  ConsoleConnection& Connection() { return *connection_; }

  // The session log (the context menu's "Log to file..."): starts logging the
  // received lines and the commands sent into base's file of each day,
  // keeps base in the settings (unless remember is false: loading them) and
  // reports it in the console. An earlier log ends first.
  void StartLogging(const std::filesystem::path& base, bool remember = true);
  // Ends the session log (everything queued is written), forgets it in the
  // settings and reports it; "No session log to stop." when there is none.
  void StopLogging();
  // The running session log, or nullptr.
  SessionLog* Log() const { return sessionLog_.get(); }
  // What the session log holds in memory; the connection's reader waits
  // while it is full.
  const std::shared_ptr<ReceiveBacklog>& LogBacklog() const { return logBacklog_; }

  ConsolePane* Console() const { return RichEdit1; }
  ConsoleModel& Model() { return *consoleModel_; }
  CommandLine& Commands() { return *commandLine_; }
  const std::filesystem::path& SettingsFile() const { return settingsFile_; }
  // The commands kept for the next run (see KeptHistory): every command sent
  // from the command field, one typed at a password prompt as kSecretMask.
  // Saved at most every kKeptHistorySaveInterval while commands come in, and
  // when the window is destroyed.
  const KeptHistory& History() const { return *keptHistory_; }
  const PasswordPrompt& Prompt() const { return passwordPrompt_; }

 protected:
  // A close while a Connect, a send or a Ping run is under way ends the runs
  // first and closes the window once the last of them has returned.
  void closeEvent(QCloseEvent* event) override;
  // The mouse and key events of the controls that have handlers for them.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class NetworkWait { connect, send };

  void BuildControls();
  void BuildConnectionPanel(QWidget* column, AnchorLayout& layout);
  void BuildHistoryPanel(QWidget* column, AnchorLayout& layout);
  void BuildScratchPadPanel(QWidget* column, AnchorLayout& layout);
  void BuildStatusGroups(AnchorLayout& layout);
  void BuildConsole(AnchorLayout& layout);
  void BuildPopupMenu();
  void BuildRecentServers();
  void ShowRecentServerList();
  void ChooseRecentServer(const QString& text);
  void RememberRecentServer();
  // Adds a message of the window's own to the console, with a line break
  // after it, as the status lines have, so that received text that follows
  // starts a line of its own.
  void Tell(const std::string& message);
  // Tells the values of the settings file that could not be used: the file,
  // then each key with what was wrong.
  void TellSettingsProblems(const std::vector<SettingsProblem>& problems);
  // Asks for a file and starts the session log with it.
  void ChooseLogFile();
  // The keys the four-key load does not know (LogFile).
  void LoadLaterSettings();
  // The Encoding key: read before the kept history is shown, so that it
  // shows the commands as typed.
  void LoadEncoding();
  // Writes one of those keys; a failure is reported in the console.
  void RememberSetting(std::string_view key, const std::string& value);
  // Hands a command that went out to the session log, when there is one.
  void LogSentLine(const std::string& text);
  void ConnectHandlers();
  void CreateNetworkTools();
  // Runs body as the window's wait of the given kind (see GuiRun), then the
  // commands kept meanwhile, also when body raised: returns false when a
  // Disconnect or a close called the wait off.
  bool RunNetworkWait(NetworkWait kind, const std::function<void()>& body);
  // Runs body as the wait (GuiRun::Run) while the window shows it (see
  // WaitLook): a Connect greys the address, the port and the Connect button
  // and shows "Connecting..." in Telnet Status until it ends.
  bool RunWaitShown(NetworkWait kind, const std::function<void()>& body);
  // Telnet Status as the connection stands once a Connect has returned:
  // "Connected" and "IP:" host ":" port, or "Not Connected" and nothing.
  void ShowTelnetStatus();
  // Handles the commands kept during a wait that has ended, in order, each
  // as a send of its own (commands entered meanwhile join the end of the
  // queue), each inside the handlers' guard. One that finds no connection
  // is named: "No telnet connection: " and the command (masked when it
  // answers a password prompt).
  void HandleKeptCommands();
  // Sends a command of the command field (Enter, now or kept) as a network
  // wait, and keeps it for the next run once it was sent.
  void SendCommandLine(const std::string& text);
  // Writes the kept history when it changed; reports a failure in the
  // console once (until a save succeeds again).
  void SaveKeptHistory();
  // Disconnects on the operator's behalf: no reconnect follows.
  void DisconnectByClient();
  // Announces the next attempt and starts its wait.
  void ScheduleReconnect(std::chrono::seconds delay);
  void ReconnectNow();
  // True while the connection's progress is not told line by line: during
  // an automatic attempt, and while the connection it opened has not lasted
  // (see ReconnectBackoff::Settling), unless the operator disconnects.
  bool ReconnectQuiet() const;
  // Adds a line of the window's own without a blank line before it: it
  // takes the empty line that a status line or a line end left, if that is
  // the last line.
  void AddOwnLine(const std::string& line);
  // Stops a pending attempt; true when one was pending.
  bool CancelReconnect();
  // Closes the window when a close arrived during runs that have all ended.
  void RunEnded();
  // Connects sender's signal to handler (a member function of the window, or
  // any callable) run inside the handlers' guard.
  template <typename Sender, typename Signal, typename Handler>
  void ConnectGuarded(Sender* sender, Signal signal, Handler handler);
  void BindConnection();
  void UnbindConnection();
  bool CommandFieldKeyPressed(const QKeyEvent& key);
  // Ctrl+I in the scratch pad: inserts a tab. True when it took the key.
  bool ScratchPadKeyPressed(const QKeyEvent& key);
  void ConnectButtonReleased(const QMouseEvent& mouse);
  bool AboutPictureReleased(const QMouseEvent& mouse);

  // Controls, named as in the window layout.
  QFrame* Panel4;
  QFrame* Panel1;
  TDOroviButton* DOroviButton1;
  QCheckBox* CheckBoxTimeCode;
  QLabel* Image1;
  QLabel* Edit_IPLabel;
  QLineEdit* Edit_IP;
  QLabel* Edit_PortLabel;
  QLineEdit* Edit_Port;
  TDOroviButton* DOroviButton2;
  TDOroviButton* DOroviButton3;
  QFrame* Panel2;
  QLabel* Label2;
  QPlainTextEdit* RichEdit2;
  QFrame* Panel3;
  QLabel* Label3;
  TDOroviButton* DOroviButton4;
  QPlainTextEdit* RichEdit3;
  QFrame* Panel5;
  QGroupBox* GroupBox1;
  QLabel* Label6;
  QLineEdit* Edit2;
  QGroupBox* GroupBox2;
  QLabel* Label7;
  QLabel* Label8;
  QGroupBox* GroupBox3;
  QLabel* Label4;
  QLabel* Label1;
  ConsolePane* RichEdit1;
  QLineEdit* Edit1;
  QMenu* PopupMenu1;

  std::filesystem::path settingsFile_;
  // Where the settings go when they cannot be saved beside the program (the
  // location was chosen by the program, not given); empty otherwise.
  std::filesystem::path settingsFallback_;
  std::function<void(const std::string&)> showException_;
  std::unique_ptr<ConsoleConnection> connection_;
  // The Connect or send under way: a click, a key, a close or a Disconnect
  // can arrive during its GUI turns.
  GuiRun wait_;
  NetworkWait waitKind_ = NetworkWait::connect;
  // A command entered while a wait was under way: the command field's text
  // (Enter) or the scratch pad's (Send) as it was then.
  struct KeptCommand {
    enum class Source { commandField, scratchPad } source;
    std::string text;
  };
  std::deque<KeptCommand> keptCommands_;
  // Reconnect state: the server to go back to and the attempt under way.
  QAction* reconnectItem_ = nullptr;
  QTimer* reconnectTimer_ = nullptr;
  std::function<std::chrono::milliseconds(std::chrono::seconds)> reconnectWait_;
  bool reconnectEnabled_ = true;
  bool connectionUp_ = false;
  bool disconnectingByClient_ = false;
  // An automatic attempt's Connect is under way.
  bool reconnectAttemptRunning_ = false;
  ReconnectBackoff reconnectBackoff_;
  std::string reconnectHost_;
  int reconnectPort_ = 0;
  std::vector<RecentServer> recentServers_;
  QCompleter* recentCompleter_ = nullptr;
  QStringListModel* recentModel_ = nullptr;
  PasswordPrompt passwordPrompt_;
  TextEncoding encoding_ = TextEncoding::latin1;
  QAction* utf8Item_ = nullptr;
  // With UTF-8: holds a sequence cut at the end of a block until the next.
  Utf8Decoder decoder_;
  std::string decoded_;
  // Whether the command line being sent answers a password prompt (the
  // session log masks it); set only while SendCommandLine sends it.
  bool sendingSecretLine_ = false;
  std::unique_ptr<KeptHistory> keptHistory_;
  // Runs once the save interval after the first command not yet saved.
  QTimer* historySaveTimer_ = nullptr;
  bool historySaveFailed_ = false;
  std::unique_ptr<PingRun> pingRun_;
  std::unique_ptr<TIdIPWatch> watch_;
  // A close arrived during a run: the window closes once every run has ended.
  bool closeHeld_ = false;

  std::unique_ptr<ConsoleModel> consoleModel_;
  std::unique_ptr<PlainTextLines> historyLines_;
  std::unique_ptr<WindowCommandForm> commandForm_;
  std::unique_ptr<WindowSettingsForm> settingsForm_;
  std::unique_ptr<CommandLine> commandLine_;
  std::unique_ptr<SessionLog> sessionLog_;
  const std::shared_ptr<ReceiveBacklog> logBacklog_;

  // Forwards the command line's link to whatever connection is current.
  class LinkForwarder;
  std::unique_ptr<LinkForwarder> link_;
};

}  // namespace kestrova
