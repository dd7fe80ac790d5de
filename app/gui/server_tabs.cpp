// The program's window: the menu bar, the tabs and what acts across them.
#include "app/gui/server_tabs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>

#include "app/gui/console_pane.h"
#include "app/gui/form_bindings.h"
#include "app/gui/server_list_dialog.h"
#include "app/open_tabs.h"
#include "app/settings.h"

namespace kestrova {
namespace {

// Whether sending to all connected tabs asks first ("1"/"0").
constexpr std::string_view kConfirmSendToAllKey = "ConfirmSendToAll";
// A tab's properties: text arrived while it was not shown; the change count
// of its console when it was last shown (the pane reports changes a frame
// later: those made before the tab was left are not new).
constexpr const char* kNewTextProperty = "kestrovaNewText";
constexpr const char* kSeenChangesProperty = "kestrovaSeenChanges";
// A watch rule that marks the tab matched text the tab has not shown yet.
constexpr const char* kWatchMarkProperty = "kestrovaWatchMark";

// Names the state for the tab's tool tip; offline, and any value the switch does not list, read
// "offline".
QString StateName(ConnectionState state) {
  switch (state) {
    case ConnectionState::connected:
      return QStringLiteral("connected");
    case ConnectionState::connecting:
      return QStringLiteral("connecting");
    case ConnectionState::reconnecting:
      return QStringLiteral("reconnecting");
    case ConnectionState::offline:
      break;
  }
  return QStringLiteral("offline");
}

// A round mark of the state's colour: green up, amber on the way, red
// waiting to try again, grey down.
QIcon StateIcon(ConnectionState state) {
  // The icons are static, so each colour's pixmap is drawn once, on the first call, and shared by
  // every tab after that.
  static const auto make = [](QColor colour) {
    QPixmap picture(12, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(colour.darker(140));
    painter.setBrush(colour);
    // A 9-pixel circle inset by 1.5 in the 12-pixel picture leaves room for the antialiased pen
    // around it.
    painter.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    return QIcon(picture);
  };
  static const QIcon connected = make(QColor(0x2e, 0xa0, 0x43));
  static const QIcon connecting = make(QColor(0xe0, 0xa0, 0x10));
  static const QIcon reconnecting = make(QColor(0xd0, 0x40, 0x30));
  static const QIcon offline = make(QColor(0xa0, 0xa0, 0xa0));
  switch (state) {
    case ConnectionState::connected:
      return connected;
    case ConnectionState::connecting:
      return connecting;
    case ConnectionState::reconnecting:
      return reconnecting;
    case ConnectionState::offline:
      break;
  }
  return offline;
}

}  // namespace

ServerTabs::ServerTabs(ServerTabsOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), settingsFile_(options_.settingsFile) {
  // With no settings file in the options, the path is derived from the program's own file path;
  // everything loaded below reads from it.
  if (settingsFile_.empty()) {
    settingsFile_ = settingsFilePath(QCoreApplication::applicationFilePath().toStdString());
  }
  setObjectName(QStringLiteral("ServerTabs"));
  setWindowTitle(QStringLiteral("Kestrova v") + QLatin1String(TForm1::kVersion));
  // One history object is shared by all tabs through the shared pointer; it is saved once, in the
  // destructor.
  keptHistory_ = std::make_shared<KeptHistory>(keptHistoryPath(settingsFile_));
  keptHistory_->Load();
  servers_ = LoadServerList(settingsFile_).servers;
  confirmSendToAll_ = LoadFlagSetting(settingsFile_, kConfirmSendToAllKey, true);

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("Tabs"));
  tabs_->setDocumentMode(true);
  tabs_->setMovable(true);
  tabs_->setTabsClosable(true);
  tabs_->setUsesScrollButtons(true);
  tabs_->tabBar()->setElideMode(Qt::ElideRight);
  setCentralWidget(tabs_);
  // Short notices ("Sent to 3 of 3 tabs.") beside the tabs, where they take
  // no height from the consoles.
  notice_ = new QLabel(tabs_);
  notice_->setObjectName(QStringLiteral("TabsNotice"));
  notice_->setContentsMargins(6, 0, 6, 0);
  notice_->setMaximumWidth(320);
  tabs_->setCornerWidget(notice_, Qt::TopRightCorner);
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  // The notice clears itself 10 seconds after the last ShowNotice, which restarts the timer.
  connect(noticeTimer_, &QTimer::timeout, notice_, &QLabel::clear);
  connect(tabs_, &QTabWidget::tabCloseRequested, this, [this](int index) { CloseTab(index); });
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { TabShown(index); });
  BuildMenuBar();

