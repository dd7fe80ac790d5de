// The main window: its handlers, bound to its console session and its features.
#include "app/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <type_traits>
#include <utility>

#include "app/gui/console_pane.h"
#include "app/gui/encoding_switch.h"
#include "app/gui/form_bindings.h"
#include "app/gui/ping_run.h"
#include "app/gui/recent_servers_field.h"
#include "app/gui/reconnect_timer.h"
#include "app/gui/session_log_items.h"
#include "app/reconnect.h"
#include "files/file_system.h"
#include "files/ini_file.h"
#include "ipwatch/ip_watch.h"
#include "net/errors.h"
#include "telnet/received_block.h"
#include "text/line_breaks.h"
#include "text/text.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

// The grey in which Image1Click writes the version lines.
constexpr Rgb kAboutColor{128, 128, 128};

// The port field's server port (parseServerPort). Raises EIdInvalidPort,
// naming the field and the range, for any other text.
int PortFromText(const std::string& text) {
  // parseServerPort gives no value for text that is no valid port, and only then is the exception
  // raised.
  if (const std::optional<int> port = parseServerPort(text)) return *port;
  throw EIdInvalidPort(badServerPortMessage("Port", text));
}

// A command kept during a wait that found no connection when its turn came.
std::string NoConnectionForCommand(const std::string& command, bool secret) {
  // With a secret line pending, the mask is shown, so a password typed during a wait is never
  // written into the console.
  return "No telnet connection: " + (secret ? std::string(kSecretMask) : command);
}

// The same for the scratch pad's text (Send during a wait): it stays in the pad.
std::string NoConnectionForScratchPad(const std::string& text) {
  // Empty text is handled first because text.back() needs a character.
  if (text.empty()) return "No telnet connection.";
  // Each LF ends a line and an unended last line counts once more: "a\r\nb" gives 1 + 1 = 2 lines,
  // "a\r\n" gives 1.
  const auto lines = std::count(text.begin(), text.end(), '\n') + (text.back() == '\n' ? 0 : 1);
  return "No telnet connection: the scratch pad (" + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
         ") was not sent.";
}

}  // namespace

// The wait's cancel disconnects as a client would, and its end goes to RunEnded so that a held
// close can finish.
TForm1::TForm1(TForm1Options options, QWidget* parent)
    : QWidget(parent),
      settingsFile_(std::move(options.settingsFile)),
      showException_(std::move(options.showException)),
      place_(options.place),
      server_(std::move(options.server)),
      settingsLog_(options.settingsLog),
      givenWatchRules_(std::move(options.watchRules)),
      wait_([this] { DisconnectByClient(); }, [this] { RunEnded(); }) {
  // With no file given, the settings sit beside the program, and the user's settings path is the
  // fallback that SaveSettingsWithFallback uses at each connect.
  if (settingsFile_.empty()) {
    settingsFile_ = settingsFilePath(QCoreApplication::applicationFilePath().toStdString());
    settingsFallback_ = userSettingsFilePath();
  }
  // Failures caught by RunGuarded go to a message box unless another handler was given.
  if (!showException_) {
    showException_ = [this](const std::string& message) {
      QMessageBox::critical(this, QCoreApplication::applicationName(), QString::fromLocal8Bit(message));
    };
  }
  // The order matters: CreateRooms needs the controls; BuildPopupMenu needs the reconnect timer,
  // the log items and the encoding switch it creates; the handlers are bound last. FormCreate runs
  // inside RunGuarded, so a failure there is shown and the window is still built.
  BuildTForm1Controls(*this, *this, place_ == TForm1Options::Place::tab ? FormFit::tab : FormFit::window);
  CreateRooms(options);
  BuildPopupMenu();
  BindSession();
  ConnectHandlers();
  CreateNetworkTools();
  RunGuarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
  // Nothing is left to report a failure to.
  if (keptHistory_) keptHistory_->Save();
  // The received line not ended yet goes into the log, and the log writes
  // everything queued before the window goes (as much as the backlog's
  // bound holds). A block the reader delivers from here on (the waits
  // below run the main-thread queue) reaches the console only.
  session_->StopLog();
  pingRun_.reset();
  // The address history goes beside the settings file.
  CreateOwnerOnlyFolders(settingsFile_.parent_path().string());
  watch_.reset();
  // The pane outlives nothing that refers to it: stop its change reports
  // first; then the session closes its connection silently.
  RichEdit1->OnChange = nullptr;
  session_->OnReceived = nullptr;
  session_.reset();
  // The controls go while the logic they report to still exists.
  delete PopupMenu1;
  delete Panel5;
  delete Panel4;
}

