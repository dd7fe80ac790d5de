// Namespaces and permissions for ICMP tests that must send nothing off this machine.
#pragma once

#include <string>

#include "netns_harness.h"

namespace kestrova::testsupport {

// Two namespaces of the test's own, joined by a veth pair:
//
//   local  a0 192.0.2.1/24  <---->  b0 192.0.2.2/24  peer
//
// The peer ignores echo requests and forwards. In the local namespace:
//   192.0.2.2        answers nothing (an echo times out);
//   192.0.2.3        has no neighbour (unreachable, reported by the local
//                    system after 200 ms of neighbour requests);
//   198.51.100.0/24  is routed via the peer, which routes it into its own
//                    loopback (a time-to-live of 1 expires at the peer);
//   203.0.113.0/24   is routed via the peer, which sends it back onto the link
//                    towards 192.0.2.3 (the peer answers with a redirect).
// Both namespaces also have their loopback up (127.0.0.1 answers echoes).
class EchoTopology {
 public:
  // Raises std::runtime_error when a namespace cannot be set up.
  EchoTopology();

  const testpeers::NetworkNamespace& Local() const { return local_; }
  const testpeers::NetworkNamespace& Peer() const { return peer_; }

 private:
  testpeers::NetworkNamespace local_;
  testpeers::NetworkNamespace peer_;
};

// Takes the permission to open raw sockets (CAP_NET_RAW) out of the calling
// thread's effective capabilities while it lives. Raises std::runtime_error
// when the capabilities cannot be changed.
class WithoutRawSocketPermission {
 public:
  WithoutRawSocketPermission();
  ~WithoutRawSocketPermission();
  WithoutRawSocketPermission(const WithoutRawSocketPermission&) = delete;
  WithoutRawSocketPermission& operator=(const WithoutRawSocketPermission&) = delete;

 private:
  bool hadPermission_ = false;
};

}  // namespace kestrova::testsupport
