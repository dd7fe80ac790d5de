// Main window: layout and anchors, start-up, about text, address copy, command
// line wiring, disconnect and the handlers' exception guard, through the real widgets.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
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
#include "app/session_log.h"
#include "files/ini_file.h"
#include "ipwatch/ip_watch.h"
#include "net/thread.h"
#include "support/window_fixture.h"
#include "tests/support/temporary_folder.h"

namespace kestrova::testing {
namespace {

using TextLines = std::vector<std::string>;

std::string Text(const QString& text) { return text.toStdString(); }

bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 2000); }

struct Placement {
  const char* name;
  QRect atStart;   // window 640 x 480
  QRect atLarger;  // window 800 x 600
};

// Places relative to the parent. The design inside of the window is 628 x 449
// within a border of 2; at 640 x 480 the inside is 636 x 476, so anchored
// sides move by 8 and 27, at 800 x 600 by 168 and 147.
const Placement kPlacements[] = {
    {"Panel4", {2, 2, 200, 476}, {2, 2, 200, 596}},
    {"Panel1", {0, 0, 204, 165}, {0, 0, 204, 285}},
    {"DOroviButton1", {0, 5, 60, 25}, {0, 5, 60, 25}},
    {"CheckBoxTimeCode", {72, 10, 97, 17}, {72, 10, 97, 17}},
    {"Image1", {176, 13, 17, 17}, {176, 13, 17, 17}},
    {"Edit_IP", {0, 52, 200, 21}, {0, 52, 200, 21}},
    {"Edit_Port", {0, 90, 200, 21}, {0, 90, 200, 21}},
    {"DOroviButton2", {0, 113, 85, 25}, {0, 113, 85, 25}},
    {"DOroviButton3", {114, 113, 85, 25}, {114, 113, 85, 25}},
    {"Panel2", {0, 138, 201, 106}, {0, 138, 201, 106}},
    {"Label2", {0, 1, 185, 16}, {0, 1, 185, 16}},
    {"RichEdit2", {0, 16, 200, 82}, {0, 16, 200, 82}},
    {"Panel3", {0, 234, 201, 242}, {0, 234, 201, 362}},
    {"Label3", {0, 15, 86, 16}, {0, 15, 86, 16}},
    {"DOroviButton4", {140, 3, 60, 25}, {140, 3, 60, 25}},
    {"RichEdit3", {0, 30, 200, 212}, {0, 30, 200, 332}},
    {"Panel5", {202, 2, 436, 476}, {202, 2, 596, 596}},
    {"GroupBox1", {4, 0, 137, 49}, {4, 0, 137, 49}},
    {"Label6", {8, 15, 121, 13}, {8, 15, 121, 13}},
    {"Edit2", {8, 31, 121, 13}, {8, 31, 121, 13}},
    {"GroupBox2", {147, 0, 137, 49}, {147, 0, 137, 49}},
    {"Label7", {8, 15, 121, 13}, {8, 15, 121, 13}},
    {"Label8", {8, 31, 121, 13}, {8, 31, 121, 13}},
    {"GroupBox3", {290, 0, 137, 49}, {290, 0, 137, 49}},
    {"Label4", {8, 15, 121, 13}, {8, 15, 121, 13}},
    {"Label1", {8, 31, 121, 13}, {8, 31, 121, 13}},
    {"RichEdit1", {3, 52, 433, 384}, {3, 52, 593, 504}},
    {"Edit1", {3, 439, 437, 37}, {3, 559, 597, 37}},
};

