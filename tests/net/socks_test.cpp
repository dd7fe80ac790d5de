// SOCKS 4, 4A and 5: the bytes on the wire and every reply against a
// scripted proxy, refusing over-long fields, and real proxies (dante,
// microsocks, a perl SOCKS 4A server) forwarding to a local echo peer.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "net/tcp_client.h"
#include "support/peer_events.h"
#include "support/peer_listener.h"
#include "support/peer_socks.h"

namespace kestrova {
namespace {

using peer::FakeSocksProxy;
using peer::PeerListener;
using peer::RealSocksProxy;
using peer::SocksScript;

// Follows every successful scripted reply: whatever the client reads first
// after the negotiation must be exactly this, so a reply skipped short or
// long shows.
const std::string kMark = "after-the-reply-0123456789abcdef\n";

// The destination, port 4321 = 0x10E1.
constexpr int kDestinationPort = 4321;
// High byte first, as each request below carries the port: 0x10 then 0xE1.
const std::string kPortBytes = "\x10\xE1";

using Matcher = std::function<bool(const std::exception&)>;

// Builds a matcher that accepts an exception of type E or of any type derived from it, through
// dynamic_cast on the caught std::exception.
template <typename E>
Matcher Is() {
  return [](const std::exception& error) { return dynamic_cast<const E*>(&error) != nullptr; };
}

class FakeProxyTest : public ::testing::Test {
 protected:
  // Starts a new scripted proxy and points the client at it with user and password set; SOCKS 4
  // gets a dotted address as destination, the other versions a name that goes to the proxy as it
  // stands.
  void Use(SocksScript script, TSocksVersion version, bool withPassword = false) {
    proxy_ = std::make_unique<FakeSocksProxy>(std::move(script));
    client_.SocksInfo().Version = version;
    client_.SocksInfo().Host = "127.0.0.1";
    client_.SocksInfo().Port = proxy_->Port();
    client_.SocksInfo().UserID = "user";
    client_.SocksInfo().Password = "secret";
    client_.SocksInfo().Authentication =
        withPassword ? TSocksAuthentication::saUsernamePassword : TSocksAuthentication::saNoAuthentication;
    client_.Host = version == TSocksVersion::svSocks4 ? "127.0.0.1" : "server.invalid";
    client_.Port = kDestinationPort;
  }

  // The requests the proxy received, once the client has closed.
  std::vector<std::string> Requests() {
    // Closing first lets the proxy's script come to its end; any failure text the proxy recorded
    // then fails the test.
    client_.CloseConnection();
    EXPECT_TRUE(proxy_->WaitDone());
    EXPECT_EQ(proxy_->Failure(), "");
    return proxy_->Requests();
  }

  // Closes whatever a test left open, including a connection left after a failed negotiation.
  void TearDown() override { client_.CloseConnection(); }