void TForm1::CreateRooms(TForm1Options& options) {
  // The recent servers field reports its own failures through RunGuarded as well.
  const auto guard = [this](const std::function<void()>& body) { RunGuarded(body); };
  ConsoleSessionOptions sessionOptions;
  sessionOptions.connection = std::move(options.connection);
  sessionOptions.logBacklogBound = options.logBacklogBound;
  session_ = std::make_unique<ConsoleSession>(RichEdit1->Lines(), std::move(sessionOptions));
  const auto tell = [this](const std::string& message) { Tell(message); };
  recentServers_ = new RecentServersField(Edit_IP, Edit_Port, guard);
  historyLines_ = std::make_unique<PlainTextLines>(RichEdit2);
  commandForm_ = std::make_unique<WindowCommandForm>(Edit1, Label2, RichEdit3);
  settingsForm_ = std::make_unique<WindowSettingsForm>(Edit_IP, Edit_Port, CheckBoxTimeCode);
  commandLine_ = std::make_unique<CommandLine>(*session_, *historyLines_, RichEdit1->Lines(), *commandForm_);
  // A history created here is loaded from its file in FormCreate; a given one is shared and is
  // used as already loaded.
  ownKeptHistory_ = options.keptHistory == nullptr;
  keptHistory_ =
      ownKeptHistory_ ? std::make_shared<KeptHistory>(keptHistoryPath(settingsFile_)) : std::move(options.keptHistory);
  // Single shot and not restarted while running, so commands entered in a burst are saved once,
  // one interval after the first of them.
  historySaveTimer_ = new QTimer(this);
  historySaveTimer_->setSingleShot(true);
  historySaveTimer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kKeptHistorySaveInterval));
  connect(historySaveTimer_, &QTimer::timeout, this, [this] { SaveKeptHistory(); });
  waitLook_ =
      std::make_unique<NetworkWaitLook>(Label7, Label8, Edit_IP, Edit_Port, DOroviButton2, RichEdit1->viewport());
  // A reconnect that comes due runs ReconnectNow through RunGuarded, so a failing attempt is shown
  // and does not escape the timer.
  reconnect_ = new ReconnectTimer(this, RichEdit1->Lines(), settingsFile_, std::move(options.reconnectWait),
                                  options.reconnectStable.value_or(kStableConnection),
                                  [this] { RunGuarded([this] { ReconnectNow(); }); });
  logItems_ = std::make_unique<SessionLogItems>(*this, *session_, settingsFile_, tell);
  // The log and reconnect choices are written to the settings only when this window keeps settings
  // choices.
  logItems_->SetRemembering(KeepsSettingsChoices());
  reconnect_->SetRemembering(KeepsSettingsChoices());
  // The switch keeps a reference to settingsFile_, a member, so the path it reads at each save
  // stays valid as long as the window.
  encoding_ =
      std::make_unique<EncodingSwitch>(*session_, *RichEdit1, *historyLines_, *commandForm_, settingsFile_, tell);
  consoleWatch_ = std::make_unique<ConsoleWatch>(session_->Model(), RichEdit1->Lines());
  notifier_ = std::move(options.notifier);
}

void TForm1::BuildPopupMenu() {
  const auto addItem = [this](const char* name, const char* caption, QKeySequence::StandardKey shortcut) {
    QAction* item = PopupMenu1->addAction(QLatin1String(caption));
    item->setObjectName(QLatin1String(name));
    item->setShortcut(shortcut);
    item->setShortcutContext(Qt::WidgetShortcut);
    return item;
  };
  QAction* copy = addItem("PopupMenu1Copy", "&Copy", QKeySequence::Copy);
  ConnectGuarded(copy, &QAction::triggered, [this] { RichEdit1->Copy(); });
  QAction* find = addItem("PopupMenu1Find", "&Find...", QKeySequence::Find);
  ConnectGuarded(find, &QAction::triggered, [this] { RichEdit1->ShowFind(); });
  // Ctrl+Shift+S itself: not every platform has a key for "save as".
  QAction* save = addItem("PopupMenu1SaveAs", "Save console &as...", QKeySequence::UnknownKey);
  save->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  ConnectGuarded(save, &QAction::triggered, &TForm1::SaveConsoleAsClick);
  PopupMenu1->addSeparator();
  // The item passes its new checked state, which turns reconnecting on or off.
  connect(reconnect_->AddMenuItem(*PopupMenu1), &QAction::triggered, this,
          [this](bool checked) { RunGuarded([this, checked] { SetReconnectEnabled(checked); }); });
  const auto [log, stopLog] = logItems_->AddMenuItems(*PopupMenu1);
  ConnectGuarded(log, &QAction::triggered, [this] { logItems_->Choose(); });
  ConnectGuarded(stopLog, &QAction::triggered, &TForm1::StopLogging);
  PopupMenu1->addSeparator();
  // A checked item means UTF-8, an unchecked one Latin-1.
  connect(encoding_->AddMenuItem(*PopupMenu1), &QAction::triggered, this, [this](bool checked) {
    RunGuarded([this, checked] { SetEncoding(checked ? TextEncoding::utf8 : TextEncoding::latin1); });
  });
  PopupMenu1->addSeparator();
  QAction* watchRules = PopupMenu1->addAction(QStringLiteral("&Watch rules..."));
  watchRules->setObjectName(QStringLiteral("PopupMenu1WatchRules"));
  ConnectGuarded(watchRules, &QAction::triggered, &TForm1::EditWatchRules);
  // Refreshed each time the menu opens: Copy is enabled only with a selection, and the log items
  // follow the log's current state.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this, copy] {
    copy->setEnabled(RichEdit1->HasSelection());
    logItems_->UpdateItems();
  });
  RichEdit1->SetContextMenu(PopupMenu1);
  // The console is no tab stop: Shift+F10 opens its menu from anywhere in
  // the window (the Menu key does so in the console itself).
  auto* openMenu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  openMenu->setObjectName(QStringLiteral("PopupMenu1Shortcut"));
  // The menu opens 8 pixels in from the console's top left corner, since no mouse position
  // applies.
  connect(openMenu, &QShortcut::activated, this,
          [this] { PopupMenu1->popup(RichEdit1->mapToGlobal(RichEdit1->rect().topLeft() + QPoint(8, 8))); });
}

