// One window operation that waits for the network while the window keeps working.
#include "app/gui/gui_run.h"

#include "app/gui/anti_freeze.h"
#include "net/errors.h"

namespace kestrova {

GuiRun::GuiRun(std::function<void()> cancel, std::function<void()> ended)
    : cancel_(std::move(cancel)), ended_(std::move(ended)) {}

bool GuiRun::Run(const std::function<void()>& body) {
  running_ = true;
  cancelled_ = false;
  struct RunEnd {
    GuiRun& run;
    ~RunEnd() {
      run.running_ = false;
      run.cancelled_ = false;
      if (run.ended_) run.ended_();
    }
  } runEnd{*this};
  try {
    QtAntiFreezeScope pump;
    body();
  } catch (const EIdConnClosedGracefully&) {
    // Called off from one of its GUI turns: whoever did so has said so.
    if (cancelled_) return false;
    throw;
  }
  return !cancelled_;
}

void GuiRun::Cancel() {
  if (!running_) return;
  cancelled_ = true;
  if (cancel_) cancel_();
}

}  // namespace kestrova
