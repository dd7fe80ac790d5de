// The connect sequence and the SOCKS 4, 4A and 5 negotiations.
#include "net/tcp_client.h"

#include <algorithm>
#include <cstring>

#include "net/antifreeze.h"
#include "net/global.h"
#include "net/stack.h"
#include "text/text.h"

namespace kestrova {

namespace {

void AppendPort(std::string& request, int port) {
  request += static_cast<char>((port >> 8) & 0xff);
  request += static_cast<char>(port & 0xff);
}

// A one-byte length followed by the bytes (SOCKS 5 fields).
void AppendCounted(std::string& request, const std::string& field) {
  request += static_cast<char>(field.size());
  request += field;
}

void CheckFieldLength(const std::string& field, const char* what) {
  if (field.size() > IdSocksFieldLimit) {
    throw EIdSocksRequestTooLong(std::string("Socks ") + what + " is longer than 255 bytes.");
  }
}

// SOCKS 4 fields end at a NUL byte, so one inside would cut the field short.
void CheckNoNul(const std::string& field, const char* what) {
  if (field.find('\0') != std::string::npos) {
    throw EIdSocksError(std::string("Socks ") + what + " must not contain a NUL byte.");
  }
}

// Raises the error a SOCKS 5 proxy's reply code names; nothing for 0
// (succeeded).
void CheckSocks5Reply(unsigned char code) {
  switch (code) {
    case 0:
      return;
    case 1:
      throw EIdSocksServerGeneralError();
    case 2:
      throw EIdSocksServerPermissionError();
    case 3:
      throw EIdSocksServerNetUnreachableError();
    case 4:
      throw EIdSocksServerHostUnreachableError();
    case 5:
      throw EIdSocksServerConnectionRefusedError();
    case 6:
      throw EIdSocksServerTTLExpiredError();
    case 7:
      throw EIdSocksServerCommandError();
    case 8:
      throw EIdSocksServerAddressError();
    default:
      throw EIdSocksUnknownError();
  }
}

// The bytes of a SOCKS 5 reply's bound address and port still to come after
// its first five, given the address type and the fifth byte (the address's
// first). Raises for an unknown type: the reply cannot be skipped, the
// stream is lost.
int Socks5BoundAddressRest(unsigned char type, unsigned char fifth) {
  switch (type) {
    case 1:  // IPv4: 3 more address bytes and the port
      return 5;
    case 3:  // name: the fifth byte was its length; the name and the port
      return fifth + 2;
    case 4:  // IPv6: 15 more address bytes and the port
      return 17;
    default:
      throw EIdSocksUnknownError();
  }
}

}  // namespace

void TIdTCPClient::FireConnected() {
  if (OnConnected) OnConnected(this);
}

void TIdTCPClient::CheckSettings() const {
  if (!isPortNumber(Port)) {
    throw EIdInvalidPort("Port " + std::to_string(Port) + " is out of range (0 to 65535).");
  }
  if (!isPortNumber(BoundPort)) {
    throw EIdInvalidPort("Local port " + std::to_string(BoundPort) + " is out of range (0 to 65535).");
  }
  switch (socksInfo_.Version) {
    case TSocksVersion::svNoSocks:
      return;
    case TSocksVersion::svSocks4:
      CheckFieldLength(socksInfo_.UserID, "user id");
      CheckNoNul(socksInfo_.UserID, "user id");
      break;
    case TSocksVersion::svSocks4A:
      CheckFieldLength(Host, "host name");
      CheckNoNul(Host, "host name");
      CheckFieldLength(socksInfo_.UserID, "user id");
      CheckNoNul(socksInfo_.UserID, "user id");
      break;
    case TSocksVersion::svSocks5:
      CheckFieldLength(Host, "host name");
      if (socksInfo_.Authentication == TSocksAuthentication::saUsernamePassword) {
        CheckFieldLength(socksInfo_.UserID, "user name");
        CheckFieldLength(socksInfo_.Password, "password");
      }
      break;
  }
  if (!isPortNumber(socksInfo_.Port)) {
    throw EIdInvalidPort("Socks port " + std::to_string(socksInfo_.Port) + " is out of range (0 to 65535).");
  }
}

void TIdTCPClient::OpenConnection() {
  if (LinkHandle().Allocated()) throw EIdAlreadyConnected();
  CheckSettings();
  ResetState();
  LinkHandle().Open(Id_SOCK_STREAM, 0);
  try {
    LinkHandle().IP = BoundIP;
    LinkHandle().Port = BoundPort;
    LinkHandle().BindLocal();

    const bool viaProxy = socksInfo_.Version != TSocksVersion::svNoSocks;
    const std::string& peerHost = viaProxy ? socksInfo_.Host : Host;
    const int peerPort = viaProxy ? socksInfo_.Port : Port;
    if (!TIdStack::IsDottedQuad(peerHost)) RaiseStatus(TIdStatus::stResolving, peerHost);
    LinkHandle().SetPeerAddress(ResolvePeer(peerHost), peerPort);

    if (!UseNagle) {
      const std::int32_t on = 1;
      LinkHandle().SetOption(Id_IPPROTO_TCP, Id_TCP_NODELAY, &on, sizeof on);
    }
    RaiseStatus(TIdStatus::stConnecting, LinkHandle().RemoteIP);
    if (LinkHandle().ConnectPeer(Id_PF_INET) == Id_SOCKET_ERROR) GStack->CheckResult(Id_SOCKET_ERROR);
  } catch (...) {
    try {
      CloseConnection();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }

  if (InterceptEnabled()) {
    if (TIdConnectionIntercept* hook = Intercept()) hook->Attach(&LinkHandle());
  }

  switch (socksInfo_.Version) {
    case TSocksVersion::svSocks4:
    case TSocksVersion::svSocks4A:
      NegotiateSocks4();
      break;
    case TSocksVersion::svSocks5:
      NegotiateSocks5();
      break;
    case TSocksVersion::svNoSocks:
      break;
  }

  RaiseStatus(TIdStatus::stConnected, LinkHandle().RemoteIP);
  FireConnected();
}

std::string TIdTCPClient::ResolvePeer(const std::string& host) {
  // The peer's address stays empty until it is known, also for a disconnect
  // during the lookup's GUI turns; a late answer then goes unused.
  std::string address = ResolveBesideTheGui(host);
  if (!LinkHandle().Allocated()) throw EIdConnClosedGracefully();
  return address;
}

std::string TIdTCPClient::OpenAndReadAll() {
  std::string result;
  try {
    OpenConnection();
    result = ReadAll();
  } catch (...) {
    try {
      CloseConnection();
    } catch (...) {
      // The first failure is the one to report.
    }
    throw;
  }
  CloseConnection();
  return result;
}

void TIdTCPClient::NegotiateSocks4() {
  std::string request;
  request += '\x04';  // version
  request += '\x01';  // connect
  AppendPort(request, Port);
  if (socksInfo_.Version == TSocksVersion::svSocks4) {
    const std::uint32_t address = GStack->ParseAddress(GStack->ResolveToAddress(Host));
    request.append(reinterpret_cast<const char*>(&address), sizeof address);
  } else {
    // 0.0.0.1: the proxy resolves the name that follows the user id.
    request.append("\0\0\0\x01", 4);
  }
  request += socksInfo_.UserID;
  request += '\0';
  if (socksInfo_.Version == TSocksVersion::svSocks4A) {
    request += Host;
    request += '\0';
  }
  SendText(request);

  unsigned char reply[8];
  ReceiveExact(reply, sizeof reply);
  switch (reply[1]) {
    case 90:
      return;
    case 91:
      throw EIdSocksRequestFailed();
    case 92:
      throw EIdSocksRequestServerFailed();
    case 93:
      throw EIdSocksRequestIdentFailed();
    default:
      throw EIdSocksUnknownError();
  }
}

void TIdTCPClient::ReceiveSocksReply(void* memory, int count) {
  try {
    ReceiveExact(memory, count);
  } catch (const EIdException&) {
    throw EIdSocksServerRespondError();
  }
}

void TIdTCPClient::NegotiateSocks5() {
  const bool withPassword = socksInfo_.Authentication == TSocksAuthentication::saUsernamePassword;
  const char method = withPassword ? '\x02' : '\x00';
  const char greeting[3] = {'\x05', '\x01', method};
  SendBytes(greeting, sizeof greeting);

  unsigned char answer[2];
  ReceiveSocksReply(answer, sizeof answer);
  if (answer[1] != static_cast<unsigned char>(method)) throw EIdSocksAuthMethodError();

  if (withPassword) {
    std::string login(1, '\x01');
    AppendCounted(login, socksInfo_.UserID);
    AppendCounted(login, socksInfo_.Password);
    SendText(login);
    ReceiveSocksReply(answer, sizeof answer);
    if (answer[1] != 0) throw EIdSocksAuthError();
  }

  // The destination always goes as a name, even a dotted quad.
  std::string request("\x05\x01\x00\x03", 4);
  AppendCounted(request, Host);
  AppendPort(request, Port);
  SendText(request);

  unsigned char reply[5];
  ReceiveSocksReply(reply, sizeof reply);
  CheckSocks5Reply(reply[1]);
  // The bound address follows; its first byte has been read already.
  unsigned char skipped[257];
  ReceiveSocksReply(skipped, Socks5BoundAddressRest(reply[3], reply[4]));
}

}  // namespace kestrova
