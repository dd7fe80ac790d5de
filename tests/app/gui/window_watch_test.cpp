// The window's watch rules: lines coloured as they are filed, watchMatched
// raised for rules that mark or notify, the notifier told only while the
// window is not active, the rules read from and saved to the settings file
// (damaged ones told), and the dialog that edits them.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "app/gui/watch_rules_dialog.h"
#include "support/window_fixture.h"

namespace kestrova::testing {
namespace {

constexpr Rgb kRed{0xC0, 0, 0};
constexpr Rgb kGreen{0, 0x80, 0};

std::string Text(const QString& text) { return text.toStdString(); }

bool WaitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 10000); }

// Records what the window asks the desktop to show.
class RecordingNotifier final : public Notifier {
 public:
  void Notify(const QString& title, const QString& text) override {
    notes.push_back(title.toStdString() + " | " + text.toStdString());
  }
  std::vector<std::string> notes;
};

// [WatchRules] of the settings file: error in red everywhere, "joined" (an
// expression) marking and notifying, and a green rule for another server.
const char* const kRulesText =
    "[WatchRules]\n"
    "Count=3\n"
    "Rule1Pattern=error\n"
    "Rule1Color=#C00000\n"
    "Rule2Pattern=^\\w+ joined\n"
    "Rule2Regex=1\n"
    "Rule2Mark=1\n"
    "Rule2Notify=1\n"
    "Rule3Pattern=ok\n"
    "Rule3Color=#008000\n"
    "Rule3Server=10.9.9.9:2000\n";

class WindowWatchTest : public WindowTest {
 protected:
  void OpenWithRules(const std::string& settingsText = kRulesText) {
    auto connection = std::make_unique<ScriptedConnection>();
    connection_ = connection.get();
    WindowHarnessOptions options;
    options.settingsText = settingsText;
    options.connection = std::move(connection);
    options.notifier = notifier_;
    OpenWith(std::move(options));
    // The first received text would continue "Console limit: 3000 lines.".
    Receive("\r\n");
  }

  // Files block as the connection delivers it.
  void Receive(std::string_view block) {
    window_->QTelnetDataAvailable(block);
    window_->Session().FileWaiting();
  }

  // The colour of the console line that reads text (the last such line).
  Rgb ColorOf(const std::string& text) const {
    for (int i = Lines().count() - 1; i >= 0; --i) {
      if (Lines().text(i) == text) return Lines().color(i);
    }
    ADD_FAILURE() << "no line " << text;
    return {};
  }