  // Saved tabs come back only when asked for; with none restored the window still opens with one
  // empty tab.
  if (options_.restore == ServerTabsOptions::Restore::tabs) RestoreTabs();
  if (Count() == 0) NewTab();
  resize(kDesignWidth, kDesignHeight);
}

ServerTabs::~ServerTabs() {
  // The forms go before the history they share and the window's members.
  while (tabs_->count() > 0) {
    QWidget* page = tabs_->widget(0);
    tabs_->removeTab(0);
    delete page;
  }
  // Saved only after every form is deleted, so no form can change the history after it is written.
  keptHistory_->Save();
}

// A tab saved with a server name reopens that saved server; one saved with only an address gets a
// plain tab with the address typed into its fields. Neither connects.
void ServerTabs::RestoreTabs() {
  const OpenTabs open = LoadOpenTabs(settingsFile_);
  for (const OpenTab& tab : open.tabs) {
    if (std::optional<ServerEntry> server = findServer(servers_, tab.serverName)) {
      NewTab(server);
      continue;
    }
    if (tab.host.empty()) continue;  // a saved server removed since
    TForm1* form = NewTab();
    // Through the fields, as typed: the tab connects there when asked.
    form->RunGuarded([form, &tab] {
      form->findChild<QLineEdit*>(QStringLiteral("Edit_IP"))->setText(QString::fromStdString(tab.host));
      form->findChild<QLineEdit*>(QStringLiteral("Edit_Port"))->setText(QString::number(tab.port));
    });
    ShowTabLook(form);
  }
  // NewTab makes each new tab current, so when the saved index is out of range the last restored
  // tab stays shown.
  if (open.current < static_cast<std::size_t>(Count())) tabs_->setCurrentIndex(static_cast<int>(open.current));
}

TForm1* ServerTabs::NewTab(const std::optional<ServerEntry>& server) {
  TForm1Options options;
  options.settingsFile = settingsFile_;
  options.place = TForm1Options::Place::tab;
  options.server = server;
  options.keptHistory = keptHistory_;
  options.settingsLog = TForm1Options::SettingsLog::ignore;
  options.notifier = options_.notifier;
  // The first tab reads the watch rules (and tells what is wrong with
  // them); the others take what the window holds.
  options.watchRules = watchRules_;
  // Only the first plain tab starts the settings log; tabs of saved servers, and every later tab,
  // ignore it.
  if (!server && !settingsLogTaken_) {
    options.settingsLog = TForm1Options::SettingsLog::start;
    settingsLogTaken_ = true;
  }
  // The tabOptions hook sees the options last and may change any of them.
  if (options_.tabOptions) options_.tabOptions(options);
  auto* tab = new TForm1(std::move(options));
  // The first tab's rules become the window's; each later tab receives them through
  // options.watchRules.
  if (!watchRules_) watchRules_ = tab->WatchRules();
  if (server) tab->SetWatchServerName(server->name);
  const int index = tabs_->addTab(tab, TabName(*tab));
  ConnectTab(tab);
  ShowTabLook(tab);
  // Making the tab current fires currentChanged, so TabShown records it as the shown tab.
  tabs_->setCurrentIndex(index);
  return tab;
}

TForm1* ServerTabs::OpenServer(const ServerEntry& server) {
  TForm1* tab = NewTab(server);
  // The same step as the Server menu's Connect item, run on the new tab.
  tab->RunGuarded([tab] { tab->DOroviButton2Click(); });
  return tab;
}

