// How the window looks while it waits for the network: the controls that do
// nothing meanwhile greyed, the busy cursor over the console.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace kestrova {

// While it lives, the given controls are disabled (greyed, and they take no
// typing or clicks) and the busy cursor is shown over busyArea. When it ends,
// the controls are enabled again, the cursor is what it was, and the focus
// goes back to the control that had it at the start, unless the operator
// moved it meanwhile. A control that was disabled already stays so; a
// control destroyed meanwhile is skipped. Main thread only.
class WaitLook {
 public:
  WaitLook(const std::vector<QWidget*>& idle, QWidget* busyArea);
  ~WaitLook();
  WaitLook(const WaitLook&) = delete;
  WaitLook& operator=(const WaitLook&) = delete;

 private:
  std::vector<QPointer<QWidget>> disabled_;
  QPointer<QWidget> busyArea_;
  bool busyAreaHadCursor_ = false;
  QCursor busyAreaCursor_;
  // The focus as the wait began, and where disabling moved it.
  QPointer<QWidget> focusBefore_;
  QPointer<QWidget> focusMovedTo_;
};

}  // namespace kestrova
