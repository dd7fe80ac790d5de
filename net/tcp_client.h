// The TCP client: opens the connection (bind, resolve, connect, optional
// SOCKS 4, 4A or 5 proxy) with status events.
#pragma once

#include <cstdint>
#include <string>

#include "net/tcp_connection.h"

namespace kestrova {

enum class TSocksVersion : std::uint8_t { svNoSocks = 0, svSocks4 = 1, svSocks4A = 2, svSocks5 = 3 };
enum class TSocksAuthentication : std::uint8_t { saNoAuthentication = 0, saUsernamePassword = 1 };

// Proxy settings. Copying copies all six values.
struct TSocksInfo {
  TSocksAuthentication Authentication = TSocksAuthentication::saNoAuthentication;
  std::string Host;      // the proxy's name or address
  std::string Password;  // for user name and password authentication
  int Port = 0;          // the proxy's port
  std::string UserID;    // user name (SOCKS 5) or user id (SOCKS 4)
  TSocksVersion Version = TSocksVersion::svNoSocks;

  void Assign(const TSocksInfo& source) { *this = source; }
};

// A port outside 0..65535, refused before any socket is opened.
class EIdInvalidPort : public EIdException {
 public:
  explicit EIdInvalidPort(const std::string& message) : EIdException(message) {}
};

// The longest host, user id or password the proxy requests can carry.
constexpr std::size_t IdSocksFieldLimit = 255;

// A TCP connection that connects itself. Connect and disconnect from the
// main thread; see TIdTCPConnection for the threads of reading and writing.
class TIdTCPClient : public TIdTCPConnection {
 public:
  TIdTCPClient() = default;

  // The local address to bind before connecting; empty means any.
  std::string BoundIP;
  // The local port to bind before connecting; 0 means any.
  int BoundPort = 0;
  // The server's name or dotted address, and its port.
  std::string Host;
  int Port = 0;
  // Raised (sender = the client) at the end of a successful connect.
  TIdNotifyEvent OnConnected;
  // False turns on TCP no-delay before connecting.
  bool UseNagle = true;

  TSocksInfo& SocksInfo() { return socksInfo_; }
  const TSocksInfo& SocksInfo() const { return socksInfo_; }
  // Copies the values into the client's own settings.
  void SetSocksInfo(const TSocksInfo& info) { socksInfo_.Assign(info); }

  // Raises OnConnected.
  virtual void FireConnected();
  // Opens, binds, resolves (stResolving unless the host is a dotted quad),
  // connects (stConnecting), negotiates with the proxy, then stConnected and
  // OnConnected. Raises EIdAlreadyConnected when a socket is open (nothing
  // changes), EIdInvalidPort for a port outside 0..65535 and
  // EIdSocksRequestTooLong for a proxy field over 255 bytes (both before
  // anything is opened), EIdInvalidSocket, EIdCouldNotBindSocket or
  // EIdSocketError up to the connect (after CloseConnection ran), and the
  // EIdSocksError classes for proxy failures (the connection then stays open
  // for the caller to close). Main thread. While an anti-freeze is active,
  // the name lookup and the connect give the GUI its turns (see
  // TIdSocketHandle::ConnectPeer); a GUI turn that closes the connection
  // (CloseConnection) ends the sequence with EIdConnClosedGracefully.
  virtual void OpenConnection();
  // OpenConnection, then ReadAll; CloseConnection in every case.
  virtual std::string OpenAndReadAll();

 private:
  void CheckSettings() const;
  // The peer's address (ResolveBesideTheGui: a lookup of a name runs on a
  // helper thread while the GUI takes its turns, when an anti-freeze is
  // active). Raises EIdConnClosedGracefully when the socket was released
  // meanwhile.
  std::string ResolvePeer(const std::string& host);
  void NegotiateSocks4();
  void NegotiateSocks5();
  // Reads exactly count proxy reply bytes; any failure raises
  // EIdSocksServerRespondError.
  void ReceiveSocksReply(void* memory, int count);

  TSocksInfo socksInfo_;
};

}  // namespace kestrova
