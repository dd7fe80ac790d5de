// The main window: controls, layout and handlers.
#include "app/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QCompleter>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/gui/anchors.h"
#include "app/gui/console_pane.h"
#include "app/gui/ping_run.h"
#include "app/gui/wait_look.h"
#include "app/reconnect.h"
#include "app/settings.h"
#include "files/file_system.h"
#include "files/ini_file.h"
#include "ipwatch/ip_watch.h"
#include "net/errors.h"
#include "net/tcp_client.h"
#include "text/line_breaks.h"
#include "text/text.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

// Size of the window's inside at design time: the layout's positions refer
// to it. The window starts larger; the anchors spread the difference.
constexpr QSize kDesignInside(628, 449);
constexpr int kBorderWidth = 2;
constexpr Rgb kAboutColor{128, 128, 128};

// Whether every character of the font takes the same width.
bool EvenWidths(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QLatin1Char('M'));
  for (const char c : {'i', 'W', '.', '_', 'l'}) {
    if (metrics.horizontalAdvance(QLatin1Char(c)) != width) return false;
  }
  return true;
}

// The named font when the system has it, else the system's font of the
// given kind, at the given size. A fixed font must really have even widths
// (the console pane counts on it); the first installed font that does stands
// in for a system font that does not.
QFont FontOrFallback(const QString& family, int points, QFontDatabase::SystemFont fallback) {
  QFont font = QFontDatabase::families().contains(family) ? QFont(family) : QFontDatabase::systemFont(fallback);
  font.setPointSize(points);
  if (fallback != QFontDatabase::FixedFont || EvenWidths(font)) return font;
  for (const QString& candidate : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(candidate)) continue;
    QFont fixed(candidate);
    fixed.setPointSize(points);
    if (EvenWidths(fixed)) return fixed;
  }
  return font;
}

// A child control of the given type, named, with its text or caption when given.
template <typename Control>
Control* NewControl(QWidget* parent, const char* name) {
  auto* control = new Control(parent);
  control->setObjectName(QLatin1String(name));
  return control;
}

template <typename Control>
Control* NewControl(QWidget* parent, const char* name, const char* text) {
  auto* control = new Control(QLatin1String(text), parent);
  control->setObjectName(QLatin1String(name));
  return control;
}

// A panel without a frame.
QFrame* NewPanel(QWidget* parent, const char* name) { return NewControl<QFrame>(parent, name); }

// A text pane of the left column: no wrapping, both scroll bars, focus by click.
QPlainTextEdit* NewSidePane(QWidget* parent, const char* name) {
  auto* pane = NewControl<QPlainTextEdit>(parent, name);
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setFocusPolicy(Qt::ClickFocus);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  return pane;
}

// A command button: the shaped button with all its defaults (a rectangle with
// the 3-D bevel of depth 2, the button face, the caption centred) in the
// window's button font, "MS Sans Serif" of 11 pixels, or Liberation Sans in
// its place where it is not installed.
TDOroviButton* NewCommandButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = NewControl<TDOroviButton>(parent, name, caption);
  QFont font = button->font();
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
  font.setPixelSize(11);
  button->setFont(font);
  return button;
}

// Highlight-coloured text on a highlight background.
void Highlight(QWidget* widget) {
  QPalette colors = widget->palette();
  const QColor background = colors.color(QPalette::Highlight);
  const QColor text = colors.color(QPalette::HighlightedText);
  for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base}) colors.setColor(role, background);
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) colors.setColor(role, text);
  widget->setPalette(colors);
  widget->setAutoFillBackground(true);
}

// The two lines of a status group, and the group's size.
enum class StatusLine { upper, lower };
constexpr QSize kStatusGroupSize(137, 49);

// Places a panel or group in layout (see AnchorLayout::Place); returns the
// layout of its inside, whose design size is the container's.
AnchorLayout& PlaceContainer(AnchorLayout& layout, QWidget* container, QRect rect, AnchorSides anchors = kAnchorLeftTop,
                             int minimumHeight = 0) {
  layout.Place(container, rect, anchors, minimumHeight);
  return *new AnchorLayout(container, rect.size());
}

// Places control in layout (see AnchorLayout::Place) and returns it.
template <typename Control>
Control* Placed(AnchorLayout& layout, Control* control, QRect rect, AnchorSides anchors = kAnchorLeftTop) {
  layout.Place(control, rect, anchors);
  return control;
}

// A control on one line of a status group, in highlight colours.
template <typename Control>
Control* NewStatusLine(QGroupBox* group, AnchorLayout& inside, const char* name, const char* text, StatusLine line) {
  auto* control =
      Placed(inside, NewControl<Control>(group, name, text), QRect(8, line == StatusLine::upper ? 15 : 31, 121, 13));
  Highlight(control);
  return control;
}

// The picture behind the about text: a white K on a blue rounded square.
QPixmap AboutPicture() {
  QPixmap picture(17, 17);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath square;
  square.addRoundedRect(QRectF(0.5, 0.5, 16, 16), 3, 3);
  painter.fillPath(square, QColor(32, 84, 160));
  painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(5.5, 3.5), QPointF(5.5, 13.5));
  painter.drawLine(QPointF(12.5, 3.5), QPointF(6.5, 8.5));
  painter.drawLine(QPointF(7.5, 8.0), QPointF(12.5, 13.5));
  return picture;
}

// The port field's server port (parseServerPort). Raises EIdInvalidPort,
// naming the field and the range, for any other text.
int PortFromText(const std::string& text) {
  if (const std::optional<int> port = parseServerPort(text)) return *port;
  throw EIdInvalidPort(badServerPortMessage("Port", text));
}

// A command kept during a wait that found no connection when its turn came.
std::string NoConnectionForCommand(const std::string& command, bool secret) {
  return "No telnet connection: " + (secret ? std::string(kSecretMask) : command);
}

