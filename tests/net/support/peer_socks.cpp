// The scripted fake SOCKS proxy and the real proxy launchers.
#include "support/peer_socks.h"

#include <thread>

namespace kestrova::peer {

namespace {

// How long Start waits, on each attempt, for a launched program to accept connections on its port
// before stopping it and trying a new port.
constexpr std::chrono::milliseconds kStartPatience{5000};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The next search starts at at + to.size(), after the inserted text, so a to that contains from
  // is not rescanned. Example: Replace("-p {PORT}", "{PORT}", "1080") gives "-p 1080".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

// listener_ is declared after script_, mutex_ and requests_, so they exist before the listener can
// call Serve and outlive it. Record and Requests share mutex_, so the test can read while a
// handler records.
FakeSocksProxy::FakeSocksProxy(SocksScript script)
    : script_(std::move(script)), listener_(std::make_unique<PeerListener>([this](PeerSocket& s) { Serve(s); })) {}

std::vector<std::string> FakeSocksProxy::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy taken under the lock, so the caller never holds the vector while a handler
  // appends to it.
  return requests_;
}

void FakeSocksProxy::Record(const std::string& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
}

bool FakeSocksProxy::Answer(PeerSocket& socket, const std::optional<std::string>& reply, bool last) {
  if (reply) socket.Send(*reply);
  // A missing reply closes without sending anything. A sent reply also closes when it is the last
  // one and the script ends with hangUp. Either way false tells the caller to stop.
  if (!reply || (last && script_.ending == SocksEnding::hangUp)) {
    socket.Close();
    return false;
  }
  return true;
}

void FakeSocksProxy::Serve(PeerSocket& socket) {
  std::string first = socket.Receive(1);
  // An empty read means the client closed before sending anything, so nothing is recorded.
  if (first.empty()) return;
  if (first[0] == '\x04') {
    ServeSocks4(socket, first);
  } else {
    ServeSocks5(socket, first);
  }
}

void FakeSocksProxy::ServeSocks4(PeerSocket& socket, std::string request) {
  // version, command, port (2), address (4), user id NUL, [host NUL]
  request += socket.Receive(7);
  // The first byte was read by Serve, and Receive(7) brings the rest of the fixed part. This reads
  // the user id up to and including its NUL.
  request += socket.ReceiveThrough('\0');
  // SOCKS 4A marks a following host name with the address 0.0.0.x and x nonzero. The size check
  // covers a client that closed early.
  const bool nameFollows =
      request.size() >= 8 && request[4] == 0 && request[5] == 0 && request[6] == 0 && request[7] != 0;
  if (nameFollows) request += socket.ReceiveThrough('\0');
  Record(request);
  // SOCKS 4 has only the connect stage, so its reply is always the last.
  if (!Answer(socket, script_.connectReply, true)) return;
  Echo(socket);
}

void FakeSocksProxy::ServeSocks5(PeerSocket& socket, std::string greeting) {
  greeting += socket.Receive(1);
  // The second byte is the method count. For example "\x05\x02" makes the next read take two
  // method bytes.
  if (greeting.size() < 2) return;
  greeting += socket.Receive(static_cast<unsigned char>(greeting[1]));
  Record(greeting);
  // last holds only when neither an auth nor a connect reply is scripted. A missing methodReply
  // makes Answer return false, so the dereference below only runs when it has a value.
  if (!Answer(socket, script_.methodReply, !script_.authReply && !script_.connectReply)) return;

  // The user name and password stage runs only when the scripted method reply picks method 2. The
  // whole stage is recorded as one entry, and it returns early if the client closes partway.
  if (script_.methodReply->size() >= 2 && (*script_.methodReply)[1] == '\x02') {
    std::string login = socket.Receive(2);  // version, user name length
    if (login.size() < 2) return;
    login += socket.Receive(static_cast<unsigned char>(login[1]));
    std::string passwordLength = socket.Receive(1);
    login += passwordLength;
    if (passwordLength.empty()) return;
    login += socket.Receive(static_cast<unsigned char>(passwordLength[0]));
    Record(login);
    if (!Answer(socket, script_.authReply, !script_.connectReply)) return;
  }

  std::string request = socket.Receive(4);  // version, command, reserved, address type
  if (request.size() < 4) return;
  // The address type decides the address length. Type 1 is 4 bytes, type 3 is a length byte plus a
  // name, and type 4 is 16 bytes. Any other type reads no address, so only the port follows.
  switch (request[3]) {
    case 1:
      request += socket.Receive(4);
      break;
    case 3: {
      std::string length = socket.Receive(1);
      request += length;
      if (length.empty()) return;
      request += socket.Receive(static_cast<unsigned char>(length[0]));
      break;
    }
    case 4:
      request += socket.Receive(16);
      break;
    default:
      break;
  }
  // The two-byte port ends every request type.
  request += socket.Receive(2);
  Record(request);
  if (!Answer(socket, script_.connectReply, true)) return;
  Echo(socket);
}

bool RealSocksProxy::Start(const std::string& program, const std::vector<std::string>& args,
                           const std::string& config) {
  // A port from FreeLoopbackPort can be taken before the program binds it, so each of the three
  // attempts picks a fresh port and rewrites peer.conf and the arguments. port_ keeps the last
  // port tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = FreeLoopbackPort();
    const std::string portText = std::to_string(port_);
    if (!config.empty()) directory_.Write("peer.conf", Replace(config, "{PORT}", portText));
    std::vector<std::string> filled;
    for (const auto& arg : args)
      filled.push_back(Replace(Replace(arg, "{PORT}", portText), "{DIR}", directory_.Path().string()));
    process_ = std::make_unique<PeerProcess>(program, filled, (directory_.Path() / "peer.log").string());
    const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
    // Polls in 100 ms slices. A program that exits, for example because the port was taken, ends
    // the attempt early instead of waiting out kStartPatience.
    while (std::chrono::steady_clock::now() < deadline && process_->Running()) {
      if (WaitForListening(port_, std::chrono::milliseconds(100))) return true;
    }
    // Stops the failed program before the next attempt launches another one.
    process_.reset();
  }
  return false;
}

