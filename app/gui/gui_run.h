// One window operation that waits for the network while the window keeps
// working: it can be called off from one of its GUI turns.
#pragma once

#include <functional>

namespace kestrova {

// A run of a window operation that waits for the network (a Connect, a send,
// a Ping run). While the body runs, Running() is true and a QtAntiFreezeScope
// is active, so the main thread's socket waits give Qt's event loop turns: a
// click, a key or a close of the window can arrive meanwhile, and Cancel
// called from such a turn ends the run. Main thread only.
class GuiRun {
 public:
  // cancel ends the body's wait (it disconnects or releases the socket the
  // body waits on); ended is called as every run ends, however it ends.
  GuiRun(std::function<void()> cancel, std::function<void()> ended);
  GuiRun(const GuiRun&) = delete;
  GuiRun& operator=(const GuiRun&) = delete;

  bool Running() const { return running_; }
  // The run under way has been called off: it ends without a report.
  bool Cancelled() const { return cancelled_; }

  // Runs body as this run. Returns true when body returned and the run was
  // not called off, false when it was; the EIdConnClosedGracefully that a
  // cancelled wait raises is swallowed, other exceptions pass. Not to be
  // called while Running().
  bool Run(const std::function<void()>& body);
  // Calls the run under way off: marks it cancelled, then calls cancel (whose
  // exceptions pass). Nothing when no run is under way.
  void Cancel();

 private:
  std::function<void()> cancel_;
  std::function<void()> ended_;
  bool running_ = false;
  bool cancelled_ = false;
};

}  // namespace kestrova