// The same for the scratch pad's text (Send during a wait): it stays in the pad.
std::string NoConnectionForScratchPad(const std::string& text) {
  if (text.empty()) return "No telnet connection.";
  const auto lines = std::count(text.begin(), text.end(), '\n') + (text.back() == '\n' ? 0 : 1);
  return "No telnet connection: the scratch pad (" + std::to_string(lines) + (lines == 1 ? " line" : " lines") +
         ") was not sent.";
}

}  // namespace

class TForm1::LinkForwarder final : public CommandLink {
 public:
  explicit LinkForwarder(TForm1& form) : form_(form) {}
  bool IsConnected() override { return form_.connection_->IsConnected(); }
  void SendLine(const std::string& text) override {
    form_.connection_->SendLine(text);
    form_.LogSentLine(text);
  }

 private:
  TForm1& form_;
};

TForm1::TForm1(TForm1Options options, QWidget* parent)
    : QWidget(parent),
      settingsFile_(std::move(options.settingsFile)),
      showException_(std::move(options.showException)),
      connection_(std::move(options.connection)),
      wait_([this] { DisconnectByClient(); }, [this] { RunEnded(); }),
      reconnectWait_(std::move(options.reconnectWait)),
      reconnectBackoff_(options.reconnectStable.value_or(kStableConnection)),
      logBacklog_(std::make_shared<ReceiveBacklog>(options.logBacklogBound != 0 ? options.logBacklogBound
                                                                                : SessionLog::kBacklogBound)) {
  if (!reconnectWait_) {
    reconnectWait_ = [](std::chrono::seconds announced) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(announced);
    };
  }
  if (settingsFile_.empty()) {
    settingsFile_ = settingsFilePath(QCoreApplication::applicationFilePath().toStdString());
    settingsFallback_ = userSettingsFilePath();
  }
  if (!showException_) {
    showException_ = [this](const std::string& message) {
      QMessageBox::critical(this, QCoreApplication::applicationName(), QString::fromLocal8Bit(message));
    };
  }
  if (!connection_) connection_ = std::make_unique<TelnetConnection>();

  BuildControls();
  BuildRecentServers();

  consoleModel_ = std::make_unique<ConsoleModel>(RichEdit1->Lines());
  historyLines_ = std::make_unique<PlainTextLines>(RichEdit2);
  commandForm_ = std::make_unique<WindowCommandForm>(Edit1, Label2, RichEdit3);
  settingsForm_ = std::make_unique<WindowSettingsForm>(Edit_IP, Edit_Port, CheckBoxTimeCode);
  link_ = std::make_unique<LinkForwarder>(*this);
  commandLine_ = std::make_unique<CommandLine>(*link_, *historyLines_, RichEdit1->Lines(), *commandForm_);
  keptHistory_ = std::make_unique<KeptHistory>(keptHistoryPath(settingsFile_));
  historySaveTimer_ = new QTimer(this);
  historySaveTimer_->setSingleShot(true);
  historySaveTimer_->setInterval(std::chrono::duration_cast<std::chrono::milliseconds>(kKeptHistorySaveInterval));
  connect(historySaveTimer_, &QTimer::timeout, this, [this] { SaveKeptHistory(); });
  reconnectTimer_ = new QTimer(this);
  reconnectTimer_->setSingleShot(true);
  connect(reconnectTimer_, &QTimer::timeout, this, [this] { RunGuarded([this] { ReconnectNow(); }); });
  BindConnection();
  ConnectHandlers();
  CreateNetworkTools();
  RunGuarded([this] { LoadEncoding(); });
  RunGuarded([this] { FormCreate(); });
  RunGuarded([this] { LoadLaterSettings(); });
}

TForm1::~TForm1() {
  // Nothing is left to report a failure to.
  if (keptHistory_) keptHistory_->Save();
  // The received line not ended yet goes into the log, and the log writes
  // everything queued before the window goes (as much as the backlog's
  // bound holds). A block the reader delivers from here on (the waits
  // below run the main-thread queue) reaches the console only.
  consoleModel_->endOpenLine();
  LogEndedLines(*consoleModel_, nullptr);
  sessionLog_.reset();
  pingRun_.reset();
  // The address history goes beside the settings file.
  CreateOwnerOnlyFolders(settingsFile_.parent_path().string());
  watch_.reset();
  // The pane outlives nothing that refers to it: stop its change reports first.
  RichEdit1->OnChange = nullptr;
  UnbindConnection();
  // The controls go while the logic they report to still exists.
  delete PopupMenu1;
  delete Panel5;
  delete Panel4;
}

void TForm1::BuildControls() {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Kestrova"));
  setFont(FontOrFallback(QStringLiteral("MS Sans Serif"), 8, QFontDatabase::GeneralFont));
  setMinimumSize(kDesignWidth, kDesignHeight);
  resize(kDesignWidth, kDesignHeight);

  auto* form = new AnchorLayout(this, kDesignInside, kBorderWidth);
  Panel4 = NewPanel(this, "Panel4");
  form->PlaceAlignedLeft(Panel4, 200);
  auto* column = new AnchorLayout(Panel4, QSize(200, kDesignInside.height()));
  BuildConnectionPanel(Panel4, *column);
  BuildHistoryPanel(Panel4, *column);
  BuildScratchPadPanel(Panel4, *column);

  Panel5 = NewPanel(this, "Panel5");
  form->PlaceAlignedLeft(Panel5, 428, kAnchorAll);
  auto* right = new AnchorLayout(Panel5, QSize(428, kDesignInside.height()));
  BuildStatusGroups(*right);
  BuildConsole(*right);
  BuildPopupMenu();

  setTabOrder(Edit_IP, Edit_Port);
  setTabOrder(Edit_Port, Edit1);
}