  peer::EventLog log_;
  std::unique_ptr<FakeSocksProxy> proxy_;
  TIdTCPClient client_;
};

// --- every reply --------------------------------------------------------

struct ReplyCase {
  const char* name;
  TSocksVersion version;
  bool withPassword;
  SocksScript script;
  Matcher raises;       // empty: the negotiation succeeds
  const char* message;  // of the exception
};

// Shows the case by name in test listings.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.name; }

class SocksReplyTest : public FakeProxyTest, public ::testing::WithParamInterface<ReplyCase> {};

// A succeeding case must read kMark's line first, without its newline, then get a sent line back
// through the proxy; a failing case must raise the matched type with exactly the message and never
// log a connection.
TEST_P(SocksReplyTest, EndsAsTheReplySays) {
  const ReplyCase& c = GetParam();
  Use(c.script, c.version, c.withPassword);
  log_.Watch(client_);
  if (!c.raises) {
    client_.OpenConnection();
    EXPECT_EQ(client_.ReceiveLine({}, 5000), kMark.substr(0, kMark.size() - 1));
    client_.SendLine("through");
    EXPECT_EQ(client_.ReceiveLine(), "through");
    // OnConnected is the last event, coming after the negotiation finished.
    EXPECT_EQ(log_.Entries().back(), "OnConnected");
    return;
  }
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const std::exception& error) {
    // The type name of what was raised is printed so a wrong type can be told apart from a wrong
    // message.
    EXPECT_TRUE(c.raises(error)) << "raised " << typeid(error).name() << ": " << error.what();
    EXPECT_STREQ(error.what(), c.message);
  }
  for (const auto& entry : log_.Entries()) {
    EXPECT_NE(entry, "stConnected: Connected.");
    EXPECT_NE(entry, "OnConnected");
  }
}

// Builds a connect reply: 0x05, the code, 0x00, then addressPart; code is the field the
// Socks5Connect cases vary.
std::string Socks5Reply(int code, const std::string& addressPart) {
  return std::string("\x05", 1) + static_cast<char>(code) + std::string("\x00", 1) + addressPart;
}

// The IPv4 address part most replies carry; the Socks5BoundAddress cases vary it.
const std::string kIPv4Part = std::string("\x01\x7F\x00\x00\x01", 5) + "\x04\xD2";

// The method reply picks method 0, no login. No kMark follows the reply, so this helper suits only
// failing codes.
ReplyCase Socks5Code(const char* name, int code, Matcher raises, const char* message) {
  return {name,
          TSocksVersion::svSocks5,
          false,
          SocksScript{std::string("\x05\x00", 2), std::nullopt, Socks5Reply(code, kIPv4Part)},
          std::move(raises),
          message};
}

// SOCKS 4 has no method step, so the script holds only the reply: a zero byte, the code, six zero
// bytes, and kMark only when the case expects success.
ReplyCase Socks4Code(const char* name, int code, Matcher raises, const char* message) {
  std::string reply = std::string("\x00", 1) + static_cast<char>(code) + std::string(6, '\0');
  if (!raises) reply += kMark;
  return {name,   TSocksVersion::svSocks4, false, SocksScript{std::nullopt, std::nullopt, reply}, std::move(raises),
          message};
}

// A succeeding reply followed by kMark, so the first line read shows whether the client consumed
// exactly the address part's length.
ReplyCase Socks5Success(const char* name, const std::string& addressPart) {
  return {name,    TSocksVersion::svSocks5,
          false,   SocksScript{std::string("\x05\x00", 2), std::nullopt, Socks5Reply(0, addressPart) + kMark},
          nullptr, ""};
}

// The message every SOCKS 5 case expects when the proxy hangs up early or sends nothing.
const char* kNoResponse = "Socks server did not respond.";

// Of the codes tried, only 90 succeeds; others, 0 and 255 included, raise EIdSocksUnknownError,
// and a reply cut short surfaces as the read's own graceful close.
INSTANTIATE_TEST_SUITE_P(
    Socks4, SocksReplyTest,
    ::testing::Values(Socks4Code("Granted90", 90, nullptr, ""),
                      Socks4Code("Rejected91", 91, Is<EIdSocksRequestFailed>(), "Request rejected or failed."),
                      Socks4Code("NoConnect92", 92, Is<EIdSocksRequestServerFailed>(),
                                 "Request rejected because SOCKS server cannot connect."),
                      Socks4Code("IdentMismatch93", 93, Is<EIdSocksRequestIdentFailed>(),
                                 "Request rejected because the client program and identd report different user-ids."),
                      Socks4Code("OtherCode", 0, Is<EIdSocksUnknownError>(), "Unknown socks error."),
                      Socks4Code("OtherHighCode", 0xFF, Is<EIdSocksUnknownError>(), "Unknown socks error."),
                      // A short reply is not translated for SOCKS 4: the read's own failure.
                      ReplyCase{"ShortReply", TSocksVersion::svSocks4, false,
                                SocksScript{std::nullopt, std::nullopt, std::string("\x00\x5A\x00", 3),
                                            peer::SocksEnding::hangUp},
                                Is<EIdConnClosedGracefully>(), "Connection Closed Gracefully."},
                      ReplyCase{"NoReply", TSocksVersion::svSocks4, false, SocksScript{}, Is<EIdConnClosedGracefully>(),
                                "Connection Closed Gracefully."}),
    [](const auto& info) { return std::string(info.param.name); });

// A refused method, a method other than the one offered, or a short or missing reply all fail;
// unlike SOCKS 4, a short read here becomes EIdSocksServerRespondError.
INSTANTIATE_TEST_SUITE_P(
    Socks5Method, SocksReplyTest,
    ::testing::Values(
        ReplyCase{"Refused255", TSocksVersion::svSocks5, false, SocksScript{std::string("\x05\xFF", 2)},
                  Is<EIdSocksAuthMethodError>(), "Invalid socks authentication method."},
        ReplyCase{"Refused255WithPassword", TSocksVersion::svSocks5, true, SocksScript{std::string("\x05\xFF", 2)},
                  Is<EIdSocksAuthMethodError>(), "Invalid socks authentication method."},
        ReplyCase{"OtherThanOffered", TSocksVersion::svSocks5, false, SocksScript{std::string("\x05\x02", 2)},
                  Is<EIdSocksAuthMethodError>(), "Invalid socks authentication method."},
        ReplyCase{"NoneWhenPasswordOffered", TSocksVersion::svSocks5, true, SocksScript{std::string("\x05\x00", 2)},
                  Is<EIdSocksAuthMethodError>(), "Invalid socks authentication method."},
        ReplyCase{"Short", TSocksVersion::svSocks5, false,
                  SocksScript{std::string("\x05", 1), std::nullopt, std::nullopt, peer::SocksEnding::hangUp},
                  Is<EIdSocksServerRespondError>(), kNoResponse},
        ReplyCase{"None", TSocksVersion::svSocks5, false, SocksScript{}, Is<EIdSocksServerRespondError>(),
                  kNoResponse}),
    [](const auto& info) { return std::string(info.param.name); });

// A login reply with second byte 0 lets the connect go on; 1 raises EIdSocksAuthError.
INSTANTIATE_TEST_SUITE_P(
    Socks5Login, SocksReplyTest,
    ::testing::Values(ReplyCase{"Accepted", TSocksVersion::svSocks5, true,
                                SocksScript{std::string("\x05\x02", 2), std::string("\x01\x00", 2),
                                            Socks5Reply(0, kIPv4Part) + kMark},
                                nullptr, ""},
                      ReplyCase{"Rejected", TSocksVersion::svSocks5, true,
                                SocksScript{std::string("\x05\x02", 2), std::string("\x01\x01", 2)},
                                Is<EIdSocksAuthError>(), "Authentication error to socks server."},
                      ReplyCase{"Short", TSocksVersion::svSocks5, true,
                                SocksScript{std::string("\x05\x02", 2), std::string("\x01", 1), std::nullopt,
                                            peer::SocksEnding::hangUp},
                                Is<EIdSocksServerRespondError>(), kNoResponse},
                      ReplyCase{"None", TSocksVersion::svSocks5, true, SocksScript{std::string("\x05\x02", 2)},
                                Is<EIdSocksServerRespondError>(), kNoResponse}),
    [](const auto& info) { return std::string(info.param.name); });

// Codes 1 to 8 each raise their own exception type and message; 9 and 255 fall back to
// EIdSocksUnknownError.
INSTANTIATE_TEST_SUITE_P(
    Socks5Connect, SocksReplyTest,
    ::testing::Values(Socks5Code("General1", 1, Is<EIdSocksServerGeneralError>(), "General SOCKS server failure."),
                      Socks5Code("Ruleset2", 2, Is<EIdSocksServerPermissionError>(),
                                 "Connection not allowed by ruleset."),
                      Socks5Code("Network3", 3, Is<EIdSocksServerNetUnreachableError>(), "Network unreachable."),
                      Socks5Code("Host4", 4, Is<EIdSocksServerHostUnreachableError>(), "Host unreachable."),
                      Socks5Code("Refused5", 5, Is<EIdSocksServerConnectionRefusedError>(), "Connection refused."),
                      Socks5Code("Ttl6", 6, Is<EIdSocksServerTTLExpiredError>(), "TTL expired."),
                      Socks5Code("Command7", 7, Is<EIdSocksServerCommandError>(), "Command not supported."),
                      Socks5Code("AddressType8", 8, Is<EIdSocksServerAddressError>(), "Address type not supported."),
                      Socks5Code("Other9", 9, Is<EIdSocksUnknownError>(), "Unknown socks error."),
                      Socks5Code("Other255", 255, Is<EIdSocksUnknownError>(), "Unknown socks error."),
                      ReplyCase{"Short", TSocksVersion::svSocks5, false,
                                SocksScript{std::string("\x05\x00", 2), std::nullopt, std::string("\x05\x00\x00", 3),
                                            peer::SocksEnding::hangUp},
                                Is<EIdSocksServerRespondError>(), kNoResponse},
                      ReplyCase{"None", TSocksVersion::svSocks5, false, SocksScript{std::string("\x05\x00", 2)},
                                Is<EIdSocksServerRespondError>(), kNoResponse}),
    [](const auto& info) { return std::string(info.param.name); });

// Names of 9 bytes and of 0 bytes and a 16-byte IPv6 address must each be read to their exact end,
// as the kMark line after them shows; an unknown type raises, and a cut-off address counts as no
// response.
INSTANTIATE_TEST_SUITE_P(
    Socks5BoundAddress, SocksReplyTest,
    ::testing::Values(
        Socks5Success("IPv4", kIPv4Part), Socks5Success("Name", std::string("\x03\x09", 2) + "localhost" + "\x04\xD2"),
        Socks5Success("EmptyName", std::string("\x03\x00", 2) + "\x04\xD2"),
        Socks5Success("IPv6", std::string("\x04", 1) + std::string(15, '\0') + "\x01" + "\x04\xD2"),
        ReplyCase{"UnknownType", TSocksVersion::svSocks5, false,
                  SocksScript{std::string("\x05\x00", 2), std::nullopt, Socks5Reply(0, std::string("\x07\x00\x00", 3))},
                  Is<EIdSocksUnknownError>(), "Unknown socks error."},
        ReplyCase{"TruncatedAddress", TSocksVersion::svSocks5, false,
                  SocksScript{std::string("\x05\x00", 2), std::nullopt, Socks5Reply(0, std::string("\x01\x7F\x00", 3)),
                              peer::SocksEnding::hangUp},
                  Is<EIdSocksServerRespondError>(), kNoResponse}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the requests on the wire ------------------------------------------

TEST_F(FakeProxyTest, Socks4SendsTheResolvedAddressAndTheUserId) {
  // The client resolves LOCALHOST itself, so the SOCKS 4 request carries four address bytes, then
  // the user id ended by a zero byte.
  Use(SocksScript{std::nullopt, std::nullopt, std::string("\x00\x5A", 2) + std::string(6, '\0')},
      TSocksVersion::svSocks4);
  client_.Host = "LOCALHOST";
  client_.OpenConnection();
  EXPECT_EQ(Requests(), std::vector<std::string>{std::string("\x04\x01", 2) + kPortBytes +
                                                 std::string("\x7F\x00\x00\x01", 4) + "user" + std::string(1, '\0')});
}

TEST_F(FakeProxyTest, Socks4ASendsTheNameForTheProxyToResolve) {
  Use(SocksScript{std::nullopt, std::nullopt, std::string("\x00\x5A", 2) + std::string(6, '\0')},
      TSocksVersion::svSocks4A);
  client_.OpenConnection();
  EXPECT_EQ(Requests(),
            std::vector<std::string>{std::string("\x04\x01", 2) + kPortBytes + std::string("\x00\x00\x00\x01", 4) +
                                     "user" + std::string(1, '\0') + "server.invalid" + std::string(1, '\0')});
}

TEST_F(FakeProxyTest, Socks5WithoutLoginOffersMethodZeroAndSendsTheHostAsAName) {
  // The first request offers a single method, the second carries the host as a name after its
  // length byte, 8 here.
  Use(SocksScript{std::string("\x05\x00", 2), std::nullopt, Socks5Reply(0, kIPv4Part)}, TSocksVersion::svSocks5);
  client_.Host = "10.1.2.3";  // a dotted quad still goes as a name
  client_.OpenConnection();
  EXPECT_EQ(Requests(), (std::vector<std::string>{std::string("\x05\x01\x00", 3),
                                                  std::string("\x05\x01\x00\x03\x08", 5) + "10.1.2.3" + kPortBytes}));
}

TEST_F(FakeProxyTest, Socks5WithLoginSendsUserAndPassword) {
  // The login request carries user and password each after its length byte: 4 for the user, 6 for
  // the password.
  Use(SocksScript{std::string("\x05\x02", 2), std::string("\x01\x00", 2), Socks5Reply(0, kIPv4Part)},
      TSocksVersion::svSocks5, true);
  client_.OpenConnection();
  EXPECT_EQ(Requests(), (std::vector<std::string>{
                            std::string("\x05\x01\x02", 3), std::string("\x01\x04", 2) + "user" + "\x06" + "secret",
                            std::string("\x05\x01\x00\x03\x0E", 5) + "server.invalid" + kPortBytes}));
}

// Only the proxy host is resolved and shown as an event; the destination name never shows up in
// the log.
TEST_F(FakeProxyTest, ProxyHostIsResolvedAndTheDestinationIsNot) {
  Use(SocksScript{std::string("\x05\x00", 2), std::nullopt, Socks5Reply(0, kIPv4Part)}, TSocksVersion::svSocks5);
  client_.SocksInfo().Host = "LocalHost";
  log_.Watch(client_);
  client_.OpenConnection();
  EXPECT_EQ(log_.Entries(), (std::vector<std::string>{"stResolving: Resolving hostname LocalHost.",
                                                      "stConnecting: Connecting to 127.0.0.1.",
                                                      "stConnected: Connected.", "OnConnected"}));
}

// After a failed negotiation the connection to the proxy stays open; closing it is up to the
// caller.
TEST_F(FakeProxyTest, FailedNegotiationLeavesTheConnectionForTheCaller) {
  Use(SocksScript{std::string("\x05\x00", 2), std::nullopt, Socks5Reply(0, std::string("\x07\x00\x00", 3))},
      TSocksVersion::svSocks5);
  EXPECT_THROW(client_.OpenConnection(), EIdSocksUnknownError);
  EXPECT_TRUE(client_.IsConnected());
  client_.CloseConnection();
  EXPECT_FALSE(client_.IsConnected());
}

// 255 is the largest value a length byte holds, shown as 0xFF before each field.
TEST_F(FakeProxyTest, LongestFieldsGoThrough) {
  Use(SocksScript{std::string("\x05\x02", 2), std::string("\x01\x00", 2), Socks5Reply(0, kIPv4Part)},
      TSocksVersion::svSocks5, true);
  client_.Host = std::string(255, 'h');
  client_.SocksInfo().UserID = std::string(255, 'u');
  client_.SocksInfo().Password = std::string(255, 'p');
  client_.OpenConnection();
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1], "\x01\xFF" + std::string(255, 'u') + "\xFF" + std::string(255, 'p'));
  EXPECT_EQ(requests[2], std::string("\x05\x01\x00\x03\xFF", 5) + std::string(255, 'h') + kPortBytes);
}

// --- fields the requests cannot carry ------------------------------------

struct FieldCase {
  const char* name;
  TSocksVersion version;
  bool withPassword;
  std::string host;
  std::string user;
  std::string password;
  const char* message;
};

// Shows the case by name in test listings.
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

class SocksFieldTest : public FakeProxyTest, public ::testing::WithParamInterface<FieldCase> {};

// The checks happen before connecting: the link handle is never allocated and the proxy gets no
// request.
TEST_P(SocksFieldTest, IsRefusedBeforeAnythingIsSent) {
  const FieldCase& c = GetParam();
  Use(SocksScript{}, c.version, c.withPassword);
  client_.Host = c.host;
  client_.SocksInfo().UserID = c.user;
  client_.SocksInfo().Password = c.password;
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdSocksError& error) {
    EXPECT_STREQ(error.what(), c.message);
  }
  EXPECT_FALSE(client_.LinkHandle().Allocated());
  EXPECT_EQ(proxy_->Requests().size(), 0u);
}

