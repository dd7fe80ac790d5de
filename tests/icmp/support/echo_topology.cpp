// Namespaces and permissions for ICMP tests.
#include "support/echo_topology.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrova::testsupport {

EchoTopology::EchoTopology() : local_("icmp"), peer_("icmppeer") {
  // The veth pair is created first, because the commands below use a0 and b0.
  testpeers::LinkNamespaces(local_, "a0", peer_, "b0");
  peer_.Run(
      "ip addr add 192.0.2.2/24 dev b0 && ip link set b0 up"
      " && sysctl -qw net.ipv4.icmp_echo_ignore_all=1 net.ipv4.ip_forward=1"
      " && ip route add 198.51.100.0/24 dev lo"
      " && ip route add 203.0.113.0/24 via 192.0.2.3");
  local_.Run(
      "ip addr add 192.0.2.1/24 dev a0 && ip link set a0 up"
      " && sysctl -qw net.ipv4.neigh.a0.mcast_solicit=1 net.ipv4.neigh.a0.retrans_time_ms=200"
      " && ip route add 198.51.100.0/24 via 192.0.2.2"
      " && ip route add 203.0.113.0/24 via 192.0.2.2");
}

namespace {

void Capabilities(bool set, __user_cap_data_struct (&data)[2]) {
  // Version 3 takes two data words. Pid 0 means the calling thread. A failure raises
  // std::runtime_error with the errno text.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  const long result = set ? ::syscall(SYS_capset, &header, data) : ::syscall(SYS_capget, &header, data);
  if (result != 0) throw std::runtime_error(std::string(set ? "capset" : "capget") + ": " + std::strerror(errno));
}

constexpr unsigned kRawBit = 1u << CAP_NET_RAW;  // CAP_NET_RAW < 32: first word

}  // namespace

WithoutRawSocketPermission::WithoutRawSocketPermission() {
  __user_cap_data_struct data[2];
  Capabilities(false, data);
  // Records whether the bit was effective, so the destructor raises it again only in that case.
  hadPermission_ = (data[0].effective & kRawBit) != 0;
  // Only the effective set is cleared. The permitted set is kept, which lets the destructor raise
  // the bit again.
  data[0].effective &= ~kRawBit;
  Capabilities(true, data);
}

WithoutRawSocketPermission::~WithoutRawSocketPermission() {
  // Nothing is restored when the permission was not held to begin with.
  if (!hadPermission_) return;
  __user_cap_data_struct data[2];
  Capabilities(false, data);
  data[0].effective |= kRawBit;
  Capabilities(true, data);
}

}  // namespace kestrova::testsupport
