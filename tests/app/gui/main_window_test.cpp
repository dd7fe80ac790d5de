// Main window: layout and anchors, start-up, about text, address copy, command
// line wiring, disconnect and the handlers' exception guard, through the real widgets.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QScreen>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/gui/event_loop.h"
#include "app/gui/window_layout.h"
#include "app/session_log.h"
#include "files/ini_file.h"
#include "ipwatch/ip_watch.h"
#include "net/thread.h"
#include "support/window_fixture.h"
#include "tests/support/temporary_folder.h"

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;

// Converts to std::string so that EXPECT_EQ can compare against string literals and std::string
// values, and so that a failing check prints readable text; Qt's toStdString converts through
// UTF-8.
std::string Text(const QString& text) { return text.toStdString(); }

// Generous: a loaded machine may take long; a condition that holds ends the wait at once.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

// Every visible control of the window, with what it must keep: at least its
// design size (the command buttons) or the size its content needs.
struct Shown {
  // The object name that Control() looks the widget up by; every check below reaches the control
  // only through this name.
  const char* name;
  QSize atLeast;  // empty: the control's minimum size hint
};
// ExpectTidy checks each entry against every other one for overlap, so only controls that must not
// intersect can go here. A container and a control inside it always intersect: a group's status
// lines lie inside its group (see the contains check on its geometry further down), and that is
// why they and the panels are absent. Adding one of them would make every tidy check fail.
const Shown kShown[] = {
    {"DOroviButton1", {60, 25}}, {"CheckBoxTimeCode", {}}, {"Image1", {17, 17}},   {"Edit_IPLabel", {}},
    {"Edit_IP", {}},             {"Edit_PortLabel", {}},   {"Edit_Port", {}},       {"DOroviButton2", {85, 25}},
    {"DOroviButton3", {85, 25}}, {"Label2", {}},           {"RichEdit2", {}},       {"Label3", {}},
    {"DOroviButton4", {60, 25}}, {"RichEdit3", {}},        {"GroupBox1", {}},       {"GroupBox2", {}},
    {"GroupBox3", {}},           {"RichEdit1", {}},        {"Edit1", {}},
};

// A control's place in the window's coordinates.
QRect InWindow(const QWidget& window, const QWidget& control) {
  // mapTo turns the control's top-left corner into the window's coordinates through any nesting of
  // panels and splitters. Qt requires the window to be an ancestor of the control. Together with
  // the size, this makes rectangles of controls in different parents comparable.
  return QRect(control.mapTo(&window, QPoint(0, 0)), control.size());
}

// Adds helpers that read named controls' places in window coordinates and check the whole layout
// at once, after each resize or splitter move.
class WindowLayoutTest : public WindowTest {
 protected:
  // Looks the control up and maps it again on every call, so a place read after a resize or a
  // splitter move reflects the new layout; nothing is cached.
  QRect Place(const char* name) const { return InWindow(*window_, *Control(name)); }

  // Every control is shown whole inside the window, no smaller than it must
  // be, and no two of them overlap.
  void ExpectTidy(const std::string& at) const {
    // rect() starts at (0, 0) with the window's size, the same coordinate system that Place
    // returns.
    const QRect inside = window_->rect();
    for (const Shown& shown : kShown) {
      QWidget* control = Control(shown.name);
      // A design size is used where one is given. Otherwise the minimum size hint is read at check
      // time, so it follows the font and style in use.
      const QSize atLeast = shown.atLeast.isEmpty() ? control->minimumSizeHint() : shown.atLeast;
      EXPECT_TRUE(control->isVisible()) << shown.name << at;
      // QRect::contains with a rectangle demands the whole control inside the window, not just a
      // corner.
      EXPECT_TRUE(inside.contains(Place(shown.name))) << shown.name << at;
      EXPECT_GE(control->width(), atLeast.width()) << shown.name << at;
      EXPECT_GE(control->height(), atLeast.height()) << shown.name << at;
      // Pairwise over all 19 entries, i.e. 342 comparisons per call. Each pair is checked in both
      // orders, so a real overlap fails twice, once under each name.
      for (const Shown& other : kShown) {
        // Skipped by address, because a rectangle always intersects itself.
        if (&other == &shown) continue;
        EXPECT_FALSE(Place(shown.name).intersects(Place(other.name))) << shown.name << " on " << other.name << at;
      }
    }
    // The window's own margins: nothing touches its edge.
    EXPECT_GT(Place("Edit_IP").left(), 0) << at;
    // QRect::right() is left + width - 1, and the window's right() is its width minus one. The
    // strict comparison therefore leaves at least one free pixel column: at 640 wide the console
    // must end at x 638 or less.
    EXPECT_LT(Place("RichEdit1").right(), inside.right()) << at;
    EXPECT_LT(Place("GroupBox3").bottom(), inside.bottom()) << at;
  }

  // The status groups side by side under everything else, sharing the
  // window's width evenly.
  void ExpectStatusStrip(const std::string& at) const {
    // Named after their titles (Network, Telnet and Console Status, checked in
    // ControlsCarryTheirCaptionsTextsAndLooks).
    const QRect network = Place("GroupBox1");
    const QRect telnet = Place("GroupBox2");
    const QRect console = Place("GroupBox3");
    EXPECT_EQ(network.top(), telnet.top()) << at;
    EXPECT_EQ(network.top(), console.top()) << at;
    // right() < left() forbids a shared pixel column but allows the groups to touch: a right edge
    // at 200 and a left edge at 201 pass.
    EXPECT_LT(network.right(), telnet.left()) << at;
    EXPECT_LT(telnet.right(), console.left()) << at;
    // The strip spans from the left edge of the splitter's first pane to the right edge of its
    // second, so it runs under both columns.
    EXPECT_EQ(network.left(), Place("Panel4").left()) << at;
    EXPECT_EQ(console.right(), Place("Panel5").right()) << at;
    // A two-pixel tolerance covers integer division of the width among three groups. For example,
    // 620 pixels shared by three give 206, 207 and 207.
    EXPECT_NEAR(network.width(), console.width(), 2) << at;
    EXPECT_NEAR(telnet.width(), console.width(), 2) << at;
    // Below the bottoms of both columns: the command line under the console and the scratch pad
    // under the history.
    EXPECT_GT(network.top(), Place("Edit1").bottom()) << at;
    EXPECT_GT(network.top(), Place("RichEdit3").bottom()) << at;
  }
};

TEST_F(WindowLayoutTest, ControlsShareTheWindowAndFollowItsSize) {
  Open();
  // With no settings file the window opens at exactly its minimum, so the first tidy check is at
  // the tightest size.
  EXPECT_EQ(window_->size(), QSize(640, 480));
  EXPECT_EQ(window_->minimumSize(), QSize(640, 480));
  // The smallest window holds every control at the size it needs.
  ASSERT_NE(window_->layout(), nullptr);
  // The layout's own minimum must fit inside 640 x 480. Otherwise the minimum window would clip or
  // squeeze some control below its hint.
  const QSize needed = window_->layout()->minimumSize();
  EXPECT_LE(needed.width(), 640);
  EXPECT_LE(needed.height(), 480);
  ExpectTidy(" at 640 x 480");
  ExpectStatusStrip(" at 640 x 480");
  // Places at 640 x 480, kept as the baseline for the growth checks after the resize and for the
  // exact return at the end.
  const QRect console = Place("RichEdit1");
  const QRect column = Place("Panel4");
  const QRect history = Place("RichEdit2");
  const QRect scratchPad = Place("RichEdit3");
  const QRect networkStatus = Place("GroupBox1");
  // The command line is bound to the console: same left edge and width, directly below it.
  EXPECT_EQ(Place("Edit1").left(), console.left());
  EXPECT_EQ(Place("Edit1").width(), console.width());
  EXPECT_GT(Place("Edit1").top(), console.bottom());
  EXPECT_GT(scratchPad.top(), history.bottom());

  // Grows by exactly 640 x 320, the amounts the following checks expect to be handed out.
  window_->resize(1280, 800);
  ExpectTidy(" at 1280 x 800");
  ExpectStatusStrip(" at 1280 x 800");
  // The console takes the width the window grew by, the column keeps its
  // own; both take the height, which the history and the scratch pad share.
  EXPECT_EQ(Place("Panel4").width(), column.width());
  // All 640 extra pixels of width go to the console, while the column keeps its width.
  EXPECT_EQ(Place("RichEdit1").width(), console.width() + 640);
  EXPECT_EQ(Place("RichEdit1").height(), console.height() + 320);
  // The two side panes together take all 320 extra pixels of height. The two checks after this one
  // require each pane to get part of it, so the growth is shared rather than given to one pane.
  EXPECT_EQ(Place("RichEdit2").height() + Place("RichEdit3").height(), history.height() + scratchPad.height() + 320);
  EXPECT_GT(Place("RichEdit2").height(), history.height());
  EXPECT_GT(Place("RichEdit3").height(), scratchPad.height());
  // An even third of the 640 extra pixels is about 213, so requiring more than 150 shows that the
  // network group takes its share of the growth.
  EXPECT_GT(Place("GroupBox1").width(), networkStatus.width() + 150);
  // The strip keeps its height: all of the extra height went to the console and the side panes.
  EXPECT_EQ(Place("GroupBox1").height(), networkStatus.height());

  // QWidget::resize is bounded by minimumSize, so the request is clamped to 640 x 480.
  window_->resize(300, 200);  // below the minimum: stays at the minimum
  EXPECT_EQ(window_->size(), QSize(640, 480));
  ExpectTidy(" back at 640 x 480");
  // After growing and shrinking back, the console is at exactly its first rectangle, so the layout
  // carries nothing over from the larger size.
  EXPECT_EQ(Place("RichEdit1"), console);
  // The context menu exists as a named child of the window.
  EXPECT_TRUE(Control("PopupMenu1"));
}

