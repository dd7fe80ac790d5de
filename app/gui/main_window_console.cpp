// The window's console tools: the watch rules that read what arrives, and
// saving the console to a file.
#include <QDialog>
#include <QFileDialog>
#include <algorithm>

#include "app/gui/console_pane.h"
#include "app/gui/main_window.h"
#include "app/gui/watch_rules_dialog.h"
#include "files/atomic_file.h"
#include "files/ini_file.h"

namespace kestrova {

// Opens a save dialog that suggests console.txt. Cancelling the dialog returns an empty name and
// nothing is written. The result of SaveConsoleAs is not used here because SaveConsoleAs already
// reports the outcome in the console.
void TForm1::SaveConsoleAsClick() {
  const QString file =
      QFileDialog::getSaveFileName(this, QStringLiteral("Save console as"), QStringLiteral("console.txt"),
                                   QStringLiteral("Text files (*.txt);;All files (*)"));
  if (file.isEmpty()) return;
  // QString holds UTF-16, so the path is built from the UTF-16 form rather than from a narrowed
  // copy.
  SaveConsoleAs(std::filesystem::path(file.toStdU16String()));
}

// Writes the console's shown text to the file and reports the outcome in the console. Lines are
// counted as newline characters, so "a\nb" reports 1 line. Returns false, with nothing but the
// message, when replaceFileContent fails.
bool TForm1::SaveConsoleAs(const std::filesystem::path& file) {
  const std::string text = RichEdit1->ShownText();
  const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (!replaceFileContent(file, text)) {
    Tell("Unable to save the console to " + file.string() + ".");
    return false;
  }
  Tell("Console saved to " + file.string() + ": " + std::to_string(lines) + " lines.");
  return true;
}

// Reports the loading problems first, then any problem SetRules finds in the rules themselves.
// Unlike SetWatchRules, it neither resets the notification gate nor saves.
void TForm1::TakeWatchRules(const LoadedWatchRules& loaded) {
  TellSettingsProblems(loaded.problems);
  for (const std::string& problem : consoleWatch_->SetRules(loaded.rules)) Tell(problem);
}

void TForm1::SetWatchRules(std::vector<WatchRule> rules, bool remember) {
  // The gate is keyed by rule index, and the indexes now refer to the new list.
  notifyGate_.Reset();
  for (const std::string& problem : consoleWatch_->SetRules(rules)) Tell(problem);
  if (!remember) return;
  // Only an EIniFileError is caught here. A failed save still leaves the new rules in force for
  // this session.
  try {
    SaveWatchRules(settingsFile_, rules);
  } catch (const EIniFileError& error) {
    Tell(std::string(error.what()) + ": the watch rules hold until the program ends.");
  }
}

void TForm1::EditWatchRules() {
  std::vector<std::string> servers;
  for (const RecentServer& server : RecentServers()) servers.push_back(server.Text());
  WatchRulesDialog dialog(WatchRules(), servers, this);
  // Rules change only when the dialog is accepted; cancelling keeps the current ones.
  if (dialog.exec() == QDialog::Accepted) SetWatchRules(dialog.Rules());
}

// The server identity is set before the block is matched, so hits are taken against the current
// connection. Only hits whose rule marks the tab or notifies go further. A desktop notification
// also needs a notifier, an inactive window and the gate's consent for that rule.
void TForm1::WatchReceived(const std::function<void()>& file) {
  const ConsoleConnection& connection = session_->Connection();
  consoleWatch_->SetServer({connection.Host(), connection.Port(), watchServerName_});
  const std::vector<WatchHit> hits = consoleWatch_->File(file);
  // The block is in the console: a failure from here on is the window's,
  // not the connection's.
  for (const WatchHit& hit : hits) {
    if (!hit.rule.markTab && !hit.rule.notify) continue;
    RunGuarded([this, &hit] {
      emit watchMatched(hit);
      if (hit.rule.notify && notifier_ && !WindowActive() && notifyGate_.Pass(hit.ruleIndex)) {
        notifier_->Notify(NotificationTitle(hit), NotificationText(hit));
      }
    });
  }
}

// A hidden or minimized window counts as inactive even if it still has focus.
bool TForm1::WindowActive() const { return isVisible() && !isMinimized() && isActiveWindow(); }

}  // namespace kestrova
