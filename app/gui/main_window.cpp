// The main window: controls, layout and handlers.
#include "app/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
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
#include <QTimer>

#include "app/conversions.h"
#include "app/gui/anchors.h"
#include "app/gui/console_pane.h"
#include "app/gui/ping_status.h"
#include "app/settings.h"
#include "net/errors.h"
#include "net/tcp_client.h"

namespace kestrova {
namespace {

// Size of the window's inside at design time: the layout's positions refer
// to it. The window starts larger; the anchors spread the difference.
constexpr QSize kDesignInside(628, 449);
constexpr int kBorderWidth = 2;
constexpr Rgb kAboutColor{128, 128, 128};
constexpr int kHighestPort = 65535;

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

QFrame* NewPanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(QLatin1String(name));
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(QLatin1String(text), parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QLatin1String(caption), parent);
  button->setObjectName(QLatin1String(name));
  return button;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const char* text) {
  auto* edit = new QLineEdit(QLatin1String(text), parent);
  edit->setObjectName(QLatin1String(name));
  return edit;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const char* title) {
  auto* group = new QGroupBox(QLatin1String(title), parent);
  group->setObjectName(QLatin1String(name));
  return group;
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

// The port field's number: a decimal integer in 0..65535.
int PortFromText(const std::string& text) {
  const int port = parseInteger(text);
  if (port < 0 || port > kHighestPort) {
    throw EIdInvalidPort("Port " + std::to_string(port) + " is out of range (0 to 65535).");
  }
  return port;
}

}  // namespace

class TForm1::LinkForwarder final : public CommandLink {
 public:
  explicit LinkForwarder(TForm1& form) : form_(form) {}
  bool IsConnected() override { return form_.connection_->IsConnected(); }
  void SendLine(const std::string& text) override { form_.connection_->SendLine(text); }