TEST_F(WindowLayoutTest, SplittersShareTheRoomAndNeverHideAPanel) {
  Open();
  auto* columns = Control<QSplitter>("Splitter1");
  // The first splitter holds the column (Panel4) and then the console side (Panel5), in that
  // order. The size lists passed to setSizes below rely on this order.
  ASSERT_EQ(columns->count(), 2);
  EXPECT_EQ(columns->widget(0), Control("Panel4"));
  EXPECT_EQ(columns->widget(1), Control("Panel5"));
  // The second splitter stacks Panel2 above Panel3.
  auto* sidePanes = Control<QSplitter>("Splitter2");
  ASSERT_EQ(sidePanes->count(), 2);
  EXPECT_EQ(sidePanes->widget(0), Control("Panel2"));
  EXPECT_EQ(sidePanes->widget(1), Control("Panel3"));

  const int console = Place("RichEdit1").width();
  const int column = Place("Panel4").width();
  // The total stays the same, so the splitter can apply both sizes exactly: 100 pixels move from
  // the console to the column.
  columns->setSizes({column + 100, console - 100});
  EXPECT_EQ(Place("Panel4").width(), column + 100);
  // The history pane fills the column's whole width as it changes.
  EXPECT_EQ(Place("RichEdit2").width(), Place("Panel4").width());
  EXPECT_EQ(Place("RichEdit1").width(), console - 100);
  ExpectTidy(" with the column widened");

  // Dragged as far as they go, each side keeps what its controls need.
  const int total = column + console;
  // A size of 0 asks to collapse the first pane. ExpectTidy then requires every control to be
  // still visible and at least its needed size, so the splitter must keep each pane at what its
  // controls need.
  columns->setSizes({0, total});
  ExpectTidy(" with the column narrowed to nothing");
  columns->setSizes({total, 0});
  ExpectTidy(" with the console narrowed to nothing");
  // The two panes' combined height, handed wholly to one side and then to the other.
  const int height = Place("RichEdit2").height() + Place("RichEdit3").height();
  sidePanes->setSizes({0, height});
  ExpectTidy(" with the history lowered to nothing");
  // Lower bound on the first pane's height after it was asked to shrink to nothing.
  EXPECT_GE(Control("Panel2")->height(), 90);
  sidePanes->setSizes({height, 0});
  ExpectTidy(" with the scratch pad lowered to nothing");
  EXPECT_GE(Control("Panel3")->height(), 60);
}

// The pixels of a control's picture that are darker than its background.
int Ink(QWidget& control) {
  const QImage image = control.grab().toImage();
  // The background lightness comes from the palette role the widget paints its background with, so
  // the threshold follows the style's colours.
  const int background = control.palette().color(control.backgroundRole()).lightness();
  int ink = 0;
  for (int y = 0; y < image.height(); ++y) {
    // A pixel counts as ink when it is more than 80 lighter-units darker than the background. On a
    // background of lightness 255 the cutoff is 175: a text pixel of 128 counts, and a faint
    // anti-aliased edge of 200 does not.
    for (int x = 0; x < image.width(); ++x) ink += image.pixelColor(x, y).lightness() < background - 80 ? 1 : 0;
  }
  return ink;
}

TEST_F(WindowLayoutTest, StatusLinesCutALongTextVisiblyAndGiveItWholeAsTheirTooltip) {
  Open();
  // All five status lines, in all three groups, use the label type that cuts its text and carries
  // a tooltip.
  for (const char* name : {"Label6", "Label7", "Label8", "Label4", "Label1"}) {
    EXPECT_NE(dynamic_cast<StatusLineLabel*>(Control(name)), nullptr) << name;
  }
  auto* line = dynamic_cast<StatusLineLabel*>(Control("Label8"));
  ASSERT_NE(line, nullptr);
  // Sends a ToolTip help event at local point (2, 2), with the matching global position, straight
  // to the label, so no real mouse movement is needed.
  const auto hover = [&] {
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), line->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(line, &event);
  };

  // An address short enough to fit is shown whole and painted (more than 20 ink pixels). Since
  // nothing was cut, hovering shows no tooltip.
  const QString address = QStringLiteral("IP:127.0.0.1:2000");
  line->setText(address);
  EXPECT_EQ(line->ShownText(), address);
  EXPECT_GT(Ink(*line), 20);
  hover();
  EXPECT_FALSE(QToolTip::isVisible());

  // Forty copies of "node-" (200 characters) plus "IP:" and the 19-character tail make 222
  // characters, far wider than the label at either window size.
  const QString longAddress =
      QStringLiteral("IP:") + QStringLiteral("node-").repeated(40) + QStringLiteral("x.example.net:27015");
  // The text is set again after each resize, so the cut is recomputed for the label's new width.
  for (const QSize size : {QSize(640, 480), QSize(1280, 800)}) {
    window_->resize(size);
    line->setText(longAddress);
    const QString shown = line->ShownText();
    // The cut is marked by one trailing character, so the reader sees that text is missing.
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << Text(shown);
    // Without the marker, what is shown must be a prefix of the full text: the cut keeps the start
    // and drops the end.
    EXPECT_TRUE(longAddress.startsWith(shown.chopped(1))) << Text(shown);
    // The cut must still show a useful part of the address, not just a few characters.
    EXPECT_GT(shown.size(), 10) << Text(shown);
    // The shown text, measured in the label's own font, fits inside its contents rectangle, so
    // nothing is clipped by painting.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(shown), line->contentsRect().width());
    EXPECT_GT(Ink(*line), 20);
    hover();
    // The tooltip may appear asynchronously, so it is waited for. It must carry the full, uncut
    // address.
    ASSERT_TRUE(WaitFor([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), longAddress);
    // Hidden, and waited for until hidden, so the next size's tooltip check starts from a closed
    // tooltip rather than seeing this one.
    QToolTip::hideText();
    ASSERT_TRUE(WaitFor([] { return !QToolTip::isVisible(); }));
  }
}

TEST_F(WindowLayoutTest, SidePanesShowScrollBarsOnlyWhenTheirTextDoesNotFit) {
  Open();
  for (const char* name : {"RichEdit2", "RichEdit3"}) {
    auto* pane = Control<QPlainTextEdit>(name);
    EXPECT_FALSE(pane->horizontalScrollBar()->isVisible()) << name;
    EXPECT_FALSE(pane->verticalScrollBar()->isVisible()) << name;
    // Three short lines fit both ways. processEvents lets the pane lay out the new text before the
    // scroll bars are checked.
    pane->setPlainText(QStringLiteral("short\n").repeated(3));
    QApplication::processEvents();
    EXPECT_FALSE(pane->horizontalScrollBar()->isVisible()) << name;
    EXPECT_FALSE(pane->verticalScrollBar()->isVisible()) << name;
    // Two hundred lines of 300 characters each are wider and taller than either pane at 640 x 480.
    pane->setPlainText((QString(300, QLatin1Char('x')) + QLatin1Char('\n')).repeated(200));
    // The scroll bars change after the pane's layout runs, so they are waited for rather than
    // checked at once.
    EXPECT_TRUE(WaitFor([&] { return pane->horizontalScrollBar()->isVisible(); })) << name;
    EXPECT_TRUE(WaitFor([&] { return pane->verticalScrollBar()->isVisible(); })) << name;
  }
}

