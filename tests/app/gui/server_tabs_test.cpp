// The window of tabs: opening, closing (asking when connected), the keys,
// the tabs kept for the next start, a command to the shown tab or to every
// connected one, each tab's own reconnect and log, the state and new-text
// marks, the menu bar, and the server list dialog. Real telnet connections
// to servers on 127.0.0.1 that the tests start; questions answered by a hook.
#include "app/gui/server_tabs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "app/gui/console_pane.h"
#include "app/gui/console_watch.h"
#include "app/gui/server_list_dialog.h"
#include "app/open_tabs.h"
#include "files/ini_file.h"
#include "ipwatch/ip_watch.h"
#include "support/window_fixture.h"
#include "support/window_harness.h"
#include "support/wire_server.h"
#include "tests/support/temporary_folder.h"
#include "tools/demo_server.h"

namespace kestrova::testing {
namespace {

// QTest::qWaitFor keeps processing events while it polls, so socket data and queued signals arrive
// during the wait. It returns false once 10000 ms pass without the condition holding.
bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

ServerEntry Entry(std::string name, int port, bool reconnect = true, std::filesystem::path logFile = {}) {
  ServerEntry entry;
  entry.name = std::move(name);
  entry.host = "127.0.0.1";
  entry.port = port;
  entry.reconnect = reconnect;
  entry.logFile = std::move(logFile);
  return entry;
}

// Records what the window asks the desktop to show.
class RecordingNotifier final : public Notifier {
 public:
  // Title and text are joined with " | " into one string, so a test can look for the arriving
  // line, such as "Bob joined", anywhere in the note.
  void Notify(const QString& title, const QString& text) override {
    notes.push_back(title.toStdString() + " | " + text.toStdString());
  }
  std::vector<std::string> notes;
};

// One entry per call of the ask hook, in call order; tests count them to prove that a question was
// asked once or not at all.
struct Question {
  TabsQuestion kind;
  std::string text;
};

class ServerTabsTest : public ::testing::Test {
 protected:
  // Resetting here destroys the window while asked_, answer_ and reported_ still exist. Those
  // members are declared after window_, so the fixture's destructor would destroy them first, and
  // any hook the closing tabs call would then write into destroyed members.
  void TearDown() override { window_.reset(); }

  // The settings text is written only when non-empty, so a later Open() with no argument reads
  // whatever the previous window left in the file. Every question is recorded and answered with
  // answer_, so a test sets answer_ before the action that asks. For each tab, pendingConnection_
  // runs first, then errors are collected and reconnect waits shrink to 20 ms per announced second
  // (5 s becomes 100 ms).
  void Open(const std::string& settingsText = {}) {
    if (!settingsText.empty()) folder_.Write("kestrova.ini", settingsText);
    ServerTabsOptions options;
    options.settingsFile = settingsFile_;
    options.notifier = notifier_;
    options.ask = [this](TabsQuestion kind, const QString& text) {
      asked_.push_back({kind, text.toStdString()});
      return answer_;
    };
    options.tabOptions = [this](TForm1Options& tab) {
      if (pendingConnection_) pendingConnection_(tab);
      tab.showException = [this](const std::string& message) { reported_.push_back(message); };
      tab.reconnectWait = [](std::chrono::seconds announced) {
        return std::chrono::milliseconds(20) * announced.count();
      };
      tab.reconnectStable = std::chrono::hours(1);
    };
    // Restored tabs exist once the window is built, so their watchers are quieted before it is
    // shown. The window must be active because the key tests send shortcuts.
    window_ = std::make_unique<ServerTabs>(std::move(options));
    QuietWatchers();
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  // The address watchers add lines of their own at moments of their own.
  void QuietWatchers() {
    // Covers only the tabs present at the call; tabs opened later by keys need another call, while
    // NewTab quiets its own tab.
    for (int i = 0; i < window_->Count(); ++i) window_->Tab(i)->IdIPWatch1().SetActive(false);
  }
  // The window holds a shared copy through the options; the test keeps this one to read the notes.
  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
  // Without a server the tab starts blank; with one it takes that entry. Either way its address
  // watcher is turned off at once.
  TForm1* NewTab(const std::optional<ServerEntry>& server = std::nullopt) {
    TForm1* tab = window_->NewTab(server);
    tab->IdIPWatch1().SetActive(false);
    return tab;
  }
  // A new tab connected to port.
  TForm1* Connected(int port, const std::string& name = {}) {
    TForm1* tab = name.empty() ? NewTab() : NewTab(Entry(name, port));
    Field(tab, "Edit_IP")->setText(QStringLiteral("127.0.0.1"));
    Field(tab, "Edit_Port")->setText(QString::number(port));
    tab->RunGuarded([tab] { tab->DOroviButton2Click(); });
    EXPECT_EQ(tab->State(), ConnectionState::connected);
    return tab;
  }
  // Looks the control up by object name; the result is null when no child has that name.
  static QLineEdit* Field(TForm1* tab, const char* name) { return tab->findChild<QLineEdit*>(QLatin1String(name)); }
  // RichEdit2 holds the commands a tab has sent, one per line, such as "status();\n".
  static std::string History(TForm1* tab) {
    return tab->findChild<QPlainTextEdit*>(QStringLiteral("RichEdit2"))->toPlainText().toStdString();
  }
  // A line counts only if it matches whole; the console lines are scanned from first to last.
  static bool ConsoleHas(TForm1* tab, const std::string& line) {
    const MemoryConsoleLines& lines = tab->Console()->Lines();
    for (int i = 0; i < lines.count(); ++i) {
      if (lines.text(i) == line) return true;
    }
    return false;
  }
  void Keys(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(target, key, modifiers); }

  testsupport::TemporaryFolder folder_;
  // Declared after folder_, so the folder already exists when this path is built.
  std::filesystem::path settingsFile_ = folder_.Path() / "kestrova.ini";
  std::unique_ptr<ServerTabs> window_;
  std::vector<Question> asked_;
  // Every question is answered yes until a test sets it to false.
  bool answer_ = true;
  std::vector<std::string> reported_;
  // Completes each tab's options before the window's own (a connection).
  std::function<void(TForm1Options&)> pendingConnection_;
};

TEST_F(ServerTabsTest, TheKeysOpenCloseAndWalkTheTabsFromInsideAForm) {
  // Open leaves exactly one tab, restored from the empty settings.
  Open();
  ASSERT_EQ(window_->Count(), 1);
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Kestrova v130"));
  // The keys work with the focus in a form's command field.
  const auto field = [this] { return Field(window_->CurrentTab(), "Edit1"); };
  // Each Ctrl+T adds a tab and shows it, so after two the third tab, index 2, is shown.
  Keys(field(), Qt::Key_T, Qt::ControlModifier);
  Keys(field(), Qt::Key_T, Qt::ControlModifier);
  ASSERT_EQ(window_->Count(), 3);
  // Tabs opened by the key bypass NewTab, so their watchers are quieted here.
  QuietWatchers();
  EXPECT_EQ(window_->Tabs()->currentIndex(), 2);

  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int shown;
  };
  // Traced from index 2: next wraps to 0, next gives 1, previous gives 0, previous wraps to 2, and
  // the Ctrl+Shift+Tab variant gives 1.
  const Step steps[] = {
      {Qt::Key_Tab, Qt::ControlModifier, 0},                          // next wraps past the last
      {Qt::Key_PageDown, Qt::ControlModifier, 1},                     // next
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},  // previous
      {Qt::Key_PageUp, Qt::ControlModifier, 2},                       // previous wraps past the first
      {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1},      // previous, as some keyboards send it
  };
  // field() is evaluated again on every step, so each key goes into the field of whichever form is
  // shown at that moment.
  for (const Step& step : steps) {
    Keys(field(), step.key, step.modifiers);
    EXPECT_EQ(window_->Tabs()->currentIndex(), step.shown) << step.key;
  }

