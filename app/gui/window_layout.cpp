// The main window's controls: their names, kinds, captions and looks, and their layout.
#include "app/gui/window_layout.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "app/gui/console_pane.h"
#include "widgets/dorovi_button.h"

namespace kestrova {
namespace {

// The left column's width at start.
constexpr int kLeftColumnWidth = 200;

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

// A panel without a frame, laid out by the given kind of layout without
// margins of its own: the form's margins frame the whole. spacing: between
// its parts; below 0 the style's.
template <typename Layout>
QFrame* NewPanel(QWidget* parent, const char* name, Layout*& layout, int spacing = -1) {
  auto* panel = NewControl<QFrame>(parent, name);
  layout = new Layout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  if (spacing >= 0) layout->setSpacing(spacing);
  return panel;
}

// A text pane of the left column: no wrapping, focus by click, scroll bars
// only while the text does not fit.
QPlainTextEdit* NewSidePane(QWidget* parent, const char* name) {
  auto* pane = NewControl<QPlainTextEdit>(parent, name);
  pane->setLineWrapMode(QPlainTextEdit::NoWrap);
  pane->setFocusPolicy(Qt::ClickFocus);
  pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  pane->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  return pane;
}

// A command button: the shaped button with all its defaults (a rectangle with
// the 3-D bevel of depth 2, the button face, the caption centred) in the
// window's button font, "MS Sans Serif" of 11 pixels, or Liberation Sans in
// its place where it is not installed; never smaller than its design size,
// and as high as that.
TDOroviButton* NewCommandButton(QWidget* parent, const char* name, const char* caption, QSize designSize) {
  auto* button = NewControl<TDOroviButton>(parent, name, caption);
  QFont font = button->font();
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
  font.setPixelSize(11);
  button->setFont(font);
  button->setMinimumSize(designSize);
  button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  button->setFixedHeight(designSize.height());
  return button;
}

// A control on one line of a status group, in the group's own colours, as
// high as a label of the group's font. Its text never widens the group: the
// three groups share the strip evenly.
template <typename Control>
Control* NewStatusLine(QGroupBox* group, const char* name, const char* text) {
  auto* control = NewControl<Control>(group, name, text);
  control->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  control->setFixedHeight(QFontMetrics(group->font()).height() + 2);
  group->layout()->addWidget(control);
  return control;
}

// A group of the status strip: its two lines close together, with the
// style's margins at the sides and half of them above and below, so that
// the strip stays low.
QGroupBox* NewStatusGroup(QWidget* strip, const char* name, const char* title) {
  auto* group = NewControl<QGroupBox>(strip, name, title);
  auto* lines = new QVBoxLayout(group);
  lines->setSpacing(0);
  const QMargins margins = lines->contentsMargins();
  lines->setContentsMargins(margins.left(), margins.top() / 2, margins.right(), margins.bottom() / 2);
  strip->layout()->addWidget(group);
  return group;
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

// A row of controls in a vertical layout.
QHBoxLayout* NewRow(QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  layout->addLayout(row);
  return row;
}

// Ping, Timecode and the about picture; the address and port, each under its
// caption; Connect and Disconnect.
void BuildConnectionPanel(TForm1Controls& c, QVBoxLayout* column, int spacing) {
  QVBoxLayout* layout = nullptr;
  c.Panel1 = NewPanel(c.Panel4, "Panel1", layout, spacing);
  column->addWidget(c.Panel1);
  QHBoxLayout* tools = NewRow(layout);
  c.DOroviButton1 = NewCommandButton(c.Panel1, "DOroviButton1", "Ping", QSize(60, 25));
  c.CheckBoxTimeCode = NewControl<QCheckBox>(c.Panel1, "CheckBoxTimeCode", "Timecode");
  c.Image1 = NewControl<QLabel>(c.Panel1, "Image1");
  c.Image1->setPixmap(AboutPicture());
  c.Image1->setCursor(Qt::PointingHandCursor);
  tools->addWidget(c.DOroviButton1);
  tools->addWidget(c.CheckBoxTimeCode);
  tools->addStretch();
  tools->addWidget(c.Image1);

  const auto addField = [&](QLabel*& caption, const char* captionName, const char* captionText, QLineEdit*& field,
                            const char* fieldName, const char* fieldText) {
    caption = NewControl<QLabel>(c.Panel1, captionName, captionText);
    field = NewControl<QLineEdit>(c.Panel1, fieldName, fieldText);
    caption->setBuddy(field);
    // A caption belongs to the field under it, closer than to what is above.
    layout->addSpacing(std::max(0, layout->spacing() / 2));
    layout->addWidget(caption);
    layout->addWidget(field);
  };
  addField(c.Edit_IPLabel, "Edit_IPLabel", "Server IP", c.Edit_IP, "Edit_IP", "127.0.0.1");
  addField(c.Edit_PortLabel, "Edit_PortLabel", "Port", c.Edit_Port, "Edit_Port", "2000");

  QHBoxLayout* buttons = NewRow(layout);
  c.DOroviButton2 = NewCommandButton(c.Panel1, "DOroviButton2", "Connect", QSize(85, 25));
  c.DOroviButton3 = NewCommandButton(c.Panel1, "DOroviButton3", "Disconnect", QSize(85, 25));
  buttons->addWidget(c.DOroviButton2);
  buttons->addWidget(c.DOroviButton3);
}

// The history over the scratch pad, dividing what the connection controls
// leave of the column's height.
void BuildSidePanes(TForm1Controls& c, QVBoxLayout* column, int spacing) {
  c.Splitter2 = NewControl<QSplitter>(c.Panel4, "Splitter2");
  c.Splitter2->setOrientation(Qt::Vertical);
  c.Splitter2->setChildrenCollapsible(false);
  column->addWidget(c.Splitter2, 1);

  QVBoxLayout* history = nullptr;
  c.Panel2 = NewPanel(c.Splitter2, "Panel2", history, spacing);
  c.Label2 = NewControl<QLabel>(c.Panel2, "Label2", "Command History");
  c.RichEdit2 = NewSidePane(c.Panel2, "RichEdit2");
  history->addWidget(c.Label2);
  history->addWidget(c.RichEdit2);

  QVBoxLayout* scratch = nullptr;
  c.Panel3 = NewPanel(c.Splitter2, "Panel3", scratch, spacing);
  QHBoxLayout* title = NewRow(scratch);
  c.Label3 = NewControl<QLabel>(c.Panel3, "Label3", "Scratch Pad");
  c.DOroviButton4 = NewCommandButton(c.Panel3, "DOroviButton4", "Send", QSize(60, 25));
  title->addWidget(c.Label3);
  title->addStretch();
  title->addWidget(c.DOroviButton4);
  c.RichEdit3 = NewSidePane(c.Panel3, "RichEdit3");
  c.RichEdit3->setTabChangesFocus(false);
  c.RichEdit3->setToolTip(QStringLiteral("ctrl-i = Tab"));
  scratch->addWidget(c.RichEdit3);

  // Never lower than the design's minimum heights, nor than the panels'
  // controls need.
  c.Panel2->setMinimumHeight(std::max(90, c.Panel2->minimumSizeHint().height()));
  c.Panel3->setMinimumHeight(std::max(60, c.Panel3->minimumSizeHint().height()));
  c.Splitter2->addWidget(c.Panel2);
  c.Splitter2->addWidget(c.Panel3);
  c.Splitter2->setStretchFactor(0, 1);
  c.Splitter2->setStretchFactor(1, 1);
}

void BuildStatusStrip(TForm1Controls& c, QWidget& form) {
  c.StatusStrip = NewControl<QWidget>(&form, "StatusStrip");
  auto* strip = new QHBoxLayout(c.StatusStrip);
  strip->setContentsMargins(0, 0, 0, 0);

  c.GroupBox1 = NewStatusGroup(c.StatusStrip, "GroupBox1", "Network Status");
  c.Label6 = NewStatusLine<StatusLineLabel>(c.GroupBox1, "Label6", "Offline");
  c.Edit2 = NewStatusLine<QLineEdit>(c.GroupBox1, "Edit2", "IP:127.0.0.1");
  c.Edit2->setReadOnly(true);
  c.Edit2->setFrame(false);
  // Its text starts where the label's above it does: a line edit keeps 2
  // pixels inside its edge, which this takes back.
  c.Edit2->setTextMargins(-2, 0, 0, 0);
  // A line of the group like the label above it, not a field: the group's
  // own background shows through.
  QPalette colors = c.Edit2->palette();
  colors.setColor(QPalette::Base, Qt::transparent);
  c.Edit2->setPalette(colors);

  c.GroupBox2 = NewStatusGroup(c.StatusStrip, "GroupBox2", "Telnet Status");
  c.Label7 = NewStatusLine<StatusLineLabel>(c.GroupBox2, "Label7", "Not Connected");
  c.Label8 = NewStatusLine<StatusLineLabel>(c.GroupBox2, "Label8", "");

  c.GroupBox3 = NewStatusGroup(c.StatusStrip, "GroupBox3", "Console Status");
  c.Label4 = NewStatusLine<StatusLineLabel>(c.GroupBox3, "Label4", "Bytes: 0");
  c.Label1 = NewStatusLine<StatusLineLabel>(c.GroupBox3, "Label1", "Lines: 0");
}

// The console over the command field.
void BuildConsole(TForm1Controls& c) {
  QVBoxLayout* layout = nullptr;
  c.Panel5 = NewPanel(c.Splitter1, "Panel5", layout);
  c.RichEdit1 = NewControl<ConsolePane>(c.Panel5, "RichEdit1");
  c.RichEdit1->setFont(FontOrFallback(QStringLiteral("Lucida Console"), 8, QFontDatabase::FixedFont));
  c.Edit1 = NewControl<QLineEdit>(c.Panel5, "Edit1", "");
  layout->addWidget(c.RichEdit1, 1);
  layout->addWidget(c.Edit1);
}

}  // namespace

QString StatusLineLabel::ShownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

bool StatusLineLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    if (ShownText() != text()) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return QLabel::event(event);
}

void StatusLineLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                        isEnabled(), ShownText(), foregroundRole());
}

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