TEST_F(WindowTest, ControlsSitAtTheirPlacesAndFollowTheirAnchors) {
  Open();
  EXPECT_EQ(window_->size(), QSize(640, 480));
  EXPECT_EQ(window_->minimumSize(), QSize(640, 480));
  for (const Placement& place : kPlacements) {
    EXPECT_EQ(Control(place.name)->geometry(), place.atStart) << place.name;
  }

  window_->resize(800, 600);
  for (const Placement& place : kPlacements) {
    EXPECT_EQ(Control(place.name)->geometry(), place.atLarger) << place.name << " at 800 x 600";
  }

  window_->resize(300, 200);  // below the minimum: stays at the minimum
  EXPECT_EQ(window_->size(), QSize(640, 480));
  for (const Placement& place : kPlacements) {
    EXPECT_EQ(Control(place.name)->geometry(), place.atStart) << place.name << " back at 640 x 480";
  }
  EXPECT_TRUE(Control("PopupMenu1"));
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
  for (const auto& label : labels) EXPECT_EQ(Text(Control<QLabel>(label.name)->text()), label.text) << label.name;
  EXPECT_EQ(Text(Control<QGroupBox>("GroupBox1")->title()), "Network Status");
  EXPECT_EQ(Text(Control<QGroupBox>("GroupBox2")->title()), "Telnet Status");
  EXPECT_EQ(Text(Control<QGroupBox>("GroupBox3")->title()), "Console Status");
  EXPECT_EQ(Text(Control<QCheckBox>("CheckBoxTimeCode")->text()), "Timecode");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit2")->text()), "IP:127.0.0.1");
  EXPECT_TRUE(Control<QLineEdit>("Edit2")->isReadOnly());
  EXPECT_FALSE(Control<QLineEdit>("Edit2")->hasFrame());

  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  const QColor highlightText = QApplication::palette().color(QPalette::HighlightedText);
  for (const char* name : {"Label6", "Edit2", "Label7", "Label8", "Label4", "Label1"}) {
    QWidget* status = Control(name);
    EXPECT_TRUE(status->autoFillBackground()) << name;
    EXPECT_EQ(status->palette().color(QPalette::Window), highlight) << name;
    EXPECT_EQ(status->palette().color(QPalette::WindowText), highlightText) << name;
  }

  EXPECT_EQ(window_->font().pointSize(), 8);
  EXPECT_EQ(Pane().font().pointSize(), 8);
  const QFontMetrics console(Pane().font());
  EXPECT_EQ(console.horizontalAdvance(QLatin1Char('i')), console.horizontalAdvance(QLatin1Char('M')));

  auto* history = Control<QPlainTextEdit>("RichEdit2");
  EXPECT_EQ(history->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_FALSE(history->isReadOnly());
  EXPECT_FALSE(history->focusPolicy() & Qt::TabFocus);
  auto* scratch = Control<QPlainTextEdit>("RichEdit3");
  EXPECT_EQ(scratch->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(Text(scratch->toolTip()), "ctrl-i = Tab");
  scratch->setFocus();
  QTest::keyClick(scratch, Qt::Key_Tab);
  EXPECT_EQ(Text(scratch->toPlainText()), "\t");
  QTest::keyClicks(scratch, "a");
  QTest::keyClick(scratch, Qt::Key_I, Qt::ControlModifier);  // as its hint says
  QTest::keyClicks(scratch, "b");
  EXPECT_EQ(Text(scratch->toPlainText()), "\ta\tb");
  EXPECT_FALSE(Pane().focusPolicy() & Qt::TabFocus);

  const QImage picture = Control<QLabel>("Image1")->pixmap().toImage();
  EXPECT_EQ(picture.size(), QSize(17, 17));
  EXPECT_NE(picture.pixel(8, 8), picture.pixel(1, 8));  // something is drawn on it
}

TEST_F(WindowTest, FirstStartWithoutSettingsFile) {
  Open();
  EXPECT_EQ(Text(window_->windowTitle()), "Kestrova v130");
  const QRect screen = window_->screen()->geometry();
  EXPECT_EQ(window_->pos(), QPoint(screen.x() + (screen.width() - 640) / 2, screen.y() + (screen.height() - 480) / 2));
  EXPECT_EQ(ConsoleText(), TextLines{"Console limit: 3000 lines."});
  EXPECT_EQ(window_->Model().consoleLineLimit(), 3000);
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_IP")->text()), "127.0.0.1");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_Port")->text()), "2000");
  EXPECT_FALSE(Control<QCheckBox>("CheckBoxTimeCode")->isChecked());
  EXPECT_FALSE(window_->Model().timeCode());
  EXPECT_TRUE(WaitFor([&] { return Control<QLabel>("Label1")->text() == "Lines: 1"; }));
  EXPECT_EQ(Text(Control<QLabel>("Label4")->text()), "Bytes: 26");
  EXPECT_TRUE(reported_.empty());
}

