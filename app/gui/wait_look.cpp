// The window's look during a network wait.
#include "app/gui/wait_look.h"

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

}  // namespace kestrova