std::unique_ptr<RealSocksProxy> RealSocksProxy::StartDante(std::string& whyNot) {
  const std::string program = FindProgram({"danted", "sockd"});
  if (program.empty()) {
    whyNot = "dante-server (danted) is not installed; install it with scripts/install-deps.sh";
    return nullptr;
  }
  // Loopback only, no authentication, connections to loopback only.
  const std::string config =
      "logoutput: stderr\n"
      "internal: 127.0.0.1 port = {PORT}\n"
      "external: 127.0.0.1\n"
      "clientmethod: none\n"
      "socksmethod: none\n"
      "user.unprivileged: nobody\n"
      "client pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
      "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n";
  std::unique_ptr<RealSocksProxy> proxy(new RealSocksProxy());
  // Start fills {PORT} into the config and writes it to peer.conf before launching, so the -f path
  // already exists when the program starts.
  if (!proxy->Start(program, {"-f", "{DIR}/peer.conf", "-N", "1"}, config)) {
    // Log reads the program's own output from the failed attempt. The proxy and its folder are
    // dropped on return.
    whyNot = "dante did not start listening: " + proxy->Log();
    return nullptr;
  }
  return proxy;
}

std::unique_ptr<RealSocksProxy> RealSocksProxy::StartSocks4A(std::string& whyNot) {
  const std::string program = FindProgram({"perl"});
  if (program.empty()) {
    whyNot = "perl is not installed; install it with scripts/install-deps.sh";
    return nullptr;
  }
  std::unique_ptr<RealSocksProxy> proxy(new RealSocksProxy());
  // The config is empty, so Start writes no peer.conf. The script takes its port as the only
  // argument.
  const std::string script = std::string(KESTROVA_SOURCE_DIR) + "/tests/net/support/peer_socks4a.pl";
  if (!proxy->Start(program, {script, "{PORT}"}, "")) {
    whyNot = "the SOCKS 4A peer did not start listening (is libio-socket-socks-perl installed?): " + proxy->Log();
    return nullptr;
  }
  return proxy;
}

std::unique_ptr<RealSocksProxy> RealSocksProxy::StartMicroSocks(const std::string& user, const std::string& password,
                                                                std::string& whyNot) {
  const std::string program = FindProgram({"microsocks"});
  if (program.empty()) {
    whyNot = "microsocks is not installed; install it with scripts/install-deps.sh";
    return nullptr;
  }
  std::unique_ptr<RealSocksProxy> proxy(new RealSocksProxy());
  // The user name and password go to the program as plain arguments.
  if (!proxy->Start(program, {"-i", "127.0.0.1", "-p", "{PORT}", "-u", user, "-P", password}, "")) {
    whyNot = "microsocks did not start listening: " + proxy->Log();
    return nullptr;
  }
  return proxy;
}

}  // namespace kestrova::peer