TEST_F(WindowTest, SettingsFileFillsTheFieldsAndTheTimecodeBoxDrivesTheFlag) {
  Open("[Kestrova]\r\nIP=10.1.2.3\r\nPort=2001\r\nMaxConsoleLines=250\r\nTimeCode=-1\r\n");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_IP")->text()), "10.1.2.3");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_Port")->text()), "2001");
  EXPECT_EQ(ConsoleText(), TextLines{"Console limit: 250 lines."});
  EXPECT_TRUE(Control<QCheckBox>("CheckBoxTimeCode")->isChecked());
  EXPECT_TRUE(window_->Model().timeCode());

  QTest::mouseClick(Control("CheckBoxTimeCode"), Qt::LeftButton);
  EXPECT_FALSE(window_->Model().timeCode());
}

// The pane shows 8-bit text: the time stamp of a locale that writes its time
// with other letters (13時02分03秒) comes in the locale's clock and plain text.
TEST_F(WindowTest, TimeStampsFollowTheLocaleInTextThePaneShows) {
#if defined(_WIN32)
  GTEST_SKIP() << "on Windows the time stamp follows the user's regional settings, not LC_ALL";
#else
  const char* const saved = std::getenv("LC_ALL");
  const std::string savedValue = saved != nullptr ? saved : "";
  for (const char* locale : {"ja_JP.UTF-8", "en_US.UTF-8"}) {
    SCOPED_TRACE(locale);
    setenv("LC_ALL", locale, 1);
    Open("[Kestrova]\r\nTimeCode=-1\r\n");
    if (saved != nullptr) {
      setenv("LC_ALL", savedValue.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    window_->QTelnetDataAvailable("\r\nstamped\r\n");
    const std::string stamp =
        std::string(locale) == "en_US.UTF-8" ? "[0-9]{2}:[0-9]{2}:[0-9]{2} [AP]M" : "[0-9]{2}:[0-9]{2}:[0-9]{2}";
    ASSERT_GE(Lines().count(), 2);
    const std::string line(Lines().text(1));
    EXPECT_TRUE(std::regex_match(line, std::regex(stamp + ": stamped"))) << line;
  }
#endif
}

// Bad values in the settings file are told in the console with the file and
// each key; the keys take their defaults, the keys after them are read, and
// the start goes on (the window centred and captioned).
TEST_F(WindowTest, BadSettingsAreToldWithFileAndKeyAndTheStartGoesOn) {
  Open("[Kestrova]\r\nIP=10.9.9.9\r\nMaxConsoleLines=lots\r\nPort=2345\r\nTimeCode=maybe\r\n");
  EXPECT_TRUE(reported_.empty()) << reported_.front();
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "Settings file " + settingsFile_.string() + ":",
                                      "  MaxConsoleLines: 'lots' is not a valid integer value; 3000 is used.",
                                      "  TimeCode: 'maybe' is not a valid boolean value; 0 (off) is used.", ""}));
  EXPECT_EQ(Text(window_->windowTitle()), "Kestrova v130");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_IP")->text()), "10.9.9.9");
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_Port")->text()), "2345");
  EXPECT_FALSE(Control<QCheckBox>("CheckBoxTimeCode")->isChecked());
  EXPECT_EQ(window_->Model().consoleLineLimit(), 3000);
  const QRect screen = window_->screen()->geometry();
  EXPECT_EQ(window_->pos(), QPoint(screen.x() + (screen.width() - 640) / 2, screen.y() + (screen.height() - 480) / 2));
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(WindowTest, GuardReportsAFailedSendAndLeavesTheCommandLineAsItWas) {
  Open();
  connection_->connected = true;
  connection_->sendFailure = "Socket Error # 10054\r\nConnection reset by peer.";
  auto* field = Control<QLineEdit>("Edit1");
  field->setFocus();
  QTest::keyClicks(field, "listplayers();");
  QTest::keyClick(field, Qt::Key_Return);

  EXPECT_EQ(reported_, TextLines{"Socket Error # 10054\r\nConnection reset by peer."});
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
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "No telnet connection."}));
  EXPECT_EQ(Text(field->text()), "");
  EXPECT_TRUE(connection_->sent.empty());

  connection_->connected = true;
  QTest::keyClicks(field, "listplayers();");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(connection_->sent, TextLines{"listplayers();\r"});
  EXPECT_EQ(Text(Control<QPlainTextEdit>("RichEdit2")->toPlainText()), "listplayers();\n");
  EXPECT_EQ(Text(Control<QLabel>("Label2")->text()), "Command History     Lines: 1");
  EXPECT_EQ(Text(field->text()), "");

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
  bool connecting = false;
  std::string fieldAfterEnter = "-";
  connection_->duringConnect = [&] {
    connecting = window_->ConnectRunning();
    enter("one");
    fieldAfterEnter = Text(field->text());
    pad->setPlainText(QStringLiteral("a\nb"));
    QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
    pad->setPlainText(QStringLiteral("changed"));
    enter("two");
    QTest::keyClicks(address, "9");
  };
  QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton);
  EXPECT_TRUE(connecting);
  EXPECT_EQ(fieldAfterEnter, "");
  EXPECT_EQ(connection_->sent, (TextLines{"one\r", "a\rb\r", "two\r"}));
  EXPECT_EQ(Text(address->text()), "127.0.0.1") << "the address changed under the Connect";
  EXPECT_TRUE(address->isEnabled());
  EXPECT_EQ(Text(Control<QPlainTextEdit>("RichEdit2")->toPlainText()), "one\ntwo\n");

  // During a send: kept behind it.
  bool sending = false;
  connection_->duringSend = [&] {
    sending = window_->SendRunning();
    enter("four");
  };
  enter("three");
  EXPECT_TRUE(sending);
  EXPECT_EQ(connection_->sent, (TextLines{"one\r", "a\rb\r", "two\r", "three\r", "four\r"}));

  // A Connect that fails: each kept command finds no connection, once, and
  // is named.
  connection_->connected = false;
  connection_->connectFailure = "server not responding";
  connection_->duringConnect = [&] {
    enter("five");
    enter("six");
  };
  QTest::mouseClick(Control("DOroviButton2"), Qt::LeftButton);
  EXPECT_EQ(connection_->sent.size(), 5u);
  const TextLines console = ConsoleText();
  EXPECT_EQ(TextLines(console.end() - 2, console.end()),
            (TextLines{"No telnet connection: five", "No telnet connection: six"}));
  EXPECT_EQ(reported_, TextLines{"server not responding"});
  EXPECT_EQ(Text(field->text()), "");
}

