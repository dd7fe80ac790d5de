// Console pane: frame-paced updates, following the end, scrolling, mouse
// selection and copy across trimming, and the find bar, through the real widgets.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support/window_fixture.h"

namespace kestrova::testing {
namespace {

std::string Text(const QString& text) { return text.toStdString(); }

// Generous: a loaded machine may take long; a condition that holds ends the wait at once.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 30000); }

// count lines of the form "line 000123 ..." padded to 80 characters, each ended by CR LF.
std::string NumberedLines(int first, int count) {
  std::string block;
  char head[32];
  for (int i = first; i < first + count; ++i) {
    std::snprintf(head, sizeof head, "line %06d ", i);
    std::string line = head;
    line.resize(80, static_cast<char>('a' + i % 26));
    block += line;
    block += "\r\n";
  }
  return block;
}

class ConsolePaneTest : public WindowTest {
 protected:
  void SetUp() override {
    Open();
    Pane().Flush();
  }

  // Sends a mouse event to the pane's viewport at the cell of a position.
  void Mouse(QEvent::Type type, ConsolePosition at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPoint point = Pane().PointOf(at) + QPoint(1, 2);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, Pane().viewport()->mapToGlobal(point), Qt::LeftButton, held, modifiers);
    QApplication::sendEvent(Pane().viewport(), &event);
  }

  ConsolePosition At(int index, int column) const {
    return {Lines().removedLeadingLines() + static_cast<std::uint64_t>(index), column};
  }