  // Ctrl+W closes the shown tab (not connected: no question); the last one
  // closed leaves a new one.
  TForm1* closing = window_->CurrentTab();
  // The QPointer becomes null once the form is destroyed, which shows that closing really frees
  // it.
  const QPointer<TForm1> watch(closing);
  Keys(field(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(window_->Count(), 2);
  EXPECT_EQ(window_->IndexOf(closing), -1);
  // The test waits for the form to be destroyed rather than checking straight after the close
  // returns.
  ASSERT_TRUE(WaitFor([&] { return watch.isNull(); })) << "a closed tab's form is destroyed";
  // Two more closes take the count from 2 to 0; the window then opens a fresh tab, leaving 1.
  Keys(field(), Qt::Key_W, Qt::ControlModifier);
  Keys(field(), Qt::Key_W, Qt::ControlModifier);
  EXPECT_EQ(window_->Count(), 1);
  // No tab was connected, so no close asked anything.
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(reported_.empty());
}

TEST_F(ServerTabsTest, ClosingAConnectedTabAsksAndDisconnectsOnlyWhenTold) {
  WireServer server;
  Open();
  TForm1* tab = Connected(server.Port());
  // The server must have accepted the tab's connection before closing is tried.
  ASSERT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  const int index = window_->IndexOf(tab);

  // With a no, CloseTab returns false and both tabs stay, the startup tab and the connected one.
  // The connection is left untouched.
  answer_ = false;
  EXPECT_FALSE(window_->CloseTab(index));
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].kind, TabsQuestion::closeConnectedTab);
  EXPECT_EQ(asked_[0].text,
            "127.0.0.1:" + std::to_string(server.Port()) + " is connected. Close the tab and disconnect?");
  EXPECT_EQ(window_->Count(), 2);
  EXPECT_EQ(tab->State(), ConnectionState::connected);

  // The second attempt asks again, so two questions are recorded in all. With a yes, the server
  // sees its client leave.
  answer_ = true;
  EXPECT_TRUE(window_->CloseTab(index));
  EXPECT_EQ(window_->Count(), 1);
  EXPECT_TRUE(WaitFor([&] { return server.ClientsGone() == 1; }));
  EXPECT_EQ(asked_.size(), 2u);
  // An offline tab closes without a question.
  NewTab();
  EXPECT_TRUE(window_->CloseTab(1));
  EXPECT_EQ(asked_.size(), 2u);
}

// A tab closed, or the window quit, while a tab's Connect waits: the wait
// ends first, then the tab goes; nothing is used after it is destroyed.
TEST_F(ServerTabsTest, ATabClosedDuringItsConnectGoesOnceTheWaitHasEnded) {
  // Each tab's connection is swapped for a scripted one. Its raw pointer is kept here while the
  // tab owns it; the startup tab gets one too, so back() is always the newest tab's.
  std::vector<ScriptedConnection*> connections;
  pendingConnection_ = [&](TForm1Options& tab) {
    auto connection = std::make_unique<ScriptedConnection>();
    connections.push_back(connection.get());
    tab.connection = std::move(connection);
  };
  Open();
  TForm1* tab = NewTab();
  ScriptedConnection& connection = *connections.back();
  const QPointer<TForm1> watch(tab);
  bool stillThere = false;
  // The close is asked for from inside Connect. stillThere records that the tab is still indexed
  // while its own wait runs, even though CloseTab reported success.
  connection.duringConnect = [&] {
    EXPECT_TRUE(window_->CloseTab(window_->IndexOf(tab)));
    stillThere = window_->IndexOf(tab) >= 0;
  };
  tab->RunGuarded([tab] { tab->DOroviButton2Click(); });
  EXPECT_TRUE(stillThere) << "the form is not destroyed under its own wait";
  // Read while the tab (which owns the connection) is still there.
  EXPECT_GE(connection.disconnects, 1);
  ASSERT_TRUE(WaitFor([&] { return watch.isNull(); }));
  EXPECT_EQ(window_->Count(), 1);

  // Quitting during a wait: the window closes once it has ended.
  TForm1* waiting = NewTab();
  ScriptedConnection& second = *connections.back();
  // Closing the window from inside the second tab's Connect. Every tab goes only after that wait
  // ends, leaving zero tabs and a hidden window.
  second.duringConnect = [&] { window_->close(); };
  waiting->RunGuarded([waiting] { waiting->DOroviButton2Click(); });
  ASSERT_TRUE(WaitFor([&] { return window_->Count() == 0 && !window_->isVisible(); }));
  EXPECT_TRUE(reported_.empty());
}

TEST_F(ServerTabsTest, QuittingWithConnectedTabsAsksOnce) {
  WireServer first, second;
  Open();
  // Two connected tabs plus the startup tab give a count of 3; only the two connected ones are
  // counted in the question.
  Connected(first.Port());
  Connected(second.Port());
  answer_ = false;
  // A refused quit returns false from close() and leaves every tab open.
  EXPECT_FALSE(window_->close());
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].kind, TabsQuestion::quitWithConnectedTabs);
  EXPECT_EQ(asked_[0].text, "2 tabs are connected. Quit and disconnect them?");
  EXPECT_EQ(window_->Count(), 3);
  // Ctrl+Q is Quit, from inside a form too.
  QTest::keyClick(Field(window_->CurrentTab(), "Edit1"), Qt::Key_Q, Qt::ControlModifier);
  // Ctrl+Q went through the same question, and with a no the window stays visible.
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[1].kind, TabsQuestion::quitWithConnectedTabs);
  EXPECT_TRUE(window_->isVisible());
  answer_ = true;
  // A yes closes every tab, and both servers see their clients leave.
  EXPECT_TRUE(window_->close());
  EXPECT_EQ(window_->Count(), 0);
  EXPECT_TRUE(WaitFor([&] { return first.ClientsGone() == 1 && second.ClientsGone() == 1; }));
}