TEST_F(WindowTest, SendButtonSendsTheScratchPad) {
  Open();
  Control<QPlainTextEdit>("RichEdit3")->setPlainText("a\nb");
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  EXPECT_EQ(ConsoleText().back(), "No telnet connection.");

  connection_->connected = true;
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  EXPECT_EQ(connection_->sent, TextLines{"a\rb\r"});
}

TEST_F(WindowTest, DisconnectClearsThePaneAndThenSaysSo) {
  Open();
  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "No connection to disconnect."}));
  EXPECT_EQ(connection_->disconnects, 0);

  connection_->connected = true;
  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  EXPECT_EQ(ConsoleText(), TextLines{"Disconnected by client request."});
  EXPECT_EQ(connection_->disconnects, 1);
}

TEST_F(WindowTest, ConnectionEventsFillTheTelnetStatusAndSaveTheSettings) {
  Open();
  connection_->host = "127.0.0.1";
  connection_->port = 2000;
  connection_->OnStatus(TIdStatus::stConnecting, "Connecting to 127.0.0.1.");
  connection_->OnConnected();
  EXPECT_EQ(Text(Control<QLabel>("Label7")->text()), "Connected");
  EXPECT_EQ(Text(Control<QLabel>("Label8")->text()), "IP:127.0.0.1:2000");
  EXPECT_TRUE(std::filesystem::exists(settingsFile_));
  connection_->OnDataAvailable(ReceivedBlock("hello\r\n"));
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.", "Connecting to 127.0.0.1.", "hello", ""}));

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
  connection_->OnDataAvailable(ReceivedBlock("one\r"));
  connection_->OnDisconnected();
  connection_->OnStatus(TIdStatus::stConnecting, "Connecting to 127.0.0.1.");
  connection_->OnConnected();
  connection_->OnDataAvailable(ReceivedBlock("\ntwo\r"));
  EXPECT_EQ(ConsoleText(), (TextLines{"Console limit: 3000 lines.one", "", "Connecting to 127.0.0.1.", "", "two", ""}));

  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  connection_->OnDataAvailable(ReceivedBlock("\nthree"));
  EXPECT_EQ(ConsoleText(), (TextLines{"Disconnected by client request.", "three"}));
}