  int BottomLine() const { return Lines().count() - Pane().VisibleLines(); }
};

TEST_F(ConsolePaneTest, AFloodIsShownOncePerFrameAndTheViewFollowsTheEnd) {
  const std::uint64_t paintsBefore = Pane().PaintCount();
  const std::string block = NumberedLines(0, 100);
  for (int i = 0; i < 200; ++i) window_->QTelnetDataAvailable(block);

  // Without returning to the event loop nothing was painted or reported.
  EXPECT_EQ(Pane().PaintCount(), paintsBefore);
  EXPECT_EQ(Text(Control<QLabel>("Label1")->text()), "Lines: 1");

  ASSERT_TRUE(WaitFor([&] { return Control<QLabel>("Label1")->text() == "Lines: 3000"; }));
  ASSERT_TRUE(WaitFor([&] { return Pane().PaintCount() > paintsBefore; }));
  QTest::qWait(50);
  EXPECT_LE(Pane().PaintCount(), paintsBefore + 2);
  EXPECT_EQ(Lines().count(), 3000);
  EXPECT_EQ(Text(Control<QLabel>("Label4")->text()), "Bytes: " + std::to_string(2999 * 82));
  EXPECT_EQ(Pane().TopLine(), BottomLine());
  EXPECT_EQ(Pane().verticalScrollBar()->value(), BottomLine());
  EXPECT_EQ(Pane().verticalScrollBar()->maximum(), BottomLine());
  EXPECT_EQ(Pane().LongestLine(), 80u);
  EXPECT_EQ(Pane().horizontalScrollBar()->maximum(), std::max(0, 81 - Pane().VisibleColumns()));
}

TEST_F(ConsolePaneTest, WheelAndKeysScrollAndTheNextBlockBringsTheEndBack) {
  window_->QTelnetDataAvailable(NumberedLines(0, 500));
  Pane().Flush();
  const int bottom = BottomLine();
  ASSERT_EQ(Pane().TopLine(), bottom);

  QWheelEvent wheel(QPointF(20, 20), Pane().viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(Pane().viewport(), &wheel);
  EXPECT_EQ(Pane().TopLine(), bottom - QApplication::wheelScrollLines());

  Pane().setFocus();
  QTest::keyClick(&Pane(), Qt::Key_PageUp);
  EXPECT_EQ(Pane().TopLine(), bottom - QApplication::wheelScrollLines() - Pane().VisibleLines());
  QTest::keyClick(&Pane(), Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Pane().TopLine(), 0);
  QTest::keyClick(&Pane(), Qt::Key_Down);
  EXPECT_EQ(Pane().TopLine(), 1);
  QTest::keyClick(&Pane(), Qt::Key_Right);
  EXPECT_EQ(Pane().LeftColumn(), 1);

  // Messages of the program's own leave a scrolled-up view where it is...
  window_->DOroviButton3Click();
  Pane().Flush();
  EXPECT_EQ(Pane().TopLine(), 1);
  // ...received text moves it to the end, as the receive path asks.
  window_->QTelnetDataAvailable("more\r\n");
  Pane().Flush();
  EXPECT_EQ(Pane().TopLine(), BottomLine());
  QTest::keyClick(&Pane(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Pane().TopLine(), BottomLine());
}

TEST_F(ConsolePaneTest, DragDoubleClickAndShiftClickSelectAndCopyCopies) {
  window_->QTelnetDataAvailable("alpha beta_gamma delta\r\nsecond line\r\nthird\r\n");
  Pane().Flush();
  // Lines: 0 "Console limit: 3000 lines.alpha beta_gamma delta", 1 "second line", 2 "third".
  const int alpha = static_cast<int>(std::string("Console limit: 3000 lines.").size());

  Mouse(QEvent::MouseButtonPress, At(0, alpha + 6));
  Mouse(QEvent::MouseMove, At(1, 6));
  Mouse(QEvent::MouseButtonRelease, At(1, 6));
  EXPECT_EQ(Pane().SelectedText(), "beta_gamma delta\nsecond");

  Pane().setFocus();
  QApplication::clipboard()->clear();
  QTest::keyClick(&Pane(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(Text(QApplication::clipboard()->text()), "beta_gamma delta\nsecond");

  Mouse(QEvent::MouseButtonPress, At(2, 2), Qt::ShiftModifier);
  Mouse(QEvent::MouseButtonRelease, At(2, 2), Qt::ShiftModifier);
  EXPECT_EQ(Pane().SelectedText(), "beta_gamma delta\nsecond line\nth");

  Mouse(QEvent::MouseButtonPress, At(0, alpha + 9));
  Mouse(QEvent::MouseButtonRelease, At(0, alpha + 9));
  EXPECT_FALSE(Pane().HasSelection());
  Mouse(QEvent::MouseButtonDblClick, At(0, alpha + 9));
  EXPECT_EQ(Pane().SelectedText(), "beta_gamma");
}

TEST_F(ConsolePaneTest, SelectionKeepsItsTextWhileOldLinesAreTrimmed) {
  window_->Model().setConsoleLineLimit(100);
  window_->QTelnetDataAvailable(NumberedLines(0, 99));
  Pane().Flush();
  // Index 50 holds "line 000050 ...": line 000000 continued the limit line.
  Pane().Select(At(50, 5), At(51, 11));
  const std::string selected = Pane().SelectedText();
  ASSERT_EQ(selected.substr(0, 6), "000050");

  window_->QTelnetDataAvailable(NumberedLines(99, 30));  // trims 30 lines at the front
  Pane().Flush();
  EXPECT_EQ(Lines().count(), 100);
  EXPECT_EQ(Pane().SelectedText(), selected);
  Pane().Copy();
  EXPECT_EQ(Text(QApplication::clipboard()->text()), selected);

  window_->QTelnetDataAvailable(NumberedLines(129, 60));  // the selected lines are gone
  Pane().Flush();
  EXPECT_FALSE(Pane().HasSelection());
}

TEST_F(ConsolePaneTest, FindBarFindsNextPreviousAndByCaseAndScrollsToTheMatch) {
  std::string block = "Needle at the top\r\n";
  block += NumberedLines(0, 200);
  block += "a needle near the end\r\n";
  block += NumberedLines(200, 50);
  window_->QTelnetDataAvailable(block);
  Pane().Flush();
  ASSERT_GT(Pane().TopLine(), 10);

  Pane().setFocus();
  QTest::keyClick(&Pane(), Qt::Key_F, Qt::ControlModifier);
  ConsoleFindBar* bar = Pane().FindBar();
  ASSERT_TRUE(bar->isVisible());
  ASSERT_TRUE(bar->TextField()->hasFocus());
  QTest::keyClicks(bar->TextField(), "needle");

  // From the start of the text: the first needle (any case) is on the limit line's continuation.
  QTest::keyClick(bar->TextField(), Qt::Key_Return);
  EXPECT_EQ(Pane().SelectionStart(), At(0, 26));
  EXPECT_EQ(Pane().SelectedText(), "Needle");
  EXPECT_EQ(Pane().TopLine(), 0);

  QTest::mouseClick(bar->findChild<QToolButton*>("FindNext"), Qt::LeftButton);
  EXPECT_EQ(Pane().SelectionStart(), At(201, 2));
  EXPECT_LE(Pane().TopLine(), 201);
  EXPECT_GT(Pane().TopLine() + Pane().VisibleLines(), 201);

  QTest::mouseClick(bar->findChild<QToolButton*>("FindPrevious"), Qt::LeftButton);
  EXPECT_EQ(Pane().SelectionStart(), At(0, 26));
  EXPECT_EQ(Pane().TopLine(), 0);

  bar->MatchCaseBox()->setChecked(true);
  EXPECT_TRUE(bar->FindNext());
  EXPECT_EQ(Pane().SelectionStart(), At(201, 2));
  EXPECT_TRUE(bar->FindNext());  // wraps round to itself: the only lower-case one
  EXPECT_EQ(Pane().SelectionStart(), At(201, 2));

  bar->TextField()->setText("NEEDLE");
  EXPECT_FALSE(bar->FindNext());
  EXPECT_EQ(Pane().SelectionStart(), At(201, 2));

  QTest::keyClick(bar->TextField(), Qt::Key_Escape);
  EXPECT_FALSE(bar->isVisible());
}

// A tab-separated table (a player list) keeps its columns: a tab advances to
// the next multiple of 8 columns; clicks, selection and copy agree with it.
TEST_F(ConsolePaneTest, TabsAdvanceToTheNextMultipleOfEightColumns) {
  window_->QTelnetDataAvailable("\r\nname\tscore\tping\r\nBartholomew\t7\t120\r\n");
  Pane().Flush();
  ASSERT_EQ(Lines().text(1), "name\tscore\tping");
  const int left = Pane().PointOf(At(1, 0)).x();
  const qreal cell = Pane().CellWidth();
  const auto x = [&](double cells) { return left + static_cast<int>(std::lround(cells * cell)); };
  struct Case {
    int line;
    int column;      // character
    int cellColumn;  // where it is drawn
  };
  const Case cases[] = {
      {1, 4, 4}, {1, 5, 8}, {1, 10, 13}, {1, 11, 16}, {1, 15, 20}, {2, 11, 11}, {2, 12, 16}, {2, 13, 17}, {2, 14, 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pane().PointOf(At(c.line, c.column)).x(), x(c.cellColumn))
        << "line " << c.line << ", character " << c.column;
    const QPoint cellStart(x(c.cellColumn + 0.2), Pane().PointOf(At(c.line, 0)).y() + 2);
    EXPECT_EQ(Pane().PositionAt(cellStart), At(c.line, c.column)) << "line " << c.line << ", cell " << c.cellColumn;
  }
  // Inside a tab's cells a click lands on the nearer end of the tab.
  const int row = Pane().PointOf(At(1, 0)).y() + 2;
  EXPECT_EQ(Pane().PositionAt(QPoint(x(5), row)), At(1, 4));
  EXPECT_EQ(Pane().PositionAt(QPoint(x(7), row)), At(1, 5));

  Mouse(QEvent::MouseButtonPress, At(1, 5));
  Mouse(QEvent::MouseMove, At(2, 13));
  Mouse(QEvent::MouseButtonRelease, At(2, 13));
  EXPECT_EQ(Pane().SelectedText(), "score\tping\nBartholomew\t7");
  Pane().Copy();
  EXPECT_EQ(Text(QApplication::clipboard()->text()), "score\tping\nBartholomew\t7");
}

// What is drawn sits in the cells that selection, clicks and find
// highlights use: bars after tabs, control characters (shown as blanks) and
// along a long line each leave ink in their own cell only.
TEST_F(ConsolePaneTest, DrawnTextStaysInItsCellsPastTabsAndControlCharacters) {
  std::string line = "|\t|\x85|\x01|\x7f|";
  std::vector<int> barCells = {0, 8, 10, 12, 14};
  for (int i = 0; i < 18; ++i) {
    line += " |";
    barCells.push_back(16 + 2 * i);
  }
  window_->QTelnetDataAvailable("\r\n" + line + "\r\n");
  Pane().Flush();
  ASSERT_EQ(Lines().text(1), line);
  const int left = Pane().PointOf(At(1, 0)).x();
  const qreal cell = Pane().CellWidth();
  const int top = Pane().PointOf(At(1, 0)).y();
  const int bottom = Pane().PointOf(At(2, 0)).y();
  ASSERT_GT(Pane().VisibleColumns(), barCells.back() + 1)
      << "the window is too narrow for the line: " << Pane().viewport()->width() << " pixels, cells of " << cell
      << " (" << Pane().font().family().toStdString() << ", " << Pane().font().pointSizeF() << " pt)";

  const QImage image = Pane().viewport()->grab().toImage();
  const QRgb background = image.pixel(left + static_cast<int>((barCells.back() + 3) * cell), top + 1);
  std::vector<bool> inked(static_cast<std::size_t>(barCells.back() + 4), false);
  for (int x = left; x < left + static_cast<int>(static_cast<double>(inked.size()) * cell); ++x) {
    for (int y = top; y < bottom; ++y) {
      if (image.pixel(x, y) != background) inked[static_cast<std::size_t>((x - left) / cell)] = true;
    }
  }
  for (std::size_t c = 0; c < inked.size(); ++c) {
    const bool bar = std::find(barCells.begin(), barCells.end(), static_cast<int>(c)) != barCells.end();
    EXPECT_EQ(inked[c], bar) << "cell " << c << (bar ? " holds a bar but no ink" : " should be blank");
  }
}

}  // namespace
}  // namespace kestrova::testing