void ServerTabs::ConnectTab(TForm1* tab) {
  connect(tab, &TForm1::StateChanged, this, [this, tab] { ShowTabLook(tab); });
  connect(tab, &TForm1::ConsoleChanged, this, [this, tab] {
    // Only a hidden, not yet marked tab is marked, and only when its console changed past the
    // count seen when it was last left; a change the pane reports a frame late for text already
    // shown leaves the count equal and marks nothing.
    if (tab == CurrentTab() || tab->property(kNewTextProperty).toBool()) return;
    if (tab->Console()->Lines().changeCount() <= tab->property(kSeenChangesProperty).toULongLong()) return;
    tab->setProperty(kNewTextProperty, true);
    ShowTabLook(tab);
  });
  connect(tab, &TForm1::Closed, this, [this, tab] { TabClosed(tab); });
  // A tab not shown notifies by itself (a hidden form is not the active
  // window); a rule that marks the tab marks it until it is shown.
  connect(tab, &TForm1::watchMatched, this, [this, tab](const WatchHit& hit) {
    // Only rules with markTab mark the tab, and never the shown tab; a tab already marked is not
    // redrawn.
    if (!hit.rule.markTab || tab == CurrentTab() || tab->property(kWatchMarkProperty).toBool()) return;
    tab->setProperty(kWatchMarkProperty, true);
    ShowTabLook(tab);
  });
  // The console menu's own "Watch rules..." edits them in the tab first.
  if (auto* item = tab->findChild<QAction*>(QStringLiteral("PopupMenu1WatchRules"))) {
    connect(item, &QAction::triggered, this, [this, tab] { ShareWatchRules(tab); });
  }
}

QString ServerTabs::TabName(const TForm1& tab) const {
  if (tab.Server()) return QString::fromStdString(tab.Server()->name);
  return QString::fromStdString(tab.ServerAddress());
}

void ServerTabs::ShowTabLook(TForm1* tab) {
  const int index = IndexOf(tab);
  if (index < 0) return;
  const bool newText = tab->property(kNewTextProperty).toBool();
  const bool watchMark = tab->property(kWatchMarkProperty).toBool();
  const QString name = TabName(*tab);
  // The marks stack in front of the name: new text gives "• alpha", a watch mark as well gives "!
  // • alpha".
  QString text = newText ? QStringLiteral("\u2022 ") + name : name;
  if (watchMark) text = QStringLiteral("! ") + text;
  tabs_->setTabText(index, text);
  tabs_->setTabIcon(index, StateIcon(tab->State()));
  QString tip = name + QStringLiteral(" \u2014 ") + StateName(tab->State());
  if (tab->Server()) tip += QStringLiteral(" (") + QString::fromStdString(tab->Server()->Address()) + ")";
  if (newText) tip += QStringLiteral("; new text");
  if (watchMark) tip += QStringLiteral("; a watch rule matched");
  tabs_->setTabToolTip(index, tip);
  QColor color;
  if (newText) color = palette().color(QPalette::Highlight);
  // Red for a watch mark wins over the highlight colour; with neither mark the colour stays
  // invalid, which QTabBar takes as the default text colour.
  if (watchMark) color = QColor(192, 0, 0);
  tabs_->tabBar()->setTabTextColor(index, color);
}

// Stores the console's change count on the tab being left, then clears both marks on the tab now
// shown.
void ServerTabs::TabShown(int index) {
  if (shown_ != nullptr)
    shown_->setProperty(kSeenChangesProperty, QVariant::fromValue(shown_->Console()->Lines().changeCount()));
  TForm1* tab = Tab(index);
  shown_ = tab;
  // An index of -1, with no tab left, leaves shown_ null, so the next call records nothing.
  if (tab == nullptr) return;
  if (tab->property(kNewTextProperty).toBool() || tab->property(kWatchMarkProperty).toBool()) {
    tab->setProperty(kNewTextProperty, false);
    tab->setProperty(kWatchMarkProperty, false);
    ShowTabLook(tab);
  }
}

void ServerTabs::ShowNotice(const QString& text) {
  notice_->setText(text);
  notice_->setToolTip(text);
  noticeTimer_->start(10000);
}

bool ServerTabs::HasWatchMark(int index) const {
  const TForm1* tab = Tab(index);
  return tab != nullptr && tab->property(kWatchMarkProperty).toBool();
}

void ServerTabs::EditWatchRules() {
  TForm1* shown = CurrentTab();
  if (shown == nullptr) return;
  shown->EditWatchRules();
  ShareWatchRules(shown);
}

void ServerTabs::ShareWatchRules(const TForm1* from) {
  // The rules are the whole window's (one settings section): every tab
  // takes what was edited in one of them.
  const std::vector<WatchRule>& rules = from->WatchRules();
  watchRules_ = rules;
  // The tab the edit came from already holds the rules; every other tab gets them with false as
  // the second argument.
  for (int i = 0; i < Count(); ++i) {
    if (Tab(i) != from) Tab(i)->SetWatchRules(rules, false);
  }
}

