// The window's Ping run: ten echoes through its own ICMP client.
#include "app/gui/ping_run.h"

#include <QCoreApplication>

#include "net/antifreeze.h"

namespace kestrova {

PingRun::PingRun(std::function<void()> ended) : run_([this] { icmp_.ReleaseSocket(); }, std::move(ended)) {}

std::optional<PingStatistics> PingRun::Run(const std::function<std::string()>& host) {
  if (run_.Running()) return std::nullopt;
  statistics_.Reset();
  const bool completed = run_.Run([this, &host] { SendEchoes(host); });
  const PingStatistics result = statistics_;
  statistics_.Reset();
  if (!completed) return std::nullopt;
  return result;
}

void PingRun::SendEchoes(const std::function<std::string()>& host) {
  QCoreApplication::processEvents();
  if (run_.Cancelled()) return;
  icmp_.OnReply = [this](void* sender, const TReplyStatus& reply) {
    if (OnReply) OnReply(sender, reply);
    statistics_.Add(reply);
  };
  icmp_.ReceiveTimeout = kPingReceiveTimeoutMs;
  // Looked up once for the run, beside the GUI's turns: a slow resolver
  // would otherwise hold the window once for every echo.
  icmp_.Host = ResolveBesideTheGui(host());
  for (int echo = 0; echo < kPingEchoes && !run_.Cancelled(); ++echo) {
    icmp_.SendEcho();
    if (!run_.Cancelled()) QCoreApplication::processEvents();
  }
}

}  // namespace kestrova