// Every handler connected this way runs inside RunGuarded, so its failure is shown and never
// reaches Qt. The signal's arguments are dropped.
template <typename Sender, typename Signal, typename Handler>
void TForm1::ConnectGuarded(Sender* sender, Signal signal, Handler handler) {
  connect(sender, signal, this, [this, handler] {
    // Capturing handler by reference is enough: RunGuarded calls the body at once, while the outer
    // lambda still holds its copy.
    RunGuarded([this, &handler] {
      // Picked at compile time: a member function pointer is called on this window, anything else
      // is called as it is.
      if constexpr (std::is_member_function_pointer_v<Handler>) {
        (this->*handler)();
      } else {
        handler();
      }
    });
  });
}

void TForm1::ConnectHandlers() {
  RichEdit1->OnChange = [this] { RunGuarded([this] { RichEdit1Change(); }); };
  // toggled also fires when the box is set from code (SetTimeCode, ShowSettings), so the console
  // model follows every change.
  ConnectGuarded(CheckBoxTimeCode, &QCheckBox::toggled, &TForm1::CheckBoxTimeCodeClick);
  ConnectGuarded(RichEdit2, &QPlainTextEdit::textChanged, &TForm1::RichEdit2Change);
  ConnectGuarded(DOroviButton1, &QPushButton::clicked, &TForm1::DOroviButton1Click);
  ConnectGuarded(DOroviButton2, &QPushButton::clicked, &TForm1::DOroviButton2Click);
  // Enter in the port field connects, as the Connect button does.
  ConnectGuarded(Edit_Port, &QLineEdit::returnPressed, &TForm1::DOroviButton2Click);
  ConnectGuarded(DOroviButton3, &QPushButton::clicked, &TForm1::DOroviButton3Click);
  ConnectGuarded(DOroviButton4, &QPushButton::clicked, &TForm1::DOroviButton4Click);
  // eventFilter routes the keys and clicks of these six controls to the window's own handlers.
  for (QObject* control : std::initializer_list<QObject*>{Image1, DOroviButton2, Edit_IP, RichEdit3, Edit2, Edit1}) {
    control->installEventFilter(this);
  }
}

void TForm1::BindSession() {
  // The status kind is dropped; only the text goes to the console.
  session_->OnStatus = [this](TIdStatus, const std::string& text) { QTelnetStatus(text); };
  session_->OnConnected = [this] { QTelnetConnected(); };
  session_->OnDisconnected = [this] { QTelnetDisconnected(); };
  // Only the file callback is used; the received text itself is not looked at here.
  session_->OnReceived = [this](std::string_view, const std::function<void()>& file) { WatchReceived(file); };
}

void TForm1::CreateNetworkTools() {
  // The end of a ping run also goes to RunEnded, so a close held during a ping can finish.
  pingRun_ = std::make_unique<PingRun>([this] { RunEnded(); });
  pingRun_->OnReply = [this](void* sender, const TReplyStatus& reply) { ICMPReply(sender, reply); };
  pingRun_->Icmp().OnStatus = [this](void* sender, TIdStatus status, const std::string& text) {
    ICMPStatus(sender, status, text);
  };
  watch_ = std::make_unique<TIdIPWatch>();
  // The IP history file lies beside the settings file.
  watch_->HistoryFilename = (settingsFile_.parent_path() / "iphist.dat").string();
  watch_->OnStatusChanged = [this](void* sender) { IdIPWatch1StatusChanged(sender); };
  watch_->SetActive(true);
}

