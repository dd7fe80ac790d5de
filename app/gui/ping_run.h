// The window's Ping run: ten echoes to the server through the run's own ICMP
// client, with the window working meanwhile.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/gui/gui_run.h"
#include "app/ping_report.h"
#include "icmp/icmp_client.h"

namespace kestrova {

// Owns the ICMP client and the statistics of the window's Ping runs. A run
// sends kPingEchoes echoes one after another, each waiting up to
// kPingReceiveTimeoutMs for its reply, with one pass of Qt's event processing
// before the first echo and after each; the socket waits in between give the
// event loop turns too (GuiRun). Every reply goes to OnReply and into the
// run's statistics. Main thread only.
class PingRun {
 public:
  // ended: called as every run ends, however it ends (see GuiRun).
  explicit PingRun(std::function<void()> ended);

  TIdIcmpClient& Icmp() { return icmp_; }
  bool Running() const { return run_.Running(); }

  // Runs the echoes to the host that host() names; it is asked after the
  // first pass of the event loop, which may still change it, and a name is
  // looked up once for the run, on a helper thread while the event loop
  // keeps running. Returns the run's statistics when it completed;
  // nothing when a run is under way already (this call is ignored) or when
  // the run was cancelled. Raises what an echo raises ("Cannot allocate
  // socket.", a lookup failure), which ends the run at that echo. Each run
  // counts only its own echoes, also after a run that failed.
  std::optional<PingStatistics> Run(const std::function<std::string()>& host);
  // Ends the run under way at once: the echo's wait finds its socket gone.
  // Nothing when no run is under way.
  void Cancel() { run_.Cancel(); }

  // Each echo's reply, timed-out ones included, before the statistics take it.
  TOnReplyEvent OnReply;

 private:
  void SendEchoes(const std::function<std::string()>& host);

  TIdIcmpClient icmp_;
  PingStatistics statistics_;
  GuiRun run_;
};

}  // namespace kestrova