// The darkest pixel in the band of one console line.
int DarkestIn(const QImage& image, int top, int height) {
  int darkest = 255;
  for (int y = top; y < top + height && y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      darkest = std::min({darkest, pixel.red(), pixel.green(), pixel.blue()});
    }
  }
  return darkest;
}

TEST_F(WindowTest, AboutTextAppearsInGrey) {
  Open();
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
  const Rgb grey{128, 128, 128};
  EXPECT_EQ(Lines().color(0), kWindowTextColor);
  EXPECT_EQ(Lines().color(1), kWindowTextColor);
  for (int i = 2; i < Lines().count(); ++i) EXPECT_EQ(Lines().color(i), grey) << i;

  // Painted in those colours: the black line has black pixels, the grey ones none darker than grey.
  Pane().Flush();
  const QImage shown = Pane().viewport()->grab().toImage();
  const int lineHeight = Pane().PointOf({Lines().removedLeadingLines() + 1, 0}).y() -
                         Pane().PointOf({Lines().removedLeadingLines(), 0}).y();
  const int firstRow = Pane().PointOf({Lines().removedLeadingLines(), 0}).y();
  ASSERT_GT(lineHeight, 0);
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
  QTest::mouseClick(Control("DOroviButton3"), Qt::LeftButton);
  window_->QTelnetDataAvailable("received after the clear\r\n");
  auto* field = Control<QLineEdit>("Edit1");
  QTest::keyClicks(field, "status();");
  QTest::keyClick(field, Qt::Key_Return);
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
    if (Lines().text(line).empty()) continue;
    EXPECT_LT(DarkestIn(shown, firstRow + line * lineHeight, lineHeight), 60) << Lines().text(line) << " is not black";
  }
}

