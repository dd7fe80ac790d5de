// The window's Ping run in the terminal front end.
#include "cli/cli_ping.h"

#include "app/ping_report.h"
#include "icmp/icmp_client.h"

namespace kestrova {

void RunPing(const std::string& host, PrintingConsoleLines& console) {
  TIdIcmpClient icmp;
  PingStatistics statistics;
  // The callback runs during SendEcho. Each reply becomes one console line ending in "\r" and is
  // counted for the statistics.
  icmp.OnReply = [&](void*, const TReplyStatus& reply) {
    console.add(PingReplyLine(reply) + "\r");
    statistics.Add(reply);
  };
  icmp.ReceiveTimeout = kPingReceiveTimeoutMs;
  icmp.Host = host;
  for (int echo = 0; echo < kPingEchoes; ++echo) {
    icmp.SendEcho();
    // Flushing after each echo prints every reply as it arrives.
    console.WriteCompleteLines();
  }
  console.add(statistics.AverageLine());
  console.add(statistics.LossLine());
  // Prints the last line, which is still open.
  console.WritePartial();
}

}  // namespace kestrova