TEST_F(WindowTest, WindowHasTheProgramsIcon) {
  Open();
  const QIcon icon = window_->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 32, 256}) {
    // Converted to ARGB32 so that qAlpha and pixelColor read real alpha values whatever format the
    // icon's pixmap had.
    const QImage picture = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(size, size)) << size;
    // A blue square with a white K at its left: the corner is clear, the
    // square blue, the stroke of the K white.
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << size;
    // Sampled at seven eighths of the width and mid-height, e.g. (28, 16) at size 32, in the
    // square away from the letter.
    const QColor square = picture.pixelColor(size * 7 / 8, size / 2);
    EXPECT_GT(square.blue(), square.red() + 80) << size;
    // Sampled at 20/64 of the width with integer division: x = 5 at size 16, 10 at 32 and 80 at
    // 256, on the letter's stroke.
    const QColor stroke = picture.pixelColor(size * 20 / 64, size / 2);
    EXPECT_GT(stroke.red(), 200) << size;
    EXPECT_GT(stroke.blue(), 200) << size;
  }
}

// The colours of the icon's pixels that are drawn (not transparent).
std::vector<QColor> DrawnColours(const QIcon& icon) {
  // Rendered at 16 x 16, the size the arrow is drawn at in the field.
  const QImage picture = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
  std::vector<QColor> drawn;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor colour = picture.pixelColor(x, y);
      // Only pixels more than half opaque count, so faint anti-aliased edges do not enter the
      // colour checks.
      if (colour.alpha() > 128) drawn.push_back(colour);
    }
  }
  return drawn;
}

TEST_F(WindowTest, AddressFieldShowsTheStylesOwnArrowInTheFieldsColours) {
  Open();
  auto* address = Control<QLineEdit>("Edit_IP");
  auto* arrow = address->findChild<QAction*>(QStringLiteral("Edit_IPRecent"));
  ASSERT_NE(arrow, nullptr);
  // The arrow as drawn with the field's default colours.
  const std::vector<QColor> plain = DrawnColours(arrow->icon());
  ASSERT_FALSE(plain.empty());
  // A grey pixel has nearly equal channels: (120, 128, 130) gives 8 + 2 = 10, well under 40, while
  // any clearly tinted pixel fails.
  for (const QColor& colour : plain) {
    EXPECT_LT(std::abs(colour.red() - colour.green()) + std::abs(colour.green() - colour.blue()), 40)
        << "a coloured arrow: " << colour.name().toStdString();
  }

  // All three text roles are set to red, so the check holds whichever of them the arrow is drawn
  // with.
  QPalette red = address->palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    red.setColor(role, Qt::red);
  }
  address->setPalette(red);
  // Reading the icon again after setPalette shows that the arrow follows the field's current
  // colours, not the ones it had when it was made.
  const std::vector<QColor> drawn = DrawnColours(arrow->icon());
  ASSERT_FALSE(drawn.empty());
  for (const QColor& colour : drawn) {
    // Red must exceed both other channels by more than 100, so a grey arrow fails.
    EXPECT_GT(colour.red(), colour.green() + 100) << colour.name().toStdString();
    EXPECT_GT(colour.red(), colour.blue() + 100) << colour.name().toStdString();
  }
}

TEST_F(WindowTest, ControlsCarryTheirCaptionsTextsAndLooks) {
  Open();
  const struct {
    const char* name;
    const char* text;
  } buttons[] = {{"DOroviButton1", "Ping"},
                 {"DOroviButton2", "Connect"},
                 {"DOroviButton3", "Disconnect"},
                 {"DOroviButton4", "Send"}};
  for (const auto& button : buttons) EXPECT_EQ(Text(Control<QPushButton>(button.name)->text()), button.text);
  const struct {
    const char* name;
    const char* text;
  } labels[] = {{"Edit_IPLabel", "Server IP"},
                {"Edit_PortLabel", "Port"},
                {"Label2", "Command History"},
                {"Label3", "Scratch Pad"},
                {"Label6", "Offline"},
                {"Label7", "Not Connected"},
                {"Label8", ""}};
  // The object name is printed on failure, because several labels share a type and their text
  // alone would not say which one failed.
  for (const auto& label : labels) EXPECT_EQ(Text(Control<QLabel>(label.name)->text()), label.text) << label.name;
  EXPECT_EQ(Text(Control<QGroupBox>("GroupBox1")->title()), "Network Status");
  EXPECT_EQ(Text(Control<QGroupBox>("GroupBox2")->title()), "Telnet Status");
  EXPECT_EQ(Text(Control<QGroupBox>("GroupBox3")->title()), "Console Status");
  EXPECT_EQ(Text(Control<QCheckBox>("CheckBoxTimeCode")->text()), "Timecode");
  // The network group's lower line is a read-only, frameless line edit, unlike the other groups'
  // labels, so that its address can be selected.
  EXPECT_EQ(Text(Control<QLineEdit>("Edit2")->text()), "IP:127.0.0.1");
  EXPECT_TRUE(Control<QLineEdit>("Edit2")->isReadOnly());
  EXPECT_FALSE(Control<QLineEdit>("Edit2")->hasFrame());

  // The status lines in their group's own colours, each inside its group
  // under the title, one under the other.
  const struct {
    const char* group;
    const char* upper;
    const char* lower;
  } statuses[] = {{"GroupBox1", "Label6", "Edit2"}, {"GroupBox2", "Label7", "Label8"}, {"GroupBox3", "Label4", "Label1"}};
  // Each group has an upper and a lower line. The network group's lower line is the address field,
  // the others are labels.
  for (const auto& status : statuses) {
    auto* group = Control<QGroupBox>(status.group);
    // The group's own colours, which its lines must share rather than the window's defaults.
    const QColor background = group->palette().color(QPalette::Window);
    const QColor text = group->palette().color(QPalette::WindowText);
    QWidget* upper = Control(status.upper);
    QWidget* lower = Control(status.lower);
    for (QWidget* line : {upper, lower}) {
      const std::string name = Text(line->objectName());
      // Without their own background fill, the lines show the group's background beneath them.
      EXPECT_FALSE(line->autoFillBackground()) << name;
      EXPECT_EQ(line->palette().color(QPalette::Window), background) << name;
      EXPECT_EQ(line->palette().color(QPalette::WindowText), text) << name;
      // geometry() is relative to the parent, so this comparison assumes that each line is a
      // direct child of its group.
      EXPECT_TRUE(group->rect().contains(line->geometry())) << name;
      // A line starting at least one line height of the group's font down sits below the title
      // rather than over it.
      EXPECT_GE(line->y(), QFontMetrics(group->font()).height()) << name << " is on the title";
    }
    // The lower line starts after the upper one's last row, at the same left edge.
    EXPECT_GT(lower->y(), upper->geometry().bottom()) << status.lower;
    EXPECT_EQ(lower->x(), upper->x()) << status.lower;
  }
  // The address line of the network group shows its text where the label
  // above shows its own, on the group's background.
  auto* address = Control<QLineEdit>("Edit2");
  // A fully transparent base makes the field's background the group's, so the address reads like
  // the label above it.
  EXPECT_EQ(address->palette().color(QPalette::Base).alpha(), 0);

  // An 8-point font for the window and the console alike.
  EXPECT_EQ(window_->font().pointSize(), 8);
  EXPECT_EQ(Pane().font().pointSize(), 8);
  const QFontMetrics console(Pane().font());
  // Equal advances for 'i' and 'M' show that the console's font is fixed-width, so columns of
  // received text line up.
  EXPECT_EQ(console.horizontalAdvance(QLatin1Char('i')), console.horizontalAdvance(QLatin1Char('M')));

  auto* history = Control<QPlainTextEdit>("RichEdit2");
  EXPECT_EQ(history->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_FALSE(history->isReadOnly());
  // Kept out of the Tab order, so Tab from the command line does not move focus into the history
  // pane.
  EXPECT_FALSE(history->focusPolicy() & Qt::TabFocus);
  auto* scratch = Control<QPlainTextEdit>("RichEdit3");
  EXPECT_EQ(scratch->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(Text(scratch->toolTip()), "ctrl-i = Tab");
  scratch->setFocus();
  // Tab inside the scratch pad inserts a tab character instead of moving focus.
  QTest::keyClick(scratch, Qt::Key_Tab);
  EXPECT_EQ(Text(scratch->toPlainText()), "\t");
  QTest::keyClicks(scratch, "a");
  QTest::keyClick(scratch, Qt::Key_I, Qt::ControlModifier);  // as its hint says
  QTest::keyClicks(scratch, "b");
  EXPECT_EQ(Text(scratch->toPlainText()), "\ta\tb");
  // The console pane is not reached by Tab either.
  EXPECT_FALSE(Pane().focusPolicy() & Qt::TabFocus);

  // The clickable picture that prints the about text (AboutTextAppearsInGrey) is 17 x 17.
  const QImage picture = Control<QLabel>("Image1")->pixmap().toImage();
  EXPECT_EQ(picture.size(), QSize(17, 17));
  // The centre pixel differs from a pixel near the left edge, so the picture is not blank.
  EXPECT_NE(picture.pixel(8, 8), picture.pixel(1, 8));  // something is drawn on it
}

TEST_F(WindowTest, FirstStartWithoutSettingsFile) {
  Open();
  EXPECT_EQ(Text(window_->windowTitle()), "Kestrova v130");
  const QRect screen = window_->screen()->geometry();
  // Centred on its screen: a 1920 x 1080 screen at the origin puts the 640 x 480 window at (640,
  // 300).
  EXPECT_EQ(window_->pos(), QPoint(screen.x() + (screen.width() - 640) / 2, screen.y() + (screen.height() - 480) / 2));
  // A fresh console holds only the limit line.
  EXPECT_EQ(ConsoleText(), TextLines{"Console limit: 3000 lines."});
  EXPECT_EQ(window_->Model().consoleLineLimit(), 3000);
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_IP")->text()), "127.0.0.1");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_Port")->text()), "2000");
  EXPECT_FALSE(Control<QCheckBox>("CheckBoxTimeCode")->isChecked());
  EXPECT_FALSE(window_->Model().timeCode());
  // The status labels update at the next frame (ConsoleLabelsFollowABlockAtTheNextFrame), so the
  // line count is waited for.
  EXPECT_TRUE(WaitFor([&] { return Control<QLabel>("Label1")->text() == "Lines: 1"; }));
  // "Console limit: 3000 lines." has 26 characters, and no line break follows it yet.
  EXPECT_EQ(Text(Control<QLabel>("Label4")->text()), "Bytes: 26");
  // reported_ collects what the handlers' exception guard shows (GuardReportsAFailedSend...), so
  // nothing failed during start-up.
  EXPECT_TRUE(reported_.empty());
}