// One byte more than a length byte can express.
const std::string kTooLong(256, 'x');

// Each over-long field is refused with its own message; a NUL is refused in the SOCKS 4 user id
// and the 4A host, which are sent ended by a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Fields, SocksFieldTest,
    ::testing::Values(FieldCase{"Socks4AHost", TSocksVersion::svSocks4A, false, kTooLong, "u", "",
                                "Socks host name is longer than 255 bytes."},
                      FieldCase{"Socks4UserId", TSocksVersion::svSocks4, false, "127.0.0.1", kTooLong, "",
                                "Socks user id is longer than 255 bytes."},
                      FieldCase{"Socks4AUserId", TSocksVersion::svSocks4A, false, "h", kTooLong, "",
                                "Socks user id is longer than 255 bytes."},
                      FieldCase{"Socks5Host", TSocksVersion::svSocks5, false, kTooLong, "u", "",
                                "Socks host name is longer than 255 bytes."},
                      FieldCase{"Socks5User", TSocksVersion::svSocks5, true, "h", kTooLong, "p",
                                "Socks user name is longer than 255 bytes."},
                      FieldCase{"Socks5Password", TSocksVersion::svSocks5, true, "h", "u", kTooLong,
                                "Socks password is longer than 255 bytes."},
                      FieldCase{"Socks4UserIdWithNul", TSocksVersion::svSocks4, false, "127.0.0.1",
                                std::string("us\0er", 5), "", "Socks user id must not contain a NUL byte."},
                      FieldCase{"Socks4AHostWithNul", TSocksVersion::svSocks4A, false, std::string("ho\0st", 5), "u",
                                "", "Socks host name must not contain a NUL byte."}),
    [](const auto& info) { return std::string(info.param.name); });

