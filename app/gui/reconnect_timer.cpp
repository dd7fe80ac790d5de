// The window's automatic reconnect: waits, timer, console lines and the menu item.
#include "app/gui/reconnect_timer.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <optional>
#include <utility>

#include "app/settings.h"

namespace kestrova {

ReconnectTimer::ReconnectTimer(QObject* parent, ConsoleLines& console, const std::filesystem::path& settingsFile,
                               Wait wait, std::chrono::milliseconds stable, std::function<void()> due)
    : QObject(parent),
      console_(console),
      settingsFile_(settingsFile),
      wait_(std::move(wait)),
      timer_(new QTimer(this)),
      backoff_(stable) {
  if (!wait_) {
    wait_ = [](std::chrono::seconds announced) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(announced);
    };
  }
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, std::move(due));
}

QAction* ReconnectTimer::AddMenuItem(QMenu& menu) {
  item_ = menu.addAction(QStringLiteral("&Reconnect automatically"));
  item_->setObjectName(QStringLiteral("PopupMenu1Reconnect"));
  item_->setCheckable(true);
  item_->setChecked(enabled_);
  return item_;
}

void ReconnectTimer::Load(bool enabled) {
  enabled_ = enabled;
  if (item_ != nullptr) item_->setChecked(enabled);
}

void ReconnectTimer::SetEnabled(bool enabled) {
  Load(enabled);
  console_.add(enabled ? "Automatic reconnect on." : "Automatic reconnect off.");
  if (!enabled) {
    backoff_.Restart();
    CancelTold();
  }
  if (remembering_) SaveFlagSetting(settingsFile_, kReconnectKey, enabled);
}

bool ReconnectTimer::Pending() const { return timer_->isActive(); }

bool ReconnectTimer::Cancel() {
  if (!timer_->isActive()) return false;
  timer_->stop();
  return true;
}

bool ReconnectTimer::CancelTold() {
  if (!Cancel()) return false;
  console_.add(reconnectCancelledLine(host_, port_));
  return true;
}

void ReconnectTimer::Connected(const std::string& host, int port) {
  connectionUp_ = true;
  backoff_.Connected(ReconnectBackoff::Clock::now(), attempting_);
  host_ = host;
  port_ = port;
  if (!attempting_) return;
  AddOwnLine(reconnectedLine(host_, port_));
  // The server's text starts a line of its own.
  console_.add("");
}

void ReconnectTimer::Disconnected() {
  // The drop of a socket that never connected is no loss.
  if (!std::exchange(connectionUp_, false)) return;
  if (byClient_) {
    backoff_.Restart();
    return;
  }
  const std::chrono::seconds delay = backoff_.Lost(ReconnectBackoff::Clock::now());
  if (enabled_) Schedule(delay);
}

void ReconnectTimer::AttemptFailed(const std::string& reason) {
  // Each failed attempt is one console line, not a message box and not the
  // status lines of its socket: the window may be left alone for hours
  // while the server is down.
  if (!enabled_) {
    AddOwnLine(reconnectFailedLine(reason, std::nullopt));
    return;
  }
  const std::chrono::seconds delay = backoff_.Failed();
  AddOwnLine(reconnectFailedLine(reason, delay));
  timer_->start(wait_(delay));
}

bool ReconnectTimer::Quiet() const {
  if (byClient_) return false;
  return attempting_ || backoff_.Settling(ReconnectBackoff::Clock::now());
}

void ReconnectTimer::Schedule(std::chrono::seconds delay) {
  AddOwnLine(reconnectAnnouncement(host_, port_, delay));
  timer_->start(wait_(delay));
}

void ReconnectTimer::AddOwnLine(const std::string& line) {
  const int last = console_.count() - 1;
  if (last >= 0 && console_.get(last).empty()) {
    console_.put(last, line);
  } else {
    console_.add(line);
  }
}

}  // namespace kestrova