bool ServerTabs::HasNewText(int index) const {
  const TForm1* tab = Tab(index);
  return tab != nullptr && tab->property(kNewTextProperty).toBool();
}

bool ServerTabs::CloseTab(int index) {
  TForm1* tab = Tab(index);
  if (tab == nullptr) return false;
  // Closing a connected tab asks first, except while the window itself is closing, when closeEvent
  // has already asked.
  if (!closing_ && tab->State() == ConnectionState::connected &&
      !Ask(TabsQuestion::closeConnectedTab,
           QStringLiteral("%1 is connected. Close the tab and disconnect?").arg(TabName(*tab)))) {
    return false;
  }
  // A form in a network wait ends it first and closes afterwards (Closed).
  tab->close();
  return true;
}

// The tab leaves the window only when the form reports Closed; deleteLater is used because the
// signal comes from the form itself.
void ServerTabs::TabClosed(TForm1* tab) {
  const int index = IndexOf(tab);
  if (index < 0) return;
  tabs_->removeTab(index);
  tab->deleteLater();
  // While the window closes, no new tab is made; when the last tab goes and the window's close was
  // held, the close is repeated on the next event loop turn, where closeEvent finds no tabs and
  // accepts.
  if (closing_) {
    if (Count() == 0 && closeHeld_) {
      closeHeld_ = false;
      QTimer::singleShot(0, this, [this] { close(); });
    }
    return;
  }
  // Outside closing the window always keeps at least one tab.
  if (Count() == 0) NewTab();
}

void ServerTabs::NextTab() {
  // Wraps around: with 3 tabs, index 2 goes to 0.
  if (Count() > 1) tabs_->setCurrentIndex((tabs_->currentIndex() + 1) % Count());
}

void ServerTabs::PreviousTab() {
  // Adding Count before the modulo keeps it positive: with 3 tabs, index 0 gives (0 + 3 - 1) % 3 =
  // 2.
  if (Count() > 1) tabs_->setCurrentIndex((tabs_->currentIndex() + Count() - 1) % Count());
}

int ServerTabs::Count() const { return tabs_->count(); }

TForm1* ServerTabs::Tab(int index) const { return qobject_cast<TForm1*>(tabs_->widget(index)); }

TForm1* ServerTabs::CurrentTab() const { return qobject_cast<TForm1*>(tabs_->currentWidget()); }

int ServerTabs::IndexOf(const TForm1* tab) const { return tabs_->indexOf(const_cast<TForm1*>(tab)); }

bool ServerTabs::Ask(TabsQuestion question, const QString& text) {
  // A given ask hook answers instead of the box, so the "Do not ask again" choice is never offered
  // through it.
  if (options_.ask) return options_.ask(question, text);
  QMessageBox box(QMessageBox::Question, windowTitle(), text, QMessageBox::Yes | QMessageBox::No, this);
  box.setDefaultButton(QMessageBox::No);
  QCheckBox* dontAsk = nullptr;
  if (question == TabsQuestion::sendToAll) {
    dontAsk = new QCheckBox(QStringLiteral("Do not ask again"));
    box.setCheckBox(dontAsk);
  }
  const bool yes = box.exec() == QMessageBox::Yes;
  // Only a Yes with the box checked turns confirmation off; No leaves it on whatever the box says.
  if (yes && dontAsk != nullptr && dontAsk->isChecked()) SetConfirmSendToAll(false);
  return yes;
}

void ServerTabs::SetConfirmSendToAll(bool confirm) {
  confirmSendToAll_ = confirm;
  try {
    SaveFlagSetting(settingsFile_, kConfirmSendToAllKey, confirm);
  } catch (const std::exception& failure) {
    // The choice holds for this run.
    ShowNotice(QString::fromLocal8Bit(failure.what()));
  }
}

// Lists the connected tabs that can take a line: the shown tab first, then the rest in tab order;
// connected tabs at a password prompt are counted in skippedAtPrompt instead.
std::vector<TForm1*> ServerTabs::SendTargets(int& skippedAtPrompt) const {
  std::vector<TForm1*> targets;
  skippedAtPrompt = 0;
  TForm1* shown = CurrentTab();
  const auto consider = [&](TForm1* tab) {
    if (tab->State() != ConnectionState::connected) return;
    // A line sent there would be taken as the password.
    if (tab->Prompt().NextLineIsSecret()) {
      ++skippedAtPrompt;
      return;
    }
    targets.push_back(tab);
  };
  if (shown != nullptr) consider(shown);
  for (int i = 0; i < Count(); ++i) {
    if (Tab(i) != shown) consider(Tab(i));
  }
  return targets;
}