TEST_F(WindowTest, SettingsFileFillsTheFieldsAndTheTimecodeBoxDrivesTheFlag) {
  // CR LF line ends as in a file written on Windows; TimeCode=-1 is read as on.
  Open("[Kestrova]\r\nIP=10.1.2.3\r\nPort=2001\r\nMaxConsoleLines=250\r\nTimeCode=-1\r\n");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_IP")->text()), "10.1.2.3");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_Port")->text()), "2001");
  EXPECT_EQ(ConsoleText(), TextLines{"Console limit: 250 lines."});
  EXPECT_TRUE(Control<QCheckBox>("CheckBoxTimeCode")->isChecked());
  EXPECT_TRUE(window_->Model().timeCode());

  // Clicking the box clears the model's flag at once, with no restart or save in between.
  QTest::mouseClick(Control("CheckBoxTimeCode"), Qt::LeftButton);
  EXPECT_FALSE(window_->Model().timeCode());
}

// The pane shows 8-bit text: the time stamp of a locale that writes its time
// with other letters (13時02分03秒) comes in the locale's clock and plain text.
TEST_F(WindowTest, TimeStampsFollowTheLocaleInTextThePaneShows) {
#if defined(_WIN32)
  // Skipped there because LC_ALL does not change the time format the check depends on.
  GTEST_SKIP() << "on Windows the time stamp follows the user's regional settings, not LC_ALL";
#else
  // The environment is saved and restored around each Open, so the locale change does not leak
  // into later tests.
  const char* const saved = std::getenv("LC_ALL");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const char* locale : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    Open("[Kestrova]\r\nTimeCode=-1\r\n");
    // Restored straight after Open, yet the stamp below still follows the locale, so the time
    // format is already fixed by the time the window has opened.
    if (saved != nullptr) {
      setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    window_->QTelnetDataAvailable("\r\nstamped\r\n");
    // en_US writes a 12-hour clock with AM or PM; ja_JP writes digits only, as shown in the pane's
    // 8-bit text.
    const std::string stamp =
        std::string(locale) == "en_US.UTF-8" ? "[0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M" : "[0-9]{2}:[0-9]{2}:[0-9]{2}";
    ASSERT_GE(Lines().count(), 2);
    const std::string line(Lines().text(1));
    // regex_match must match the whole line: a stamp, then ": stamped", with nothing before or
    // after.
    EXPECT_TRUE(std::regex_match(line, std::regex(stamp + ": stamped"))) << line;
  }
#endif
}

// Bad values in the settings file are told in the console with the file and
// each key; the keys take their defaults, the keys after them are read, and
// the start goes on (the window centred and captioned).
TEST_F(WindowTest, BadSettingsAreToldWithFileAndKeyAndTheStartGoesOn) {
  // Two bad values, each followed by a good key (Port after the bad MaxConsoleLines), to show that
  // reading goes on after an error.
  Open("[Kestrova]\r\nIP=10.9.9.9\r\nMaxConsoleLines=lots\r\nPort=2345\r\nTimeCode=maybe\r\n");
  // What follows << is only evaluated when the expectation fails, so front() is never reached on
  // an empty list.
  EXPECT_TRUE(reported_.empty()) << reported_.front();
  // The report lists the file, then one indented line per bad key with the default used. The final
  // empty entry is the new current line after the report's last line break.
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "Settings file " + settingsFile_.string() + ":",
                                      "  MaxConsoleLines: 'lots' is not a valid integer value; 3000 is used.",
                                      "  TimeCode: 'maybe' is not a valid boolean value; 0 (off) is used.", ""}));
  EXPECT_EQ(Text(window_->windowTitle()), "Kestrova v130");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_IP")->text()), "10.9.9.9");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_Port")->text()), "2345");
  EXPECT_FALSE(Control<QCheckBox>("CheckBoxTimeCode")->isChecked());
  // The bad limit leaves the default in force, not zero.
  EXPECT_EQ(window_->Model().consoleLineLimit(), 3000);
  const QRect screen = window_->screen()->geometry();
  // The rest of the start still runs: the window is centred and shown as on a first start.
  EXPECT_EQ(window_->pos(), QPoint(screen.x() + (screen.width() - 640) / 2, screen.y() + (screen.height() - 480) / 2));
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, GuardReportsAFailedSendAndLeavesTheCommandLineAsItWas) {
  Open();
  // The scripted connection claims to be connected, so the send is attempted and fails with the
  // given text.
  connection_->connected = true;
  // The failure's text reaches reported_ unchanged, including its CR LF.
  connection_->sendFailure = "Socket Error # 10054\r\nConnection reset by peer.";
  auto* field = Control<QLineEdit>("Edit1");
  field->setFocus();
  QTest::keyClicks(field, "listplayers();");
  QTest::keyClick(field, Qt::Key_Return);

  // The guard catches the failure and shows its text; it does not escape to Qt's event loop.
  EXPECT_EQ(reported_, TextLines{"Socket Error # 10054\r\nConnection reset by peer."});
  // A command that failed to send stays in the field so it can be sent again, and it is not
  // entered into the history.
  EXPECT_EQ(Text(field->text()), "listplayers();");
  EXPECT_EQ(Text(Control<QPlainTextEdit>("RichEdit2")->toPlainText()), "");
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History");
}

TEST_F(WindowTest, EnterSendsTheCommandWhenConnectedAndReportsWhenNot) {
  Open();
  auto* field = Control<QLineEdit>("Edit1");
  field->setFocus();
  QTest::keyClicks(field, "status();");
  QTest::keyClick(field, Qt::Key_Return);
  // With no connection, Enter only prints a notice; nothing is sent.
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "No telnet connection."}));
  // The field is cleared even when the command could not be sent, unlike the failed-send case,
  // where the send itself raised.
  EXPECT_EQ(Text(field->text()), "");
  EXPECT_TRUE(connection_->sent.empty());

  connection_->connected = true;
  QTest::keyClicks(field, "listplayers();");
  QTest::keyClick(field, Qt::Key_Return);
  // Each command is sent with a trailing CR only, not CR LF.
  EXPECT_EQ(connection_->sent, TextLines{"listplayers();\r"});
  EXPECT_EQ(Text(Control<QPlainTextEdit>("RichEdit2")->toPlainText()), "listplayers();\n");
  // The history label appends its line count after the caption.
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History     Lines: 1");
  EXPECT_EQ(Text(field->text()), "");

  // Up recalls the last command into the field.
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(Text(field->text()), "listplayers();");
  EXPECT_TRUE(reported_.empty());
}

