// The network exception tree and the socket error message table.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrova {

// Root of every failure the network code reports. Carries a message only.
class EIdException : public std::runtime_error {
 public:
  explicit EIdException(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Declares a class of the tree. Leaf classes get a default constructor that
// carries their fixed message; every class also takes an explicit message.
#define KESTROVA_ID_EXCEPTION(Name, Base)                        \
  class Name : public Base {                                     \
   public:                                                       \
    explicit Name(const std::string& message) : Base(message) {} \
  };
#define KESTROVA_ID_EXCEPTION_MSG(Name, Base, Text)              \
  class Name : public Base {                                     \
   public:                                                       \
    static constexpr const char* kMessage = Text;                \
    Name() : Base(kMessage) {}                                   \
    explicit Name(const std::string& message) : Base(message) {} \
  };

KESTROVA_ID_EXCEPTION_MSG(EIdAlreadyConnected, EIdException, "Already connected.")
KESTROVA_ID_EXCEPTION(EIdSilentException, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdConnClosedGracefully, EIdSilentException, "Connection Closed Gracefully.")
KESTROVA_ID_EXCEPTION(EIdInvalidServiceName, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdInvalidSocket, EIdException, "Cannot allocate socket.")
KESTROVA_ID_EXCEPTION(EIdIcmpException, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdMoreThanOneTIdAntiFreeze, EIdException,
                          "Only one TIdAntiFreeze can exist per application.")
KESTROVA_ID_EXCEPTION(EIdStackCanNotLoadWinsock, EIdException)
KESTROVA_ID_EXCEPTION(EIdStackError, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdStackInitializationFailed, EIdStackError, "Winsock Initialization Error.")
KESTROVA_ID_EXCEPTION_MSG(EIdStackSetSizeExceeded, EIdStackError, "Set Size Exceeded.")
KESTROVA_ID_EXCEPTION(EIdSocketHandleError, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdPackageSizeTooBig, EIdSocketHandleError, "Package Size Too Big.")
KESTROVA_ID_EXCEPTION_MSG(EIdNotAllBytesSent, EIdSocketHandleError, "Not all bytes sent.")
KESTROVA_ID_EXCEPTION_MSG(EIdCouldNotBindSocket, EIdSocketHandleError,
                          "Could not bind socket. Address and port are already in use.")
KESTROVA_ID_EXCEPTION(EIdTCPConnectionError, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdNotEnoughDataInBuffer, EIdTCPConnectionError, "Not enough data in buffer.")
KESTROVA_ID_EXCEPTION_MSG(EIdInterceptPropIsNil, EIdTCPConnectionError,
                          "InterceptEnabled cannot be set to true when Intercept is nil.")
KESTROVA_ID_EXCEPTION_MSG(EIdNoDataToRead, EIdTCPConnectionError, "No data to read.")
KESTROVA_ID_EXCEPTION(EIdSocksError, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdSocksRequestFailed, EIdSocksError, "Request rejected or failed.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksRequestServerFailed, EIdSocksError,
                          "Request rejected because SOCKS server cannot connect.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksRequestIdentFailed, EIdSocksError,
                          "Request rejected because the client program and identd report different user-ids.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksUnknownError, EIdSocksError, "Unknown socks error.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerRespondError, EIdSocksError, "Socks server did not respond.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksAuthMethodError, EIdSocksError, "Invalid socks authentication method.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksAuthError, EIdSocksError, "Authentication error to socks server.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerGeneralError, EIdSocksError, "General SOCKS server failure.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerPermissionError, EIdSocksError, "Connection not allowed by ruleset.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerNetUnreachableError, EIdSocksError, "Network unreachable.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerHostUnreachableError, EIdSocksError, "Host unreachable.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerConnectionRefusedError, EIdSocksError, "Connection refused.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerTTLExpiredError, EIdSocksError, "TTL expired.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerCommandError, EIdSocksError, "Command not supported.")
KESTROVA_ID_EXCEPTION_MSG(EIdSocksServerAddressError, EIdSocksError, "Address type not supported.")
// A request field (host, user id, password) too long for the one-byte length
// fields of the proxy protocols; raised before anything is sent.
KESTROVA_ID_EXCEPTION(EIdSocksRequestTooLong, EIdSocksError)
KESTROVA_ID_EXCEPTION(EIdTelnetError, EIdException)
KESTROVA_ID_EXCEPTION_MSG(EIdTelnetClientConnectError, EIdTelnetError, "server not responding")
KESTROVA_ID_EXCEPTION_MSG(EIdTelnetServerOnDataAvailableIsNil, EIdTelnetError, "OnDataAvailable event is nil.")

#undef KESTROVA_ID_EXCEPTION
#undef KESTROVA_ID_EXCEPTION_MSG

// A failed socket call. Message: "Socket Error # <n>" CR LF <table text>.
class EIdSocketError : public EIdException {
 public:
  EIdSocketError(int lastError, const std::string& message) : EIdException(message), lastError_(lastError) {}
  int LastError() const { return lastError_; }

 private:
  int lastError_;
};

// A host name that could not be turned into an address: the name-lookup
// failures 11001 to 11004 (IsHostLookupError), which have no table text. The
// message names the host and says what failed (HostLookupMessage); it is
// still an EIdSocketError with the number.
class EIdHostLookupError : public EIdSocketError {
 public:
  EIdHostLookupError(int lastError, const std::string& host);
  const std::string& Host() const { return host_; }

 private:
  std::string host_;
};

// A numbered text reply outside the allowed codes; the message is the reply line.
class EIdProtocolReplyError : public EIdException {
 public:
  EIdProtocolReplyError(int replyCode, const std::string& message) : EIdException(message), replyCode_(replyCode) {}
  int ReplyErrorCode() const { return replyCode_; }

 private:
  int replyCode_;
};

// "%s could not be loaded." with the library name.
std::string StackCanNotLoadMessage(const std::string& libraryName);
// "%s is not a valid service." with the service text.
std::string InvalidServiceMessage(const std::string& service);

// The table text of a socket error number (Windows sockets numbering);
// empty for numbers outside the table.
const char* SocketErrorMessage(int errorNumber);

// "Socket Error # %d" CR LF "%s": the number and its table text.
std::string FormatSocketError(int errorNumber);

// True for the numbers of a failed name lookup: 11001 host not found, 11002
// no answer from the name server (try again), 11003 the name server failed,
// 11004 no address of the kind asked for.
bool IsHostLookupError(int errorNumber);

// What a failed lookup of host means, with the host quoted, e.g.
// Host name "example.invalid" could not be found.
std::string HostLookupMessage(int errorNumber, const std::string& host);

}  // namespace kestrova
