// The server address field's recent servers.
#include "app/gui/recent_servers_field.h"

#include <QAction>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <QStyle>
#include <optional>
#include <utility>

#include "app/gui/form_bindings.h"

namespace kestrova {

RecentServersField::RecentServersField(QLineEdit* address, QLineEdit* port,
                                       std::function<void(const std::function<void()>&)> guard)
    : QObject(address),
      address_(address),
      port_(port),
      model_(new QStringListModel(this)),
      completer_(new QCompleter(model_, this)) {
  completer_->setObjectName(QStringLiteral("RecentServers"));
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setModelSorting(QCompleter::UnsortedModel);
  address_->setCompleter(completer_);
  // Queued: after the field's own handling, which puts "host:port" into it.
  connect(
      completer_, qOverload<const QString&>(&QCompleter::activated), this,
      [this, guard = std::move(guard)](const QString& text) { guard([this, &text] { Choose(text); }); },
      Qt::QueuedConnection);
  QAction* dropDown =
      address_->addAction(address_->style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  dropDown->setObjectName(QStringLiteral("Edit_IPRecent"));
  dropDown->setToolTip(QStringLiteral("Recent servers (Alt+Down)"));
  connect(dropDown, &QAction::triggered, this, [this] { Show(); });
}

void RecentServersField::Load(std::vector<RecentServer> servers) {
  servers_ = std::move(servers);
  ShowList();
}

void RecentServersField::ShowList() {
  QStringList texts;
  for (const RecentServer& server : servers_) texts.append(ToQt(server.Text()));
  model_->setStringList(texts);
}

void RecentServersField::Show() {
  if (address_->isReadOnly() || servers_.empty()) return;
  address_->setFocus();
  completer_->setCompletionPrefix(QString());
  completer_->complete();
}

bool RecentServersField::KeyPressed(const QKeyEvent& key) {
  const bool altDown = key.key() == Qt::Key_Down && key.modifiers() == Qt::AltModifier;
  if (!altDown && (key.key() != Qt::Key_F4 || key.modifiers() != Qt::NoModifier)) return false;
  Show();
  return true;
}

void RecentServersField::Choose(const QString& text) {
  const std::optional<RecentServer> server = parseRecentServer(FromQt(text));
  if (!server || address_->isReadOnly()) return;
  address_->setText(ToQt(server->host));
  port_->setText(QString::number(server->port));
}

void RecentServersField::Remember(const RecentServer& server, const std::filesystem::path& settingsFile) {
  servers_ = rememberServer(servers_, server);
  ShowList();
  SaveRecentServers(settingsFile, servers_);
}

}  // namespace kestrova