// Commands entered while a Connect or a send waits are kept and handled in
// order when it ends, each once; the address and port stay as connected to.
TEST_F(WindowTest, CommandsEnteredDuringAWaitAreHandledInOrderWhenItEnds) {
  Open();
  auto* field = Control<QLineEdit>("Edit1");
  auto* pad = Control<QPlainTextEdit>("RichEdit3");
  auto* address = Control<QLineEdit>("Edit_IP");
  const auto enter = [&](const char* command) {
    QTest::keyClicks(field, command);
    QTest::keyClick(field, Qt::Key_Return);
  };
  // Set inside the hook, so false after the click means the hook never ran during the Connect.
  bool connecting = false;
  // Starts as "-" so the check can tell "cleared" from "never set".
  std::string fieldAfterEnter = "-";
  // Runs while the Connect is still under way, as the ConnectRunning flag recorded on the next
  // line shows.
  connection_->duringConnect = [&] {
    connecting = window_->ConnectRunning();
    enter("one");
    fieldAfterEnter = Text(field->text());
    // The pad's text at the moment of the click is what gets sent. The later change on the line
    // after the click sends nothing new.
    pad->setPlainText(QStringLiteral("a\nb"));
    QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
    // Changed after the click; the expected sends show "a\rb\r", so the click captured the earlier
    // text.
    pad->setPlainText(QStringLiteral("changed"));
    enter("two");
    // A keystroke in the address field during the Connect; the checks below show it is not
    // applied.
    QTest::keyClicks(address, "9");
  };
  QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton);
  EXPECT_TRUE(connecting);
  EXPECT_EQ(fieldAfterEnter, "");
  // After the Connect: the first command, the pad's two lines (each ended by CR), then the second
  // command, in the order they were entered.
  EXPECT_EQ(connection_->sent, (TextLines{"one\r", "a\rb\r", "two\r"}));
  // The address stays the one that was connected to.
  EXPECT_EQ(Text(address->text()), "127.0.0.1") << "the address changed under the Connect";
  EXPECT_TRUE(address->isEnabled());
  // Only commands typed in the command line enter the history; the pad's lines do not.
  EXPECT_EQ(Text(Control<QPlainTextEdit>("RichEdit2")->toPlainText()), "one\ntwo\n");

  // During a send: kept behind it.
  bool sending = false;
  // Runs during the send of "three", so "four" is entered while that send is still in progress.
  connection_->duringSend = [&] {
    sending = window_->SendRunning();
    enter("four");
  };
  enter("three");
  EXPECT_TRUE(sending);
  // "four" is sent after "three" finishes, never interleaved with it.
  EXPECT_EQ(connection_->sent, (TextLines{"one\r", "a\rb\r", "two\r", "three\r", "four\r"}));

  // A Connect that fails: each kept command finds no connection, once, and
  // is named.
  connection_->connected = false;
  connection_->connectFailure = "server not responding";
  // Both commands are queued during the failing Connect.
  connection_->duringConnect = [&] {
    enter("five");
    enter("six");
  };
  QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton);
  // Nothing more was sent: still the five commands from before.
  EXPECT_EQ(connection_->sent.size(), 5u);
  const TextLines console = ConsoleText();
  // Each queued command is named in its own notice, once, in entry order.
  EXPECT_EQ(TextLines(console.end() - 2, console.end()),
            (TextLines{"No telnet connection: five", "No telnet connection: six"}));
  // Only the Connect's failure is reported; the queued commands' notices go to the console
  // instead.
  EXPECT_EQ(reported_, TextLines{"server not responding"});
  EXPECT_EQ(Text(field->text()), "");
}

TEST_F(WindowTest, SendButtonSendsTheScratchPad) {
  Open();
  // Set while disconnected: the click only prints the notice.
  Control<QPlainTextEdit>("RichEdit3")->setPlainText("a\nb");
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  EXPECT_EQ(ConsoleText().back(), "No telnet connection.");

  connection_->connected = true;
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  // Each pad line is sent ended by CR, in one send.
  EXPECT_EQ(connection_->sent, TextLines{"a\rb\r"});
}

TEST_F(WindowTest, DisconnectClearsThePaneAndThenSaysSo) {
  Open();
  // With no connection, Disconnect leaves the pane as it was and only appends its notice.
  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "No connection to disconnect."}));
  // The connection's disconnect is not called when there is nothing to end.
  EXPECT_EQ(connection_->disconnects, 0);

  connection_->connected = true;
  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  // The pane is cleared first, so the Disconnect notice is its only line.
  EXPECT_EQ(ConsoleText(), TextLines{"Disconnected by client request."});
  EXPECT_EQ(connection_->disconnects, 1);
}

TEST_F(WindowTest, ConnectionEventsFillTheTelnetStatusAndSaveTheSettings) {
  Open();
  connection_->host = "127.0.0.1";
  connection_->port = 2000;
  // The status message is written to the console as a line of its own.
  connection_->OnStatus(TIdStatus::stConnecting, "Connecting to 127.0.0.1.");
  // Connecting fills the telnet status from the connection's host and port, as "IP:host:port".
  connection_->OnConnected();
  EXPECT_EQ(Text(Control<QLabel>("Label7")->text()), "Connected");
  EXPECT_EQ(Text(Control<QLabel>("Label8")->text()), "IP:127.0.0.1:2000");
  // A successful connection writes the settings file, so the address and port used are kept.
  EXPECT_TRUE(std::filesystem::exists(settingsFile_));
  connection_->OnDataAvailable(ReceivedBlock("hello\r\n"));
  // The final empty entry is the current line after "hello\r\n".
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "Connecting to 127.0.0.1.", "hello", ""}));

  // Disconnecting resets both telnet status lines to their first-start texts.
  connection_->OnDisconnected();
  EXPECT_EQ(Text(Control<QLabel>("Label7")->text()), "Not Connected");
  EXPECT_EQ(Text(Control<QLabel>("Label8")->text()), "");
}

// A block that ended with CR waits for an LF at the start of the next block
// (CR LF cut in two); that wait ends with the connection and with the pane's
// clearing, so a new server's leading LF is not eaten.
TEST_F(WindowTest, ANewConnectionOrAClearedPaneForgetsTheLastBlocksCarriageReturn) {
  Open();
  connection_->connected = true;
  // No line break precedes it, so "one" joins the limit line, and its CR waits for a possible LF.
  connection_->OnDataAvailable(ReceivedBlock("one\r"));
  connection_->OnDisconnected();
  connection_->OnStatus(TIdStatus::stConnecting, "Connecting to 127.0.0.1.");
  connection_->OnConnected();
  // After the reset, the leading LF ends a line of its own, giving the empty entry before "two".
  // Had the old CR still waited, the LF would have been taken as its second half.
  connection_->OnDataAvailable(ReceivedBlock("\ntwo\r"));
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.one", "", "Connecting to 127.0.0.1.", "", "two", ""}));

  // The Disconnect clears the pane, which also drops the CR that "two\r" left waiting.
  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  connection_->OnDataAvailable(ReceivedBlock("\nthree"));
  // The LF ends the Disconnect notice's line, so "three" starts the next line.
  EXPECT_EQ(ConsoleText(), (TextLines{"Disconnected by client request.", "three"}));
}

// The darkest pixel in the band of one console line.
int DarkestIn(const QImage& image, int top, int height) {
  // Starts at 255, so a band outside the image reads as white.
  int darkest = 255;
  // Rows are clipped to the image, so a band near the bottom is not read past its end.
  for (int y = top; y < top + height && y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // The darkest channel of any pixel, so coloured text counts by its darkest component.
      darkest = std::min({darkest, pixel.red(), pixel.green(), pixel.blue()});
    }
  }
  return darkest;
}