bool ServerTabs::ConfirmSend(const QString& what, const std::vector<TForm1*>& targets, int skipped) {
  // With no target there is nothing to confirm: a notice says why, even when confirmation is off,
  // and nothing is sent.
  if (targets.empty()) {
    ShowNotice(skipped > 0 ? QStringLiteral("No connected tab can take it: %1 at a password prompt.").arg(skipped)
                           : QStringLiteral("No connected tab."));
    return false;
  }
  if (!confirmSendToAll_) return true;
  QStringList names;
  for (const TForm1* tab : targets) names << TabName(*tab);
  // With two targets this reads "Send "look" to 2 connected tabs?" followed by a blank line and
  // "alpha, beta".
  QString text = QStringLiteral("Send %1 to %2 connected %3?\n\n%4")
                     .arg(what)
                     .arg(targets.size())
                     .arg(targets.size() == 1 ? QStringLiteral("tab") : QStringLiteral("tabs"))
                     .arg(names.join(QStringLiteral(", ")));
  if (skipped > 0) text += QStringLiteral("\n\n%1 at a password prompt left out.").arg(skipped);
  return Ask(TabsQuestion::sendToAll, text);
}

int ServerTabs::SendToAllConnected() {
  TForm1* shown = CurrentTab();
  if (shown == nullptr) return 0;
  // The line comes from the shown tab's command field and is cleared there only after the send is
  // confirmed.
  const std::string line = shown->CommandFieldText();
  int skipped = 0;
  const std::vector<TForm1*> targets = SendTargets(skipped);
  // The line is shown in the dialog decoded with the shown tab's encoding.
  if (!ConfirmSend(QStringLiteral("\"%1\"").arg(ToQt(line, shown->Encoding())), targets, skipped)) return 0;
  shown->SetCommandFieldText("");
  // The commands kept for the next run take the line once.
  KeepCommand keep = KeepCommand::keep;
  // Only the first target keeps the command; the shown tab, when connected, comes first, so it is
  // the one that keeps it.
  const int sent = SendToEach(targets, [&](TForm1& tab) {
    tab.EnterCommand(line, keep);
    keep = KeepCommand::skip;
  });
  // The second number is every tab, connected or not: "Sent to 2 of 3 tabs."
  ShowNotice(QStringLiteral("Sent to %1 of %2 tabs.").arg(sent).arg(Count()));
  return sent;
}

int ServerTabs::SendScratchPadToAllConnected() {
  TForm1* shown = CurrentTab();
  if (shown == nullptr) return 0;
  const std::string text = shown->ScratchPadText();
  // An empty pad is passed to the shown tab's own send alone; no other tab is asked and nothing is
  // counted.
  if (text.empty()) {
    shown->RunGuarded([shown] { shown->SendScratchPadText(""); });
    return 0;
  }
  int skipped = 0;
  const std::vector<TForm1*> targets = SendTargets(skipped);
  if (!ConfirmSend(QStringLiteral("the scratch pad"), targets, skipped)) return 0;
  const int sent = SendToEach(targets, [&](TForm1& tab) { tab.SendScratchPadText(text); });
  ShowNotice(QStringLiteral("Scratch pad sent to %1 of %2 tabs.").arg(sent).arg(Count()));
  return sent;
}

// Each target is counted only when send returns normally inside RunGuarded; targets deleted by an
// earlier send are skipped through the QPointer.
int ServerTabs::SendToEach(const std::vector<TForm1*>& targets, const std::function<void(TForm1& tab)>& send) {
  int sent = 0;
  // A tab closed during an earlier tab's send is left out.
  std::vector<QPointer<TForm1>> guarded(targets.begin(), targets.end());
  for (const QPointer<TForm1>& tab : guarded) {
    if (tab.isNull()) continue;
    tab->RunGuarded([&] {
      send(*tab);
      ++sent;
    });
  }
  return sent;
}

void ServerTabs::SetServers(std::vector<ServerEntry> servers) {
  // Saving comes first: if SaveServerList throws, servers_ keeps the old list.
  SaveServerList(settingsFile_, servers);
  servers_ = std::move(servers);
}