TEST_F(ServerTabsTest, TheTabsAndTheOneShownComeBackOfflineAtTheNextStart) {
  // One saved server, alpha, with UTF-8 encoding, in CRLF lines as the settings file is read.
  Open("[Servers]\r\nName1=alpha\r\nAddress1=127.0.0.1:2101\r\nEncoding1=UTF-8\r\n");
  ASSERT_EQ(window_->Servers().size(), 1u);
  NewTab(window_->Servers()[0]);
  TForm1* typed = NewTab();
  Field(typed, "Edit_IP")->setText(QStringLiteral("10.1.2.3"));
  Field(typed, "Edit_Port")->setText(QStringLiteral("2001"));
  // Index 1 is alpha, the tab expected back as the shown one.
  window_->Tabs()->setCurrentIndex(1);
  ASSERT_TRUE(window_->close());
  // Closing writes the open tabs; the window is then destroyed before the file is read.
  window_.reset();

  EXPECT_EQ(LoadOpenTabs(settingsFile_),
            (OpenTabs{{{"", "127.0.0.1", 2000}, {"alpha", "127.0.0.1", 2101}, {"", "10.1.2.3", 2001}}, 1}));
  Open();
  ASSERT_EQ(window_->Count(), 3);
  EXPECT_EQ(window_->Tabs()->currentIndex(), 1);
  const QStringList names = {window_->Tabs()->tabText(0), window_->Tabs()->tabText(1), window_->Tabs()->tabText(2)};
  // Unnamed tabs are titled host:port; a saved server's tab is titled with its name.
  EXPECT_EQ(names, (QStringList{"127.0.0.1:2000", "alpha", "10.1.2.3:2001"}));
  TForm1* alpha = window_->Tab(1);
  ASSERT_TRUE(alpha->Server().has_value());
  // The reopened alpha tab takes UTF-8 from the server list, while the unnamed tab keeps Latin-1.
  EXPECT_EQ(alpha->Encoding(), TextEncoding::utf8) << "the saved server's encoding";
  EXPECT_EQ(Field(alpha, "Edit_Port")->text(), QStringLiteral("2101"));
  EXPECT_EQ(window_->Tab(0)->Encoding(), TextEncoding::latin1);
  EXPECT_EQ(Field(window_->Tab(2), "Edit_IP")->text(), QStringLiteral("10.1.2.3"));
  // Every tab is restored offline; none reconnects by itself at start.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(window_->Tab(i)->State(), ConnectionState::offline) << i;
}

TEST_F(ServerTabsTest, EnterSendsToTheShownTabOnly) {
  WireServer first, second;
  Open();
  TForm1* one = Connected(first.Port());
  TForm1* two = Connected(second.Port());
  ASSERT_EQ(window_->CurrentTab(), two);
  QTest::keyClicks(Field(two, "Edit1"), "status();");
  QTest::keyClick(Field(two, "Edit1"), Qt::Key_Return);
  // The bytes expected on the wire for one Enter are the command followed by "\r\r\n".
  ASSERT_TRUE(WaitFor([&] { return second.Wire().find("status();\r\r\n") != std::string::npos; }));
  EXPECT_EQ(History(two), "status();\n");
  EXPECT_EQ(History(one), "");
  EXPECT_EQ(first.Wire(), "");
}

// Three tabs result: the startup tab, offline at index 0, then alpha and beta, both connected.
// Alpha is a saved server with a log file and connects through its own button; beta goes through
// Connected. Alpha is left shown.
class SendToAllTest : public ServerTabsTest {
 protected:
  void SetUp() override {
    Open();
    logBase_ = folder_.Path() / "alpha.log";
    alpha_ = NewTab(Entry("alpha", first_.Port(), true, logBase_));
    alpha_->RunGuarded([this] { alpha_->DOroviButton2Click(); });
    beta_ = Connected(second_.Port(), "beta");
    offline_ = window_->Tab(0);
    window_->Tabs()->setCurrentWidget(alpha_);
    ASSERT_EQ(alpha_->State(), ConnectionState::connected);
  }
  // Counts the entries equal to line in a tab's kept command history.
  int Count(const std::deque<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }

  WireServer first_, second_;
  std::filesystem::path logBase_;
  TForm1* alpha_ = nullptr;
  TForm1* beta_ = nullptr;
  TForm1* offline_ = nullptr;
};

TEST_F(SendToAllTest, TheKeySendsTheLineToEveryConnectedTabAfterTheQuestion) {
  auto* field = Field(alpha_, "Edit1");
  QTest::keyClicks(field, "players();");
  // Ctrl+Shift+Return sends the field's line to every connected tab, after one question.
  QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);

  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].kind, TabsQuestion::sendToAll);
  // The question gives the line, the number of connected tabs and their names, joined by ", "
  // after a blank line.
  EXPECT_EQ(asked_[0].text, "Send \"players();\" to 2 connected tabs?\n\nalpha, beta");
  ASSERT_TRUE(WaitFor([&] { return first_.Wire() == "players();\r\r\n" && second_.Wire() == "players();\r\r\n"; }));
  EXPECT_EQ(History(alpha_), "players();\n");
  EXPECT_EQ(History(beta_), "players();\n");
  EXPECT_EQ(History(offline_), "");
  // The offline tab is skipped without a message, so its console lacks the line a send to an
  // unconnected tab would print.
  EXPECT_FALSE(ConsoleHas(offline_, "No telnet connection.")) << "an offline tab is left out, not told";
  EXPECT_EQ(field->text(), QString());
  // The line was sent to two tabs, yet it is kept once in alpha's history.
  EXPECT_EQ(Count(alpha_->History().Lines(), "players();"), 1) << "kept once for the next run";
  auto* notice = window_->findChild<QLabel*>(QStringLiteral("TabsNotice"));
  ASSERT_NE(notice, nullptr);
  // The count includes the offline tab: 2 sent out of 3 open.
  EXPECT_EQ(notice->text(), QStringLiteral("Sent to 2 of 3 tabs."));

  // The tab's own log records the command.
  alpha_->StopLogging();
  std::string logged;
  // The log file's exact name is not assumed to be alpha.log: any file whose name starts with
  // "alpha" is read, and the last one met wins.
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    if (entry.path().filename().string().rfind("alpha", 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    logged.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_NE(logged.find("> players();\n"), std::string::npos) << logged;
  EXPECT_TRUE(reported_.empty());
}

TEST_F(SendToAllTest, ANoSendsNothingAndKeepsTheLine) {
  // With a no, SendToAllConnected returns 0 and the line stays in the field.
  answer_ = false;
  Field(alpha_, "Edit1")->setText(QStringLiteral("kickall();"));
  EXPECT_EQ(window_->SendToAllConnected(), 0);
  EXPECT_EQ(Field(alpha_, "Edit1")->text(), QStringLiteral("kickall();"));
  // The 200 ms pause gives any bytes that were wrongly sent time to reach the servers before the
  // wires are checked.
  QTest::qWait(200);
  EXPECT_EQ(first_.Wire(), "");
  EXPECT_EQ(second_.Wire(), "");
  EXPECT_EQ(History(alpha_), "");
}

TEST_F(SendToAllTest, TheQuestionTurnedOffStaysOffInTheSettingsFile) {
  // Turning the question off both skips it and writes ConfirmSendToAll=0 to the settings file. The
  // "-" default tells a missing key apart from a stored value.
  window_->SetConfirmSendToAll(false);
  Field(alpha_, "Edit1")->setText(QStringLiteral("fun();"));
  EXPECT_EQ(window_->SendToAllConnected(), 2);
  EXPECT_TRUE(asked_.empty());
  EXPECT_TRUE(WaitFor([&] { return first_.Wire() == "fun();\r\r\n" && second_.Wire() == "fun();\r\r\n"; }));
  EXPECT_EQ(IniFile(settingsFile_).readString("Kestrova", "ConfirmSendToAll", "-"), "0");
  // A new window takes the choice; its menu item shows it.
  ServerTabsOptions options;
  options.settingsFile = settingsFile_;
  // The second window restores no tabs; it is built only to read the stored choice.
  options.restore = ServerTabsOptions::Restore::none;
  ServerTabs other(std::move(options));
  EXPECT_FALSE(other.ConfirmSendToAll());
}

TEST_F(SendToAllTest, TheScratchPadGoesToEveryConnectedTabAsItsSendDoes) {
  // RichEdit3 is the scratch pad; its two lines become the text sent.
  alpha_->findChild<QPlainTextEdit*>(QStringLiteral("RichEdit3"))->setPlainText(QStringLiteral("a();\nb();"));
  auto* pad = alpha_->findChild<QPlainTextEdit*>(QStringLiteral("RichEdit3"));
  pad->setFocus();
  // The key is sent only once the pad has focus, so that it acts on the pad and not the command
  // field.
  ASSERT_TRUE(WaitFor([&] { return pad->hasFocus(); }));
  // The key in the pad sends the pad.
  QTest::keyClick(pad, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].text, "Send the scratch pad to 2 connected tabs?\n\nalpha, beta");
  ASSERT_TRUE(WaitFor([&] { return !first_.Wire().empty() && first_.Wire() == second_.Wire(); }));
  // The pad's newline goes on the wire as "\r", and each line ends with "\r"; only the first 10
  // bytes are compared.
  EXPECT_EQ(first_.Wire().substr(0, 10), "a();\rb();\r");
  EXPECT_EQ(pad->toPlainText(), QStringLiteral("a();\nb();")) << "the pad keeps its text, as after Send";
}