// --- real proxies ----------------------------------------------------------

class RealProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    echo_ = std::make_unique<PeerListener>([](peer::PeerSocket& s) { peer::Echo(s); });
  }
  void TearDown() override {
    // The client is closed before the echo peer is destroyed.
    client_.CloseConnection();
    echo_.reset();
  }

  void Through(const RealSocksProxy& proxy, TSocksVersion version, const std::string& host, int port) {
    client_.SocksInfo().Version = version;
    client_.SocksInfo().Host = "127.0.0.1";
    client_.SocksInfo().Port = proxy.Port();
    client_.Host = host;
    client_.Port = port;
  }

  // A line makes the round trip through the proxy to the echo peer.
  void ExpectRoundTrip() {
    client_.SendLine("through the proxy");
    EXPECT_EQ(client_.ReceiveLine({}, 10000), "through the proxy");
    // The line came back within 10 s and the client did not flag a timeout.
    EXPECT_FALSE(client_.LineTimedOut());
  }

  std::unique_ptr<PeerListener> echo_;
  TIdTCPClient client_;
};

class DanteTest : public RealProxyTest {
 protected:
  void SetUp() override {
    RealProxyTest::SetUp();
    std::string whyNot;
    // A null result with whyNot filled in skips the test instead of failing it, as in each
    // real-proxy fixture.
    proxy_ = RealSocksProxy::StartDante(whyNot);
    if (!proxy_) GTEST_SKIP() << whyNot;
  }
  std::unique_ptr<RealSocksProxy> proxy_;
};

