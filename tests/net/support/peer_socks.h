// SOCKS proxies for the client tests: a scripted fake that replies with
// given bytes at each stage, and the real dante and microsocks servers.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/peer_listener.h"
#include "support/peer_process.h"
#include "tests/support/temporary_folder.h"

namespace kestrova::peer {

// What the fake proxy does after its last scripted reply.
enum class SocksEnding { echo, hangUp };

// What the fake proxy answers. A missing reply closes the connection at that
// stage instead. After its last reply the proxy echoes until the client
// closes, or hangs up at once.
struct SocksScript {
  SocksScript(std::optional<std::string> method = std::nullopt, std::optional<std::string> auth = std::nullopt,
              std::optional<std::string> connect = std::nullopt, SocksEnding end = SocksEnding::echo)
      : methodReply(std::move(method)), authReply(std::move(auth)), connectReply(std::move(connect)), ending(end) {}

  std::optional<std::string> methodReply;   // SOCKS 5: after the greeting
  std::optional<std::string> authReply;     // SOCKS 5: after user name and password
  std::optional<std::string> connectReply;  // after the connect request
  SocksEnding ending;
};

// A proxy on 127.0.0.1 that reads each request by the protocol's framing
// (SOCKS 4/4A or 5, told by the first byte), records it and sends the
// scripted reply.
class FakeSocksProxy {
 public:
  explicit FakeSocksProxy(SocksScript script);
  int Port() const { return listener_->Port(); }
  // The requests received, one entry per stage, as sent by the client.
  std::vector<std::string> Requests() const;
  // Waits until the client's connection has ended.
  bool WaitDone() { return listener_->WaitHandled(1); }
  std::string Failure() const { return listener_->Failure(); }

 private:
  void Serve(PeerSocket& socket);
  void Record(const std::string& request);
  void ServeSocks4(PeerSocket& socket, std::string request);
  void ServeSocks5(PeerSocket& socket, std::string greeting);
  // Sends reply (or closes when there is none); true when the exchange
  // goes on. last: no reply is scripted after this one.
  bool Answer(PeerSocket& socket, const std::optional<std::string>& reply, bool last);

  SocksScript script_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::unique_ptr<PeerListener> listener_;
};

// A real proxy program listening on 127.0.0.1, stopped with the object.
class RealSocksProxy {
 public:
  // Debian's dante server (no authentication, SOCKS 4, 4A and 5), or null
  // with a reason in whyNot when it is not installed or does not start.
  static std::unique_ptr<RealSocksProxy> StartDante(std::string& whyNot);
  // A SOCKS 4 and 4A proxy on perl's IO::Socket::Socks (peer_socks4a.pl),
  // which resolves 4A names itself.
  static std::unique_ptr<RealSocksProxy> StartSocks4A(std::string& whyNot);
  // microsocks with user name and password (SOCKS 5).
  static std::unique_ptr<RealSocksProxy> StartMicroSocks(const std::string& user, const std::string& password,
                                                         std::string& whyNot);
  int Port() const { return port_; }
  std::string Log() const { return directory_.Read("peer.log"); }

 private:
  RealSocksProxy() = default;
  // Starts the program on a free port (args may use {PORT} and {DIR}), and
  // waits until it listens; retries when the port was taken meanwhile.
  bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& config);

  testsupport::TemporaryFolder directory_;
  std::unique_ptr<PeerProcess> process_;
  int port_ = 0;
};

}  // namespace kestrova::peer
