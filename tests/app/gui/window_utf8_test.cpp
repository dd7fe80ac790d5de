// The window in UTF-8 mode: the menu choice and the Encoding key across two
// starts, a server's UTF-8 text (a sequence split between two blocks, a byte
// that is no sequence) as the pane shows, selects, finds and copies it, and
// commands going out as UTF-8 to a real server.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files/ini_file.h"
#include "support/live_window.h"
#include "support/window_fixture.h"
#include "support/wire_server.h"
#include "tools/demo_server.h"

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;

// Qt text as UTF-8.
std::string Text(const QString& text) { return text.toStdString(); }

bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// "Jörg Иг", a byte that begins no sequence, and a full stop, as the server
// sends it and as the UTF-8 console stores it (U+FFFD for the byte).
const std::string kSent = "J\xC3\xB6rg \xD0\x98\xD0\xB3 \xFE.";
const std::string kShown = "J\xC3\xB6rg \xD0\x98\xD0\xB3 \xEF\xBF\xBD.";

QAction* Utf8Item(const TForm1& window) { return window.findChild<QAction*>(QStringLiteral("PopupMenu1Utf8")); }

std::string EncodingSetting(const std::filesystem::path& file) {
  return IniFile(file).readString("Kestrova", "Encoding", "-");
}

TEST_F(WindowTest, Utf8ChoiceSendsUtf8IsSavedAndHoldsAtTheNextStart) {
  Open();
  ASSERT_NE(Utf8Item(*window_), nullptr);
  EXPECT_EQ(window_->Encoding(), TextEncoding::latin1);
  EXPECT_FALSE(Utf8Item(*window_)->isChecked());
  auto* field = Control<QLineEdit>("Edit1");
  connection_->connected = true;
  const QString command = QString::fromUtf8("kick(\"J\xC3\xB6rg\");");
  field->setText(command);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(connection_->sent.size(), 1u);
  EXPECT_EQ(connection_->sent[0], "kick(\"J\xF6rg\");\r") << "Latin-1: one byte per character";

  Utf8Item(*window_)->trigger();
  EXPECT_EQ(window_->Encoding(), TextEncoding::utf8);
  EXPECT_TRUE(Utf8Item(*window_)->isChecked());
  EXPECT_EQ(EncodingSetting(settingsFile_), "UTF-8");
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], "Console text is UTF-8.");
  field->setText(command);
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_EQ(connection_->sent.size(), 2u);
  EXPECT_EQ(connection_->sent[1], "kick(\"J\xC3\xB6rg\");\r");
  // The scratch pad's text goes out as UTF-8 too.
  Control<QPlainTextEdit>("RichEdit3")->setPlainText(QString::fromUtf8("\xD0\x98\xD0\xB3"));
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  ASSERT_EQ(connection_->sent.size(), 3u);
  EXPECT_EQ(connection_->sent[2], "\xD0\x98\xD0\xB3\r");
  // The history shows both commands as typed.
  EXPECT_EQ(Control<QPlainTextEdit>("RichEdit2")->toPlainText(), command + QLatin1Char('\n') + command + '\n');
  window_.reset();

  Open();
  EXPECT_EQ(window_->Encoding(), TextEncoding::utf8);
  EXPECT_TRUE(Utf8Item(*window_)->isChecked());
  EXPECT_TRUE(Pane().Utf8());
  // The kept history holds the bytes sent: the command sent as UTF-8 comes
  // back as typed, the one sent as Latin-1 shows its byte as U+FFFD.
  EXPECT_EQ(Control<QPlainTextEdit>("RichEdit2")->toPlainText(),
            QString::fromUtf8("kick(\"J\xEF\xBF\xBDrg\");\n") + command + '\n');
  field = Control<QLineEdit>("Edit1");
  QTest::keyClick(field, Qt::Key_Up);
  EXPECT_EQ(field->text(), command);

  // Back to Latin-1: saved, and the next block's bytes are characters again.
  Utf8Item(*window_)->trigger();
  EXPECT_EQ(window_->Encoding(), TextEncoding::latin1);
  EXPECT_EQ(EncodingSetting(settingsFile_), "Latin-1");
  window_->QTelnetDataAvailable(kSent + "\r\n");
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], kSent);
  window_.reset();
  Open();
  EXPECT_EQ(window_->Encoding(), TextEncoding::latin1);
  EXPECT_FALSE(Pane().Utf8());
}