void TForm1::RunGuarded(const std::function<void()>& body) {
  // Nothing is rethrown: a std::exception shows its what() text, anything else a fixed message.
  try {
    body();
  } catch (const std::exception& failure) {
    showException_(failure.what());
  } catch (...) {
    showException_("Unknown exception.");
  }
}

void TForm1::FormCreate() {
  // The current fields give the values of keys that the file does not set.
  const LoadedSettings loaded = LoadSettings(settingsFile_, FieldSettings());
  // Before the kept history is shown, so that it shows the commands as typed.
  RunGuarded([this, &loaded] { encoding_->Load(loaded); });
  const std::deque<std::string>& kept = ownKeptHistory_ ? keptHistory_->Load() : keptHistory_->Lines();
  commandLine_->LoadHistory({kept.begin(), kept.end()});
  recentServers_->Load(loaded.settings.recentServers);
  // A given server's reconnect choice takes precedence over the settings file.
  reconnect_->Load(server_ ? server_->reconnect : loaded.settings.reconnect);
  ShowSettings(loaded.settings);
  if (server_) {
    Edit_IP->setText(ToQt(server_->host));
    Edit_Port->setText(QString::number(server_->port));
    // The server's encoding is set without being saved to the settings.
    RunGuarded([this] { encoding_->Set(server_->encoding, false); });
  }
  TellSettingsProblems(loaded.problems);
  if (givenWatchRules_) {
    // Their problems were told where they were read.
    consoleWatch_->SetRules(std::move(*givenWatchRules_));
    givenWatchRules_.reset();
  } else {
    TakeWatchRules(kestrova::LoadWatchRules(settingsFile_));
  }
  if (place_ == TForm1Options::Place::window) {
    const QRect screenArea = screen()->geometry();
    // Centred on the screen: with a 1920-pixel-wide screen at x = 0 and an 800-pixel window, x =
    // 560.
    move(screenArea.x() + (screenArea.width() - width()) / 2, screenArea.y() + (screenArea.height() - height()) / 2);
    setWindowTitle(QStringLiteral("Kestrova v") + QLatin1String(kVersion));
  }
  // A server's own log, or the settings' one; never both.
  std::filesystem::path log;
  if (server_) {
    log = server_->logFile;
  } else if (settingsLog_ == TForm1Options::SettingsLog::start) {
    log = loaded.settings.logFile;
  }
  if (!log.empty()) RunGuarded([this, &log] { StartLogging(log, false); });
}

Settings TForm1::FieldSettings() const { return settingsForm_->Read(session_->Model().consoleLineLimit()); }

void TForm1::ShowSettings(const Settings& settings) {
  ApplyToConsole(settings, session_->Model());
  settingsForm_->Show(settings);
}

// The CR LF ends the message's line, so the next output starts on a line of its own.
void TForm1::Tell(const std::string& message) { RichEdit1->Lines().add(message + "\r\n"); }

void TForm1::TellSettingsProblems(const std::vector<SettingsProblem>& problems) {
  if (problems.empty()) return;
  // The file once, then a line for each key, so that the key shows first.
  std::string text = "Settings file " + settingsFile_.string() + ":";
  // Two problems give "Settings file <path>:", then one indented line per key, such as "  Port:
  // <text>".
  for (const SettingsProblem& problem : problems) text += "\r\n  " + problem.key + ": " + problem.text;
  Tell(text);
}

void TForm1::RichEdit1Change() {
  const MemoryConsoleLines& lines = RichEdit1->Lines();
  Label4->setText(ToQt(bytesLabelText(lines)));
  Label1->setText(ToQt(linesLabelText(lines)));
  GroupBox3->setToolTip(ToQt(consoleMemoryText(lines, Model().consoleLineLimit())));
  // The flag is set before Tell, since Tell changes the console and runs this handler again; the
  // notice is given once per window.
  if (lines.capacityDrops() > 0 && !capacityDropsTold_) {
    capacityDropsTold_ = true;
    Tell("The console holds at most " + std::to_string(lines.capacity()) +
         " characters; it drops its oldest lines to stay within them, before its line limit is reached.");
  }
  // ConsoleChanged is emitted only while connected.
  if (connected_) emit ConsoleChanged();
}

void TForm1::RichEdit2Change() { commandLine_->RichEdit2Change(); }

void TForm1::CheckBoxTimeCodeClick() { session_->Model().CheckBoxTimeCodeClick(CheckBoxTimeCode->isChecked()); }