void BuildTForm1Controls(QWidget& form, TForm1Controls& c, FormFit fit) {
  // A tab is as small as its layout allows, with closer margins and a
  // tighter left column, so that the window around it (menu bar, tab bar)
  // still fits into the form's design size.
  const bool tab = fit == FormFit::tab;
  const int columnSpacing = tab ? 3 : -1;
  form.setObjectName(QStringLiteral("Form1"));
  form.setWindowTitle(QStringLiteral("Kestrova"));
  form.setWindowIcon(KestrovaIcon());
  form.setFont(FontOrFallback(QStringLiteral("MS Sans Serif"), 8, QFontDatabase::GeneralFont));
  if (!tab) form.setMinimumSize(kFormDesignWidth, kFormDesignHeight);
  form.resize(kFormDesignWidth, kFormDesignHeight);

  auto* layout = new QVBoxLayout(&form);
  if (tab) layout->setContentsMargins(6, 4, 6, 4);
  c.Splitter1 = NewControl<QSplitter>(&form, "Splitter1");
  c.Splitter1->setChildrenCollapsible(false);
  layout->addWidget(c.Splitter1, 1);

  QVBoxLayout* column = nullptr;
  c.Panel4 = NewPanel(c.Splitter1, "Panel4", column, columnSpacing);
  BuildConnectionPanel(c, column, columnSpacing);
  BuildSidePanes(c, column, columnSpacing);
  BuildConsole(c);
  c.Splitter1->addWidget(c.Panel4);
  c.Splitter1->addWidget(c.Panel5);
  // The console takes what the window grows by; the column keeps its width
  // until the operator moves the splitter.
  c.Splitter1->setStretchFactor(0, 0);
  c.Splitter1->setStretchFactor(1, 1);
  c.Splitter1->setSizes({std::max(kLeftColumnWidth, c.Panel4->minimumSizeHint().width()), kFormDesignWidth});

  BuildStatusStrip(c, form);
  layout->addWidget(c.StatusStrip);

  c.PopupMenu1 = new QMenu(&form);
  c.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));

  QWidget::setTabOrder(c.Edit_IP, c.Edit_Port);
  QWidget::setTabOrder(c.Edit_Port, c.Edit1);
}

}  // namespace kestrova