struct DanteCase {
  const char* name;
  TSocksVersion version;
  std::string host;
};

// Shows the case by name in test listings.
void PrintTo(const DanteCase& c, std::ostream* out) { *out << c.name; }

class DanteRoundTripTest : public DanteTest, public ::testing::WithParamInterface<DanteCase> {};

TEST_P(DanteRoundTripTest, ReachesTheEchoPeer) {
  Through(*proxy_, GetParam().version, GetParam().host, echo_->Port());
  client_.SocksInfo().UserID = "kestrova";
  client_.OpenConnection();
  ExpectRoundTrip();
  // The echo peer accepted exactly one connection, the one the proxy made.
  EXPECT_EQ(echo_->Accepted(), 1);
}

// A SOCKS 4 name is resolved by the client and sent as an address; SOCKS 5 sends both a name and a
// dotted address as a name.
INSTANTIATE_TEST_SUITE_P(Versions, DanteRoundTripTest,
                         ::testing::Values(DanteCase{"Socks4", TSocksVersion::svSocks4, "127.0.0.1"},
                                           DanteCase{"Socks4NamedHost", TSocksVersion::svSocks4, "LOCALHOST"},
                                           DanteCase{"Socks5NamedHost", TSocksVersion::svSocks5, "localhost"},
                                           DanteCase{"Socks5DottedHost", TSocksVersion::svSocks5, "127.0.0.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DanteTest, Socks4RefusedDestinationIsRejected) {
  // Nothing listens on a free port, so the proxy's own connect fails; SOCKS 4 reports only a
  // general rejection, SOCKS 5 the refusal.
  Through(*proxy_, TSocksVersion::svSocks4, "127.0.0.1", peer::FreeLoopbackPort());
  EXPECT_THROW(client_.OpenConnection(), EIdSocksRequestFailed);
}

TEST_F(DanteTest, Socks5RefusedDestinationIsReported) {
  Through(*proxy_, TSocksVersion::svSocks5, "127.0.0.1", peer::FreeLoopbackPort());
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdSocksServerConnectionRefusedError& error) {
    EXPECT_STREQ(error.what(), "Connection refused.");
  }
}

// Dante takes a 4A request for a plain SOCKS 4 request to 0.0.0.1; this peer
// does resolve the name.
class Socks4APeerTest : public RealProxyTest {
 protected:
  void SetUp() override {
    RealProxyTest::SetUp();
    std::string whyNot;
    proxy_ = RealSocksProxy::StartSocks4A(whyNot);
    if (!proxy_) GTEST_SKIP() << whyNot;
  }
  std::unique_ptr<RealSocksProxy> proxy_;
};

TEST_F(Socks4APeerTest, NameResolvedByTheProxyReachesTheEchoPeer) {
  Through(*proxy_, TSocksVersion::svSocks4A, "localhost", echo_->Port());
  client_.SocksInfo().UserID = "kestrova";
  client_.OpenConnection();
  ExpectRoundTrip();
  // The proxy's log shows it received the name, so the proxy did the resolving.
  EXPECT_NE(proxy_->Log().find("request for localhost:"), std::string::npos) << proxy_->Log();
}

TEST_F(Socks4APeerTest, Socks4AddressReachesTheEchoPeer) {
  Through(*proxy_, TSocksVersion::svSocks4, "127.0.0.1", echo_->Port());
  client_.OpenConnection();
  ExpectRoundTrip();
}

TEST_F(Socks4APeerTest, RefusedDestinationIsRejected) {
  Through(*proxy_, TSocksVersion::svSocks4A, "localhost", peer::FreeLoopbackPort());
  EXPECT_THROW(client_.OpenConnection(), EIdSocksRequestFailed);
}

class MicroSocksTest : public RealProxyTest {
 protected:
  void SetUp() override {
    RealProxyTest::SetUp();
    std::string whyNot;
    // The proxy requires this user and password, and SetUp gives the client the matching login so
    // each test changes only what it checks.
    proxy_ = RealSocksProxy::StartMicroSocks("kestrova", "pa55word", whyNot);
    if (!proxy_) GTEST_SKIP() << whyNot;
    Through(*proxy_, TSocksVersion::svSocks5, "127.0.0.1", echo_->Port());
    client_.SocksInfo().Authentication = TSocksAuthentication::saUsernamePassword;
    client_.SocksInfo().UserID = "kestrova";
    client_.SocksInfo().Password = "pa55word";
  }
  std::unique_ptr<RealSocksProxy> proxy_;
};

TEST_F(MicroSocksTest, LogsInAndReachesTheEchoPeer) {
  client_.OpenConnection();
  ExpectRoundTrip();
}

TEST_F(MicroSocksTest, WrongPasswordIsAnAuthenticationError) {
  client_.SocksInfo().Password = "wrong";
  try {
    client_.OpenConnection();
    FAIL() << "no exception";
  } catch (const EIdSocksAuthError& error) {
    EXPECT_STREQ(error.what(), "Authentication error to socks server.");
  }
  // No connection reached the echo peer after the failed login.
  EXPECT_EQ(echo_->Accepted(), 0);
}

TEST_F(MicroSocksTest, OfferingNoLoginIsRefused) {
  client_.SocksInfo().Authentication = TSocksAuthentication::saNoAuthentication;
  // Offering only no-login to a proxy that requires login ends in EIdSocksAuthMethodError.
  EXPECT_THROW(client_.OpenConnection(), EIdSocksAuthMethodError);
  EXPECT_EQ(echo_->Accepted(), 0);
}

}  // namespace
}  // namespace kestrova
