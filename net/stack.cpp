// The platform-independent part of the socket stack: failure test, address
// text conversions, name resolution rules and the local address list.
#include "net/stack.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "net/global.h"
#include "text/text.h"

namespace kestrova {

TIdStack* GStack = nullptr;
TIdFileTransmitHook GFileTransmitHook = nullptr;

namespace {

// Reads a part of a dotted address: one or more decimal digits, value 0..255.
bool ParseAddressPart(std::string_view part, std::uint8_t& value) {
  // An empty part fails, so a missing number between dots is never read as 0.
  if (part.empty()) return false;
  int number = 0;
  for (const char c : part) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    // The check runs after each digit, so a long run of digits stops before the int can overflow.
    // Leading zeros are accepted: "0255" reads as 255.
    if (number > 255) return false;
  }
  value = static_cast<std::uint8_t>(number);
  return true;
}

}  // namespace

TIdStack::TIdStack() = default;

TIdStack::~TIdStack() = default;

std::string TIdStack::PrimaryLocalAddress() {
  RefreshLocalAddresses();
  // The lock is taken after the refresh and held while entry 0 is copied, so a concurrent
  // SetLocalAddresses cannot replace the list during the read.
  std::lock_guard<std::mutex> lock(localAddressesMutex_);
  return localAddresses_.at(0);
}

const TIdStringList& TIdStack::LocalAddressList() {
  RefreshLocalAddresses();
  // The reference is returned without the lock, so a refresh from another thread would replace the
  // list under the caller.
  return localAddresses_;
}

void TIdStack::SetLocalAddresses(TIdStringList addresses) {
  std::lock_guard<std::mutex> lock(localAddressesMutex_);
  localAddresses_ = std::move(addresses);
}

std::string TIdStack::SocketErrorText(int errorNumber) { return FormatSocketError(errorNumber); }

std::string TIdStack::AddressToText(const std::uint8_t address[4]) {
  // std::to_string promotes each byte to int, so the parts come out as decimal numbers, not as
  // characters.
  return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
         std::to_string(address[3]);
}

void TIdStack::TextToAddress(const std::string& text, std::uint8_t address[4]) {
  std::string rest = text;
  std::uint8_t parsed[4];
  for (int i = 0; i < 4; ++i) {
    // The fourth part is everything left, so "1.2.3.4.5" fails on "4.5".
    const std::string part = i < 3 ? CutToken(rest, ".", true) : rest;
    // The parts are read into parsed and copied only after all four pass, so a failed parse leaves
    // address as it was.
    if (!ParseAddressPart(part, parsed[i])) {
      throw std::invalid_argument("'" + text + "' is not a valid IPv4 address");
    }
  }
  std::copy(parsed, parsed + 4, address);
}

bool TIdStack::CheckResult(int result, std::initializer_list<int> ignored) {
  // Only -1 counts as failure; any other result, negative or not, gives false.
  if (result != Id_SOCKET_ERROR) return false;
  const int error = SockLastError();
  if (std::find(ignored.begin(), ignored.end(), error) != ignored.end()) return true;
  // ThrowSocketError never returns, so no return statement follows it.
  ThrowSocketError(error);
}

void TIdStack::ThrowSocketError(int errorNumber) { throw EIdSocketError(errorNumber, SocketErrorText(errorNumber)); }

TIdStackSocketHandle TIdStack::MakeSocket(int type, int protocol) {
  const TIdStackSocketHandle socket = SockOpen(Id_PF_INET, type, protocol);
  if (socket == Id_INVALID_SOCKET) throw EIdInvalidSocket();
  return socket;
}

std::string TIdStack::ResolveToAddress(const std::string& host) {
  if (equalsIgnoringCase(host, "LOCALHOST")) return "127.0.0.1";
  if (IsDottedQuad(host)) return host;
  try {
    return LookupHostAddress(host);
  } catch (const EIdSocketError& error) {
    // The number alone has no text: say which name was not found.
    if (IsHostLookupError(error.LastError())) throw EIdHostLookupError(error.LastError(), host);
    throw;
  }
}

bool TIdStack::IsDottedQuad(const std::string& text) {
  std::string rest = text;
  std::uint8_t part;
  for (int i = 0; i < 3; ++i) {
    // The same rule as TextToAddress, but it answers false instead of throwing.
    if (!ParseAddressPart(CutToken(rest, ".", true), part)) return false;
  }
  return ParseAddressPart(rest, part);
}

std::uint32_t TIdStack::ParseAddress(const std::string& text) {
  std::uint8_t bytes[4];
  TextToAddress(text, bytes);
  // The bytes in memory order are the network-order value.
  std::uint32_t value;
  static_assert(sizeof value == sizeof bytes);
  std::copy(bytes, bytes + 4, reinterpret_cast<std::uint8_t*>(&value));
  return value;
}

}  // namespace kestrova