void TForm1::Edit2MouseDown() {
  // Edit2 holds "IP:" followed by the address (IdIPWatch1StatusChanged), so the selection from
  // character 3 copies the address without its prefix.
  Edit2->setSelection(3, 99);
  const QString selected = Edit2->selectedText();
  QApplication::clipboard()->setText(selected);
  RichEdit1->Lines().add("\"" + FromQt(selected) + "\" copied to clipboard.\r\n");
}

void TForm1::Image1Click() {
  MemoryConsoleLines& console = RichEdit1->Lines();
  // An empty line first sets the version lines apart from the console's text.
  console.add("");
  console.setInsertColor(kAboutColor);
  console.add(std::string("  Kestrova v") + kVersion + "\r\n  " + kVersionDate + "\r\n");
  for (const char* line : {"CONSOLE HINTS for NEWBS", " listplayers();", " fun();", " base();",
                           " modchooser(\"modname\");", " echo($whatever);", " exec(\"scripts/filename.cs\");", ""}) {
    console.add(line);
  }
}

bool TForm1::RunNetworkWait(WaitKind kind, const std::function<void()>& body) {
  // Each wait runs through waitLook_ and wait_. The state is reported as the wait starts, and
  // again when it ends, normally or by an exception. The commands kept during the wait are then
  // handled before the exception passes on. The result is false when the wait was called off.
  waitKind_ = kind;
  bool finished = false;
  try {
    finished = waitLook_->Run(kind, session_->Connection(), [this, &body] {
      ReportState();
      return wait_.Run(body);
    });
  } catch (...) {
    ReportState();
    HandleKeptCommands();
    throw;
  }
  ReportState();
  HandleKeptCommands();
  return finished;
}

void TForm1::RunEnded() {
  // Only a close held by closeEvent, and only once neither the wait nor a ping run is still
  // running.
  if (!closeHeld_ || wait_.Running() || pingRun_->Running()) return;
  closeHeld_ = false;
  // The window closes: the commands kept for the end of the wait go nowhere.
  keptCommands_.clear();
  // Posted rather than called, so the close happens after the run that just ended has returned.
  QTimer::singleShot(0, this, [this] { close(); });
}

void TForm1::DOroviButton2Click() {
  // A second Connect during a wait is ignored.
  if (wait_.Running()) return;
  reconnect_->Cancel();
  reconnect_->OperatorTookOver();
  ConsoleConnection& connection = session_->Connection();
  // An open connection is dropped as a client disconnect before the new host and port are set.
  if (connection.IsConnected()) DisconnectByClient();
  connection.SetHost(FromQt(Edit_IP->text()));
  // A bad port throws here, before any wait starts, and RunGuarded shows it.
  connection.SetPort(PortFromText(FromQt(Edit_Port->text())));
  const bool connected = RunNetworkWait(WaitKind::connect, [this] {
    // One turn of the event loop shows the waiting look before the blocking connect; a Disconnect
    // clicked in that turn leaves the connect out.
    QCoreApplication::processEvents();
    if (!wait_.Cancelled()) session_->Connect();
  });
  // The command field gets the focus only after a connect that was not called off.
  if (connected) Edit1->setFocus();
}

void TForm1::DOroviButton2MouseUp() { Edit1->setFocus(); }

void TForm1::DOroviButton3Click() {
  // The operator takes over: what follows is told in full again.
  reconnect_->OperatorTookOver();
  if (wait_.Running() || session_->IsConnected()) {
    session_->ClearConsole();
    // The line goes in after the clearing so that it stays visible.
    RichEdit1->Lines().add("Disconnected by client request.");
    // Ending a wait under way disconnects.
    if (wait_.Running()) {
      wait_.Cancel();
    } else {
      DisconnectByClient();
    }
  } else if (!reconnect_->CancelTold()) {
    RichEdit1->Lines().add("No connection to disconnect.");
  }
  ReportState();
}

void TForm1::DOroviButton4Click() { SendScratchPadText(commandForm_->scratchPadText()); }

void TForm1::Edit1KeyPress(char& key) {
  if (key != kEnterCharacter) {
    commandLine_->Edit1KeyPress(key);
    return;
  }
  // Setting the key to 0 before sending means Enter counts as handled even when the send fails:
  // CommandFieldKeyPressed eats the key whenever it comes back 0.
  key = 0;
  // The command is taken and the field emptied at once, so that what is typed
  // while it is sent (or kept) is the next command.
  const std::string text = commandForm_->commandText();
  commandForm_->setCommandText("");
  try {
    EnterCommand(text);
  } catch (...) {
    // A command that could not be sent goes back into the field, unless the
    // next one is being typed there.
    if (commandForm_->commandText().empty()) commandForm_->setCommandText(text);
    throw;
  }
}

