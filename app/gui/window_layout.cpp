// The main window's controls: their names, kinds, places, anchors, captions and looks.
#include "app/gui/window_layout.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>

#include "app/gui/anchors.h"
#include "app/gui/console_pane.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

// Size of the window's inside at design time: the layout's positions refer
// to it. The window starts larger; the anchors spread the difference.
constexpr QSize kDesignInside(628, 449);
constexpr int kBorderWidth = 2;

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

// Whether every character of the font takes the same width.
bool EvenWidths(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(QLatin1Char('M'));
  for (const char c : {'i', 'W', '.', '_', 'l'}) {
    if (metrics.horizontalAdvance(QLatin1Char(c)) != width) return false;
  }
  return true;
}

void BuildConnectionPanel(TForm1Controls& c, AnchorLayout& layout) {
  c.Panel1 = NewPanel(c.Panel4, "Panel1");
  AnchorLayout& panel = PlaceContainer(layout, c.Panel1, QRect(0, 0, 204, 138), kAnchorAll, 138);
  c.DOroviButton1 = Placed(panel, NewCommandButton(c.Panel1, "DOroviButton1", "Ping"), QRect(0, 5, 60, 25));
  c.CheckBoxTimeCode =
      Placed(panel, NewControl<QCheckBox>(c.Panel1, "CheckBoxTimeCode", "Timecode"), QRect(72, 10, 97, 17));
  c.Image1 = Placed(panel, NewControl<QLabel>(c.Panel1, "Image1"), QRect(176, 13, 17, 17));
  c.Image1->setPixmap(AboutPicture());
  c.Image1->setCursor(Qt::PointingHandCursor);
  c.Edit_IPLabel = Placed(panel, NewControl<QLabel>(c.Panel1, "Edit_IPLabel", "Server IP"), QRect(0, 36, 200, 13));
  c.Edit_IP = Placed(panel, NewControl<QLineEdit>(c.Panel1, "Edit_IP", "127.0.0.1"), QRect(0, 52, 200, 21));
  c.Edit_IPLabel->setBuddy(c.Edit_IP);
  c.Edit_PortLabel = Placed(panel, NewControl<QLabel>(c.Panel1, "Edit_PortLabel", "Port"), QRect(0, 74, 200, 13));
  c.Edit_Port = Placed(panel, NewControl<QLineEdit>(c.Panel1, "Edit_Port", "2000"), QRect(0, 90, 200, 21));
  c.Edit_PortLabel->setBuddy(c.Edit_Port);
  c.DOroviButton2 = Placed(panel, NewCommandButton(c.Panel1, "DOroviButton2", "Connect"), QRect(0, 113, 85, 25));
  c.DOroviButton3 = Placed(panel, NewCommandButton(c.Panel1, "DOroviButton3", "Disconnect"), QRect(114, 113, 85, 25));
}

void BuildHistoryPanel(TForm1Controls& c, AnchorLayout& layout) {
  // The history keeps its height: were it anchored at the bottom too, it
  // would grow under the scratch pad below it.
  c.Panel2 = NewPanel(c.Panel4, "Panel2");
  AnchorLayout& panel = PlaceContainer(layout, c.Panel2, QRect(0, 138, 201, 106),
                                       AnchorSides(AnchorSide::Left) | AnchorSide::Top | AnchorSide::Right, 90);
  c.Label2 = Placed(panel, NewControl<QLabel>(c.Panel2, "Label2", "Command History"), QRect(0, 1, 185, 16));
  c.RichEdit2 = Placed(panel, NewSidePane(c.Panel2, "RichEdit2"), QRect(0, 16, 200, 82), kAnchorAll);
}

void BuildScratchPadPanel(TForm1Controls& c, AnchorLayout& layout) {
  c.Panel3 = NewPanel(c.Panel4, "Panel3");
  AnchorLayout& panel = PlaceContainer(layout, c.Panel3, QRect(0, 234, 201, 215), kAnchorAll, 60);
  c.Label3 = Placed(panel, NewControl<QLabel>(c.Panel3, "Label3", "Scratch Pad"), QRect(0, 15, 86, 16));
  c.DOroviButton4 = Placed(panel, NewCommandButton(c.Panel3, "DOroviButton4", "Send"), QRect(140, 3, 60, 25));
  c.RichEdit3 = Placed(panel, NewSidePane(c.Panel3, "RichEdit3"), QRect(0, 30, 200, 185),
                       AnchorSides(AnchorSide::Left) | AnchorSide::Top | AnchorSide::Bottom);
  c.RichEdit3->setTabChangesFocus(false);
  c.RichEdit3->setToolTip(QStringLiteral("ctrl-i = Tab"));
}