// Lines already in the console keep what they showed when the encoding
// changes; the change applies to what arrives after it. The server's line
// holds a Latin-1 byte and a UTF-8 sequence alike, before and after each
// switch.
TEST_F(WindowTest, SwitchingTheEncodingLeavesTheLinesShownAsTheyWere) {
  const std::string sent = "Zo\xEB caf\xC3\xA9";
  const QString asLatin1 = QString::fromUtf8("Zo\xC3\xAB caf\xC3\x83\xC2\xA9");  // Zoë cafÃ©
  const QString asUtf8 = QString::fromUtf8("Zo\xEF\xBF\xBD caf\xC3\xA9");        // Zo, U+FFFD, café
  Open();
  window_->QTelnetDataAvailable("\r\n" + sent + "\r\nopen \xEB");
  Utf8Item(*window_)->trigger();
  window_->QTelnetDataAvailable("\xC3\xA9\r\n" + sent + "\r\n");
  Utf8Item(*window_)->trigger();
  window_->QTelnetDataAvailable(sent + "\r\n");

  // Each line's characters as Copy gives them, and the cells it takes.
  std::vector<QString> copied;
  std::vector<int> cells;
  Pane().Flush();
  for (int i = 0; i < Lines().count(); ++i) {
    const ConsolePosition start{Lines().removedLeadingLines() + static_cast<std::uint64_t>(i), 0};
    const ConsolePosition end{start.line, static_cast<int>(Lines().text(i).size())};
    Pane().Select(start, end);
    QApplication::clipboard()->clear();
    Pane().Copy();
    copied.push_back(QApplication::clipboard()->text());
    cells.push_back(static_cast<int>(
        std::lround((Pane().PointOf(end).x() - Pane().PointOf(start).x()) / Pane().CellWidth())));
  }
  const std::vector<QString> expected = {
      QStringLiteral("Console limit: 3000 lines."),
      asLatin1,
      QString::fromUtf8("open \xC3\xAB"),
      QStringLiteral("Console text is UTF-8."),
      QString::fromUtf8("\xC3\xA9"),
      asUtf8,
      QString(),
      QStringLiteral("Console text is Latin-1 (one character per byte)."),
      asLatin1,
      QString(),
  };
  ASSERT_EQ(copied.size(), expected.size()) << ::testing::PrintToString(ConsoleText());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(copied[i].toStdString(), expected[i].toStdString()) << "line " << i;
  }
  ASSERT_EQ(cells.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(cells[i], expected[i].size()) << "line " << i;

  // Find looks for characters in each line's own encoding: U+FFFD is only in
  // the UTF-8 line, "cafÃ" only in the Latin-1 ones.
  Pane().ClearSelection();
  EXPECT_TRUE(Pane().FindString(QString::fromUtf8("\xEF\xBF\xBD"), SearchDirection::forward, MatchCase::respect));
  EXPECT_EQ(Pane().SelectionStart().line, Lines().removedLeadingLines() + 5);
  EXPECT_TRUE(Pane().FindString(QString::fromUtf8("CAF\xC3\x83"), SearchDirection::forward, MatchCase::ignore));
  EXPECT_EQ(Pane().SelectionStart().line, Lines().removedLeadingLines() + 8);
  EXPECT_TRUE(Pane().FindString(QString::fromUtf8("CAF\xC3\x83"), SearchDirection::forward, MatchCase::ignore));
  EXPECT_EQ(Pane().SelectionStart().line, Lines().removedLeadingLines() + 1);
}

TEST_F(WindowTest, UnknownEncodingInTheSettingsIsToldAndLatin1Used) {
  Open("[Kestrova]\r\nEncoding=EBCDIC\r\n");
  EXPECT_EQ(window_->Encoding(), TextEncoding::latin1);
  EXPECT_EQ(ConsoleText()[0], "Unknown Encoding 'EBCDIC' in the settings file: Latin-1 is used.");
}