TEST_F(WindowTest, AboutTextAppearsInGrey) {
  Open();
  // Clicking the picture appends the about text and hints to the console.
  QTest::mouseClick(Control("Image1"), Qt::LeftButton);
  const TextLines expected{"Console limit: 3000 lines.",
                           "",
                           "  Kestrova v130",
                           "  January 7, 2002",
                           "",
                           "CONSOLE HINTS for NEWBS",
                           " listplayers();",
                           " fun();",
                           " base();",
                           " modchooser(\"modname\");",
                           " echo($whatever);",
                           " exec(\"scripts/filename.cs\");",
                           ""};
  EXPECT_EQ(ConsoleText(), expected);
  // The grey used for the program's own lines.
  const Rgb grey{128, 128, 128};
  // The limit line and the empty line that ends it keep the window's text colour; only the added
  // lines are grey.
  EXPECT_EQ(Lines().color(0), kWindowTextColor);
  EXPECT_EQ(Lines().color(1), kWindowTextColor);
  for (int i = 2; i < Lines().count(); ++i) EXPECT_EQ(Lines().color(i), grey) << i;

  // Painted in those colours: the black line has black pixels, the grey ones none darker than grey.
  Pane().Flush();
  const QImage shown = Pane().viewport()->grab().toImage();
  // PointOf takes line numbers that count the lines dropped from the top, so removedLeadingLines
  // is added to each index. The line height is the distance between two consecutive lines.
  const int lineHeight = Pane().PointOf({Lines().removedLeadingLines() + 1, 0}).y() -
                         Pane().PointOf({Lines().removedLeadingLines(), 0}).y();
  const int firstRow = Pane().PointOf({Lines().removedLeadingLines(), 0}).y();
  ASSERT_GT(lineHeight, 0);
  // The black line contains near-black pixels.
  EXPECT_LT(DarkestIn(shown, firstRow, lineHeight), 60);
  const int hintsRow = Pane().PointOf({Lines().removedLeadingLines() + 5, 0}).y();
  EXPECT_GE(DarkestIn(shown, hintsRow, lineHeight), 110);
  EXPECT_LE(DarkestIn(shown, hintsRow, lineHeight), 140);
}

// The hints are grey; once a Disconnect has cleared the console, what comes
// after (its own line, received text, messages) is in the text colour again,
// and painted so.
TEST_F(WindowTest, TextAfterTheHintsAndADisconnectIsNoLongerGrey) {
  Open();
  QTest::mouseClick(Control("Image1"), Qt::LeftButton);
  connection_->connected = true;
  // The Disconnect clears the pane while the about text was last written in grey.
  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  window_->QTelnetDataAvailable("received after the clear\r\n");
  auto* field = Control<QLineEdit>("Edit1");
  QTest::keyClicks(field, "status();");
  QTest::keyClick(field, Qt::Key_Return);
  // starts_with, because the received text may continue the Disconnect notice's line.
  ASSERT_TRUE(ConsoleText().front().starts_with("Disconnected by client request.")) << ConsoleText().front();
  for (int i = 0; i < Lines().count(); ++i) {
    EXPECT_EQ(Lines().color(i), kWindowTextColor) << i << ": " << Lines().text(i);
  }
  Pane().Flush();
  const QImage shown = Pane().viewport()->grab().toImage();
  const int firstRow = Pane().PointOf({Lines().removedLeadingLines(), 0}).y();
  const int lineHeight = Pane().PointOf({Lines().removedLeadingLines() + 1, 0}).y() - firstRow;
  ASSERT_GT(lineHeight, 0);
  for (int line = 0; line < Lines().count(); ++line) {
    // Empty lines have no ink to measure.
    if (Lines().text(line).empty()) continue;
    // Line i's band is firstRow + i * lineHeight, which assumes that all lines have the same
    // height.
    EXPECT_LT(DarkestIn(shown, firstRow + line * lineHeight, lineHeight), 60) << Lines().text(line) << " is not black";
  }
}

TEST_F(WindowTest, AddressClickCopiesTheAddressToTheClipboard) {
  Open();
  // Pairs of field text and what a click copies: the "IP:" prefix is dropped, and of 120 digits
  // only the first 99 are copied.
  const struct {
    std::string field;
    std::string copied;
  } cases[] = {{"IP:127.0.0.1", "127.0.0.1"}, {"IP:" + std::string(120, '7'), std::string(99, '7')}};
  for (const auto& example : cases) {
    auto* address = Control<QLineEdit>("Edit2");
    address->setText(QString::fromStdString(example.field));
    QTest::mouseClick(address, Qt::LeftButton);
    // The click copies to the clipboard and selects the same text in the field.
    EXPECT_EQ(Text(QApplication::clipboard()->text()), example.copied);
    EXPECT_EQ(Text(address->selectedText()), example.copied);
    const TextLines shown = ConsoleText();
    ASSERT_GE(shown.size(), 2u);
    // The notice quotes what was copied; the final empty entry is the current line that follows
    // it.
    EXPECT_EQ(shown[shown.size() - 2], "\"" + example.copied + "\" copied to clipboard.");
    EXPECT_EQ(shown.back(), "");
  }
}

TEST_F(WindowTest, ConsoleLabelsFollowABlockAtTheNextFrame) {
  Open();
  ASSERT_TRUE(WaitFor([&] { return Control<QLabel>("Label1")->text() == "Lines: 1"; }));
  window_->QTelnetDataAvailable("first\r\nsecond\r\n");
  // Nothing is shown before the frame comes.
  EXPECT_EQ(Text(Control<QLabel>("Label1")->text()), "Lines: 1");
  ASSERT_TRUE(WaitFor([&] { return Control<QLabel>("Label1")->text() == "Lines: 3"; }));
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.first", "second", ""}));
  // 31 characters on the first line ("Console limit: 3000 lines." plus "first"), 6 for "second",
  // and 2 for each line break: 41 in all.
  EXPECT_EQ(Text(Control<QLabel>("Label4")->text()), "Bytes: " + std::to_string(31 + 2 + 6 + 2));
}

