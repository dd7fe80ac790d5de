// The exception tree's messages and classes, and the socket error texts.
#include "net/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kestrova {
namespace {

// One row: a socket error number and the full text FormatSocketError should give for it.
struct SocketTextCase {
  int number;
  std::string expected;
};

class SocketErrorTextTest : public testing::TestWithParam<SocketTextCase> {};

// The text is "Socket Error # ", the number, CR LF, and then the table's message for that number.
TEST_P(SocketErrorTextTest, FormatsNumberLineBreakAndTableText) {
  EXPECT_EQ(FormatSocketError(GetParam().number), GetParam().expected);
}

// Table texts are kept exactly as stored. Numbers outside the table, including 0 and negatives,
// give nothing after the line break.
INSTANTIATE_TEST_SUITE_P(Table, SocketErrorTextTest,
                         testing::Values(SocketTextCase{10054, "Socket Error # 10054\r\nConnection reset by peer."},
                                         SocketTextCase{10061, "Socket Error # 10061\r\nConnection refused."},
                                         SocketTextCase{10004, "Socket Error # 10004\r\nInterrupted system call."},
                                         // Trailing blank kept.
                                         SocketTextCase{10035, "Socket Error # 10035\r\nOperation would block. "},
                                         // No full stop.
                                         SocketTextCase{10066, "Socket Error # 10066\r\nDirectory not empty"},
                                         // Outside the table: nothing after the line break.
                                         SocketTextCase{11001, "Socket Error # 11001\r\n"},
                                         SocketTextCase{10005, "Socket Error # 10005\r\n"},
                                         SocketTextCase{0, "Socket Error # 0\r\n"},
                                         SocketTextCase{-1, "Socket Error # -1\r\n"}));

// SocketErrorMessage gives an empty C string for numbers missing from the table; 10058 is an entry
// that does have text.
TEST(SocketErrorMessage, GapsInsideTheTableHaveNoText) {
  // The table is not contiguous: numbers between its entries are outside it.
  for (int number : {10003, 10010, 10023, 10067}) EXPECT_STREQ(SocketErrorMessage(number), "") << number;
  EXPECT_STREQ(SocketErrorMessage(10058), "Cannot send or receive after socket is closed.");
}

// The exception keeps both the number and the formatted message it was built with.
TEST(EIdSocketError, CarriesNumberAndMessage) {
  const EIdSocketError error(10048, FormatSocketError(10048));
  EXPECT_EQ(error.LastError(), 10048);
  EXPECT_EQ(error.Message(), "Socket Error # 10048\r\nAddress already in use.");
}

// A failed name lookup names the host instead of the bare number, and is
// still the socket error of that number.
TEST(EIdHostLookupError, NamesTheHostAndWhatFailed) {
  // Numbers 11001 to 11004 each give their own message built around the quoted host name.
  const struct {
    int number;
    const char* message;
  } cases[] = {
      {11001, "Host name \"game..invalid\" could not be found."},
      {11002, "Host name \"game..invalid\" could not be looked up: no answer from the name server."},
      {11003, "Host name \"game..invalid\" could not be looked up: the name server failed."},
      {11004, "Host name \"game..invalid\" has no IPv4 address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    EXPECT_TRUE(IsHostLookupError(c.number));
    const EIdHostLookupError error(c.number, "game..invalid");
    // Binding to an EIdSocketError reference shows that the lookup error is one, and that it keeps
    // the number.
    const EIdSocketError& asSocketError = error;
    EXPECT_EQ(asSocketError.LastError(), c.number);
    EXPECT_EQ(error.Message(), c.message);
    EXPECT_EQ(error.Host(), "game..invalid");
    // The table keeps no text for the number.
    EXPECT_EQ(FormatSocketError(c.number), "Socket Error # " + std::to_string(c.number) + "\r\n");
  }
  // The neighbours 11000 and 11005 lie outside the lookup range, as do an ordinary socket error
  // and 0.
  for (const int other : {11000, 11005, 10061, 0}) EXPECT_FALSE(IsHostLookupError(other)) << other;
}

// Each class carries a fixed message. The two helper functions put the given name in front of
// their text.
TEST(EIdException, FixedMessagesOfTheClasses) {
  EXPECT_STREQ(EIdConnClosedGracefully().what(), "Connection Closed Gracefully.");
  EXPECT_STREQ(EIdAlreadyConnected().what(), "Already connected.");
  EXPECT_STREQ(EIdStackSetSizeExceeded().what(), "Set Size Exceeded.");
  EXPECT_STREQ(EIdCouldNotBindSocket().what(), "Could not bind socket. Address and port are already in use.");
  EXPECT_STREQ(EIdMoreThanOneTIdAntiFreeze().what(), "Only one TIdAntiFreeze can exist per application.");
  EXPECT_EQ(StackCanNotLoadMessage("wsock32.dll"), "wsock32.dll could not be loaded.");
  EXPECT_EQ(InvalidServiceMessage("gopher2"), "gopher2 is not a valid service.");
}

// Raises one exception and tells which of the base classes caught it.
enum class Caught { silent, socks, stack, socketHandle, other };

// Catch clauses run in order, so the four bases are tried before EIdException catches the rest. If
// nothing is thrown the answer is other, and a throw that is not an EIdException escapes.
Caught Classify(const std::function<void()>& raise) {
  try {
    raise();
  } catch (const EIdSilentException&) {
    return Caught::silent;
  } catch (const EIdSocksError&) {
    return Caught::socks;
  } catch (const EIdStackError&) {
    return Caught::stack;
  } catch (const EIdSocketHandleError&) {
    return Caught::socketHandle;
  } catch (const EIdException&) {
    return Caught::other;
  }
  return Caught::other;
}

// Socket errors and protocol reply errors fall under none of the four bases, so they land in
// other.
TEST(EIdException, BaseClassesCatchTheirSubtrees) {
  EXPECT_EQ(Classify([] { throw EIdConnClosedGracefully(); }), Caught::silent);
  EXPECT_EQ(Classify([] { throw EIdSocksServerTTLExpiredError(); }), Caught::socks);
  EXPECT_EQ(Classify([] { throw EIdSocksAuthError(); }), Caught::socks);
  EXPECT_EQ(Classify([] { throw EIdSocksRequestIdentFailed(); }), Caught::socks);
  EXPECT_EQ(Classify([] { throw EIdStackSetSizeExceeded(); }), Caught::stack);
  EXPECT_EQ(Classify([] { throw EIdPackageSizeTooBig(); }), Caught::socketHandle);
  EXPECT_EQ(Classify([] { throw EIdSocketError(10061, "x"); }), Caught::other);
  EXPECT_EQ(Classify([] { throw EIdProtocolReplyError(550, "550 no"); }), Caught::other);
}

// The class's what() text is reachable through std::exception.
TEST(EIdException, EveryClassIsAStdException) {
  try {
    throw EIdTelnetServerOnDataAvailableIsNil();
  } catch (const std::exception& error) {
    EXPECT_STREQ(error.what(), "OnDataAvailable event is nil.");
  }
}

}  // namespace
}  // namespace kestrova