TEST_F(WindowTest, AddressClickCopiesTheAddressToTheClipboard) {
  Open();
  const struct {
    std::string field;
    std::string copied;
  } cases[] = {{"IP:127.0.0.1", "127.0.0.1"}, {"IP:" + std::string(120, '7'), std::string(99, '7')}};
  for (const auto& example : cases) {
    auto* address = Control<QLineEdit>("Edit2");
    address->setText(QString::fromStdString(example.field));
    QTest::mouseClick(address, Qt::LeftButton);
    EXPECT_EQ(Text(QApplication::clipboard()->text()), example.copied);
    EXPECT_EQ(Text(address->selectedText()), example.copied);
    const TextLines shown = ConsoleText();
    ASSERT_GE(shown.size(), 2u);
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
  EXPECT_EQ(Text(Control<QLabel>("Label4")->text()), "Bytes: " + std::to_string(31 + 2 + 6 + 2));
}

TEST_F(WindowTest, ContextMenuOffersCopyAndFind) {
  Open();
  auto* menu = Control<QMenu>("PopupMenu1");
  const QList<QAction*> items = menu->actions();
  // Copy, Find..., then (after a separator) the reconnect switch and the
  // session log's two items, the encoding and the watch rules.
  ASSERT_EQ(items.size(), 10);
  EXPECT_EQ(Text(items[0]->text()), "&Copy");
  EXPECT_EQ(items[0]->shortcut(), QKeySequence(QKeySequence::Copy));
  EXPECT_EQ(Text(items[1]->text()), "&Find...");
  EXPECT_TRUE(items[2]->isSeparator());
  EXPECT_EQ(Text(items[3]->text()), "&Reconnect automatically");
  EXPECT_EQ(Text(items[4]->text()), "&Log to file...");
  EXPECT_EQ(Text(items[5]->text()), "S&top logging");
  EXPECT_TRUE(items[6]->isSeparator());
  EXPECT_EQ(Text(items[7]->text()), "&UTF-8");
  EXPECT_TRUE(items[7]->isCheckable());
  EXPECT_FALSE(items[7]->isChecked());
  EXPECT_TRUE(items[8]->isSeparator());
  EXPECT_EQ(Text(items[9]->text()), "&Watch rules...");

  Pane().SelectAll();
  QApplication::clipboard()->clear();
  items[0]->trigger();
  EXPECT_EQ(Text(QApplication::clipboard()->text()), "Console limit: 3000 lines.");
  items[1]->trigger();
  EXPECT_TRUE(Pane().FindBar()->isVisible());
}

// The session log files of folder, oldest day first, as one text.
std::string LogText(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".log") files.push_back(entry.path());
  }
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
  const std::string today = LocalDateText(std::chrono::system_clock::now());
  EXPECT_EQ(ConsoleText(),
            (TextLines{"Console limit: 3000 lines.",
                       "Logging to " + SessionLogFileForDay(base, today).string() + " (a new file each day).", ""}));
  EXPECT_EQ(IniFile(settingsFile_).readString("Kestrova", "LogFile", "-"), base.string());

  connection_->connected = true;
  Control<QCheckBox>("CheckBoxTimeCode")->setChecked(true);
  window_->QTelnetDataAvailable("Welcome\r\nplayers: 2\r\n> ");
  auto* field = Control<QLineEdit>("Edit1");
  QTest::keyClicks(field, "listplayers();");
  QTest::keyClick(field, Qt::Key_Return);
  Control<QPlainTextEdit>("RichEdit3")->setPlainText("a\nb");
  QTest::mouseClick(Control("DOroviButton4"), Qt::LeftButton);
  window_->QTelnetDataAvailable("3 players\r\nopen");
  const TextLines shown = ConsoleText();
  window_.reset();  // the open line and everything queued are written now

  // The received lines exactly as the pane shows them (stamped), the
  // commands in between, in order.
  const auto at =
      std::find_if(shown.begin(), shown.end(), [](const std::string& line) { return line.ends_with(": Welcome"); });
  ASSERT_NE(at, shown.end());
  std::string expected = *at + "\n" + *(at + 1) + "\n> listplayers();\n> a\n> b\n";
  for (auto line = at + 2; line != shown.end(); ++line) expected += *line + "\n";
  EXPECT_EQ(LogText(logs.Path()), expected);
  EXPECT_NE(expected.find(": > 3 players\n"), std::string::npos) << "the prompt the line continued is in it";
}

TEST_F(WindowTest, TheSessionLogStartsFromTheSettingsAndStopsFromTheMenu) {
  testsupport::TemporaryFolder logs;
  const std::filesystem::path base = logs.Path() / "game.log";
  Open("[Kestrova]\r\nLogFile=" + base.string() + "\r\n");
  ASSERT_NE(window_->Log(), nullptr);
  EXPECT_EQ(window_->Log()->Base(), base);
  EXPECT_TRUE(ConsoleText()[1].starts_with("Logging to ")) << ConsoleText()[1];

  connection_->connected = true;
  window_->QTelnetDataAvailable("kept\r\n");
  auto* menu = Control<QMenu>("PopupMenu1");
  auto* stop = menu->findChild<QAction*>(QStringLiteral("PopupMenu1StopLog"));
  ASSERT_NE(stop, nullptr);
  emit menu->aboutToShow();
  EXPECT_TRUE(stop->isEnabled());
  stop->trigger();
  EXPECT_EQ(window_->Log(), nullptr);
  EXPECT_EQ(ConsoleText(), (TextLines{ConsoleText()[0], ConsoleText()[1], "kept", "", "Logging stopped.", ""}));
  EXPECT_EQ(IniFile(settingsFile_).readString("Kestrova", "LogFile", "-"), "");
  emit menu->aboutToShow();
  EXPECT_FALSE(stop->isEnabled());
  window_->QTelnetDataAvailable("not kept\r\n");
  EXPECT_EQ(LogText(logs.Path()), "kept\n");
  window_->StopLogging();
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], "No session log to stop.");
}