void TForm1::BuildConnectionPanel(QWidget* column, AnchorLayout& layout) {
  Panel1 = NewPanel(column, "Panel1");
  AnchorLayout& panel = PlaceContainer(layout, Panel1, QRect(0, 0, 204, 138), kAnchorAll, 138);
  DOroviButton1 = Placed(panel, NewCommandButton(Panel1, "DOroviButton1", "Ping"), QRect(0, 5, 60, 25));
  CheckBoxTimeCode =
      Placed(panel, NewControl<QCheckBox>(Panel1, "CheckBoxTimeCode", "Timecode"), QRect(72, 10, 97, 17));
  Image1 = Placed(panel, NewControl<QLabel>(Panel1, "Image1"), QRect(176, 13, 17, 17));
  Image1->setPixmap(AboutPicture());
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->installEventFilter(this);
  Edit_IPLabel = Placed(panel, NewControl<QLabel>(Panel1, "Edit_IPLabel", "Server IP"), QRect(0, 36, 200, 13));
  Edit_IP = Placed(panel, NewControl<QLineEdit>(Panel1, "Edit_IP", "127.0.0.1"), QRect(0, 52, 200, 21));
  Edit_IPLabel->setBuddy(Edit_IP);
  Edit_PortLabel = Placed(panel, NewControl<QLabel>(Panel1, "Edit_PortLabel", "Port"), QRect(0, 74, 200, 13));
  Edit_Port = Placed(panel, NewControl<QLineEdit>(Panel1, "Edit_Port", "2000"), QRect(0, 90, 200, 21));
  Edit_PortLabel->setBuddy(Edit_Port);
  DOroviButton2 = Placed(panel, NewCommandButton(Panel1, "DOroviButton2", "Connect"), QRect(0, 113, 85, 25));
  DOroviButton2->installEventFilter(this);
  DOroviButton3 = Placed(panel, NewCommandButton(Panel1, "DOroviButton3", "Disconnect"), QRect(114, 113, 85, 25));
}

void TForm1::BuildRecentServers() {
  recentModel_ = new QStringListModel(this);
  recentCompleter_ = new QCompleter(recentModel_, this);
  recentCompleter_->setObjectName(QStringLiteral("RecentServers"));
  recentCompleter_->setCaseSensitivity(Qt::CaseInsensitive);
  recentCompleter_->setCompletionMode(QCompleter::PopupCompletion);
  recentCompleter_->setModelSorting(QCompleter::UnsortedModel);
  Edit_IP->setCompleter(recentCompleter_);
  // Queued: after the field's own handling, which puts "host:port" into it.
  connect(
      recentCompleter_, qOverload<const QString&>(&QCompleter::activated), this,
      [this](const QString& text) { RunGuarded([this, &text] { ChooseRecentServer(text); }); }, Qt::QueuedConnection);
  QAction* dropDown = Edit_IP->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  dropDown->setObjectName(QStringLiteral("Edit_IPRecent"));
  dropDown->setToolTip(QStringLiteral("Recent servers (Alt+Down)"));
  connect(dropDown, &QAction::triggered, this, [this] { ShowRecentServers(); });
  Edit_IP->installEventFilter(this);
}

void TForm1::ShowRecentServerList() {
  QStringList texts;
  for (const RecentServer& server : recentServers_) texts.append(ToQt(server.Text()));
  recentModel_->setStringList(texts);
}

void TForm1::ShowRecentServers() {
  if (Edit_IP->isReadOnly() || recentServers_.empty()) return;
  Edit_IP->setFocus();
  recentCompleter_->setCompletionPrefix(QString());
  recentCompleter_->complete();
}

void TForm1::ChooseRecentServer(const QString& text) {
  const std::optional<RecentServer> server = parseRecentServer(FromQt(text));
  if (!server || Edit_IP->isReadOnly()) return;
  Edit_IP->setText(ToQt(server->host));
  Edit_Port->setText(QString::number(server->port));
}

void TForm1::RememberRecentServer() {
  recentServers_ = rememberServer(recentServers_, {connection_->Host(), connection_->Port()});
  ShowRecentServerList();
  try {
    SaveRecentServers(settingsFile_, recentServers_);
  } catch (const std::exception& failure) {
    RichEdit1->Lines().add(failure.what());
  }
}

void TForm1::BuildHistoryPanel(QWidget* column, AnchorLayout& layout) {
  // The history keeps its height: were it anchored at the bottom too, it
  // would grow under the scratch pad below it.
  Panel2 = NewPanel(column, "Panel2");
  AnchorLayout& panel = PlaceContainer(layout, Panel2, QRect(0, 138, 201, 106),
                                       AnchorSides(AnchorSide::Left) | AnchorSide::Top | AnchorSide::Right, 90);
  Label2 = Placed(panel, NewControl<QLabel>(Panel2, "Label2", "Command History"), QRect(0, 1, 185, 16));
  RichEdit2 = Placed(panel, NewSidePane(Panel2, "RichEdit2"), QRect(0, 16, 200, 82), kAnchorAll);
}

void TForm1::BuildScratchPadPanel(QWidget* column, AnchorLayout& layout) {
  Panel3 = NewPanel(column, "Panel3");
  AnchorLayout& panel = PlaceContainer(layout, Panel3, QRect(0, 234, 201, 215), kAnchorAll, 60);
  Label3 = Placed(panel, NewControl<QLabel>(Panel3, "Label3", "Scratch Pad"), QRect(0, 15, 86, 16));
  DOroviButton4 = Placed(panel, NewCommandButton(Panel3, "DOroviButton4", "Send"), QRect(140, 3, 60, 25));
  RichEdit3 = Placed(panel, NewSidePane(Panel3, "RichEdit3"), QRect(0, 30, 200, 185),
                     AnchorSides(AnchorSide::Left) | AnchorSide::Top | AnchorSide::Bottom);
  RichEdit3->setTabChangesFocus(false);
  RichEdit3->setToolTip(QStringLiteral("ctrl-i = Tab"));
  RichEdit3->installEventFilter(this);
}

