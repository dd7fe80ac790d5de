// The window's look during a network wait.
#include "app/gui/wait_look.h"

#include <QLabel>

#include "app/console_connection.h"
#include "app/gui/form_bindings.h"

namespace kestrova {

WaitLook::WaitLook(const std::vector<QWidget*>& idle, QWidget* busyArea) : busyArea_(busyArea) {
  QWidget* const window = idle.empty() ? nullptr : idle.front()->window();
  if (window != nullptr) focusBefore_ = window->focusWidget();
  for (QWidget* control : idle) {
    if (!control->isEnabled()) continue;
    // Disabling the focused control moves the focus on.
    control->setEnabled(false);
    disabled_.emplace_back(control);
  }
  if (window != nullptr) focusMovedTo_ = window->focusWidget();
  if (busyArea_) {
    busyAreaHadCursor_ = busyArea_->testAttribute(Qt::WA_SetCursor);
    busyAreaCursor_ = busyArea_->cursor();
    // The window still answers: the arrow with the busy sign, not the hourglass alone.
    busyArea_->setCursor(Qt::BusyCursor);
  }
}

WaitLook::~WaitLook() {
  for (const QPointer<QWidget>& control : disabled_) {
    if (control) control->setEnabled(true);
  }
  if (busyArea_) {
    if (busyAreaHadCursor_) {
      busyArea_->setCursor(busyAreaCursor_);
    } else {
      busyArea_->unsetCursor();
    }
  }
  if (!focusBefore_ || focusBefore_ == focusMovedTo_ || !focusBefore_->isEnabled()) return;
  QWidget* const window = focusBefore_->window();
  // Taken back only when it is still where disabling put it.
  if (window->focusWidget() == focusMovedTo_) focusBefore_->setFocus(Qt::OtherFocusReason);
}

NetworkWaitLook::NetworkWaitLook(QLabel* state, QLabel* server, QWidget* address, QWidget* port, QWidget* connect,
                                 QWidget* busyArea)
    : state_(state), server_(server), address_(address), port_(port), connect_(connect), busyArea_(busyArea) {}

bool NetworkWaitLook::Run(Kind kind, ConsoleConnection& connection, const std::function<bool()>& run) {
  // A Connect is ignored during any wait.
  std::vector<QWidget*> idle{connect_};
  if (kind == Kind::connect) {
    idle = {address_, port_, connect_};
    state_->setText(QStringLiteral("Connecting..."));
    server_->setText(ToQt("IP:" + connection.Host() + ":" + std::to_string(connection.Port())));
  }
  // However the Connect ends, Telnet Status says where it left the connection.
  struct ConnectEnd {
    NetworkWaitLook& look;
    ConsoleConnection& connection;
    bool connecting;
    ~ConnectEnd() {
      if (connecting) look.ShowAsItStands(connection);
    }
  } connectEnd{*this, connection, kind == Kind::connect};
  const WaitLook look(idle, busyArea_);
  return run();
}

void NetworkWaitLook::ShowConnected(const std::string& host, int port) {
  state_->setText(QStringLiteral("Connected"));
  server_->setText(ToQt("IP:" + host + ":" + std::to_string(port)));
}

void NetworkWaitLook::ShowNotConnected() {
  state_->setText(QStringLiteral("Not Connected"));
  server_->clear();
}

void NetworkWaitLook::ShowAsItStands(ConsoleConnection& connection) {
  if (connection.IsConnected()) {
    ShowConnected(connection.Host(), connection.Port());
  } else {
    ShowNotConnected();
  }
}

}  // namespace kestrova