  std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(WindowWatchTest, MatchingLinesTakeTheRulesColourWhenTheyEnd) {
  OpenWithRules();
  window_->Console()->Lines().add("an error of the window's own\r\n");
  Receive("fine\r\nScript ERROR in line 4\r\nok, no errors either\r\nhalf an err");
  EXPECT_EQ(ColorOf("fine"), kWindowTextColor);
  EXPECT_EQ(ColorOf("Script ERROR in line 4"), kRed);
  // The first rule with a colour wins; the green rule is for another server.
  EXPECT_EQ(ColorOf("ok, no errors either"), kRed);
  // The window's own messages are not matched.
  EXPECT_EQ(ColorOf("an error of the window's own"), kWindowTextColor);
  // A line is matched once its end has arrived.
  EXPECT_EQ(ColorOf("half an err"), kWindowTextColor);
  Receive("or at last\r\nok\r\n");
  EXPECT_EQ(ColorOf("half an error at last"), kRed);
  EXPECT_EQ(ColorOf("ok"), kWindowTextColor);
}

TEST_F(WindowWatchTest, ARuleForOneServerAppliesToThatServerOnly) {
  OpenWithRules();
  connection_->host = "10.9.9.9";
  Receive("ok then\r\n");
  EXPECT_EQ(ColorOf("ok then"), kGreen);
  connection_->port = 2001;
  Receive("ok again\r\n");
  EXPECT_EQ(ColorOf("ok again"), kWindowTextColor);
  // Or by the server's name, which a frame of tabs gives.
  window_->SetWatchRules({WatchRule{"named", WatchPatternKind::plainText, "alpha", kGreen, false, false}}, false);
  Receive("named line\r\n");
  EXPECT_EQ(ColorOf("named line"), kWindowTextColor);
  window_->SetWatchServerName("alpha");
  Receive("named line 2\r\n");
  EXPECT_EQ(ColorOf("named line 2"), kGreen);
}

TEST_F(WindowWatchTest, RulesThatMarkOrNotifyRaiseOneSignalPerBlock) {
  qRegisterMetaType<WatchHit>();
  OpenWithRules();
  QSignalSpy spy(window_.get(), &TForm1::watchMatched);
  Receive("Bolt joined the game\r\nan error\r\nCinder joined the game\r\nand nobody joined\r\n");
  ASSERT_EQ(spy.count(), 1);  // the colour-only rule raises none
  const auto hit = spy.at(0).at(0).value<WatchHit>();
  EXPECT_EQ(hit.ruleIndex, 1u);
  EXPECT_EQ(hit.rule.pattern, "^\\w+ joined");
  EXPECT_EQ(hit.line.toStdString(), "Bolt joined the game");
  EXPECT_EQ(hit.lines, 2);
  EXPECT_EQ(hit.server.host, "127.0.0.1");
  EXPECT_EQ(hit.server.port, 2000);
  Receive("nothing to see\r\n");
  EXPECT_EQ(spy.count(), 1);
  Receive("Delta JOINED\r\n");
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(WindowWatchTest, ABlockOfMoreLinesThanTheConsoleKeepsIsMatchedWhole) {
  OpenWithRules(std::string(kRulesText) + "[Kestrova]\nMaxConsoleLines=100\n");
  QSignalSpy spy(window_.get(), &TForm1::watchMatched);
  std::string block = "Bolt joined early\r\n";
  for (int i = 0; i < 148; ++i) block += "line " + std::to_string(i) + (i % 2 == 0 ? " error\r\n" : "\r\n");
  block += "Cinder joined late\r\n";
  Receive(block);
  // The first line left the console with the block, and was matched all the same.
  ASSERT_EQ(spy.count(), 1);
  const auto hit = spy.at(0).at(0).value<WatchHit>();
  EXPECT_EQ(hit.line.toStdString(), "Bolt joined early");
  EXPECT_EQ(hit.lines, 2);
  // The console holds what the block alone leaves, coloured where it matched.
  ASSERT_EQ(Lines().count(), 100);
  EXPECT_EQ(Lines().text(0), "line 50 error");
  EXPECT_EQ(Lines().color(0), kRed);
  EXPECT_EQ(Lines().text(1), "line 51");
  EXPECT_EQ(Lines().color(1), kWindowTextColor);
  EXPECT_EQ(Lines().text(98), "Cinder joined late");
  EXPECT_EQ(Lines().caretPosition(), Lines().textLength() - 1);
}

TEST_F(WindowWatchTest, TheNotifierIsToldOnlyWhileTheWindowIsNotActive) {
  OpenWithRules();
  QSignalSpy spy(window_.get(), &TForm1::watchMatched);
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  Receive("Bolt joined the game\r\n");
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(notifier_->notes.empty());

  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_TRUE(WaitFor([&] { return !window_->isActiveWindow(); }));
  Receive("Cinder joined the game\r\nDelta joined\r\n");
  EXPECT_EQ(spy.count(), 2);
  ASSERT_EQ(notifier_->notes.size(), 1u);
  EXPECT_EQ(notifier_->notes[0], "127.0.0.1:2000: ^\\w+ joined | Cinder joined the game\n(and 1 more line)");
  // An error line only colours.
  Receive("an error\r\n");
  EXPECT_EQ(notifier_->notes.size(), 1u);
}

TEST_F(WindowWatchTest, NoNotifierWhenTheWindowIsGivenNone) {
  // A frame of tabs makes its windows without one and handles the signal.
  WindowHarnessOptions options;
  options.settingsText = kRulesText;
  auto connection = std::make_unique<ScriptedConnection>();
  options.connection = std::move(connection);
  OpenWith(std::move(options));
  Receive("\r\n");
  QSignalSpy spy(window_.get(), &TForm1::watchMatched);
  window_->hide();
  Receive("Bolt joined\r\n");
  EXPECT_EQ(spy.count(), 1);
  EXPECT_TRUE(notifier_->notes.empty());
}

TEST_F(WindowWatchTest, NotificationsOfOneRuleComeAtMostOncePerInterval) {
  std::chrono::steady_clock::time_point now{};
  NotificationGate gate(std::chrono::seconds(30), [&] { return now; });
  EXPECT_TRUE(gate.Pass(0));
  EXPECT_TRUE(gate.Pass(1));
  now += std::chrono::seconds(29);
  EXPECT_FALSE(gate.Pass(0));
  now += std::chrono::seconds(1);
  EXPECT_TRUE(gate.Pass(0));
  EXPECT_FALSE(gate.Pass(0));
  gate.Reset();
  EXPECT_TRUE(gate.Pass(0));
}

TEST_F(WindowWatchTest, DamagedRulesAndBadExpressionsAreToldInTheConsole) {
  OpenWithRules(
      "[WatchRules]\nCount=3\nRule1Pattern=error\nRule1Color=crimson\n"
      "Rule2Pattern=(unclosed\nRule2Regex=1\nRule3Pattern=fine\nRule3Color=#008000\n");
  const std::vector<std::string> shown = ConsoleText();
  const auto has = [&](const std::string& part) {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::string& line) { return line.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(has("Settings file " + settingsFile_.string() + ":"));
  EXPECT_TRUE(has("  Rule1Color: 'crimson' is not a colour (#RRGGBB); the rule is skipped."));
  EXPECT_TRUE(has("Watch rule 1, regular expression \"(unclosed\""));  // the first rule of the list
  ASSERT_EQ(window_->WatchRules().size(), 2u);
  Receive("fine\r\n(unclosed\r\n");
  EXPECT_EQ(ColorOf("fine"), kGreen);
  EXPECT_TRUE(reported_.empty());
}

TEST_F(WindowWatchTest, RulesSetAreSavedAndComeBackAtTheNextStart) {
  OpenWithRules("[Kestrova]\nIP=10.0.0.1\n");
  const std::vector<WatchRule> rules = {
      WatchRule{"error", WatchPatternKind::plainText, "", kRed, false, false},
      WatchRule{"^admin", WatchPatternKind::regularExpression, "alpha", std::nullopt, true, true},
  };
  window_->SetWatchRules(rules);
  EXPECT_EQ(LoadWatchRules(settingsFile_).rules, rules);
  window_.reset();
  Open();
  EXPECT_EQ(window_->WatchRules(), rules);
  EXPECT_EQ(Text(Control<QLineEdit>("Edit_IP")->text()), "10.0.0.1");
}

// The rule list's dialog, driven through its controls.
class WatchDialogTest : public ::testing::Test {
 protected:
  template <typename T>
  T* Find(QWidget& dialog, const char* name) {
    T* found = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  static void Type(QLineEdit* field, const QString& text) {
    field->selectAll();
    QTest::keyClicks(field, text);
  }
};

TEST_F(WatchDialogTest, EditsAddsRemovesAndReordersRules) {
  const std::vector<WatchRule> start = {
      WatchRule{"error", WatchPatternKind::plainText, "", kRed, false, false},
      WatchRule{"warn", WatchPatternKind::plainText, "", Rgb{1, 2, 3}, false, false},
  };
  WatchRulesDialog dialog(start, {"game.example:28000"});
  auto* list = Find<QListWidget>(dialog, "WatchRuleList");
  auto* pattern = Find<QLineEdit>(dialog, "WatchPattern");
  auto* regex = Find<QCheckBox>(dialog, "WatchRegex");
  auto* server = Find<QComboBox>(dialog, "WatchServer");
  auto* colorOn = Find<QCheckBox>(dialog, "WatchColorOn");
  auto* color = Find<QComboBox>(dialog, "WatchColor");
  auto* mark = Find<QCheckBox>(dialog, "WatchMark");
  auto* notify = Find<QCheckBox>(dialog, "WatchNotify");
  auto* ok = Find<QDialogButtonBox>(dialog, "")->button(QDialogButtonBox::Ok);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(pattern->text().toStdString(), "error");
  // A colour the list does not offer is shown as it is and kept.
  list->setCurrentRow(1);
  EXPECT_EQ(color->currentText().toStdString(), "#010203");

  list->setCurrentRow(0);
  Type(pattern, QStringLiteral("^(\\w+) joined"));
  regex->setChecked(true);
  server->setCurrentIndex(1);
  colorOn->setChecked(false);
  mark->setChecked(true);
  notify->setChecked(true);
  EXPECT_TRUE(ok->isEnabled());

  // A new rule: no pattern yet, so OK waits.
  QTest::mouseClick(Find<QPushButton>(dialog, "WatchAdd"), Qt::LeftButton);
  EXPECT_EQ(list->currentRow(), 2);
  EXPECT_FALSE(ok->isEnabled());
  Type(pattern, QStringLiteral("(bad"));
  regex->setChecked(true);
  EXPECT_FALSE(ok->isEnabled());
  auto* problem = Find<QLabel>(dialog, "WatchProblem");
  EXPECT_TRUE(problem->text().startsWith(QStringLiteral("Not a valid expression: "))) << Text(problem->text());
  EXPECT_TRUE(list->currentItem()->text().endsWith(QStringLiteral("cannot be used")));
  // Another rule chosen: the dialog still says why OK is greyed.
  list->setCurrentRow(0);
  EXPECT_TRUE(problem->text().startsWith(QStringLiteral("Rule 3: Not a valid expression: "))) << Text(problem->text());
  EXPECT_FALSE(ok->isEnabled());
  list->setCurrentRow(2);
  Type(pattern, QStringLiteral("low ammo"));
  regex->setChecked(false);
  color->setCurrentIndex(2);  // green
  EXPECT_TRUE(ok->isEnabled());
  EXPECT_TRUE(problem->text().isEmpty());
  QTest::mouseClick(Find<QPushButton>(dialog, "WatchUp"), Qt::LeftButton);
  EXPECT_EQ(list->currentRow(), 1);

  // The warn rule goes.
  list->setCurrentRow(2);
  EXPECT_EQ(pattern->text().toStdString(), "warn");
  QTest::mouseClick(Find<QPushButton>(dialog, "WatchRemove"), Qt::LeftButton);

  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const std::vector<WatchRule> expected = {
      WatchRule{"^(\\w+) joined", WatchPatternKind::regularExpression, "game.example:28000", std::nullopt, true, true},
      WatchRule{"low ammo", WatchPatternKind::plainText, "", kGreen, true, false},
  };
  EXPECT_EQ(dialog.Rules(), expected);
}

TEST_F(WindowWatchTest, TheConsoleMenuOpensTheDialogAndSavesWhatItTakes) {
  OpenWithRules();
  auto* item = window_->findChild<QAction*>(QStringLiteral("PopupMenu1WatchRules"));
  ASSERT_NE(item, nullptr);
  bool edited = false;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    auto* list = dialog->findChild<QListWidget*>(QStringLiteral("WatchRuleList"));
    list->setCurrentRow(2);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("WatchRemove")), Qt::LeftButton);
    edited = true;
    dialog->accept();
  });
  item->trigger();
  ASSERT_TRUE(edited);
  ASSERT_EQ(window_->WatchRules().size(), 2u);
  EXPECT_EQ(LoadWatchRules(settingsFile_).rules, window_->WatchRules());
  // A cancelled dialog changes nothing.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("WatchAdd")), Qt::LeftButton);
    dialog->reject();
  });
  item->trigger();
  EXPECT_EQ(window_->WatchRules().size(), 2u);
  EXPECT_TRUE(reported_.empty());
}

}  // namespace
}  // namespace kestrova::testing
