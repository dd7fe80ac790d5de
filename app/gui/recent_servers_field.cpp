// The server address field's recent servers.
#include "app/gui/recent_servers_field.h"

#include <QAction>
#include <QCompleter>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOption>
#include <optional>
#include <utility>

#include "app/gui/form_bindings.h"

namespace kestrova {
namespace {

// The style's drop-down arrow in field's colours, at the middle of a small
// icon's square, about as large as a combo box shows it (styles fill the
// square they are given).
QIcon DropDownArrow(const QLineEdit& field) {
  // The pixmap is allocated in device pixels and then tagged with the ratio, so it paints at
  // logical size. For example, size 16 at ratio 2 gives a 32x32 pixmap. The arrow takes 9/16 of
  // the square: 16 gives 9, centred at offset (16-9)/2 = 3.
  QStyle* style = field.style();
  const int size = style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &field);
  const qreal ratio = field.devicePixelRatioF();
  QPixmap picture(QSize(size, size) * ratio);
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  QStyleOption option;
  option.initFrom(&field);
  const int arrow = size * 9 / 16;
  option.rect = QRect((size - arrow) / 2, (size - arrow) / 2, arrow, arrow);
  // initFrom copies the field's state; adding Enabled draws the arrow as enabled whatever that
  // state is.
  option.state |= QStyle::State_Enabled;
  style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter, &field);
  return QIcon(picture);
}

}  // namespace

// The field is the parent, so this object goes with it; the model and completer are this object's
// children.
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
  // Unsorted keeps the model's order, which is newest first.
  completer_->setModelSorting(QCompleter::UnsortedModel);
  address_->setCompleter(completer_);
  // Queued: after the field's own handling, which puts "host:port" into it.
  connect(
      completer_, qOverload<const QString&>(&QCompleter::activated), this,
      [this, guard = std::move(guard)](const QString& text) { guard([this, &text] { Choose(text); }); },
      Qt::QueuedConnection);
  // Added with an empty icon; DrawArrow gives it the arrow drawn for this field.
  arrow_ = address_->addAction(QIcon(), QLineEdit::TrailingPosition);
  arrow_->setObjectName(QStringLiteral("Edit_IPRecent"));
  arrow_->setToolTip(QStringLiteral("Recent servers (Alt+Down)"));
  connect(arrow_, &QAction::triggered, this, [this] { Show(); });
  DrawArrow();
  address_->installEventFilter(this);
}

void RecentServersField::DrawArrow() { arrow_->setIcon(DropDownArrow(*address_)); }

// Style or palette changes redraw the arrow. The event itself is always passed on, never consumed.
bool RecentServersField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == address_ && (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)) {
    DrawArrow();
  }
  return QObject::eventFilter(watched, event);
}

// Replaces the whole list and refreshes the completer's model with the servers' texts.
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
  // An empty prefix shows every entry, not just those matching the typed text.
  completer_->setCompletionPrefix(QString());
  completer_->complete();
}

// Only Alt+Down with no other modifier, or F4 alone, counts; Shift+F4 returns false. True means
// the key was used.
bool RecentServersField::KeyPressed(const QKeyEvent& key) {
  const bool altDown = key.key() == Qt::Key_Down && key.modifiers() == Qt::AltModifier;
  if (!altDown && (key.key() != Qt::Key_F4 || key.modifiers() != Qt::NoModifier)) return false;
  Show();
  return true;
}

// Text that does not parse as a server, or a read-only field, leaves both fields untouched.
void RecentServersField::Choose(const QString& text) {
  const std::optional<RecentServer> server = parseRecentServer(FromQt(text));
  if (!server || address_->isReadOnly()) return;
  address_->setText(ToQt(server->host));
  port_->setText(QString::number(server->port));
}

// The list and model are updated before saving, so if the save raises, the new order is still
// shown.
void RecentServersField::Remember(const RecentServer& server, const std::filesystem::path& settingsFile) {
  servers_ = rememberServer(servers_, server);
  ShowList();
  SaveRecentServers(settingsFile, servers_);
}

}  // namespace kestrova