void ServerTabs::ShowServerList() {
  ServerListDialog dialog(servers_, this);
  // A cancelled dialog changes nothing, saved or open.
  if (dialog.exec() != QDialog::Accepted) return;
  try {
    SetServers(dialog.Servers());
  } catch (const std::exception& failure) {
    QMessageBox::warning(this, windowTitle(), QString::fromLocal8Bit(failure.what()));
    // When saving fails, the server chosen with Open is not opened either.
    return;
  }
  if (dialog.ToOpen()) OpenServer(*dialog.ToOpen());
}

// Keeps each tab's saved server name and its parsed address; a tab with neither is left out, and
// the current index counts only kept tabs: with an unnamed tab 0 and a current "alpha" at 1,
// current is 0.
void ServerTabs::SaveOpenTabs() {
  OpenTabs open;
  for (int i = 0; i < Count(); ++i) {
    const TForm1* tab = Tab(i);
    OpenTab kept;
    if (tab->Server()) kept.serverName = tab->Server()->name;
    if (const std::optional<RecentServer> address = parseRecentServer(tab->ServerAddress())) {
      kept.host = address->host;
      kept.port = address->port;
    }
    if (kept.serverName.empty() && kept.host.empty()) continue;
    if (i == tabs_->currentIndex()) open.current = open.tabs.size();
    open.tabs.push_back(std::move(kept));
  }
  kestrova::SaveOpenTabs(settingsFile_, open);
}

// Works in two passes: the first asks, saves the open tabs and closes every tab; while forms still
// in a network wait are closing, the window's close is held and TabClosed repeats it when the last
// one goes.
void ServerTabs::closeEvent(QCloseEvent* event) {
  if (closing_) {
    // Closing already: tabs in a network wait close as it ends.
    if (Count() == 0) {
      QMainWindow::closeEvent(event);
    } else {
      closeHeld_ = true;
      event->ignore();
    }
    return;
  }
  int up = 0;
  for (int i = 0; i < Count(); ++i) up += Tab(i)->State() == ConnectionState::connected ? 1 : 0;
  if (up > 0 && !Ask(TabsQuestion::quitWithConnectedTabs,
                     up == 1 ? QStringLiteral("A tab is connected. Quit and disconnect it?")
                             : QStringLiteral("%1 tabs are connected. Quit and disconnect them?").arg(up))) {
    event->ignore();
    return;
  }
  try {
    SaveOpenTabs();
  } catch (const std::exception&) {
    // The tabs are not kept; quitting goes on.
  }
  // Set before the tabs close so CloseTab does not ask again and TabClosed makes no new tab.
  closing_ = true;
  // Gathered first because closing tabs removes them and shifts the indexes; the QPointer skips
  // any tab already deleted by then.
  std::vector<QPointer<TForm1>> open;
  for (int i = 0; i < Count(); ++i) open.emplace_back(Tab(i));
  for (const QPointer<TForm1>& tab : open) {
    if (!tab.isNull()) tab->close();
  }
  // Every tab closed at once: the window closes now.
  if (Count() == 0) {
    QMainWindow::closeEvent(event);
    return;
  }
  closeHeld_ = true;
  event->ignore();
}

// Looks an action up by the object name it was given when the menus were built.
QAction* ServerTabs::MenuAction(const char* name) const { return findChild<QAction*>(QLatin1String(name)); }

// The action works on the tab current when it is triggered, inside that tab's RunGuarded; with no
// tab it does nothing.
QAction* ServerTabs::AddTabAction(QMenu* menu, const char* name, const QString& caption,
                                  const std::function<void(TForm1& tab)>& act) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QLatin1String(name));
  connect(action, &QAction::triggered, this, [this, act] {
    TForm1* tab = CurrentTab();
    if (tab != nullptr) tab->RunGuarded([tab, &act] { act(*tab); });
  });
  return action;
}

namespace {

// Keys the console itself answers (Ctrl+C, Ctrl+A, Ctrl+F) are shown on the
// items but left to it: window-wide they would take the keys from the
// command field and the panes.
void ShownKey(QAction* action, QKeySequence key) {
  action->setShortcut(key);
  action->setShortcutContext(Qt::WidgetShortcut);
}

void WindowKeys(QAction* action, const QList<QKeySequence>& keys) {
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WindowShortcut);
}

}  // namespace