void TForm1::EnterCommand(const std::string& text, KeepCommand keep) {
  // During a wait the command is queued with its keep flag; HandleKeptCommands sends it, in order,
  // when the wait ends.
  if (wait_.Running()) {
    keptCommands_.push_back({KeptCommand::Source::commandField, text, keep});
    return;
  }
  SendCommandLine(text, keep);
}

void TForm1::SendScratchPadText(const std::string& text) {
  // The pad's text during a wait is queued too, and is sent as one block when the wait ends.
  if (wait_.Running()) {
    keptCommands_.push_back({KeptCommand::Source::scratchPad, text});
    return;
  }
  RunNetworkWait(WaitKind::send, [this, &text] { commandLine_->SendScratchPad(text); });
}

std::string TForm1::CommandFieldText() const { return commandForm_->commandText(); }

void TForm1::SetCommandFieldText(const std::string& text) { commandForm_->setCommandText(text); }

std::string TForm1::ScratchPadText() const { return commandForm_->scratchPadText(); }

ConnectionState TForm1::State() const {
  // The order decides: a live connection is always connected, and a reconnect attempt under way
  // reports reconnecting, not connecting.
  if (connected_) return ConnectionState::connected;
  if (reconnecting_ || reconnect_->Pending()) return ConnectionState::reconnecting;
  if (ConnectRunning()) return ConnectionState::connecting;
  return ConnectionState::offline;
}

void TForm1::ReportState() {
  const ConnectionState state = State();
  // StateChanged is emitted only when the state differs from the one last reported.
  if (state == reportedState_) return;
  reportedState_ = state;
  emit StateChanged(state);
}

std::string TForm1::ServerAddress() const {
  // While connected or waiting, the address is the connection's host and port, even if the fields
  // have been edited since; otherwise it is the fields' text, such as "host:23".
  if (connected_ || wait_.Running()) {
    const ConsoleConnection& connection = session_->Connection();
    return connection.Host() + ":" + std::to_string(connection.Port());
  }
  return FromQt(Edit_IP->text()) + ":" + FromQt(Edit_Port->text());
}

void TForm1::HandleKeptCommands() {
  // Each command is taken off the queue before it is handled, so the drain that a nested
  // RunNetworkWait runs does not handle it twice. A command that starts a new wait stops the loop,
  // and that wait drains the rest when it ends. Each failure is shown without dropping the
  // commands that follow.
  while (!keptCommands_.empty() && !wait_.Running()) {
    const KeptCommand command = std::move(keptCommands_.front());
    keptCommands_.pop_front();
    RunGuarded([this, &command] { HandleKeptCommand(command); });
  }
}

void TForm1::HandleKeptCommand(const KeptCommand& command) {
  // A kept command that finds no connection is only reported; a command from the field has its
  // secret masked.
  if (!session_->IsConnected()) {
    RichEdit1->Lines().add(command.source == KeptCommand::Source::commandField
                               ? NoConnectionForCommand(command.text, session_->Prompt().NextLineIsSecret())
                               : NoConnectionForScratchPad(command.text));
    return;
  }
  if (command.source == KeptCommand::Source::commandField) {
    SendCommandLine(command.text, command.keep);
  } else {
    RunNetworkWait(WaitKind::send, [this, &command] { commandLine_->SendScratchPad(command.text); });
  }
}

void TForm1::SendCommandLine(const std::string& text, KeepCommand keep) {
  // Taken before the send: what arrives during its GUI turns answers this line.
  const bool secret = session_->Prompt().NextLineIsSecret();
  // The callback sends the line through the command line during a send wait and reports whether it
  // was entered; a line that was not sent is neither kept nor saved.
  const bool sent = session_->SendCommand(secret, [this, &text] {
    bool entered = false;
    RunNetworkWait(WaitKind::send, [this, &text, &entered] { entered = commandLine_->EnterCommand(text); });
    return entered;
  });
  if (!sent || keep == KeepCommand::skip) return;
  // A secret line is stored in the kept history only as the mask.
  keptHistory_->Add(secret ? kSecretMask : text);
  if (!historySaveTimer_->isActive()) historySaveTimer_->start();
}

void TForm1::SaveKeptHistory() {
  // A successful save clears the failure flag, so a later failure is told again.
  if (keptHistory_->Save()) {
    historySaveFailed_ = false;
    return;
  }
  // Repeated failures are told only once.
  if (historySaveFailed_) return;
  historySaveFailed_ = true;
  Tell("Cannot save the command history to " + keptHistory_->File().string() + ".");
}

void TForm1::Edit1KeyDown(int key) { commandLine_->Edit1KeyDown(key); }