// The pane in UTF-8 mode works per character on a line a real server sent
// in three blocks, two of them cut inside a sequence.
TEST_F(LiveWindowTest, Utf8TextCutBetweenBlocksIsShownSelectedFoundAndCopiedWhole) {
  WireServer server;
  Open("[Kestrova]\r\nEncoding=UTF-8\r\n");
  PointAt(server.Port());
  ClickConnect();
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  server.Send("J\xC3");
  ASSERT_TRUE(WaitFor([&] { return ConsoleText().back() == "J"; })) << "the cut sequence waits for its end";
  server.Send("\xB6rg \xD0\x98\xD0");
  ASSERT_TRUE(WaitFor([&] { return ConsoleText().back() == "J\xC3\xB6rg \xD0\x98"; }));
  server.Send("\xB3 \xFE.\r\n");
  ASSERT_TRUE(WaitFor([&] { return ConsoleText().size() >= 2 && ConsoleText()[ConsoleText().size() - 2] == kShown; }));

  // The command field's text goes out as UTF-8 on the wire.
  auto* field = Control<QLineEdit>("Edit1");
  field->setText(QString::fromUtf8("say(\"\xC3\xB6\");"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(WaitFor([&] { return server.Wire().find("say(\"\xC3\xB6\");\r\r\n") != std::string::npos; }))
      << server.Wire();

  Pane().Flush();
  const int index = Lines().count() - 2;
  ASSERT_EQ(std::string(Lines().text(index)), kShown);
  const auto at = [&](int column) {
    return ConsolePosition{Lines().removedLeadingLines() + static_cast<std::uint64_t>(index), column};
  };
  // Byte columns: J 0, ö 1-2, r 3, g 4, blank 5, И 6-7, г 8-9, blank 10,
  // U+FFFD 11-13, full stop 14. Each character takes one cell.
  const int cellStart = Pane().PointOf(at(1)).x();
  EXPECT_NEAR(Pane().PointOf(at(3)).x() - cellStart, Pane().CellWidth(), 1.0);
  EXPECT_NEAR(Pane().PointOf(at(14)).x() - cellStart, 8 * Pane().CellWidth(), 1.0);
  const int y = Pane().PointOf(at(0)).y() + 2;
  // A point in ö's cell lies before or after ö, never inside it.
  EXPECT_EQ(Pane().PositionAt(QPoint(cellStart + static_cast<int>(0.3 * Pane().CellWidth()), y)), at(1));
  EXPECT_EQ(Pane().PositionAt(QPoint(cellStart + static_cast<int>(0.7 * Pane().CellWidth()), y)), at(3));

  // A selection given inside a sequence starts and ends at character starts.
  Pane().Select(at(2), at(7));
  EXPECT_EQ(Pane().SelectedText(), "\xC3\xB6rg ");
  Pane().Select(at(0), at(15));
  QApplication::clipboard()->clear();
  Pane().Copy();
  EXPECT_EQ(Text(QApplication::clipboard()->text()), kShown);

  // Find compares characters, ignoring their case unless told otherwise.
  EXPECT_TRUE(Pane().Find("\xC3\x96RG", SearchDirection::forward, MatchCase::ignore));
  EXPECT_EQ(Pane().SelectedText(), "\xC3\xB6rg");
  EXPECT_FALSE(Pane().Find("\xC3\x96RG", SearchDirection::forward, MatchCase::respect));
  EXPECT_TRUE(Pane().Find("\xD0\x98\xD0\xB3", SearchDirection::backward, MatchCase::respect));
  EXPECT_EQ(Pane().SelectionStart(), at(6));
  EXPECT_EQ(Pane().SelectionEnd(), at(10));

  // A double click on г selects the word "Иг".
  Pane().ClearSelection();
  const QPoint onG = Pane().PointOf(at(8)) + QPoint(1, 2);
  QMouseEvent click(QEvent::MouseButtonDblClick, onG, Pane().viewport()->mapToGlobal(onG), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(Pane().viewport(), &click);
  EXPECT_EQ(Pane().SelectedText(), "\xD0\x98\xD0\xB3");

  // Ten characters are drawn: ink in the cells of the full stop, none in
  // the five cells after it that the line's 15 bytes would take.
  Pane().ClearSelection();
  Pane().Flush();
  const QImage image = Pane().viewport()->grab().toImage();
  const QRgb background = Pane().palette().color(QPalette::Base).rgb();
  const int top = Pane().PointOf(at(0)).y();
  const int height = Pane().PointOf(ConsolePosition{at(0).line + 1, 0}).y() - top;
  const auto inked = [&](int fromColumn, int cells) {
    const int left = Pane().PointOf(at(fromColumn)).x();
    const int right = left + static_cast<int>(cells * Pane().CellWidth());
    for (int x = left; x < right && x < image.width(); ++x) {
      for (int row = top; row < top + height && row < image.height(); ++row) {
        if (image.pixel(x, row) != background) return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(inked(14, 1));
  EXPECT_FALSE(inked(15, 5));
}

// The demo server echoes what the window typed in UTF-8 mode: the console
// shows the characters, and copying them gives them back.
class DemoUtf8WindowTest : public LiveWindowTest {
 protected:
  void SetUp() override {
    server_ = std::make_unique<demo::DemoServer>(demo::DemoServerOptions{.port = 0});
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    window_.reset();
    server_->Stop();
    thread_.join();
  }

  std::unique_ptr<demo::DemoServer> server_;
  std::thread thread_;
};

TEST_F(DemoUtf8WindowTest, EchoOfATypedPlayerNameShowsItsCharacters) {
  Open("[Kestrova]\r\nEncoding=utf-8\r\n");
  PointAt(server_->Port());
  ClickConnect();
  ASSERT_TRUE(window_->Connection().IsConnected());
  auto* field = Control<QLineEdit>("Edit1");
  field->setText(QString::fromUtf8("echo(\"J\xC3\xB6rg \xD0\x98\xD0\xB3\");"));
  QTest::keyClick(field, Qt::Key_Return);
  int index = -1;
  ASSERT_TRUE(WaitFor([&] {
    for (int i = 0; i < Lines().count(); ++i) {
      if (Lines().text(i) == "J\xC3\xB6rg \xD0\x98\xD0\xB3") index = i;
    }
    return index >= 0;
  }));
  const ConsolePosition start{Lines().removedLeadingLines() + static_cast<std::uint64_t>(index), 0};
  Pane().Select(start, {start.line, static_cast<int>(Lines().text(index).size())});
  Pane().Copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("J\xC3\xB6rg \xD0\x98\xD0\xB3"));
}

}  // namespace
}  // namespace kestrova::testing
