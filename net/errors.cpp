// Socket error texts and the formatted messages of the exception tree.
#include "net/errors.h"

namespace kestrova {

namespace {

// One row of the socket error table, which pairs a Windows sockets error number with its fixed
// text.
struct SocketErrorEntry {
  int number;
  const char* text;
};

// Windows sockets error numbers and their texts. The trailing blank of 10035
// and the missing full stop of 10066 are part of the texts.
constexpr SocketErrorEntry kSocketErrors[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
};

}  // namespace

// A linear search over the table. A number that is not listed gives an empty text, never null.
const char* SocketErrorMessage(int errorNumber) {
  for (const auto& entry : kSocketErrors) {
    if (entry.number == errorNumber) return entry.text;
  }
  return "";
}

std::string FormatSocketError(int errorNumber) {
  // For 10061 this gives "Socket Error # 10061" CR LF "Connection refused."; for an unlisted
  // number the message ends in CR LF with nothing after it.
  return "Socket Error # " + std::to_string(errorNumber) + "\r\n" + SocketErrorMessage(errorNumber);
}

// The range is inclusive: 11001 through 11004 count as lookup failures, while 11000 and 11005 do
// not.
bool IsHostLookupError(int errorNumber) { return errorNumber >= 11001 && errorNumber <= 11004; }

std::string HostLookupMessage(int errorNumber, const std::string& host) {
  const std::string name = "Host name \"" + host + "\"";
  // 11001 and every other number fall to the default text, so any number gets a message. For
  // example, 11004 with host "a.test" gives Host name "a.test" has no IPv4 address.
  switch (errorNumber) {
    case 11002:
      return name + " could not be looked up: no answer from the name server.";
    case 11003:
      return name + " could not be looked up: the name server failed.";
    case 11004:
      return name + " has no IPv4 address.";
    default:
      return name + " could not be found.";
  }
}

// The base is built from the lookup message instead of FormatSocketError's text. So what() names
// the host, while LastError still returns the number.
EIdHostLookupError::EIdHostLookupError(int lastError, const std::string& host)
    : EIdSocketError(lastError, HostLookupMessage(lastError, host)), host_(host) {}

// Plain concatenation, so an empty name leaves the message starting with a blank.
std::string StackCanNotLoadMessage(const std::string& libraryName) { return libraryName + " could not be loaded."; }

std::string InvalidServiceMessage(const std::string& service) { return service + " is not a valid service."; }

}  // namespace kestrova