TEST_F(WindowTest, ShiftF10OpensTheConsoleMenuWhoseLogItemsHaveAccelerators) {
  testsupport::TemporaryFolder logs;
  Open();
  window_->StartLogging(logs.Path() / "game.log");
  auto* menu = Control<QMenu>("PopupMenu1");
  QTest::keyClick(Control("Edit1"), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(WaitFor([&] { return menu->isVisible(); }));
  TextLines captions;
  for (const QAction* action : menu->actions()) captions.push_back(Text(action->text()));
  EXPECT_EQ(captions, (TextLines{"&Copy", "&Find...", "", "&Reconnect automatically", "&Log to file...",
                                 "S&top logging", "", "&UTF-8", "", "&Watch rules..."}));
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
  for (const auto day : {now, now + std::chrono::hours(24)}) {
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
  window_->Log()->Flush();
  ASSERT_TRUE(WaitFor([&] { return told() == 1; }));
  const TextLines lines = ConsoleText();
  EXPECT_TRUE(lines[lines.size() - 2].ends_with(": No space left on device. Logging has stopped."))
      << lines[lines.size() - 2];
  window_->QTelnetDataAvailable("second\r\n");
  window_->Log()->Flush();
  QTest::qWait(50);
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(ConsoleText()[ConsoleText().size() - 2], "second");
  EXPECT_TRUE(reported_.empty());
#endif
}

// Told when logging starts, not when the first line comes.
TEST_F(WindowTest, ALogFileThatCannotBeWrittenIsToldWhenLoggingStarts) {
  testsupport::TemporaryFolder logs;
  Open();
  window_->StartLogging(logs.Path() / "missing" / "game.log");
  const auto told = [&] {
    for (const std::string& line : ConsoleText()) {
      if (line.starts_with("Session log: cannot write ")) return line;
    }
    return std::string();
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !told().empty(); }, 10000)) << ConsoleText().back();
  EXPECT_TRUE(told().ends_with(": No such file or directory. Logging has stopped.")) << told();
}

// A block that the reader hands over while the window closes (the waits of
// the close run the workers' main-thread requests) reaches the console
// only, not the log that has just ended.
TEST_F(WindowTest, ABlockDeliveredWhileTheWindowClosesReachesNoEndedLog) {
  testsupport::TemporaryFolder logs;
  auto connection = std::make_unique<ScriptedConnection>();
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
  std::atomic<bool> lateQueued{false};
  std::atomic<bool> watcherQueued{false};
  MainThreadQueue::Instance().SetWakeup([&] {
    (std::this_thread::get_id() == readerThread.load() ? lateQueued : watcherQueued).store(true);
  });
  QCoreApplication::sendPostedEvents();
  enum class Stage { open, closing, closed } stage = Stage::open;
  Stage ranAt = Stage::open;
  bool ran = false;
  TForm1* const window = window_.get();
  std::thread reader([&] {
    readerThread.store(std::this_thread::get_id());
    MainThreadQueue::Instance().RunInMainThread([&] {
      ran = true;
      ranAt = stage;
      if (stage == Stage::closing) window->QTelnetDataAvailable("late\r\n");
    });
  });
  const bool bothQueued = QTest::qWaitFor([&] { return lateQueued.load() && watcherQueued.load(); }, 10000);
  stage = Stage::closing;
  window_.reset();
  stage = Stage::closed;
  MainThreadQueue::Instance().Drain();
  reader.join();
  DrainMainThreadQueueFromEventLoop();
  ASSERT_TRUE(bothQueued);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ranAt, Stage::closing);
  EXPECT_EQ(LogText(logs.Path()), "before\n");
}

// Not in the folder the program was started from.
TEST_F(WindowTest, TheAddressHistoryIsWrittenBesideTheSettingsFile) {
  Open();
  const std::filesystem::path history = settingsFile_.parent_path() / "iphist.dat";
  EXPECT_EQ(window_->IdIPWatch1().HistoryFilename, history.string());
  window_.reset();
  EXPECT_TRUE(std::filesystem::exists(history));
}

}  // namespace
}  // namespace kestrova::testing