void TForm1::BuildStatusGroups(AnchorLayout& layout) {
  GroupBox1 = NewControl<QGroupBox>(Panel5, "GroupBox1", "Network Status");
  AnchorLayout& network = PlaceContainer(layout, GroupBox1, QRect(QPoint(4, 0), kStatusGroupSize));
  Label6 = NewStatusLine<QLabel>(GroupBox1, network, "Label6", "Offline", StatusLine::upper);
  Edit2 = NewStatusLine<QLineEdit>(GroupBox1, network, "Edit2", "IP:127.0.0.1", StatusLine::lower);
  Edit2->setReadOnly(true);
  Edit2->setFrame(false);
  Edit2->setTextMargins(0, 0, 0, 0);
  Edit2->installEventFilter(this);

  GroupBox2 = NewControl<QGroupBox>(Panel5, "GroupBox2", "Telnet Status");
  AnchorLayout& telnet = PlaceContainer(layout, GroupBox2, QRect(QPoint(147, 0), kStatusGroupSize));
  Label7 = NewStatusLine<QLabel>(GroupBox2, telnet, "Label7", "Not Connected", StatusLine::upper);
  Label8 = NewStatusLine<QLabel>(GroupBox2, telnet, "Label8", "", StatusLine::lower);

  GroupBox3 = NewControl<QGroupBox>(Panel5, "GroupBox3", "Console Status");
  AnchorLayout& console = PlaceContainer(layout, GroupBox3, QRect(QPoint(290, 0), kStatusGroupSize));
  Label4 = NewStatusLine<QLabel>(GroupBox3, console, "Label4", "Bytes: 0", StatusLine::upper);
  Label1 = NewStatusLine<QLabel>(GroupBox3, console, "Label1", "Lines: 0", StatusLine::lower);
}

void TForm1::BuildConsole(AnchorLayout& layout) {
  RichEdit1 = Placed(layout, NewControl<ConsolePane>(Panel5, "RichEdit1"), QRect(3, 52, 425, 357), kAnchorAll);
  RichEdit1->setFont(FontOrFallback(QStringLiteral("Lucida Console"), 8, QFontDatabase::FixedFont));
  Edit1 = Placed(layout, NewControl<QLineEdit>(Panel5, "Edit1", ""), QRect(3, 412, 429, 37),
                 AnchorSides(AnchorSide::Left) | AnchorSide::Right | AnchorSide::Bottom);
  Edit1->installEventFilter(this);
}

void TForm1::BuildPopupMenu() {
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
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
  PopupMenu1->addSeparator();
  reconnectItem_ = PopupMenu1->addAction(QStringLiteral("&Reconnect automatically"));
  reconnectItem_->setObjectName(QStringLiteral("PopupMenu1Reconnect"));
  reconnectItem_->setCheckable(true);
  reconnectItem_->setChecked(reconnectEnabled_);
  connect(reconnectItem_, &QAction::triggered, this,
          [this](bool checked) { RunGuarded([this, checked] { SetReconnectEnabled(checked); }); });
  QAction* log = PopupMenu1->addAction(QStringLiteral("&Log to file..."));
  log->setObjectName(QStringLiteral("PopupMenu1Log"));
  ConnectGuarded(log, &QAction::triggered, &TForm1::ChooseLogFile);
  QAction* stopLog = PopupMenu1->addAction(QStringLiteral("S&top logging"));
  stopLog->setObjectName(QStringLiteral("PopupMenu1StopLog"));
  ConnectGuarded(stopLog, &QAction::triggered, &TForm1::StopLogging);
  PopupMenu1->addSeparator();
  utf8Item_ = PopupMenu1->addAction(QStringLiteral("&UTF-8"));
  utf8Item_->setObjectName(QStringLiteral("PopupMenu1Utf8"));
  utf8Item_->setCheckable(true);
  connect(utf8Item_, &QAction::triggered, this, [this](bool checked) {
    RunGuarded([this, checked] { SetEncoding(checked ? TextEncoding::utf8 : TextEncoding::latin1); });
  });
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this, copy, stopLog] {
    copy->setEnabled(RichEdit1->HasSelection());
    stopLog->setEnabled(sessionLog_ != nullptr);
  });
  RichEdit1->SetContextMenu(PopupMenu1);
  // The console is no tab stop: Shift+F10 opens its menu from anywhere in
  // the window (the Menu key does so in the console itself).
  auto* openMenu = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  openMenu->setObjectName(QStringLiteral("PopupMenu1Shortcut"));
  connect(openMenu, &QShortcut::activated, this,
          [this] { PopupMenu1->popup(RichEdit1->mapToGlobal(RichEdit1->rect().topLeft() + QPoint(8, 8))); });
}

