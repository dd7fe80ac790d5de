// Tests of kestrova-cli --ping: echoes to 127.0.0.1, the host from the settings, no raw-socket permission.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/cli_process.h"
#include "tests/support/temporary_folder.h"

namespace kestrova {
namespace {

using namespace clitest;
namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

// Whether this process may open raw sockets (CAP_NET_RAW in its effective set).
bool MayOpenRawSockets() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) {
      const unsigned long long effective = std::stoull(line.substr(7), nullptr, 16);
      return (effective >> CAP_NET_RAW) & 1u;
    }
  }
  return false;
}

// The program and the arguments in front of kestrova-cli's own that run it
// without CAP_NET_RAW; nothing when that cannot be done here.
std::optional<std::vector<std::string>> WithoutRawSockets() {
  if (!MayOpenRawSockets()) return std::vector<std::string>{};
  const std::vector<std::string> drop = {"--inh-caps=-net_raw", "--bounding-set=-net_raw", "--"};
  // setpriv itself needs the right to change the bounding set.
  std::vector<std::string> probe = drop;
  probe.push_back("/bin/true");
  if (::access(kSetpriv, X_OK) != 0) return std::nullopt;
  CliProcess check(probe, CliProcess::Output::pipe, {}, kSetpriv);
  if (check.Wait().exitStatus != 0) return std::nullopt;
  return drop;
}

using testsupport::TemporaryFolder;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Why a test that pings cannot run here.
std::string NoRawSocketsReason() {
  return "raw ICMP sockets need root or CAP_NET_RAW, which this test run does not have (uid " +
         std::to_string(::geteuid()) + ")";
}

class CliPingTest : public testing::Test {
 protected:
  fs::path WriteSettings(const std::string& address) const {
    const fs::path file = folder_.Path() / "kestrova.ini";
    std::ofstream(file) << "[Kestrova]\r\nIP=" << address << "\r\nPort=2000\r\n";
    return file;
  }

  // Checks that output holds the window's lines of a completed run against
  // 127.0.0.1: ten replies each followed by an empty line, the average that
  // the printed round trips give, and no loss.
  static void ExpectCompletedLoopbackRun(const std::string& output) {
    const std::vector<std::string> lines = Lines(output);
    ASSERT_EQ(lines.size(), 22u) << output;
    ASSERT_EQ(output.back(), '\n');
    const std::regex reply("[0-9]+ bytes from 127\\.0\\.0\\.1: ttl=[0-9]+ time(<1|=([0-9]+)) ms");
    std::uint64_t total = 0;
    for (int echo = 0; echo < 10; ++echo) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(lines[2 * echo], match, reply)) << lines[2 * echo];
      if (match[2].matched) total += std::stoull(match[2]);
      EXPECT_EQ(lines[2 * echo + 1], "");
    }
    // Every echo was answered, so only the total decides the average line.
    std::uint64_t rounded = total / 10;
    if (total % 10 > 5 || (total % 10 == 5 && rounded % 2 == 1)) ++rounded;
    EXPECT_EQ(lines[20], (rounded == 0 ? "<1" : std::to_string(rounded)) + " ms average ping.");
    EXPECT_EQ(lines[21], "0% packet loss");
  }

  TemporaryFolder folder_;
};

TEST_F(CliPingTest, TenEchoesToLoopbackPrintTheWindowsLinesAndExitZero) {
  if (!MayOpenRawSockets()) GTEST_SKIP() << NoRawSocketsReason();
  const CliResult result =
      RunCliProgram({"--settings", (folder_.Path() / "none.ini").string(), "--host", "127.0.0.1", "--ping"});
  EXPECT_EQ(result.exitStatus, 0) << result.error;
  EXPECT_EQ(result.error, "");
  ExpectCompletedLoopbackRun(result.output);
}

TEST_F(CliPingTest, TheHostComesFromTheSettingsFileUnlessHostIsGiven) {
  if (!MayOpenRawSockets()) GTEST_SKIP() << NoRawSocketsReason();
  {
    const CliResult result = RunCliProgram({"--settings", WriteSettings("127.0.0.1").string(), "--ping"});
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    ExpectCompletedLoopbackRun(result.output);
  }
  // A name the resolver refuses without asking any server (an empty label):
  // nothing is sent, and the message says what failed.
  const fs::path unresolvable = WriteSettings("no such host..invalid");
  {
    const CliResult result = RunCliProgram({"--settings", unresolvable.string(), "--ping"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.error, "kestrova-cli: Host name \"no such host..invalid\" could not be found.\n");
  }
  {
    const CliResult result = RunCliProgram({"--settings", unresolvable.string(), "--host", "127.0.0.1", "--ping"});
    EXPECT_EQ(result.exitStatus, 0) << result.error;
    ExpectCompletedLoopbackRun(result.output);
  }
}

TEST_F(CliPingTest, WithoutPermissionForRawSocketsItFailsWithTheMessageAndExitsOne) {
  const std::optional<std::vector<std::string>> prefix = WithoutRawSockets();
  if (!prefix) GTEST_SKIP() << "cannot drop CAP_NET_RAW for a child here (" << kSetpriv << " refused)";
  std::vector<std::string> arguments = *prefix;
  const std::vector<std::string> own = {"--settings", (folder_.Path() / "none.ini").string(), "--host", "127.0.0.1",
                                        "--ping"};
  std::string program = CliProgram();
  if (!arguments.empty()) {
    arguments.push_back(program);
    program = kSetpriv;
  }
  arguments.insert(arguments.end(), own.begin(), own.end());
  CliProcess process(arguments, CliProcess::Output::pipe, {}, program);
  const CliResult result = process.Wait();
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "kestrova-cli: Cannot allocate socket. (ping 127.0.0.1)\n");
}

}  // namespace
}  // namespace kestrova