void ServerTabs::BuildMenuBar() {
  BuildFileMenu();
  BuildEditMenu();
  QMenu* view = BuildViewMenu();
  QMenu* server = BuildServerMenu();
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("MenuHelp"));
  AddTabAction(help, "ActionAbout", QStringLiteral("&About Kestrova"), [](TForm1& tab) { tab.Image1Click(); });

  // The check marks are read from the current tab each time the View or Server menu opens.
  for (QMenu* menu : {view, server}) connect(menu, &QMenu::aboutToShow, this, &ServerTabs::UpdateMenuChecks);
}

void ServerTabs::BuildFileMenu() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("MenuFile"));
  QAction* newTab = file->addAction(QStringLiteral("&New tab"));
  newTab->setObjectName(QStringLiteral("ActionNewTab"));
  WindowKeys(newTab, {QKeySequence(Qt::CTRL | Qt::Key_T)});
  connect(newTab, &QAction::triggered, this, [this] { NewTab(); });
  QAction* closeTab = file->addAction(QStringLiteral("&Close tab"));
  closeTab->setObjectName(QStringLiteral("ActionCloseTab"));
  WindowKeys(closeTab, {QKeySequence(Qt::CTRL | Qt::Key_W)});
  connect(closeTab, &QAction::triggered, this, [this] { CloseTab(tabs_->currentIndex()); });
  file->addSeparator();
  QAction* saveAs = AddTabAction(file, "ActionSaveConsoleAs", QStringLiteral("Save console &as..."),
                                 [](TForm1& tab) { tab.SaveConsoleAsClick(); });
  WindowKeys(saveAs, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("&Quit"));
  quit->setObjectName(QStringLiteral("ActionQuit"));
  WindowKeys(quit, {QKeySequence(Qt::CTRL | Qt::Key_Q)});
  connect(quit, &QAction::triggered, this, &QWidget::close);
}

void ServerTabs::BuildEditMenu() {
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("MenuEdit"));
  QAction* copy = AddTabAction(edit, "ActionCopy", QStringLiteral("&Copy"), [](TForm1& tab) { tab.Console()->Copy(); });
  ShownKey(copy, QKeySequence::Copy);
  QAction* selectAll = AddTabAction(edit, "ActionSelectAll", QStringLiteral("Select &all"),
                                    [](TForm1& tab) { tab.Console()->SelectAll(); });
  ShownKey(selectAll, QKeySequence::SelectAll);
  QAction* find =
      AddTabAction(edit, "ActionFind", QStringLiteral("&Find..."), [](TForm1& tab) { tab.Console()->ShowFind(); });
  ShownKey(find, QKeySequence::Find);
  edit->addSeparator();
  AddTabAction(edit, "ActionClearConsole", QStringLiteral("C&lear console"),
               [](TForm1& tab) { tab.Session().ClearConsole(); });
  AddTabAction(edit, "ActionCopyAddress", QStringLiteral("Copy local &address"),
               [](TForm1& tab) { tab.Edit2MouseDown(); });
  // Copy is enabled only while the current console has a selection.
  connect(edit, &QMenu::aboutToShow, this, [this, copy] {
    const TForm1* tab = CurrentTab();
    copy->setEnabled(tab != nullptr && tab->Console()->HasSelection());
  });
}

QMenu* ServerTabs::BuildViewMenu() {
  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  view->setObjectName(QStringLiteral("MenuView"));
  QAction* timeCode = AddTabAction(view, "ActionTimeCode", QStringLiteral("&Time stamps"),
                                   [](TForm1& tab) { tab.SetTimeCode(!tab.TimeCode()); });
  timeCode->setCheckable(true);
  QAction* utf8 = AddTabAction(view, "ActionUtf8", QStringLiteral("&UTF-8"), [](TForm1& tab) {
    tab.SetEncoding(tab.Encoding() == TextEncoding::utf8 ? TextEncoding::latin1 : TextEncoding::utf8);
  });
  utf8->setCheckable(true);
  view->addSeparator();
  QAction* next = view->addAction(QStringLiteral("&Next tab"));
  next->setObjectName(QStringLiteral("ActionNextTab"));
  WindowKeys(next, {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
  connect(next, &QAction::triggered, this, &ServerTabs::NextTab);
  QAction* previous = view->addAction(QStringLiteral("&Previous tab"));
  previous->setObjectName(QStringLiteral("ActionPreviousTab"));
  WindowKeys(previous, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp),
                        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)});
  connect(previous, &QAction::triggered, this, &ServerTabs::PreviousTab);
  return view;
}