TEST_F(WindowTest, ContextMenuOffersCopyAndFind) {
  Open();
  auto* menu = Control<QMenu>("PopupMenu1");
  const QList<QAction*> items = menu->actions();
  // Copy, Find..., Save console as..., then (after a separator) the
  // reconnect switch and the session log's two items, the encoding and the
  // watch rules.
  ASSERT_EQ(items.size(), 11);
  EXPECT_EQ(Text(items[0]->text()), "&Copy");
  EXPECT_EQ(items[0]->shortcut(), QKeySequence(QKeySequence::Copy));
  EXPECT_EQ(Text(items[1]->text()), "&Find...");
  EXPECT_EQ(Text(items[2]->text()), "Save console &as...");
  EXPECT_EQ(items[2]->objectName(), QStringLiteral("PopupMenu1SaveAs"));
  EXPECT_EQ(items[2]->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  EXPECT_TRUE(items[3]->isSeparator());
  EXPECT_EQ(Text(items[4]->text()), "&Reconnect automatically");
  EXPECT_EQ(Text(items[5]->text()), "&Log to file...");
  EXPECT_EQ(Text(items[6]->text()), "S&top logging");
  EXPECT_TRUE(items[7]->isSeparator());
  EXPECT_EQ(Text(items[8]->text()), "&UTF-8");
  EXPECT_TRUE(items[8]->isCheckable());
  EXPECT_FALSE(items[8]->isChecked());
  EXPECT_TRUE(items[9]->isSeparator());
  EXPECT_EQ(Text(items[10]->text()), "&Watch rules...");

  Pane().SelectAll();
  // Cleared first, so the check below proves that the Copy item wrote the selection.
  QApplication::clipboard()->clear();
  items[0]->trigger();
  // Copy of the whole console gives the limit line without the empty current line.
  EXPECT_EQ(Text(QApplication::clipboard()->text()), "Console limit: 3000 lines.");
  items[1]->trigger();
  // Find opens the pane's find bar.
  EXPECT_TRUE(Pane().FindBar()->isVisible());
}

std::string FileText(const std::filesystem::path& file) {
  // Binary mode reads the bytes as written, with no newline translation on Windows.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The saved console is what the pane shows, time stamps included: each line
// in UTF-8 whatever it was received in, a byte of no sequence as the
// character that stands for it, the empty current line left out. The file
// is replaced whole, and the outcome is told in the console.
TEST_F(WindowTest, SaveConsoleAsWritesTheLinesAsShown) {
  testsupport::TemporaryFolder folder;
  Open();
  Control<QCheckBox>("CheckBoxTimeCode")->setChecked(true);
  // A single byte for the accented character, read while the pane decodes 8-bit text.
  window_->QTelnetDataAvailable("caf\xE9 in Latin-1\r\n");
  // Switched between blocks, so the next block is decoded as UTF-8 while the earlier line stays as
  // already shown.
  Pane().SetUtf8(true);
  window_->QTelnetDataAvailable("caf\xC3\xA9 in UTF-8, a stray \xFF byte\r\n");
  // The program's own lines are saved as plain text like the rest.
  window_->Image1Click();  // lines of the program's own, in grey
  // Pre-filled below with more than 20000 bytes, so a save that only overwrote the start would
  // leave a tail and fail the comparison.
  const std::filesystem::path file = folder.Path() / "console.txt";
  { std::ofstream(file) << "an older file, longer than the console's text " << std::string(20000, '.'); }

  Pane().Flush();
  Pane().SelectAll();
  // What the pane shows, taken through its own selection, is the reference the file must match
  // byte for byte.
  const std::string shown = Pane().SelectedString().toUtf8().toStdString();
  // The reported line count is the number of line breaks in what is shown.
  const std::size_t lines = static_cast<std::size_t>(std::count(shown.begin(), shown.end(), '\n'));
  ASSERT_TRUE(window_->SaveConsoleAs(file));
  EXPECT_EQ(FileText(file), shown);
  EXPECT_NE(shown.find("caf\xC3\xA9 in Latin-1\n"), std::string::npos);
  // The time stamp stands in front of the received line.
  const std::size_t second = shown.find('\n') + 1;
  EXPECT_GT(shown.find("caf\xC3\xA9 in UTF-8"), second + 4) << shown;
  // The byte that starts no valid sequence appears as the replacement character's three UTF-8
  // bytes.
  EXPECT_NE(shown.find("a stray \xEF\xBF\xBD byte\n"), std::string::npos);
  // The notice is the last full line; the final entry is the empty current line.
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2],
            "Console saved to " + file.string() + ": " + std::to_string(lines) + " lines.");

  // A file that cannot be written: told, and nothing is left half written.
  const std::filesystem::path folderAsFile = folder.Path();
  // A folder cannot be opened as a file, so the save fails.
  EXPECT_FALSE(window_->SaveConsoleAs(folderAsFile));
  // The failed save leaves the folder as it was; nothing was put in its place.
  EXPECT_TRUE(std::filesystem::is_directory(folderAsFile));
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], "Unable to save the console to " + folderAsFile.string() + ".");
  // The file from the earlier save is untouched.
  EXPECT_EQ(FileText(file), shown);
  // The failure is told in the console, not through the exception guard.
  EXPECT_TRUE(reported_.empty());
}

// The console status's tooltip tells the lines (of the limit), the bytes and
// the memory the console takes.
TEST_F(WindowTest, ConsoleStatusTooltipTellsLinesBytesAndMemory) {
  Open();
  window_->QTelnetDataAvailable("first\r\nsecond\r\n");
  auto* status = Control<QGroupBox>("GroupBox3");
  // The tooltip updates with the status labels, so it is waited for.
  ASSERT_TRUE(WaitFor([&] { return Text(status->toolTip()).starts_with("Lines: 3 of 3000\n"); }));
  const std::string tip = Text(status->toolTip());
  // The memory figure has one decimal place; its value depends on the machine, so only its form is
  // checked.
  EXPECT_TRUE(std::regex_match(tip, std::regex("Lines: 3 of 3000\nBytes: 41\nMemory: [0-9]+\\.[0-9] MB"))) << tip;
}

// Lines dropped because the console's text reached its capacity, before
// its line limit, are told once.
TEST_F(WindowTest, DroppingLinesForTheCapacityIsToldOnce) {
  Open();
  // 5000 characters is far below what 120 lines of the 3000-line limit would need, so the capacity
  // is reached first.
  window_->Console()->Lines().setCapacity(5000);
  const auto told = [&] {
    const TextLines lines = ConsoleText();
    return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.starts_with("The console holds at most 5000 characters;");
    });
  };
  for (int block = 0; block < 3; ++block) {
    std::string text;
    // Forty lines of 98 letters plus CR LF make 4000 bytes per block and 12000 in all, well past
    // the 5000 capacity.
    for (int i = 0; i < 40; ++i) text += std::string(98, static_cast<char>('a' + block)) + "\r\n";
    window_->QTelnetDataAvailable(text);
    // Flushed and processed per block, so lines are dropped three separate times, each a chance to
    // repeat the notice.
    Pane().Flush();
    QCoreApplication::processEvents();
  }
  // The notice may come after a later frame, so it is waited for.
  ASSERT_TRUE(WaitFor([&] { return told() == 1; }));
  EXPECT_LE(Lines().textLength(), 5000);
  // A further pause gives a late duplicate time to appear before the count is checked again.
  QTest::qWait(50);
  EXPECT_EQ(told(), 1);
}

// The session log files of folder, oldest day first, as one text.
std::string LogText(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Only .log files, so other files in the folder do not enter the text.
    if (entry.path().extension() == ".log") files.push_back(entry.path());
  }
  // Sorted by full path, which orders the files by name.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

TEST_F(WindowTest, TheSessionLogHoldsTheLinesAsShownAndTheCommandsSent) {
  testsupport::TemporaryFolder logs;
  Open();
  const std::filesystem::path base = logs.Path() / "game.log";
  window_->StartLogging(base);
  // The same date text the log uses to name the day's file.
  const std::string today = LocalDateText(std::chrono::system_clock::now());
  EXPECT_EQ(ConsoleText(),
            (TextLines{"Console limit: 3000 lines.",
                       "Logging to " + SessionLogFileForDay(base, today).string() + " (a new file each day).", ""}));
  // "-" as the default shows whether the key was written at all; it must hold the base path.
  EXPECT_EQ(IniFile(settingsFile_).readString("Kestrova", "LogFile", "-"), base.string());

  connection_->connected = true;
  Control<QCheckBox>("CheckBoxTimeCode")->setChecked(true);
  // The trailing "> " has no line end, so it stays the open line until more text arrives.
  window_->QTelnetDataAvailable("Welcome\r\nplayers: 2\r\n> ");
  auto* field = Control<QLineEdit>("Edit1");
  QTest::keyClicks(field, "listplayers();");
  QTest::keyClick(field, Qt::Key_Return);
  Control<QPlainTextEdit>("RichEdit3")->setPlainText("a\nb");
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  // "3 players" continues the open "> " line, and "open" is left as a new unfinished line.
  window_->QTelnetDataAvailable("3 players\r\nopen");
  const TextLines shown = ConsoleText();
  // Destroying the window writes out the unfinished line and everything still queued for the log.
  window_.reset();  // the open line and everything queued are written now

  // The received lines exactly as the pane shows them (stamped), the
  // commands in between, in order.
  const auto at =
      std::find_if(shown.begin(), shown.end(), [](const std::string& line) { return line.ends_with(": Welcome"); });
  ASSERT_NE(at, shown.end());
  // The two lines that came before the commands, then each command as "> " plus its text, with the
  // pad's lines written separately.
  std::string expected = *at + "\n" + *(at + 1) + "\n> listplayers();\n> a\n> b\n";
  // Every later line as shown, including the unfinished "open", each ended by a line break.
  for (auto line = at + 2; line != shown.end(); ++line) expected += *line + "\n";
  EXPECT_EQ(LogText(logs.Path()), expected);
  // The continued prompt is logged with its prefix, as one line.
  EXPECT_NE(expected.find(": > 3 players\n"), std::string::npos) << "the prompt the line continued is in it";
}