TEST_F(ServerTabsTest, ATabAtAPasswordPromptIsLeftOutOfSendingToAll) {
  demo::DemoServerOptions locked;
  // Port 0 lets the demo server pick a free port, which Port() then reports.
  locked.port = 0;
  locked.password = "sesame";
  demo::DemoServer guarded(locked);
  std::thread serving([&] { guarded.Run(); });
  WireServer open;
  Open();
  TForm1* prompt = Connected(guarded.Port(), "locked");
  // The locked tab counts as at a password prompt only once the server's prompt has arrived.
  ASSERT_TRUE(WaitFor([&] { return prompt->Prompt().NextLineIsSecret(); }));
  TForm1* plain = Connected(open.Port(), "open");
  window_->Tabs()->setCurrentWidget(plain);
  Field(plain, "Edit1")->setText(QStringLiteral("listplayers();"));
  EXPECT_EQ(window_->SendToAllConnected(), 1);
  ASSERT_EQ(asked_.size(), 1u);
  // The tab at the prompt is left out and counted in a last paragraph of the question.
  EXPECT_EQ(asked_[0].text, "Send \"listplayers();\" to 1 connected tab?\n\nopen\n\n1 at a password prompt left out.");
  EXPECT_EQ(History(prompt), "");
  EXPECT_TRUE(prompt->Prompt().NextLineIsSecret());
  // The window goes first, then the server is stopped and its thread joined. The join must happen
  // before the std::thread is destroyed, since destroying a joinable thread calls std::terminate.
  window_.reset();
  guarded.Stop();
  serving.join();
}

TEST_F(ServerTabsTest, EachTabReconnectsOnItsOwnAndShowsItsState) {
  // The server is held by pointer so it can be replaced by one on the same port once the first has
  // stopped.
  auto server = std::make_unique<demo::DemoServer>(demo::DemoServerOptions{.port = 0});
  const std::uint16_t port = server->Port();
  auto serving = std::make_unique<std::thread>([&] { server->Run(); });
  WireServer steady;
  Open();
  TForm1* lost = Connected(port, "alpha");
  TForm1* kept = Connected(steady.Port(), "beta");
  std::vector<ConnectionState> seen;
  // Records every state change of the tab that loses its server, in order.
  QObject::connect(lost, &TForm1::StateChanged, [&](ConnectionState state) { seen.push_back(state); });

  server->Stop();
  serving->join();
  // Stopping the server drops alpha's connection; alpha alone starts reconnecting while beta stays
  // connected.
  ASSERT_TRUE(WaitFor([&] { return lost->State() == ConnectionState::reconnecting; }));
  EXPECT_EQ(kept->State(), ConnectionState::connected);
  const int index = window_->IndexOf(lost);
  EXPECT_TRUE(window_->Tabs()->tabToolTip(index).contains(QStringLiteral("alpha \u2014 reconnecting")))
      << window_->Tabs()->tabToolTip(index).toStdString();

  server.reset();
  // The new server listens on the recorded port, so alpha's retries reach it.
  server = std::make_unique<demo::DemoServer>(demo::DemoServerOptions{.port = port});
  serving = std::make_unique<std::thread>([&] { server->Run(); });
  ASSERT_TRUE(WaitFor([&] { return lost->State() == ConnectionState::connected; }));
  EXPECT_TRUE(window_->Tabs()->tabToolTip(index).contains(QStringLiteral("alpha \u2014 connected")));
  EXPECT_EQ(seen.front(), ConnectionState::reconnecting);
  EXPECT_EQ(seen.back(), ConnectionState::connected);
  EXPECT_EQ(kept->State(), ConnectionState::connected);
  // Beta's server accepted once, so beta never dropped its connection or reconnected.
  EXPECT_EQ(steady.Accepted(), 1) << "the other tab never reconnected";

  // A saved server without reconnect goes offline and stays so.
  TForm1* once = NewTab(Entry("once", port, false));
  once->RunGuarded([once] { once->DOroviButton2Click(); });
  ASSERT_EQ(once->State(), ConnectionState::connected);
  EXPECT_FALSE(once->ReconnectEnabled());
  server->Stop();
  serving->join();
  ASSERT_TRUE(WaitFor([&] { return once->State() == ConnectionState::offline; }));
  // The pause gives a retry, shortened by reconnectWait, time to show before the state is checked
  // again.
  QTest::qWait(300);
  EXPECT_EQ(once->State(), ConnectionState::offline);
  // The window goes before the server and thread pointers; the thread was joined above.
  window_.reset();
}

TEST_F(ServerTabsTest, TextInATabNotShownMarksItUntilItIsShown) {
  WireServer server;
  Open();
  TForm1* busy = Connected(server.Port(), "alpha");
  const int index = window_->IndexOf(busy);
  // What connecting showed is not new, though the pane reports it later.
  window_->Tabs()->setCurrentIndex(0);
  QTest::qWait(200);
  EXPECT_FALSE(window_->HasNewText(index)) << "nothing arrived since it was shown";

  server.Send("Players online: 3\r\n");
  ASSERT_TRUE(WaitFor([&] { return window_->HasNewText(index); }));
  // A tab with new text is titled with a bullet and a space before its name.
  EXPECT_EQ(window_->Tabs()->tabText(index), QStringLiteral("\u2022 alpha"));
  EXPECT_FALSE(window_->HasNewText(0));

  // Showing the tab clears the mark and gives the title back its plain name.
  window_->Tabs()->setCurrentIndex(index);
  EXPECT_FALSE(window_->HasNewText(index));
  EXPECT_EQ(window_->Tabs()->tabText(index), QStringLiteral("alpha"));
  // Text in the tab shown marks nothing.
  server.Send("Players online: 4\r\n");
  // Waiting for the line proves it arrived, so the absence of a mark afterwards means something.
  ASSERT_TRUE(WaitFor([&] { return ConsoleHas(busy, "Players online: 4"); }));
  EXPECT_FALSE(window_->HasNewText(index));
}