void TForm1::QTelnetDataAvailable(std::string_view Buffer) {
  // The received bytes are copied into a block of their own for the connection.
  session_->Connection().OnDataAvailable(ReceivedBlock(std::string(Buffer)));
}

void TForm1::QTelnetStatus(const std::string& asStatusText) {
  // Status lines are suppressed while the reconnect timer is quiet.
  if (reconnect_->Quiet()) return;
  RichEdit1->Lines().add(asStatusText + "\r\n");
}

void TForm1::QTelnetConnected() {
  ConsoleConnection& connection = session_->Connection();
  reconnect_->Connected(connection.Host(), connection.Port());
  // The fields' settings are saved at each connect, to the fallback file when the settings file
  // cannot be written.
  SaveSettingsWithFallback(settingsFile_, settingsFallback_, FieldSettings());
  // Not from IsConnected: that is false until the Connect under way returns.
  waitLook_->ShowConnected(connection.Host(), connection.Port());
  connected_ = true;
  ReportState();
  // A failure to remember the server is told in the console and leaves the connection as it is.
  try {
    recentServers_->Remember({connection.Host(), connection.Port()}, settingsFile_);
  } catch (const std::exception& failure) {
    Tell(failure.what());
  }
}

void TForm1::QTelnetDisconnected() {
  waitLook_->ShowNotConnected();
  connected_ = false;
  reconnect_->Disconnected();
  ReportState();
}

void TForm1::DisconnectByClient() {
  // The ByClient object lives exactly as long as the Disconnect call, so the disconnect handler
  // that runs inside it finds the reconnect timer in its by-client scope.
  const ReconnectTimer::ByClient byClient(*reconnect_);
  session_->Disconnect();
}

void TForm1::ReconnectNow() {
  // Nothing is tried while a wait runs or a connection is open; the state is only refreshed.
  if (wait_.Running() || session_->IsConnected()) {
    ReportState();
    return;
  }
  ConsoleConnection& connection = session_->Connection();
  connection.SetHost(reconnect_->Host());
  connection.SetPort(reconnect_->Port());
  // The fields show (and the connected handler saves) the server tried
  // again, as after a Connect.
  Edit_IP->setText(ToQt(reconnect_->Host()));
  Edit_Port->setText(QString::number(reconnect_->Port()));
  // While set, State reports reconnecting rather than connecting.
  reconnecting_ = true;
  try {
    RunNetworkWait(WaitKind::connect, [this] {
      const ReconnectTimer::Attempting attempt(*reconnect_);
      session_->Connect();
    });
  } catch (const std::exception& failure) {
    reconnecting_ = false;
    reconnect_->AttemptFailed(connectFailureReason(failure));
  }
  reconnecting_ = false;
  ReportState();
}

void TForm1::SetReconnectEnabled(bool enabled) {
  reconnect_->SetEnabled(enabled);
  ReportState();
}

bool TForm1::ReconnectEnabled() const { return reconnect_->Enabled(); }

bool TForm1::ReconnectPending() const { return reconnect_->Pending(); }

void TForm1::SetEncoding(TextEncoding encoding, bool remember) {
  // The choice is saved only if the caller asks for it and the window keeps settings choices.
  encoding_->Set(encoding, remember && KeepsSettingsChoices());
}

// True only without a given server and with the settings' log started.
bool TForm1::KeepsSettingsChoices() const { return !server_ && settingsLog_ == TForm1Options::SettingsLog::start; }

TextEncoding TForm1::Encoding() const { return encoding_->Encoding(); }

const std::vector<RecentServer>& TForm1::RecentServers() const { return recentServers_->Servers(); }

QCompleter* TForm1::RecentServersCompleter() const { return recentServers_->Completer(); }

void TForm1::ShowRecentServers() { recentServers_->Show(); }

void TForm1::StartLogging(const std::filesystem::path& base, bool remember) { logItems_->Start(base, remember); }

void TForm1::StopLogging() { logItems_->Stop(); }

void TForm1::ChooseLogFile() { logItems_->Choose(); }

void TForm1::SetTimeCode(bool on) { CheckBoxTimeCode->setChecked(on); }

bool TForm1::TimeCode() const { return CheckBoxTimeCode->isChecked(); }

TIdIcmpClient& TForm1::ICMP() { return pingRun_->Icmp(); }

bool TForm1::PingRunning() const { return pingRun_->Running(); }

void TForm1::DOroviButton1Click() {
  // The host is read through the callback; when Run returns no statistics, nothing is told and the
  // focus stays where it is.
  const std::optional<PingStatistics> statistics = pingRun_->Run([this] { return FromQt(Edit_IP->text()); });
  if (!statistics) return;
  Tell(statistics->AverageLine());
  Tell(statistics->LossLine());
  Edit1->setFocus();
}