TEST_F(WindowTest, TheSessionLogStartsFromTheSettingsAndStopsFromTheMenu) {
  testsupport::TemporaryFolder logs;
  const std::filesystem::path base = logs.Path() / "game.log";
  Open("[Kestrova]\r\nLogFile=" + base.string() + "\r\n");
  // A LogFile key in the settings starts logging during start-up.
  ASSERT_NE(window_->Log(), nullptr);
  EXPECT_EQ(window_->Log()->Base(), base);
  EXPECT_TRUE(ConsoleText()[1].starts_with("Logging to ")) << ConsoleText()[1];

  connection_->connected = true;
  window_->QTelnetDataAvailable("kept\r\n");
  auto* menu = Control<QMenu>("PopupMenu1");
  auto* stop = menu->findChild<QAction*>(QStringLiteral("PopupMenu1StopLog"));
  ASSERT_NE(stop, nullptr);
  // The Stop item's enabled state is set when the menu is about to show, so the signal is emitted
  // before each check.
  emit menu->aboutToShow();
  EXPECT_TRUE(stop->isEnabled());
  stop->trigger();
  EXPECT_EQ(window_->Log(), nullptr);
  EXPECT_EQ(ConsoleText(), (TextLines{ConsoleText()[0], ConsoleText()[1], "kept", "", "Logging stopped.", ""}));
  // Stopping clears the key, so the next start does not log.
  EXPECT_EQ(IniFile(settingsFile_).readString("Kestrova", "LogFile", "-"), "");
  emit menu->aboutToShow();
  EXPECT_FALSE(stop->isEnabled());
  // Text that arrives after the stop reaches the console only.
  window_->QTelnetDataAvailable("not kept\r\n");
  // Only "kept" was logged, without a stamp because time stamps are off here.
  EXPECT_EQ(LogText(logs.Path()), "kept\n");
  // Stopping again only prints a notice.
  window_->StopLogging();
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], "No session log to stop.");
}

TEST_F(WindowTest, ShiftF10OpensTheConsoleMenuWhoseLogItemsHaveAccelerators) {
  testsupport::TemporaryFolder logs;
  Open();
  window_->StartLogging(logs.Path() / "game.log");
  auto* menu = Control<QMenu>("PopupMenu1");
  // Shift+F10 in the command line opens the console's menu.
  QTest::keyClick(Control("Edit1"), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
  TextLines captions;
  for (const QAction* action : menu->actions()) captions.push_back(Text(action->text()));
  // Separators have empty text, and every item carries an & accelerator.
  EXPECT_EQ(captions, (TextLines{"&Copy", "&Find...", "Save console &as...", "", "&Reconnect automatically",
                                 "&Log to file...", "S&top logging", "", "&UTF-8", "", "&Watch rules..."}));
  // T is the accelerator of "S&top logging".
  QTest::keyClick(menu, Qt::Key_T);
  ASSERT_TRUE(WaitFor([&] { return !menu->isVisible(); }));
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], "Logging stopped.");
  EXPECT_EQ(window_->Log(), nullptr);
}

TEST_F(WindowTest, AFullDiskIsToldOnceInTheConsoleAndTheConsoleGoesOn) {
#if defined(_WIN32)
  GTEST_SKIP() << "the full disk is a link to Linux's /dev/full";
#else
  testsupport::TemporaryFolder logs;
  const std::filesystem::path base = logs.Path() / "game.log";
  const auto now = std::chrono::system_clock::now();
  // Today and tomorrow both point at the full device, so a change of day during the test still
  // hits it.
  for (const auto day : {now, now + std::chrono::hours(24)}) {
    // The day's file is named from the base and the date text, so the link stands where the log
    // opens it.
    std::filesystem::create_symlink("/dev/full", SessionLogFileForDay(base, LocalDateText(day)));
  }
  Open();
  window_->StartLogging(base);
  connection_->connected = true;
  const std::string message = "Session log: cannot write ";
  const auto told = [&] {
    const TextLines lines = ConsoleText();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.starts_with(message); });
  };
  window_->QTelnetDataAvailable("first\r\n");
  // Flushed so that the write, and its failure, happen now rather than at a later flush.
  window_->Log()->Flush();
  ASSERT_TRUE(WaitFor([&] { return told() == 1; }));
  const TextLines lines = ConsoleText();
  // The error text follows the file name, and the notice says that logging ended.
  EXPECT_TRUE(lines[lines.size() - 2].ends_with(": No space left on device. Logging has stopped."))
      << lines[lines.size() - 2];
  // After logging stopped, further text reaches the console without a second notice.
  window_->QTelnetDataAvailable("second\r\n");
  window_->Log()->Flush();
  QTest::qWait(50);
  EXPECT_EQ(told(), 1);
  // The console still shows received text normally after the failure.
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], "second");
  EXPECT_TRUE(reported_.empty());
#endif
}

// Told when logging starts, not when the first line comes.
TEST_F(WindowTest, ALogFileThatCannotBeWrittenIsToldWhenLoggingStarts) {
  testsupport::TemporaryFolder logs;
  Open();
  // The folder does not exist, so opening the day's file fails.
  window_->StartLogging(logs.Path() / "missing" / "game.log");
  const auto told = [&] {
    for (const std::string& line : ConsoleText()) {
      if (line.starts_with("Session log: cannot write ")) return line;
    }
    return std::string();
  };
  // The notice may arrive after a delay, so it is waited for; the last console line is printed if
  // it never comes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told().empty(); }, 10000)) << ConsoleText().back();
  // The error text follows the file name, as in the full-disk notice.
  EXPECT_TRUE(told().ends_with(": No such file or directory. Logging has stopped.")) << told();
}

// A block that the reader hands over while the window closes (the waits of
// the close run the workers' main-thread requests) reaches the console
// only, not the log that has just ended.
TEST_F(WindowTest, ABlockDeliveredWhileTheWindowClosesReachesNoEndedLog) {
  testsupport::TemporaryFolder logs;
  auto connection = std::make_unique<ScriptedConnection>();
  // A raw pointer for the test's use, while ownership passes into the options.
  connection_ = connection.get();
  WindowHarnessOptions options;
  options.connection = std::move(connection);
  // Its polling thread is waited for in the close, which runs the queue.
  options.addressWatch = AddressWatch::running;
  OpenWith(std::move(options));
  window_->StartLogging(logs.Path() / "game.log");
  connection_->connected = true;
  window_->QTelnetDataAvailable("before\r\n");

  // From here on requests wait in the queue until a wait of the close runs
  // them: the late block's, and the address watcher's next poll, which its
  // thread waits for, so that the close has to run the queue to end it.
  std::atomic<std::thread::id> readerThread{};
  // Set from inside the wakeup, which runs on the thread that queues; the thread's id tells the
  // reader's request from the watcher's.
  std::atomic<bool> lateQueued{false};
  std::atomic<bool> watcherQueued{false};
  // Replacing the wakeup means the event loop is no longer told about new requests, so they stay
  // queued until something drains the queue.
  MainThreadQueue::Instance().SetWakeup([&] {
    (std::this_thread::get_id() == readerThread.load() ? lateQueued : watcherQueued).store(true);
  });
  // Delivers events that were already posted before the reader starts queuing.
  QCoreApplication::sendPostedEvents();
  enum class Stage { open, closing, closed } stage = Stage::open;
  Stage ranAt = Stage::open;
  bool ran = false;
  // Copied because unique_ptr::reset empties window_ before destroying the window, so the request
  // could not reach it through window_ during the close.
  TForm1* const window = window_.get();
  std::thread reader([&] {
    readerThread.store(std::this_thread::get_id());
    // Records the stage it ran in; only a run during the close hands over the late block.
    MainThreadQueue::Instance().RunInMainThread([&] {
      ran = true;
      ranAt = stage;
      if (stage == Stage::closing) window->QTelnetDataAvailable("late\r\n");
    });
  });
  // Both requests must be queued before the close starts, so the close finds them waiting.
  const bool bothQueued = QTest::qWaitFor([&] { return lateQueued.load() && watcherQueued.load(); }, 10000);
  // Stages set around reset, so ranAt tells before, during and after the close.
  stage = Stage::closing;
  window_.reset();
  stage = Stage::closed;
  // Runs whatever is still queued, and comes before the join so that a reader still waiting on its
  // request can finish.
  MainThreadQueue::Instance().Drain();
  reader.join();
  DrainMainThreadQueueFromEventLoop();
  ASSERT_TRUE(bothQueued);
  ASSERT_TRUE(ran);
  // The request ran inside the close, through one of the close's waits.
  EXPECT_EQ(ranAt, Stage::closing);
  // The late block is not in the log, which had already ended.
  EXPECT_EQ(LogText(logs.Path()), "before\n");
}

// Not in the folder the program was started from.
TEST_F(WindowTest, TheAddressHistoryIsWrittenBesideTheSettingsFile) {
  Open();
  // Beside the settings file, whatever the current folder is.
  const std::filesystem::path history = settingsFile_.parent_path() / "iphist.dat";
  EXPECT_EQ(window_->IdIPWatch1().HistoryFilename, history.string());
  // The history is written when the window closes.
  window_.reset();
  EXPECT_TRUE(std::filesystem::exists(history));
}

}  // namespace
}  // namespace kestrova::testing