// A rule that marks and notifies: a tab not shown is marked until it is
// shown and the desktop is told; the tab shown in the active window is
// neither marked nor does it notify.
TEST_F(ServerTabsTest, AWatchRuleMarksATabNotShownAndTellsTheDesktop) {
  WireServer server;
  // One rule matching "joined", with marking and notifying both on. These lines end in "\n" only.
  Open("[WatchRules]\nCount=1\nRule1Pattern=joined\nRule1Mark=1\nRule1Notify=1\n");
  TForm1* busy = Connected(server.Port(), "alpha");
  const int index = window_->IndexOf(busy);
  window_->Tabs()->setCurrentIndex(0);

  server.Send("Players online: 3\r\n");
  ASSERT_TRUE(WaitFor([&] { return ConsoleHas(busy, "Players online: 3"); }));
  // A line no rule matches gives only the new-text mark and no desktop note.
  EXPECT_FALSE(window_->HasWatchMark(index)) << "a line no rule matches marks only as new text";
  EXPECT_TRUE(notifier_->notes.empty());

  server.Send("Bob joined\r\n");
  ASSERT_TRUE(WaitFor([&] { return window_->HasWatchMark(index); }));
  // A watch mark titles the tab with "! " at the front.
  EXPECT_TRUE(window_->Tabs()->tabText(index).startsWith(QStringLiteral("! ")))
      << window_->Tabs()->tabText(index).toStdString();
  ASSERT_EQ(notifier_->notes.size(), 1u);
  EXPECT_NE(notifier_->notes[0].find("Bob joined"), std::string::npos) << notifier_->notes[0];

  window_->Tabs()->setCurrentIndex(index);
  // Showing the tab clears the watch mark as well, and the title returns to the plain name.
  EXPECT_FALSE(window_->HasWatchMark(index));
  EXPECT_EQ(window_->Tabs()->tabText(index), QStringLiteral("alpha"));
  server.Send("Ann joined\r\n");
  ASSERT_TRUE(WaitFor([&] { return ConsoleHas(busy, "Ann joined"); }));
  EXPECT_FALSE(window_->HasWatchMark(index)) << "the tab shown is not marked";
}

// The rules are the window's: edited in one tab's dialog, every tab uses
// them at once, and the settings file keeps them.
TEST_F(ServerTabsTest, WatchRulesEditedInOneTabHoldInEveryTab) {
  Open();
  TForm1* other = NewTab();
  TForm1* shown = NewTab();
  bool edited = false;
  // The timer runs inside the dialog's modal event loop, since trigger() below blocks until the
  // dialog is accepted. An ASSERT inside the lambda leaves only the lambda, so edited confirms it
  // ran to the end.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("WatchAdd")), Qt::LeftButton);
    auto* pattern = dialog->findChild<QLineEdit*>(QStringLiteral("WatchPattern"));
    ASSERT_NE(pattern, nullptr);
    QTest::keyClicks(pattern, "kicked");
    edited = true;
    dialog->accept();
  });
  window_->MenuAction("ActionWatchRules")->trigger();
  ASSERT_TRUE(edited);
  // The rule added in the dialog is in force in the shown tab, the other new tab and the startup
  // tab alike.
  ASSERT_EQ(shown->WatchRules().size(), 1u);
  EXPECT_EQ(shown->WatchRules()[0].pattern, "kicked");
  EXPECT_EQ(other->WatchRules(), shown->WatchRules());
  EXPECT_EQ(window_->Tab(0)->WatchRules(), shown->WatchRules());
  const LoadedWatchRules saved = LoadWatchRules(settingsFile_);
  // On failure the first problem met in loading the file is printed, with the file's path.
  EXPECT_EQ(saved.rules, shown->WatchRules())
      << (saved.problems.empty() ? std::string() : saved.problems[0].key + ": " + saved.problems[0].text) << " in "
      << settingsFile_;
}

// The window with its menu bar and tabs fits into 640 x 480, every control
// of the tab shown whole inside it.
TEST_F(ServerTabsTest, TheWindowFitsInto640By480) {
  Open();
  NewTab();
  window_->resize(640, 480);
  // The wait allows the resize to take effect after the call returns.
  ASSERT_TRUE(WaitFor([&] { return window_->size() == QSize(640, 480); }))
      << window_->width() << "x" << window_->height();
  TForm1* tab = window_->CurrentTab();
  const QRect inside = window_->rect();
  for (const char* name : {"Edit1", "Edit_IP", "Edit_Port", "RichEdit2", "RichEdit3", "Label4"}) {
    auto* control = tab->findChild<QWidget*>(QLatin1String(name));
    ASSERT_NE(control, nullptr) << name;
    // The control's rectangle in window coordinates must lie wholly inside the window and have a
    // height above zero.
    const QRect placed(control->mapTo(window_.get(), QPoint(0, 0)), control->size());
    EXPECT_TRUE(inside.contains(placed)) << name << " at " << placed.x() << "," << placed.y() << " " << placed.width()
                                         << "x" << placed.height();
    EXPECT_GT(placed.height(), 0) << name;
  }
}

TEST_F(ServerTabsTest, CommandsOfEveryTabAreKeptForTheNextRun) {
  WireServer first, second;
  Open();
  // The connected tabs sit at indices 1 and 2, so the commands sent are "from 1();" and "from
  // 2();".
  for (TForm1* tab : {Connected(first.Port()), Connected(second.Port())}) {
    window_->Tabs()->setCurrentWidget(tab);
    const std::string command = "from " + std::to_string(window_->IndexOf(tab)) + "();";
    QTest::keyClicks(Field(tab, "Edit1"), command.c_str());
    QTest::keyClick(Field(tab, "Edit1"), Qt::Key_Return);
  }
  ASSERT_TRUE(window_->close());
  window_.reset();
  // The history is kept in kestrova.history beside the settings file, one command per line, in the
  // order they were sent.
  std::ifstream kept(folder_.Path() / "kestrova.history", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(kept), {});
  EXPECT_EQ(text, "from 1();\nfrom 2();\n");
}

