// The address watcher on a real interface: a namespace of the test's own whose
// only non-loopback interface goes down and up underneath a running watcher.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "netns_harness.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testpeers::ChildProcess;
using testpeers::NetworkNamespace;

bool StartsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

TEST(IPWatchInNamespace, ReportsTheInterfaceGoingDownAndUp) {
  const std::string unavailable = testpeers::NamespaceUnavailableReason();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;

  // The watcher's namespace: loopback and d0, whose other end lies in a second namespace.
  NetworkNamespace ns("watch");
  NetworkNamespace far("watchpeer");
  testpeers::LinkNamespaces(ns, "d0", far, "p0");
  far.Run("ip link set p0 up");
  ns.Run("ip addr add 192.0.2.10/24 dev d0 && ip link set d0 up");
  const fs::path history = fs::temp_directory_path() / ("kestrova-iphist-" + std::to_string(::getpid()) + ".dat");
  fs::remove(history);

  ChildProcess probe(
      {"ip", "netns", "exec", ns.Name(), IPWATCH_PROBE, "--history", history.string(), "--interval", "100"});
  const auto expectLine = [&](const std::string& prefix) {
    bool found = false;
    const std::string line =
        probe.WaitForLine([&](const std::string& l) { return StartsWith(l, prefix); }, milliseconds(10000), &found);
    EXPECT_TRUE(found) << "no line \"" << prefix << "\"; the probe printed:\n" << probe.TranscriptText();
    return found;
  };

  ASSERT_TRUE(expectLine("READY"));
  ASSERT_TRUE(expectLine("EVENT online current=192.0.2.10 previous= history="));

  ns.Run("ip link set d0 down");
  ASSERT_TRUE(expectLine("EVENT offline current=127.0.0.1 previous=192.0.2.10 history=192.0.2.10"));

  ns.Run("ip addr flush dev d0 && ip addr add 192.0.2.20/24 dev d0 && ip link set d0 up");
  ASSERT_TRUE(expectLine("EVENT online current=192.0.2.20 previous=192.0.2.10 history=192.0.2.10"));

  probe.Write("quit\n");
  ASSERT_TRUE(expectLine("PREVIOUS 192.0.2.10"));
  // Destruction while online adds the current address.
  ASSERT_TRUE(expectLine("HISTORY 192.0.2.10\\r\\n192.0.2.20\\r\\n"));
  EXPECT_EQ(probe.Wait(milliseconds(5000)), 0) << probe.TranscriptText();

  std::ifstream in(history, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "192.0.2.10\r\n192.0.2.20\r\n");
  fs::remove(history);
}

// An interface that is up but has lost its carrier (a cable pulled out, the
// far end of a link gone down) does not carry the machine on a network.
TEST(IPWatchInNamespace, CountsAnInterfaceWithoutCarrierAsOffline) {
  const std::string unavailable = testpeers::NamespaceUnavailableReason();
  if (!unavailable.empty()) GTEST_SKIP() << unavailable;

  NetworkNamespace ns("carrier");
  NetworkNamespace far("carrierpeer");
  testpeers::LinkNamespaces(ns, "d0", far, "p0");
  far.Run("ip link set p0 up");
  ns.Run("ip addr add 192.0.2.10/24 dev d0 && ip link set d0 up");
  const fs::path history = fs::temp_directory_path() / ("kestrova-iphist-c-" + std::to_string(::getpid()) + ".dat");
  fs::remove(history);

  ChildProcess probe(
      {"ip", "netns", "exec", ns.Name(), IPWATCH_PROBE, "--history", history.string(), "--interval", "100"});
  const auto expectLine = [&](const std::string& prefix) {
    bool found = false;
    probe.WaitForLine([&](const std::string& l) { return StartsWith(l, prefix); }, milliseconds(10000), &found);
    EXPECT_TRUE(found) << "no line \"" << prefix << "\"; the probe printed:\n" << probe.TranscriptText();
    return found;
  };

  ASSERT_TRUE(expectLine("EVENT online current=192.0.2.10 "));
  // d0 stays administratively up, with its address; only the carrier goes.
  far.Run("ip link set p0 down");
  ASSERT_TRUE(expectLine("EVENT offline current=127.0.0.1 previous=192.0.2.10 "));
  EXPECT_NE(ns.TryRun("ip link show d0").output.find("NO-CARRIER"), std::string::npos);
  far.Run("ip link set p0 up");
  ASSERT_TRUE(expectLine("EVENT online current=192.0.2.10 "));

  probe.Write("quit\n");
  EXPECT_EQ(probe.Wait(milliseconds(5000)), 0) << probe.TranscriptText();
  fs::remove(history);
}

}  // namespace
}  // namespace kestrova
