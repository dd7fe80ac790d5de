// Pieces that a run against one server and a run against many both use: the
// command field a session sends from, the console limit an option asks for,
// the wake-up of the main loop and the SOCKS proxy the options name.
#pragma once

#include <optional>
#include <string>

#include "app/command_line.h"
#include "cli/cli_options.h"
#include "cli/terminal.h"
#include "net/tcp_client.h"
#include "net/thread.h"

namespace kestrova {

// The command field of a session: the line to send.
class CommandSource final : public CommandForm {
 public:
  std::string commandText() const override { return text_; }
  void setCommandText(const std::string& text) override { text_ = text; }
  void setHistoryLabel(const std::string&) override {}
  std::string scratchPadText() const override { return {}; }

 private:
  std::string text_;
};

// The console line limit --max-lines asks for, made a usable one as the
// settings file's value is: below 1 the default, below the least the least.
int LimitFromOption(int requested);

// Wakes the main loop's wait whenever a thread queues a request for the
// main thread; only one may live at a time.
class QueueWakeup {
 public:
  explicit QueueWakeup(int input) : waiter_(input) {
    MainThreadQueue::Instance().SetWakeup([this] { waiter_.Wake(); });
  }
  ~QueueWakeup() { MainThreadQueue::Instance().SetWakeup({}); }
  QueueWakeup(const QueueWakeup&) = delete;
  QueueWakeup& operator=(const QueueWakeup&) = delete;

  LoopWaiter& Waiter() { return waiter_; }

 private:
  LoopWaiter waiter_;
};

// The proxy the options name (--socks...), with the password given for it;
// nothing when no proxy is asked for.
std::optional<TSocksInfo> SocksFromOptions(const CliOptions& options, const std::optional<std::string>& password);

}  // namespace kestrova