TEST_F(ServerTabsTest, TheSettingsSessionLogGoesToOneTabOnly) {
  const std::filesystem::path base = folder_.Path() / "console.log";
  // The settings name a session log; only the startup tab, the first one opened, takes it.
  Open("[Kestrova]\r\nLogFile=" + base.string() + "\r\n");
  NewTab();
  NewTab(Entry("alpha", 2000));
  ASSERT_EQ(window_->Count(), 3);
  EXPECT_NE(window_->Tab(0)->Log(), nullptr);
  EXPECT_EQ(window_->Tab(1)->Log(), nullptr) << "two writers would mix their lines in one file";
  EXPECT_EQ(window_->Tab(2)->Log(), nullptr) << "a saved server without a log file keeps none";
}

TEST_F(ServerTabsTest, OnlyTheTabThatTookTheSettingsKeepsItsChoicesThere) {
  const std::filesystem::path base = folder_.Path() / "console.log";
  // The settings name a log file, Latin-1 encoding and reconnect on.
  Open("[Kestrova]\r\nLogFile=" + base.string() + "\r\nEncoding=Latin-1\r\nReconnect=1\r\n");
  TForm1* other = NewTab();
  TForm1* alpha = NewTab(Entry("alpha", 2000));
  const auto setting = [this](const char* key) { return IniFile(settingsFile_).readString("Kestrova", key, "-"); };
  // Changes made in tabs that did not take the settings hold for those tabs but leave the file as
  // it was.
  for (TForm1* tab : {other, alpha}) {
    tab->StartLogging(folder_.Path() / "mine.log");
    tab->StopLogging();
    tab->SetEncoding(TextEncoding::utf8);
    tab->SetReconnectEnabled(false);
    EXPECT_EQ(tab->Encoding(), TextEncoding::utf8) << "the choice holds for the tab";
    EXPECT_FALSE(tab->ReconnectEnabled());
  }
  EXPECT_EQ(setting("LogFile"), base.string());
  EXPECT_EQ(setting("Encoding"), "Latin-1");
  EXPECT_EQ(setting("Reconnect"), "1");
  // The tab that took the settings keeps its choices there, as the window did.
  TForm1* first = window_->Tab(0);
  // The same changes made in the startup tab are written to the file: "UTF-8" and "0".
  first->SetEncoding(TextEncoding::utf8);
  first->SetReconnectEnabled(false);
  EXPECT_EQ(setting("Encoding"), "UTF-8");
  EXPECT_EQ(setting("Reconnect"), "0");
  EXPECT_TRUE(reported_.empty());
}

TEST_F(ServerTabsTest, TheMenuBarHoldsTheConsoleItemsWithTheirKeysAndActsOnTheShownTab) {
  Open();
  struct Item {
    const char* name;
    QKeySequence key;
  };
  // An empty QKeySequence means the item has no key; the key comparison then needs the action's
  // shortcut to be empty too.
  const Item items[] = {
      {"ActionNewTab", QKeySequence(Qt::CTRL | Qt::Key_T)},
      {"ActionCloseTab", QKeySequence(Qt::CTRL | Qt::Key_W)},
      {"ActionSaveConsoleAs", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
      {"ActionQuit", QKeySequence(Qt::CTRL | Qt::Key_Q)},
      {"ActionCopy", QKeySequence::Copy},
      {"ActionSelectAll", QKeySequence::SelectAll},
      {"ActionFind", QKeySequence::Find},
      {"ActionClearConsole", {}},
      {"ActionTimeCode", {}},
      {"ActionUtf8", {}},
      {"ActionNextTab", QKeySequence(Qt::CTRL | Qt::Key_Tab)},
      {"ActionPreviousTab", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)},
      {"ActionConnect", {}},
      {"ActionDisconnect", {}},
      {"ActionPing", {}},
      {"ActionSendToAll", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return)},
      {"ActionReconnect", {}},
      {"ActionLogToFile", {}},
      {"ActionStopLogging", {}},
      {"ActionServers", {}},
      {"ActionWatchRules", {}},
      {"ActionAbout", {}},
  };
  for (const Item& item : items) {
    QAction* action = window_->MenuAction(item.name);
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->shortcut(), item.key) << item.name;
  }
  QStringList menus;
  for (QAction* menu : window_->menuBar()->actions()) menus << menu->text();
  // The menus are compared by their texts, ampersands included, in bar order.
  EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&View", "&Server", "&Help"}));

  TForm1* first = window_->Tab(0);
  TForm1* second = NewTab();
  // These three toggles act only on the shown tab, the second one; the first keeps Latin-1,
  // reconnect on and no time code.
  window_->MenuAction("ActionUtf8")->trigger();
  window_->MenuAction("ActionReconnect")->trigger();
  window_->MenuAction("ActionTimeCode")->trigger();
  EXPECT_EQ(second->Encoding(), TextEncoding::utf8);
  EXPECT_FALSE(second->ReconnectEnabled());
  EXPECT_TRUE(second->TimeCode());
  EXPECT_EQ(first->Encoding(), TextEncoding::latin1);
  EXPECT_TRUE(first->ReconnectEnabled());
  EXPECT_FALSE(first->TimeCode());

  window_->MenuAction("ActionAbout")->trigger();
  // About writes its line only into the console of the shown tab.
  EXPECT_TRUE(ConsoleHas(second, "  Kestrova v130"));
  EXPECT_FALSE(ConsoleHas(first, "  Kestrova v130"));
  window_->MenuAction("ActionDisconnect")->trigger();
  EXPECT_TRUE(ConsoleHas(second, "No connection to disconnect."));
  window_->MenuAction("ActionSelectAll")->trigger();
  EXPECT_TRUE(second->Console()->HasSelection());
  window_->MenuAction("ActionClearConsole")->trigger();
  EXPECT_EQ(second->Console()->Lines().count(), 0);
  // With two tabs, next from index 1 wraps to the first.
  window_->MenuAction("ActionNextTab")->trigger();
  EXPECT_EQ(window_->CurrentTab(), first);
  EXPECT_TRUE(reported_.empty());
}