void BuildStatusGroups(TForm1Controls& c, AnchorLayout& layout) {
  c.GroupBox1 = NewControl<QGroupBox>(c.Panel5, "GroupBox1", "Network Status");
  AnchorLayout& network = PlaceContainer(layout, c.GroupBox1, QRect(QPoint(4, 0), kStatusGroupSize));
  c.Label6 = NewStatusLine<QLabel>(c.GroupBox1, network, "Label6", "Offline", StatusLine::upper);
  c.Edit2 = NewStatusLine<QLineEdit>(c.GroupBox1, network, "Edit2", "IP:127.0.0.1", StatusLine::lower);
  c.Edit2->setReadOnly(true);
  c.Edit2->setFrame(false);
  c.Edit2->setTextMargins(0, 0, 0, 0);

  c.GroupBox2 = NewControl<QGroupBox>(c.Panel5, "GroupBox2", "Telnet Status");
  AnchorLayout& telnet = PlaceContainer(layout, c.GroupBox2, QRect(QPoint(147, 0), kStatusGroupSize));
  c.Label7 = NewStatusLine<QLabel>(c.GroupBox2, telnet, "Label7", "Not Connected", StatusLine::upper);
  c.Label8 = NewStatusLine<QLabel>(c.GroupBox2, telnet, "Label8", "", StatusLine::lower);

  c.GroupBox3 = NewControl<QGroupBox>(c.Panel5, "GroupBox3", "Console Status");
  AnchorLayout& console = PlaceContainer(layout, c.GroupBox3, QRect(QPoint(290, 0), kStatusGroupSize));
  c.Label4 = NewStatusLine<QLabel>(c.GroupBox3, console, "Label4", "Bytes: 0", StatusLine::upper);
  c.Label1 = NewStatusLine<QLabel>(c.GroupBox3, console, "Label1", "Lines: 0", StatusLine::lower);
}

void BuildConsole(TForm1Controls& c, AnchorLayout& layout) {
  c.RichEdit1 = Placed(layout, NewControl<ConsolePane>(c.Panel5, "RichEdit1"), QRect(3, 52, 425, 357), kAnchorAll);
  c.RichEdit1->setFont(FontOrFallback(QStringLiteral("Lucida Console"), 8, QFontDatabase::FixedFont));
  c.Edit1 = Placed(layout, NewControl<QLineEdit>(c.Panel5, "Edit1", ""), QRect(3, 412, 429, 37),
                   AnchorSides(AnchorSide::Left) | AnchorSide::Right | AnchorSide::Bottom);
}

}  // namespace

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

QIcon KestrovaIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/kestrova/icons/kestrova-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

void BuildTForm1Controls(QWidget& form, TForm1Controls& c) {
  form.setObjectName(QStringLiteral("Form1"));
  form.setWindowTitle(QStringLiteral("Kestrova"));
  form.setWindowIcon(KestrovaIcon());
  form.setFont(FontOrFallback(QStringLiteral("MS Sans Serif"), 8, QFontDatabase::GeneralFont));
  form.setMinimumSize(kFormDesignWidth, kFormDesignHeight);
  form.resize(kFormDesignWidth, kFormDesignHeight);

  auto* inside = new AnchorLayout(&form, kDesignInside, kBorderWidth);
  c.Panel4 = NewPanel(&form, "Panel4");
  inside->PlaceAlignedLeft(c.Panel4, 200);
  auto* column = new AnchorLayout(c.Panel4, QSize(200, kDesignInside.height()));
  BuildConnectionPanel(c, *column);
  BuildHistoryPanel(c, *column);
  BuildScratchPadPanel(c, *column);

  c.Panel5 = NewPanel(&form, "Panel5");
  inside->PlaceAlignedLeft(c.Panel5, 428, kAnchorAll);
  auto* right = new AnchorLayout(c.Panel5, QSize(428, kDesignInside.height()));
  BuildStatusGroups(c, *right);
  BuildConsole(c, *right);
  c.PopupMenu1 = new QMenu(&form);
  c.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

  QWidget::setTabOrder(c.Edit_IP, c.Edit_Port);
  QWidget::setTabOrder(c.Edit_Port, c.Edit1);
}

}  // namespace kestrova
