// The console menu's session log items.
#include "app/gui/session_log_items.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMetaObject>
#include <QWidget>
#include <chrono>
#include <optional>
#include <utility>

#include "app/console_session.h"
#include "app/gui/form_bindings.h"
#include "app/session_log.h"
#include "app/settings.h"

namespace kestrova {

SessionLogItems::SessionLogItems(QWidget& window, ConsoleSession& session, const std::filesystem::path& settingsFile,
                                 Tell tell)
    : window_(window), session_(session), settingsFile_(settingsFile), tell_(std::move(tell)) {}

std::pair<QAction*, QAction*> SessionLogItems::AddMenuItems(QMenu& menu) {
  QAction* log = menu.addAction(QStringLiteral("&Log to file..."));
  log->setObjectName(QStringLiteral("PopupMenu1Log"));
  stopItem_ = menu.addAction(QStringLiteral("S&top logging"));
  stopItem_->setObjectName(QStringLiteral("PopupMenu1StopLog"));
  return {log, stopItem_};
}

// Needs AddMenuItems to have run first, since stopItem_ stays null until then.
void SessionLogItems::UpdateItems() { stopItem_->setEnabled(session_.Log() != nullptr); }

void SessionLogItems::Start(const std::filesystem::path& base, bool remember) {
  // A failure is found in the writer thread; the console hears of it in the
  // main thread (and not at all once the window is gone).
  QWidget* const window = &window_;
  // The handler copies tell_ and keeps only the window's address; the queued call uses the window
  // as its context, so Qt drops it if the window is destroyed first.
  session_.StartLog(base, [window, tell = tell_](const std::string& message) {
    QMetaObject::invokeMethod(
        window, [tell, message] { tell(message); }, Qt::QueuedConnection);
  });
  // Both must hold: remember is false while loading from the settings, and SetRemembering(false)
  // turns saving off for every Start and Stop.
  if (remember && remembering_) Remember(base.string());
  const std::string today = LocalDateText(std::chrono::system_clock::now());
  // The name shown is the file for today's date derived from base, not base itself.
  tell_("Logging to " + SessionLogFileForDay(base, today).string() + " (a new file each day).");
}

void SessionLogItems::Stop() {
  if (session_.Log() == nullptr) {
    tell_("No session log to stop.");
    return;
  }
  session_.StopLog();
  // An empty value is saved, so the next run starts without a log.
  if (remembering_) Remember("");
  tell_("Logging stopped.");
}

void SessionLogItems::Choose() {
  const SessionLog* const log = session_.Log();
  // The dialog opens on the running log's base, if there is one; overwrite is not asked because
  // the chosen name is a base for the daily files.
  const QString chosen = QFileDialog::getSaveFileName(
      &window_, QStringLiteral("Log to file"), log != nullptr ? ToQt(log->Base().string()) : QString(),
      QStringLiteral("Log files (*.log);;All files (*)"), nullptr, QFileDialog::DontConfirmOverwrite);
  // Empty means the dialog was cancelled, and nothing changes.
  if (chosen.isEmpty()) return;
  Start(chosen.toStdString());
}

void SessionLogItems::Remember(const std::string& base) {
  // RememberSetting returns a message only on failure, and that message goes to the console.
  if (const std::optional<std::string> problem = RememberSetting(settingsFile_, kLogFileKey, base)) tell_(*problem);
}

}  // namespace kestrova