TEST_F(ServerTabsTest, ShiftF10OpensTheMenuOfTheConsoleShown) {
  Open();
  TForm1* hidden = window_->Tab(0);
  TForm1* shown = NewTab();
  auto* shownMenu = shown->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
  auto* hiddenMenu = hidden->findChild<QMenu*>(QStringLiteral("PopupMenu1"));
  // Each tab has its own PopupMenu1 bound to the key; only the shown tab's menu may open.
  QTest::keyClick(Field(shown, "Edit1"), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_TRUE(WaitFor([&] { return shownMenu->isVisible(); })) << "each tab has the key: only the shown one's counts";
  EXPECT_FALSE(hiddenMenu->isVisible());
  // The menu is closed so that no open popup is left when the test ends.
  shownMenu->close();
}

TEST(ServerListDialog, WhatIsEditedComesBackAsTheList) {
  ServerListDialog dialog({Entry("alpha", 2001)});
  // The new entry's fields are edited in place; selectAll before typing replaces the text they
  // start with.
  dialog.AddServer();
  auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("ServerName"));
  auto* host = dialog.findChild<QLineEdit*>(QStringLiteral("ServerHost"));
  name->selectAll();
  QTest::keyClicks(name, "beta west");
  host->selectAll();
  QTest::keyClicks(host, "game.example");
  dialog.findChild<QSpinBox*>(QStringLiteral("ServerPort"))->setValue(28000);
  // Index 1 of the encoding list gives UTF-8, as the expected entry shows.
  dialog.findChild<QComboBox*>(QStringLiteral("ServerEncoding"))->setCurrentIndex(1);
  QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("ServerLogFile")), "/tmp/beta.log");
  dialog.findChild<QCheckBox*>(QStringLiteral("ServerReconnect"))->setChecked(false);
  ASSERT_TRUE(dialog.SaveAndClose()) << dialog.Problem().toStdString();

  ServerEntry beta = Entry("beta west", 28000, false, "/tmp/beta.log");
  beta.host = "game.example";
  beta.encoding = TextEncoding::utf8;
  EXPECT_EQ(dialog.Servers(), (std::vector<ServerEntry>{Entry("alpha", 2001), beta}));
  // The list was saved, and no server was chosen to open.
  EXPECT_FALSE(dialog.ToOpen().has_value());
  EXPECT_TRUE(dialog.toolTip().contains(QStringLiteral("Passwords are never stored")));
}

TEST(ServerListDialog, AnEntryThatCannotBeSavedKeepsTheDialogOpen) {
  struct Case {
    std::vector<ServerEntry> servers;
    const char* problem;
  };
  ServerEntry noHost = Entry("gamma", 2000);
  noHost.host.clear();
  // A name must be non-empty and free of control characters and '|'. Names are compared ignoring
  // case, so "alpha" and "ALPHA" clash. A missing host is refused as well.
  const Case cases[] = {
      {{Entry("a|b", 2000)}, "'a|b' is no server name: it must not be empty nor hold a control character or '|'."},
      {{Entry("", 2000)}, "'' is no server name: it must not be empty nor hold a control character or '|'."},
      {{Entry("alpha", 2000), Entry("ALPHA", 2001)}, "'ALPHA' names two servers."},
      {{noHost}, "'gamma' has no host."},
  };
  for (const Case& c : cases) {
    ServerListDialog dialog(c.servers);
    // Saving and opening are both refused, the problem text is kept, and the dialog stays
    // unaccepted.
    EXPECT_FALSE(dialog.SaveAndClose()) << c.problem;
    EXPECT_FALSE(dialog.OpenSelected()) << c.problem;
    EXPECT_EQ(dialog.Problem().toStdString(), c.problem);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
  // Removing the bad entry mends it.
  ServerListDialog dialog({Entry("alpha", 2000), Entry("ALPHA", 2001)});
  // Row 1 holds "ALPHA"; removing it leaves a list that saves.
  dialog.findChild<QListWidget*>(QStringLiteral("ServerList"))->setCurrentRow(1);
  dialog.RemoveServer();
  EXPECT_TRUE(dialog.SaveAndClose());
  EXPECT_EQ(dialog.Servers(), std::vector<ServerEntry>{Entry("alpha", 2000)});
}

TEST_F(ServerTabsTest, TheServerListIsSavedAndAServerOpenedThereConnectsInANewTab) {
  WireServer server;
  Open("[Kestrova]\r\nIP=127.0.0.1\r\n");
  // SetServers writes the list to the settings file at once.
  window_->SetServers({Entry("alpha", 2001), Entry("beta", server.Port())});
  EXPECT_EQ(LoadServerList(settingsFile_).servers,
            (std::vector<ServerEntry>{Entry("alpha", 2001), Entry("beta", server.Port())}));

  // The timer is owned by the window and runs inside the dialog's event loop, opening beta, in row
  // 1.
  QTimer::singleShot(0, window_.get(), [this] {
    auto* dialog = window_->findChild<ServerListDialog*>();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QListWidget*>(QStringLiteral("ServerList"))->setCurrentRow(1);
    dialog->OpenSelected();
  });
  window_->MenuAction("ActionServers")->trigger();
  // Opening a server adds a new tab beside the startup tab, shows it and connects it.
  ASSERT_EQ(window_->Count(), 2);
  TForm1* opened = window_->CurrentTab();
  ASSERT_TRUE(opened->Server().has_value());
  EXPECT_EQ(opened->Server()->name, "beta");
  EXPECT_EQ(opened->State(), ConnectionState::connected);
  EXPECT_TRUE(WaitFor([&] { return server.Accepted() == 1; }));
  // Opening a saved server leaves the IP key of the settings file as it was.
  EXPECT_EQ(IniFile(settingsFile_).readString("Kestrova", "IP", "-"), "127.0.0.1");
  EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace kestrova::testing