template <typename Sender, typename Signal, typename Handler>
void TForm1::ConnectGuarded(Sender* sender, Signal signal, Handler handler) {
  connect(sender, signal, this, [this, handler] {
    RunGuarded([this, &handler] {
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
  ConnectGuarded(CheckBoxTimeCode, &QCheckBox::toggled, &TForm1::CheckBoxTimeCodeClick);
  ConnectGuarded(RichEdit2, &QPlainTextEdit::textChanged, &TForm1::RichEdit2Change);
  ConnectGuarded(DOroviButton1, &QPushButton::clicked, &TForm1::DOroviButton1Click);
  ConnectGuarded(DOroviButton2, &QPushButton::clicked, &TForm1::DOroviButton2Click);
  // Enter in the port field connects, as the Connect button does.
  ConnectGuarded(Edit_Port, &QLineEdit::returnPressed, &TForm1::DOroviButton2Click);
  ConnectGuarded(DOroviButton3, &QPushButton::clicked, &TForm1::DOroviButton3Click);
  ConnectGuarded(DOroviButton4, &QPushButton::clicked, &TForm1::DOroviButton4Click);
}

void TForm1::CreateNetworkTools() {
  pingRun_ = std::make_unique<PingRun>([this] { RunEnded(); });
  pingRun_->OnReply = [this](void* sender, const TReplyStatus& reply) { ICMPReply(sender, reply); };
  pingRun_->Icmp().OnStatus = [this](void* sender, TIdStatus status, const std::string& text) {
    ICMPStatus(sender, status, text);
  };
  watch_ = std::make_unique<TIdIPWatch>();
  watch_->HistoryFilename = (settingsFile_.parent_path() / "iphist.dat").string();
  watch_->OnStatusChanged = [this](void* sender) { IdIPWatch1StatusChanged(sender); };
  watch_->SetActive(true);
}

void TForm1::BindConnection() {
  connection_->OnStatus = [this](const std::string& text) { QTelnetStatus(text); };
  connection_->OnConnected = [this] { QTelnetConnected(); };
  connection_->OnDisconnected = [this] { QTelnetDisconnected(); };
  connection_->OnDataAvailable = [this](std::string_view buffer) { QTelnetDataAvailable(buffer); };
  connection_->OnServerEcho = [this](bool willEcho) { passwordPrompt_.ServerEcho(willEcho); };
  connection_->SetReceiveBacklog(logBacklog_);
}

void TForm1::UnbindConnection() {
  connection_->OnStatus = nullptr;
  connection_->OnConnected = nullptr;
  connection_->OnDisconnected = nullptr;
  connection_->OnDataAvailable = nullptr;
  connection_->OnServerEcho = nullptr;
}

void TForm1::SetConnection(std::unique_ptr<ConsoleConnection> connection) {
  connection_ = connection ? std::move(connection) : std::make_unique<TelnetConnection>();
  BindConnection();
}

void TForm1::RunGuarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& failure) {
    showException_(failure.what());
  } catch (...) {
    showException_("Unknown exception.");
  }
}

void TForm1::FormCreate() {
  const std::deque<std::string>& kept = keptHistory_->Load();
  commandLine_->LoadHistory({kept.begin(), kept.end()});
  recentServers_ = LoadRecentServers(settingsFile_);
  ShowRecentServerList();
  reconnectEnabled_ = LoadFlagSetting(settingsFile_, kReconnectKey, true);
  reconnectItem_->setChecked(reconnectEnabled_);
  TellSettingsProblems(LoadSettings(settingsFile_, *settingsForm_, *consoleModel_));
  const QRect screenArea = screen()->geometry();
  move(screenArea.x() + (screenArea.width() - width()) / 2, screenArea.y() + (screenArea.height() - height()) / 2);
  setWindowTitle(QStringLiteral("Kestrova v") + QLatin1String(kVersion));
}

void TForm1::Tell(const std::string& message) { RichEdit1->Lines().add(message + "\r\n"); }

void TForm1::TellSettingsProblems(const std::vector<SettingsProblem>& problems) {
  if (problems.empty()) return;
  // The file once, then a line for each key, so that the key shows first.
  std::string text = "Settings file " + settingsFile_.string() + ":";
  for (const SettingsProblem& problem : problems) text += "\r\n  " + problem.key + ": " + problem.text;
  Tell(text);
}

void TForm1::LoadLaterSettings() {
  const std::string logFile = ReadSetting(settingsFile_, kLogFileKey, "");
  if (!logFile.empty()) StartLogging(logFile, false);
}

void TForm1::LoadEncoding() {
  const std::string name = ReadSetting(settingsFile_, kEncodingKey, "");
  if (const std::optional<TextEncoding> encoding = parseEncoding(name)) {
    SetEncoding(*encoding, false);
  } else if (!name.empty()) {
    Tell("Unknown Encoding '" + name + "' in the settings file: Latin-1 is used.");
  }
}

void TForm1::SetEncoding(TextEncoding encoding, bool remember) {
  const bool utf8 = encoding == TextEncoding::utf8;
  if (encoding_ != encoding) {
    // A sequence held from the last block is shown before the mode changes.
    decoded_.clear();
    decoder_.Finish(decoded_);
    if (!decoded_.empty()) consoleModel_->QTelnetDataAvailable(decoded_);
    decoder_.Reset();
  }
  encoding_ = encoding;
  utf8Item_->setChecked(utf8);
  consoleModel_->setKeepSequences(utf8);
  RichEdit1->SetUtf8(utf8);
  historyLines_->SetEncoding(encoding);
  commandForm_->SetEncoding(encoding);
  if (!remember) return;
  RememberSetting(kEncodingKey, std::string(encodingName(encoding)));
  Tell(utf8 ? "Console text is UTF-8." : "Console text is Latin-1 (one character per byte).");
}

void TForm1::RememberSetting(std::string_view key, const std::string& value) {
  try {
    WriteSetting(settingsFile_, key, value);
  } catch (const EIniFileError& error) {
    Tell(std::string(error.what()) + ": the choice holds until the program ends.");
  }
}

void TForm1::ChooseLogFile() {
  const QString chosen = QFileDialog::getSaveFileName(
      this, QStringLiteral("Log to file"), sessionLog_ ? ToQt(sessionLog_->Base().string()) : QString(),
      QStringLiteral("Log files (*.log);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return;
  StartLogging(chosen.toStdString());
}

void TForm1::StartLogging(const std::filesystem::path& base, bool remember) {
  consoleModel_->endOpenLine();
  sessionLog_.reset();
  // A failure is found in the writer thread; the console hears of it in the
  // main thread (and not at all once the window is gone).
  sessionLog_ = std::make_unique<SessionLog>(
      base,
      [this](const std::string& message) {
        QMetaObject::invokeMethod(
            this, [this, message] { Tell(message); }, Qt::QueuedConnection);
      },
      SessionLog::Clock{}, logBacklog_);
  LogEndedLines(*consoleModel_, sessionLog_.get());
  if (remember) RememberSetting(kLogFileKey, base.string());
  const std::string today = LocalDateText(std::chrono::system_clock::now());
  Tell("Logging to " + SessionLogFileForDay(base, today).string() + " (a new file each day).");
}

void TForm1::StopLogging() {
  if (!sessionLog_) {
    Tell("No session log to stop.");
    return;
  }
  consoleModel_->endOpenLine();
  LogEndedLines(*consoleModel_, nullptr);
  sessionLog_.reset();
  RememberSetting(kLogFileKey, "");
  Tell("Logging stopped.");
}

void TForm1::LogSentLine(const std::string& text) {
  if (!sessionLog_) return;
  // A command line that answers a password prompt is logged masked; the
  // scratch pad's lines are logged as sent.
  const bool secret = sendingSecretLine_;
  // Sent as the command (or scratch pad lines, separated by CR) and a CR.
  forEachLine(withoutCarriageReturn(text), [&](std::string_view line, bool) { sessionLog_->Command(line, secret); });
}

void TForm1::RichEdit1Change() {
  const MemoryConsoleLines& lines = RichEdit1->Lines();
  Label4->setText(ToQt(bytesLabelText(lines)));
  Label1->setText(ToQt(linesLabelText(lines)));
}

void TForm1::RichEdit2Change() { commandLine_->RichEdit2Change(); }

void TForm1::CheckBoxTimeCodeClick() { consoleModel_->CheckBoxTimeCodeClick(CheckBoxTimeCode->isChecked()); }

void TForm1::Edit2MouseDown() {
  Edit2->setSelection(3, 99);
  const QString selected = Edit2->selectedText();
  QApplication::clipboard()->setText(selected);
  RichEdit1->Lines().add("\"" + FromQt(selected) + "\" copied to clipboard.\r\n");
}

void TForm1::Image1Click() {
  MemoryConsoleLines& console = RichEdit1->Lines();
  console.add("");
  console.setInsertColor(kAboutColor);
  console.add(std::string("  Kestrova v") + kVersion + "\r\n  " + kVersionDate + "\r\n");
  for (const char* line : {"CONSOLE HINTS for NEWBS", " listplayers();", " fun();", " base();",
                           " modchooser(\"modname\");", " echo($whatever);", " exec(\"scripts/filename.cs\");", ""}) {
    console.add(line);
  }
}

bool TForm1::RunNetworkWait(NetworkWait kind, const std::function<void()>& body) {
  waitKind_ = kind;
  bool finished = false;
  try {
    finished = RunWaitShown(kind, body);
  } catch (...) {
    HandleKeptCommands();
    throw;
  }
  HandleKeptCommands();
  return finished;
}

bool TForm1::RunWaitShown(NetworkWait kind, const std::function<void()>& body) {
  // A Connect is ignored during any wait.
  std::vector<QWidget*> idle{DOroviButton2};
  if (kind == NetworkWait::connect) {
    // What the connected handler saves is what is being connected to.
    idle = {Edit_IP, Edit_Port, DOroviButton2};
    Label7->setText(QStringLiteral("Connecting..."));
    Label8->setText(ToQt("IP:" + connection_->Host() + ":" + std::to_string(connection_->Port())));
  }
  // However the Connect ends, Telnet Status says where it left the connection.
  struct ConnectEnd {
    TForm1& form;
    bool connecting;
    ~ConnectEnd() {
      if (connecting) form.ShowTelnetStatus();
    }
  } connectEnd{*this, kind == NetworkWait::connect};
  const WaitLook look(idle, RichEdit1->viewport());
  return wait_.Run(body);
}

void TForm1::RunEnded() {
  if (!closeHeld_ || wait_.Running() || pingRun_->Running()) return;
  closeHeld_ = false;
  // The window closes: the commands kept for the end of the wait go nowhere.
  keptCommands_.clear();
  QTimer::singleShot(0, this, [this] { close(); });
}

void TForm1::DOroviButton2Click() {
  if (wait_.Running()) return;
  CancelReconnect();
  reconnectBackoff_.Restart();
  if (connection_->IsConnected()) DisconnectByClient();
  connection_->SetHost(FromQt(Edit_IP->text()));
  connection_->SetPort(PortFromText(FromQt(Edit_Port->text())));
  const bool connected = RunNetworkWait(NetworkWait::connect, [this] {
    QCoreApplication::processEvents();
    if (!wait_.Cancelled()) connection_->Connect();
  });
  if (connected) Edit1->setFocus();
}

void TForm1::DOroviButton2MouseUp() { Edit1->setFocus(); }

void TForm1::DOroviButton3Click() {
  MemoryConsoleLines& console = RichEdit1->Lines();
  // The operator takes over: what follows is told in full again.
  reconnectBackoff_.Restart();
  if (wait_.Running() || connection_->IsConnected()) {
    // The line the clearing takes away goes into the log first.
    consoleModel_->endOpenLine();
    if (sessionLog_) sessionLog_->Publish();
    // The line goes in after the clearing so that it stays visible.
    console.clear();
    consoleModel_->startNewText();
    console.add("Disconnected by client request.");
    // Ending a wait under way disconnects.
    if (wait_.Running()) {
      wait_.Cancel();
    } else {
      DisconnectByClient();
    }
  } else if (CancelReconnect()) {
    console.add(reconnectCancelledLine(reconnectHost_, reconnectPort_));
  } else {
    console.add("No connection to disconnect.");
  }
}

void TForm1::DOroviButton4Click() {
  if (wait_.Running()) {
    keptCommands_.push_back({KeptCommand::Source::scratchPad, commandForm_->scratchPadText()});
    return;
  }
  RunNetworkWait(NetworkWait::send, [this] { commandLine_->DOroviButton4Click(); });
}

void TForm1::Edit1KeyPress(char& key) {
  if (key != kEnterCharacter) {
    commandLine_->Edit1KeyPress(key);
    return;
  }
  key = 0;
  // The command is taken and the field emptied at once, so that what is typed
  // while it is sent (or kept) is the next command.
  const std::string text = commandForm_->commandText();
  commandForm_->setCommandText("");
  if (wait_.Running()) {
    keptCommands_.push_back({KeptCommand::Source::commandField, text});
    return;
  }
  try {
    SendCommandLine(text);
  } catch (...) {
    // A command that could not be sent goes back into the field, unless the
    // next one is being typed there.
    if (commandForm_->commandText().empty()) commandForm_->setCommandText(text);
    throw;
  }
}

void TForm1::HandleKeptCommands() {
  while (!keptCommands_.empty() && !wait_.Running()) {
    const KeptCommand command = std::move(keptCommands_.front());
    keptCommands_.pop_front();
    RunGuarded([this, &command] {
      if (!connection_->IsConnected()) {
        RichEdit1->Lines().add(command.source == KeptCommand::Source::commandField
                                   ? NoConnectionForCommand(command.text, passwordPrompt_.NextLineIsSecret())
                                   : NoConnectionForScratchPad(command.text));
        return;
      }
      if (command.source == KeptCommand::Source::commandField) {
        SendCommandLine(command.text);
      } else {
        RunNetworkWait(NetworkWait::send, [this, &command] { commandLine_->SendScratchPad(command.text); });
      }
    });
  }
}

void TForm1::SendCommandLine(const std::string& text) {
  // Taken before the send: what arrives during its GUI turns answers this line.
  const bool secret = passwordPrompt_.NextLineIsSecret();
  bool sent = false;
  sendingSecretLine_ = secret;
  try {
    RunNetworkWait(NetworkWait::send, [this, &text, &sent] { sent = commandLine_->EnterCommand(text); });
  } catch (...) {
    sendingSecretLine_ = false;
    throw;
  }
  sendingSecretLine_ = false;
  if (!sent) return;
  passwordPrompt_.LineSent();
  keptHistory_->Add(secret ? kSecretMask : text);
  if (!historySaveTimer_->isActive()) historySaveTimer_->start();
}

void TForm1::SaveKeptHistory() {
  if (keptHistory_->Save()) {
    historySaveFailed_ = false;
    return;
  }
  if (historySaveFailed_) return;
  historySaveFailed_ = true;
  RichEdit1->Lines().add("Cannot save the command history to " + keptHistory_->File().string() + ".");
}

void TForm1::Edit1KeyDown(int key) { commandLine_->Edit1KeyDown(key); }

void TForm1::QTelnetDataAvailable(std::string_view Buffer) {
  passwordPrompt_.Received(Buffer);
  std::string_view text = Buffer;
  SessionLog::Exchange exchange;
  if (encoding_ == TextEncoding::utf8) {
    decoded_.clear();
    decoder_.Decode(Buffer, decoded_);
    text = decoded_;
  } else {
    exchange = [this](std::string& other) { return connection_->ExchangeDelivered(other); };
  }
  // The block's lines go to the log's writer together; the log takes the
  // received block's storage for them instead of copying them. Buffer is
  // not read after this.
  FileLoggedBlock(
      sessionLog_.get(), text, [&] { consoleModel_->QTelnetDataAvailable(text); }, exchange);
}

void TForm1::QTelnetStatus(const std::string& asStatusText) {
  if (ReconnectQuiet()) return;
  RichEdit1->Lines().add(asStatusText + "\r\n");
}

void TForm1::QTelnetConnected() {
  // The reader starts after this: everything it delivers is the new server's.
  consoleModel_->startNewText();
  passwordPrompt_.Reset();
  decoder_.Reset();
  connectionUp_ = true;
  reconnectBackoff_.Connected(ReconnectBackoff::Clock::now(), reconnectAttemptRunning_);
  reconnectHost_ = connection_->Host();
  reconnectPort_ = connection_->Port();
  if (reconnectAttemptRunning_) {
    AddOwnLine(reconnectedLine(reconnectHost_, reconnectPort_));
    // The server's text starts a line of its own.
    RichEdit1->Lines().add("");
  }
  SaveSettingsWithFallback(settingsFile_, settingsFallback_, *settingsForm_, *consoleModel_);
  // Not from IsConnected: that is false until the Connect under way returns.
  Label7->setText(QStringLiteral("Connected"));
  Label8->setText(ToQt("IP:" + connection_->Host() + ":" + std::to_string(connection_->Port())));
  RememberRecentServer();
}

void TForm1::ShowTelnetStatus() {
  if (!connection_->IsConnected()) {
    Label7->setText(QStringLiteral("Not Connected"));
    Label8->clear();
    return;
  }
  Label7->setText(QStringLiteral("Connected"));
  Label8->setText(ToQt("IP:" + connection_->Host() + ":" + std::to_string(connection_->Port())));
}

void TForm1::QTelnetDisconnected() {
  Label7->setText(QStringLiteral("Not Connected"));
  Label8->clear();
  // The drop of a socket that never connected is no loss.
  if (!std::exchange(connectionUp_, false)) return;
  if (disconnectingByClient_) {
    reconnectBackoff_.Restart();
    return;
  }
  const std::chrono::seconds delay = reconnectBackoff_.Lost(ReconnectBackoff::Clock::now());
  if (reconnectEnabled_) ScheduleReconnect(delay);
}

void TForm1::DisconnectByClient() {
  struct ByClient {
    bool& flag;
    const bool before = std::exchange(flag, true);
    ~ByClient() { flag = before; }
  } byClient{disconnectingByClient_};
  connection_->Disconnect();
}

void TForm1::ScheduleReconnect(std::chrono::seconds delay) {
  AddOwnLine(reconnectAnnouncement(reconnectHost_, reconnectPort_, delay));
  reconnectTimer_->start(reconnectWait_(delay));
}

bool TForm1::ReconnectQuiet() const {
  if (disconnectingByClient_) return false;
  return reconnectAttemptRunning_ || reconnectBackoff_.Settling(ReconnectBackoff::Clock::now());
}

void TForm1::AddOwnLine(const std::string& line) {
  MemoryConsoleLines& console = RichEdit1->Lines();
  const int last = console.count() - 1;
  if (last >= 0 && console.get(last).empty()) {
    console.put(last, line);
  } else {
    console.add(line);
  }
}

void TForm1::ReconnectNow() {
  if (wait_.Running() || connection_->IsConnected()) return;
  connection_->SetHost(reconnectHost_);
  connection_->SetPort(reconnectPort_);
  // The fields show (and the connected handler saves) the server tried
  // again, as after a Connect.
  Edit_IP->setText(ToQt(reconnectHost_));
  Edit_Port->setText(QString::number(reconnectPort_));
  try {
    RunNetworkWait(NetworkWait::connect, [this] {
      struct Attempt {
        bool& flag;
        ~Attempt() { flag = false; }
      } attempt{reconnectAttemptRunning_ = true};
      connection_->Connect();
    });
  } catch (const std::exception& failure) {
    // Each failed attempt is one console line, not a message box and not
    // the status lines of its socket: the window may be left alone for
    // hours while the server is down.
    const std::string reason = connectFailureReason(failure);
    if (!reconnectEnabled_) {
      AddOwnLine(reconnectFailedLine(reason, std::nullopt));
      return;
    }
    const std::chrono::seconds delay = reconnectBackoff_.Failed();
    AddOwnLine(reconnectFailedLine(reason, delay));
    reconnectTimer_->start(reconnectWait_(delay));
  }
}

bool TForm1::CancelReconnect() {
  if (!reconnectTimer_->isActive()) return false;
  reconnectTimer_->stop();
  return true;
}

bool TForm1::ReconnectPending() const { return reconnectTimer_->isActive(); }

void TForm1::SetReconnectEnabled(bool enabled) {
  reconnectEnabled_ = enabled;
  reconnectItem_->setChecked(enabled);
  MemoryConsoleLines& console = RichEdit1->Lines();
  console.add(enabled ? "Automatic reconnect on." : "Automatic reconnect off.");
  if (!enabled) {
    reconnectBackoff_.Restart();
    if (CancelReconnect()) console.add(reconnectCancelledLine(reconnectHost_, reconnectPort_));
  }
  SaveFlagSetting(settingsFile_, kReconnectKey, enabled);
}

TIdIcmpClient& TForm1::ICMP() { return pingRun_->Icmp(); }

bool TForm1::PingRunning() const { return pingRun_->Running(); }

void TForm1::DOroviButton1Click() {
  const std::optional<PingStatistics> statistics = pingRun_->Run([this] { return FromQt(Edit_IP->text()); });
  if (!statistics) return;
  MemoryConsoleLines& console = RichEdit1->Lines();
  console.add(statistics->AverageLine());
  console.add(statistics->LossLine());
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
  Edit2->setText(ToQt("IP:" + watch.QueryLocalAddress()));
  MemoryConsoleLines& console = RichEdit1->Lines();
  if (watch.QueryLocalAddress() != "127.0.0.1") {
    Label6->setText(QStringLiteral("Online"));
    console.add("ONLINE - As " + upperCase(watch.HostName()) + " at local IP " + watch.QueryLocalAddress());
  } else {
    Label6->setText(QStringLiteral("Offline"));
    console.add("OFFLINE - You have lost your network connection");
    if (Edit_IP->text() != QLatin1String("127.0.0.1")) {
      // A connection to another machine is taken as lost; the client stays as it is.
      Label7->setText(QStringLiteral("Not Connected"));
      Label8->clear();
    }
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!wait_.Running() && !PingRunning()) {
    QWidget::closeEvent(event);
    return;
  }
  // The runs end first; the last of them to end closes the window again.
  closeHeld_ = true;
  if (wait_.Running()) RunGuarded([this] { wait_.Cancel(); });
  pingRun_->Cancel();
  event->ignore();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (watched == Edit1 && type == QEvent::KeyPress) {
    return CommandFieldKeyPressed(*static_cast<QKeyEvent*>(event));
  }
  if (watched == Edit_IP && type == QEvent::KeyPress) {
    const auto& key = *static_cast<QKeyEvent*>(event);
    const bool altDown = key.key() == Qt::Key_Down && key.modifiers() == Qt::AltModifier;
    if (altDown || (key.key() == Qt::Key_F4 && key.modifiers() == Qt::NoModifier)) {
      ShowRecentServers();
      return true;
    }
  }
  if (watched == RichEdit3 && type == QEvent::KeyPress) {
    return ScratchPadKeyPressed(*static_cast<QKeyEvent*>(event));
  }
  if (watched == DOroviButton2 && type == QEvent::MouseButtonRelease) {
    ConnectButtonReleased(*static_cast<QMouseEvent*>(event));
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
    const int code = key.key() == Qt::Key_Up ? kUpKey : kDownKey;
    RunGuarded([this, code] { Edit1KeyDown(code); });
    return false;  // the field handles the key as well
  }
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    char typed = kEnterCharacter;
    RunGuarded([this, &typed] { Edit1KeyPress(typed); });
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
  if (DOroviButton2->rect().contains(mouse.position().toPoint())) {
    // After the button has handled the release: a focus that moves away
    // from it before that would cancel its click.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { DOroviButton2MouseUp(); }); });
  }
}

bool TForm1::AboutPictureReleased(const QMouseEvent& mouse) {
  if (mouse.button() != Qt::LeftButton || !Image1->rect().contains(mouse.position().toPoint())) return false;
  RunGuarded([this] { Image1Click(); });
  return true;
}

}  // namespace kestrova