QMenu* ServerTabs::BuildServerMenu() {
  QMenu* server = menuBar()->addMenu(QStringLiteral("&Server"));
  server->setObjectName(QStringLiteral("MenuServer"));
  AddTabAction(server, "ActionConnect", QStringLiteral("&Connect"), [](TForm1& tab) { tab.DOroviButton2Click(); });
  AddTabAction(server, "ActionDisconnect", QStringLiteral("&Disconnect"),
               [](TForm1& tab) { tab.DOroviButton3Click(); });
  AddTabAction(server, "ActionPing", QStringLiteral("&Ping"), [](TForm1& tab) { tab.DOroviButton1Click(); });
  server->addSeparator();
  AddTabAction(server, "ActionSendScratchPad", QStringLiteral("Send scratch &pad"),
               [](TForm1& tab) { tab.DOroviButton4Click(); });
  QAction* sendAll = server->addAction(QStringLiteral("Send to &all connected"));
  sendAll->setObjectName(QStringLiteral("ActionSendToAll"));
  WindowKeys(sendAll,
             {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Enter)});
  connect(sendAll, &QAction::triggered, this, [this] {
    // The key in the scratch pad sends the pad, as its Send button does.
    TForm1* tab = CurrentTab();
    QWidget* focus = QApplication::focusWidget();
    // The window-wide key normally sends the command line; with focus in the current tab's scratch
    // pad it sends the pad instead.
    if (tab != nullptr && focus != nullptr && focus->objectName() == QLatin1String("RichEdit3") &&
        tab->isAncestorOf(focus)) {
      SendScratchPadToAllConnected();
    } else {
      SendToAllConnected();
    }
  });
  QAction* sendPadAll = server->addAction(QStringLiteral("Send scratch pad to a&ll connected"));
  sendPadAll->setObjectName(QStringLiteral("ActionSendScratchPadToAll"));
  connect(sendPadAll, &QAction::triggered, this, [this] { SendScratchPadToAllConnected(); });
  QAction* confirm = server->addAction(QStringLiteral("As&k before sending to all"));
  confirm->setObjectName(QStringLiteral("ActionConfirmSendToAll"));
  confirm->setCheckable(true);
  // triggered carries the new checked state, which becomes the setting and is saved.
  connect(confirm, &QAction::triggered, this, [this](bool checked) { SetConfirmSendToAll(checked); });
  server->addSeparator();
  QAction* reconnect = AddTabAction(server, "ActionReconnect", QStringLiteral("&Reconnect automatically"),
                                    [](TForm1& tab) { tab.SetReconnectEnabled(!tab.ReconnectEnabled()); });
  reconnect->setCheckable(true);
  AddTabAction(server, "ActionLogToFile", QStringLiteral("&Log to file..."), [](TForm1& tab) { tab.ChooseLogFile(); });
  AddTabAction(server, "ActionStopLogging", QStringLiteral("S&top logging"), [](TForm1& tab) { tab.StopLogging(); });
  server->addSeparator();
  QAction* servers = server->addAction(QStringLiteral("&Servers..."));
  servers->setObjectName(QStringLiteral("ActionServers"));
  connect(servers, &QAction::triggered, this, &ServerTabs::ShowServerList);
  QAction* watchRules = server->addAction(QStringLiteral("&Watch rules..."));
  watchRules->setObjectName(QStringLiteral("ActionWatchRules"));
  connect(watchRules, &QAction::triggered, this, &ServerTabs::EditWatchRules);
  return server;
}

void ServerTabs::UpdateMenuChecks() {
  const TForm1* tab = CurrentTab();
  // With no tab, the items keep the states they had.
  if (tab == nullptr) return;
  MenuAction("ActionTimeCode")->setChecked(tab->TimeCode());
  MenuAction("ActionUtf8")->setChecked(tab->Encoding() == TextEncoding::utf8);
  MenuAction("ActionReconnect")->setChecked(tab->ReconnectEnabled());
  // Stop logging is enabled only while the current tab has a log.
  MenuAction("ActionStopLogging")->setEnabled(tab->Log() != nullptr);
  MenuAction("ActionConfirmSendToAll")->setChecked(confirmSendToAll_);
}

}  // namespace kestrova