void TForm1::ICMPReply(void* ASender, const TReplyStatus& AReplyStatus) {
  (void)ASender;
  RichEdit1->Lines().add(PingReplyLine(AReplyStatus) + "\r");
}

void TForm1::ICMPStatus(void* axSender, TIdStatus axStatus, const std::string& asStatusText) {
  (void)axSender;
  (void)axStatus;
  RichEdit1->Lines().add(asStatusText + "\r\n");
}

void TForm1::IdIPWatch1StatusChanged(void* Sender) {
  (void)Sender;
  TIdIPWatch& watch = IdIPWatch1();
  // The field keeps the "IP:" prefix that Edit2MouseDown skips when copying.
  Edit2->setText(ToQt("IP:" + watch.QueryLocalAddress()));
  if (watch.QueryLocalAddress() != "127.0.0.1") {
    Label6->setText(QStringLiteral("Online"));
    Tell("ONLINE - As " + upperCase(watch.HostName()) + " at local IP " + watch.QueryLocalAddress());
  } else {
    Label6->setText(QStringLiteral("Offline"));
    Tell("OFFLINE - You have lost your network connection");
    // A connection to another machine is taken as lost; the client stays as it is.
    if (Edit_IP->text() != QLatin1String("127.0.0.1")) waitLook_->ShowNotConnected();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!wait_.Running() && !PingRunning()) {
    QWidget::closeEvent(event);
    emit Closed();
    return;
  }
  // The runs end first; the last of them to end closes the window again.
  closeHeld_ = true;
  // Cancel runs inside RunGuarded because the wait's cancel passes its exceptions on.
  if (wait_.Running()) RunGuarded([this] { wait_.Cancel(); });
  pingRun_->Cancel();
  // The close is ignored for now; RunEnded closes the window once the last run ends.
  event->ignore();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // A true return eats the event; the Enter and Up/Down handling is decided in
  // CommandFieldKeyPressed.
  if (watched == Edit1 && type == QEvent::KeyPress) {
    return CommandFieldKeyPressed(*static_cast<QKeyEvent*>(event));
  }
  if (watched == Edit_IP && type == QEvent::KeyPress) {
    // Keys the recent servers field does not take go on to the base filter.
    if (recentServers_->KeyPressed(*static_cast<QKeyEvent*>(event))) return true;
  }
  if (watched == RichEdit3 && type == QEvent::KeyPress) {
    return ScratchPadKeyPressed(*static_cast<QKeyEvent*>(event));
  }
  if (watched == DOroviButton2 && type == QEvent::MouseButtonRelease) {
    ConnectButtonReleased(*static_cast<QMouseEvent*>(event));
    // The release still reaches the button, so its click happens.
    return false;
  }
  if (watched == Edit2 && type == QEvent::MouseButtonPress) {
    RunGuarded([this] { Edit2MouseDown(); });
    return true;  // keeps the selection made by the handler
  }
  if (watched == Image1 && type == QEvent::MouseButtonRelease) {
    if (AboutPictureReleased(*static_cast<QMouseEvent*>(event))) return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool TForm1::CommandFieldKeyPressed(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) {
    // Up and Down are passed on as the command line's own key codes and return false, so the field
    // handles the key as well.
    const int code = key.key() == Qt::Key_Up ? kUpKey : kDownKey;
    RunGuarded([this, code] { Edit1KeyDown(code); });
    return false;  // the field handles the key as well
  }
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    char typed = kEnterCharacter;
    RunGuarded([this, &typed] { Edit1KeyPress(typed); });
    // Eaten only when Edit1KeyPress cleared the key, that is, when it took the Enter.
    return typed == 0;
  }
  return false;
}

bool TForm1::ScratchPadKeyPressed(const QKeyEvent& key) {
  // Ctrl+I is the tab character, as the pad's hint says.
  if (key.key() != Qt::Key_I || key.modifiers() != Qt::ControlModifier) return false;
  RichEdit3->insertPlainText(QStringLiteral("\t"));
  return true;
}

void TForm1::ConnectButtonReleased(const QMouseEvent& mouse) {
  // Only a release inside the button counts, so a press dragged off the button moves no focus.
  if (DOroviButton2->rect().contains(mouse.position().toPoint())) {
    // After the button has handled the release: a focus that moves away
    // from it before that would cancel its click.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { DOroviButton2MouseUp(); }); });
  }
}

bool TForm1::AboutPictureReleased(const QMouseEvent& mouse) {
  // Only a left-button release inside the picture shows the version text; that release is eaten.
  if (mouse.button() != Qt::LeftButton || !Image1->rect().contains(mouse.position().toPoint())) return false;
  RunGuarded([this] { Image1Click(); });
  return true;
}

}  // namespace kestrova