 private:
  TForm1& form_;
};

TForm1::TForm1(TForm1Options options, QWidget* parent)
    : QWidget(parent),
      settingsFile_(std::move(options.settingsFile)),
      showException_(std::move(options.showException)),
      connection_(std::move(options.connection)) {
  if (settingsFile_.empty()) {
    settingsFile_ = settingsFilePath(QCoreApplication::applicationFilePath().toStdString());
  }
  if (!showException_) {
    showException_ = [this](const std::string& message) {
      QMessageBox::critical(this, QCoreApplication::applicationName(), QString::fromLocal8Bit(message));
    };
  }
  if (!connection_) connection_ = std::make_unique<TelnetConnection>();

  BuildControls();

  consoleModel_ = std::make_unique<ConsoleModel>(RichEdit1->Lines());
  historyLines_ = std::make_unique<PlainTextLines>(RichEdit2);
  commandForm_ = std::make_unique<WindowCommandForm>(Edit1, Label2, RichEdit3);
  settingsForm_ = std::make_unique<WindowSettingsForm>(Edit_IP, Edit_Port, CheckBoxTimeCode);
  link_ = std::make_unique<LinkForwarder>(*this);
  commandLine_ = std::make_unique<CommandLine>(*link_, *historyLines_, RichEdit1->Lines(), *commandForm_);
  BindConnection();

  RichEdit1->OnChange = [this] { RunGuarded([this] { RichEdit1Change(); }); };
  connect(CheckBoxTimeCode, &QCheckBox::toggled, this, [this] { RunGuarded([this] { CheckBoxTimeCodeClick(); }); });
  connect(RichEdit2, &QPlainTextEdit::textChanged, this, [this] { RunGuarded([this] { RichEdit2Change(); }); });
  connect(DOroviButton2, &QPushButton::clicked, this, [this] { RunGuarded([this] { DOroviButton2Click(); }); });
  connect(DOroviButton3, &QPushButton::clicked, this, [this] { RunGuarded([this] { DOroviButton3Click(); }); });
  connect(DOroviButton4, &QPushButton::clicked, this, [this] { RunGuarded([this] { DOroviButton4Click(); }); });

  CreateNetworkTools();
  // After the Ping run's close filter: a close meets the Connect first.
  installEventFilter(this);
  RunGuarded([this] { FormCreate(); });
}

TForm1::~TForm1() {
  DestroyNetworkTools();
  // The pane outlives nothing that refers to it: stop its change reports first.
  RichEdit1->OnChange = nullptr;
  connection_->OnStatus = nullptr;
  connection_->OnConnected = nullptr;
  connection_->OnDisconnected = nullptr;
  connection_->OnDataAvailable = nullptr;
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

  // Left column: connection controls, history, scratch pad.
  Panel4 = NewPanel(this, "Panel4");
  form->PlaceAlignedLeft(Panel4, 200);
  auto* column = new AnchorLayout(Panel4, QSize(200, kDesignInside.height()));

  Panel1 = NewPanel(Panel4, "Panel1");
  column->Place(Panel1, QRect(0, 0, 204, 138), kAnchorAll, 138);
  auto* connection = new AnchorLayout(Panel1, QSize(204, 138));
  DOroviButton1 = NewButton(Panel1, "DOroviButton1", "Ping");
  connection->Place(DOroviButton1, QRect(0, 5, 60, 25));
  CheckBoxTimeCode = new QCheckBox(QStringLiteral("Timecode"), Panel1);
  CheckBoxTimeCode->setObjectName(QStringLiteral("CheckBoxTimeCode"));
  connection->Place(CheckBoxTimeCode, QRect(72, 10, 97, 17));
  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setPixmap(AboutPicture());
  Image1->setCursor(Qt::PointingHandCursor);
  Image1->installEventFilter(this);
  connection->Place(Image1, QRect(176, 13, 17, 17));
  Edit_IPLabel = NewLabel(Panel1, "Edit_IPLabel", "Server IP");
  connection->Place(Edit_IPLabel, QRect(0, 36, 200, 13));
  Edit_IP = NewEdit(Panel1, "Edit_IP", "127.0.0.1");
  Edit_IPLabel->setBuddy(Edit_IP);
  connection->Place(Edit_IP, QRect(0, 52, 200, 21));
  Edit_PortLabel = NewLabel(Panel1, "Edit_PortLabel", "Port");
  connection->Place(Edit_PortLabel, QRect(0, 74, 200, 13));
  Edit_Port = NewEdit(Panel1, "Edit_Port", "2000");
  Edit_PortLabel->setBuddy(Edit_Port);
  connection->Place(Edit_Port, QRect(0, 90, 200, 21));
  DOroviButton2 = NewButton(Panel1, "DOroviButton2", "Connect");
  DOroviButton2->installEventFilter(this);
  connection->Place(DOroviButton2, QRect(0, 113, 85, 25));
  DOroviButton3 = NewButton(Panel1, "DOroviButton3", "Disconnect");
  connection->Place(DOroviButton3, QRect(114, 113, 85, 25));

  // The history keeps its height: were it anchored at the bottom too, it
  // would grow under the scratch pad below it.
  Panel2 = NewPanel(Panel4, "Panel2");
  column->Place(Panel2, QRect(0, 138, 201, 106), AnchorSides(AnchorSide::Left) | AnchorSide::Top | AnchorSide::Right,
                90);
  auto* history = new AnchorLayout(Panel2, QSize(201, 106));
  Label2 = NewLabel(Panel2, "Label2", "Command History");
  history->Place(Label2, QRect(0, 1, 185, 16));
  RichEdit2 = new QPlainTextEdit(Panel2);
  RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
  RichEdit2->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit2->setFocusPolicy(Qt::ClickFocus);
  RichEdit2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  history->Place(RichEdit2, QRect(0, 16, 200, 82), kAnchorAll);

  Panel3 = NewPanel(Panel4, "Panel3");
  column->Place(Panel3, QRect(0, 234, 201, 215), kAnchorAll, 60);
  auto* scratch = new AnchorLayout(Panel3, QSize(201, 215));
  Label3 = NewLabel(Panel3, "Label3", "Scratch Pad");
  scratch->Place(Label3, QRect(0, 15, 86, 16));
  DOroviButton4 = NewButton(Panel3, "DOroviButton4", "Send");
  scratch->Place(DOroviButton4, QRect(140, 3, 60, 25));
  RichEdit3 = new QPlainTextEdit(Panel3);
  RichEdit3->setObjectName(QStringLiteral("RichEdit3"));
  RichEdit3->setLineWrapMode(QPlainTextEdit::NoWrap);
  RichEdit3->setTabChangesFocus(false);
  RichEdit3->setFocusPolicy(Qt::ClickFocus);
  RichEdit3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  RichEdit3->setToolTip(QStringLiteral("ctrl-i = Tab"));
  scratch->Place(RichEdit3, QRect(0, 30, 200, 185),
                 AnchorSides(AnchorSide::Left) | AnchorSide::Top | AnchorSide::Bottom);

  // Right area: status groups, console pane, command field.
  Panel5 = NewPanel(this, "Panel5");
  form->PlaceAlignedLeft(Panel5, 428, kAnchorAll);
  auto* right = new AnchorLayout(Panel5, QSize(428, kDesignInside.height()));

  GroupBox1 = NewGroup(Panel5, "GroupBox1", "Network Status");
  right->Place(GroupBox1, QRect(4, 0, 137, 49));
  auto* network = new AnchorLayout(GroupBox1, QSize(137, 49));
  Label6 = NewLabel(GroupBox1, "Label6", "Offline");
  network->Place(Label6, QRect(8, 15, 121, 13));
  Edit2 = NewEdit(GroupBox1, "Edit2", "IP:127.0.0.1");
  Edit2->setReadOnly(true);
  Edit2->setFrame(false);
  Edit2->setTextMargins(0, 0, 0, 0);
  Edit2->installEventFilter(this);
  network->Place(Edit2, QRect(8, 31, 121, 13));

  GroupBox2 = NewGroup(Panel5, "GroupBox2", "Telnet Status");
  right->Place(GroupBox2, QRect(147, 0, 137, 49));
  auto* telnet = new AnchorLayout(GroupBox2, QSize(137, 49));
  Label7 = NewLabel(GroupBox2, "Label7", "Not Connected");
  telnet->Place(Label7, QRect(8, 15, 121, 13));
  Label8 = NewLabel(GroupBox2, "Label8", "");
  telnet->Place(Label8, QRect(8, 31, 121, 13));

  GroupBox3 = NewGroup(Panel5, "GroupBox3", "Console Status");
  right->Place(GroupBox3, QRect(290, 0, 137, 49));
  auto* console = new AnchorLayout(GroupBox3, QSize(137, 49));
  Label4 = NewLabel(GroupBox3, "Label4", "Bytes: 0");
  console->Place(Label4, QRect(8, 15, 121, 13));
  Label1 = NewLabel(GroupBox3, "Label1", "Lines: 0");
  console->Place(Label1, QRect(8, 31, 121, 13));

  for (QWidget* status : std::initializer_list<QWidget*>{Label6, Edit2, Label7, Label8, Label4, Label1}) {
    Highlight(status);
  }

  RichEdit1 = new ConsolePane(Panel5);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setFont(FontOrFallback(QStringLiteral("Lucida Console"), 8, QFontDatabase::FixedFont));
  right->Place(RichEdit1, QRect(3, 52, 425, 357), kAnchorAll);

  Edit1 = NewEdit(Panel5, "Edit1", "");
  Edit1->installEventFilter(this);
  right->Place(Edit1, QRect(3, 412, 429, 37), AnchorSides(AnchorSide::Left) | AnchorSide::Right | AnchorSide::Bottom);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  QAction* copy = PopupMenu1->addAction(QStringLiteral("&Copy"));
  copy->setObjectName(QStringLiteral("PopupMenu1Copy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetShortcut);
  connect(copy, &QAction::triggered, this, [this] { RunGuarded([this] { RichEdit1->Copy(); }); });
  QAction* find = PopupMenu1->addAction(QStringLiteral("&Find..."));
  find->setObjectName(QStringLiteral("PopupMenu1Find"));
  find->setShortcut(QKeySequence::Find);
  find->setShortcutContext(Qt::WidgetShortcut);
  connect(find, &QAction::triggered, this, [this] { RunGuarded([this] { RichEdit1->ShowFind(); }); });
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this, copy] { copy->setEnabled(RichEdit1->HasSelection()); });
  RichEdit1->SetContextMenu(PopupMenu1);

  setTabOrder(Edit_IP, Edit_Port);
  setTabOrder(Edit_Port, Edit1);
}

void TForm1::BindConnection() {
  connection_->OnStatus = [this](const std::string& text) { QTelnetStatus(text); };
  connection_->OnConnected = [this] { QTelnetConnected(); };
  connection_->OnDisconnected = [this] { QTelnetDisconnected(); };
  connection_->OnDataAvailable = [this](std::string_view buffer) { QTelnetDataAvailable(buffer); };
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
  LoadSettings(settingsFile_, *settingsForm_, *consoleModel_);
  const QRect screenArea = screen()->geometry();
  move(screenArea.x() + (screenArea.width() - width()) / 2, screenArea.y() + (screenArea.height() - height()) / 2);
  setWindowTitle(QStringLiteral("Kestrova v") + QLatin1String(kVersion));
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
  wait_.kind = kind;
  wait_.cancelled = false;
  struct WaitEnd {
    TForm1& form;
    ~WaitEnd() {
      WaitRun& run = form.wait_;
      run.kind = NetworkWait::none;
      run.cancelled = false;
      if (run.closeRequested) {
        run.closeRequested = false;
        QTimer::singleShot(0, &form, [window = &form] { window->close(); });
      }
    }
  } waitEnd{*this};
  try {
    QtAntiFreezeScope pump;
    body();
  } catch (const EIdConnClosedGracefully&) {
    // Called off from one of its GUI turns: the Disconnect has said so.
    if (wait_.cancelled) return false;
    throw;
  }
  return !wait_.cancelled;
}

void TForm1::DOroviButton2Click() {
  if (wait_.kind != NetworkWait::none) return;
  if (connection_->IsConnected()) connection_->Disconnect();
  connection_->SetHost(FromQt(Edit_IP->text()));
  connection_->SetPort(PortFromText(FromQt(Edit_Port->text())));
  const bool connected = RunNetworkWait(NetworkWait::connect, [this] {
    QCoreApplication::processEvents();
    if (!wait_.cancelled) connection_->Connect();
  });
  if (connected) Edit1->setFocus();
}

void TForm1::DOroviButton2MouseUp() { Edit1->setFocus(); }

void TForm1::DOroviButton3Click() {
  MemoryConsoleLines& console = RichEdit1->Lines();
  if (wait_.kind != NetworkWait::none || connection_->IsConnected()) {
    // The line goes in after the clearing so that it stays visible.
    console.clear();
    console.add("Disconnected by client request.");
    if (wait_.kind != NetworkWait::none) wait_.cancelled = true;
    connection_->Disconnect();
  } else {
    console.add("No connection to disconnect.");
  }
}

void TForm1::DOroviButton4Click() {
  switch (wait_.kind) {
    case NetworkWait::send:
      return;
    case NetworkWait::connect:
      // Not connected yet: the command line says so.
      commandLine_->DOroviButton4Click();
      return;
    case NetworkWait::none:
      RunNetworkWait(NetworkWait::send, [this] { commandLine_->DOroviButton4Click(); });
      return;
  }
}

void TForm1::Edit1KeyPress(char& key) {
  if (key != kEnterCharacter || wait_.kind == NetworkWait::connect) {
    commandLine_->Edit1KeyPress(key);
  } else if (wait_.kind == NetworkWait::send) {
    key = 0;  // dropped: the field keeps its text
  } else {
    RunNetworkWait(NetworkWait::send, [this, &key] { commandLine_->Edit1KeyPress(key); });
  }
}

void TForm1::Edit1KeyDown(int key) { commandLine_->Edit1KeyDown(key); }

void TForm1::QTelnetDataAvailable(std::string_view Buffer) { consoleModel_->QTelnetDataAvailable(Buffer); }

void TForm1::QTelnetStatus(const std::string& asStatusText) { RichEdit1->Lines().add(asStatusText + "\r\n"); }

void TForm1::QTelnetConnected() {
  SaveSettings(settingsFile_, *settingsForm_, *consoleModel_);
  Label7->setText(QStringLiteral("Connected"));
  Label8->setText(ToQt("IP:" + connection_->Host() + ":" + std::to_string(connection_->Port())));
}

void TForm1::QTelnetDisconnected() {
  Label7->setText(QStringLiteral("Not Connected"));
  Label8->clear();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::Close && wait_.kind != NetworkWait::none) {
    // The Connect or send ends first; its end closes the window again.
    wait_.cancelled = true;
    wait_.closeRequested = true;
    RunGuarded([this] { connection_->Disconnect(); });
    event->ignore();
    // A Ping run under way (started from one of the wait's turns, or the
    // other way round) holds the close too and is told of it next.
    return !PingRunning();
  }
  if (watched == Edit1 && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      const int code = key->key() == Qt::Key_Up ? kUpKey : kDownKey;
      RunGuarded([this, code] { Edit1KeyDown(code); });
      return false;  // the field handles the key as well
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      char typed = kEnterCharacter;
      RunGuarded([this, &typed] { Edit1KeyPress(typed); });
      return typed == 0;
    }
  } else if (watched == DOroviButton2 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (DOroviButton2->rect().contains(mouse->position().toPoint())) {
      // After the button has handled the release: a focus that moves away
      // from it before that would cancel its click.
      QTimer::singleShot(0, this, [this] { RunGuarded([this] { DOroviButton2MouseUp(); }); });
    }
    return false;
  } else if (watched == Edit2 && event->type() == QEvent::MouseButtonPress) {
    RunGuarded([this] { Edit2MouseDown(); });
    return true;  // keeps the selection made by the handler
  } else if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint())) {
      RunGuarded([this] { Image1Click(); });
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kestrova
