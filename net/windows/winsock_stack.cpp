// The socket stack over the Windows sockets library, and the platform's
// choice of stack.
#include "net/windows/winsock_stack.h"

// clang-format off
#include <winsock2.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "net/windows/winsock.h"
#include "text/text.h"

namespace kestrova {

namespace {

using winsock::Entries;

// Start-up asks for version 1.1: major 1 in the low byte, minor 1 in the high.
constexpr WORD kRequestedVersion = 257;
// The error SockSelect and SockSelectOnce set themselves, in tOwnError, for a negative time-out
// other than infinite or for sets holding no socket.
constexpr int kInvalidArgument = 10022;
// The error a socket call reports when the library lacks its entry; SockLastError also answers it
// when WSAGetLastError itself is missing.
constexpr int kOperationNotSupported = 10045;

// A failure of this binding itself (an entry the library lacks), kept per
// thread; 0 while the last call went to the library.
thread_local int tOwnError = 0;

// Records the missing entry as this thread's own error, so SockLastError reports it ahead of the
// library's, and returns the socket-error result so callers handle it like any failed call.
int FailWithoutEntry() {
  tOwnError = kOperationNotSupported;
  return Id_SOCKET_ERROR;
}

// The entry for a call that returns a value and has no failure result.
template <typename Entry>
Entry Required(Entry entry, const char* name) {
  // Throws because these calls (conversions and name lookups) have no failure result to return.
  // The message always names kLibraryName, even when a test has made Load use another file.
  if (!entry) throw EIdStackError(std::string(winsock::kLibraryName) + " has no entry point \"" + name + "\".");
  return entry;
}

// Calls an entry that returns -1 on failure; a missing entry fails as the
// library would, with error 10045.
#define KESTROVA_WINSOCK_CALL(entry, ...) \
  (Entries().entry ? (tOwnError = 0, Entries().entry(__VA_ARGS__)) : FailWithoutEntry())

// A thread blocked in the library's select or recv is not woken when another
// thread shuts the socket down (only closing it wakes the thread, and closing
// hands the number to the next socket while the thread still holds it). So
// the stack itself notes the sockets shut down for receiving until they are
// closed, waits in slices, and after each slice reports a noted socket as
// readable with nothing more to read, as a POSIX system does.
constexpr int kWaitSliceMs = 20;

// A set of socket numbers shared by every stack and thread, guarded by one mutex. It is a vector
// searched linearly: Add never stores a number twice, and Remove drops it.
class SocketNotes {
 public:
  void Add(SOCKET socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::find(sockets_.begin(), sockets_.end(), socket) == sockets_.end()) sockets_.push_back(socket);
  }
  void Remove(SOCKET socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), socket), sockets_.end());
  }
  bool Has(SOCKET socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(sockets_.begin(), sockets_.end(), socket) != sockets_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<SOCKET> sockets_;
};

// Sockets shut down for receiving or both, from SockShutdown until SockClose; WaitBeforeReceive
// and SockSelect read it.
SocketNotes gShutForReceiving;
// Sockets that SockSetMode made non-blocking; WaitBeforeReceive does not wait on them, so their
// receive answers at once as the library would.
SocketNotes gNonBlocking;

// The start-up record's text fields are fixed arrays that need not end in NUL. The text stops at
// the first NUL or at capacity: a field of capacity 8 holding "abc" and NULs gives "abc", and one
// with no NUL gives all 8 bytes.
std::string FixedText(const char* text, std::size_t capacity) {
  const void* end = std::memchr(text, 0, capacity);
  return std::string(text, end ? static_cast<const char*>(end) - text : capacity);
}

// networkAddress is stored unchanged, so it must already be in network order. Only the port is
// converted, through the library's htons, so a missing htons raises EIdStackError here.
sockaddr_in MakeAddressRecord(TIdStack& stack, int family, std::uint32_t networkAddress, int port) {
  sockaddr_in record{};
  record.sin_family = static_cast<short>(family);
  record.sin_addr.s_addr = networkAddress;
  record.sin_port = stack.HostToNet16(static_cast<std::uint16_t>(port));
  return record;
}

// The four bytes are copied in memory order, which for s_addr is network order, most significant
// first, before AddressToText formats them.
std::string AddressText(TIdStack& stack, const in_addr& address) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address.s_addr, sizeof bytes);
  return stack.AddressToText(bytes);
}

// A record's family, address as text and port in host order.
void SplitRecord(TIdStack& stack, const sockaddr_in& record, int& family, std::string& address, int& port) {
  family = record.sin_family;
  address = AddressText(stack, record.sin_addr);
  // The port goes through the library's ntohs, so this too raises EIdStackError when that entry is
  // missing.
  port = stack.NetToHost16(record.sin_port);
}

// The file-transmit hook: the whole file in one TransmitFile call.
std::int64_t TransmitWholeFile(TIdStackSocketHandle socket, const std::string& fileName) {
  // Opens the file read-only, shared for reading. It returns 0 when the file cannot be opened or
  // when TransmitFile is missing or fails. A byte count of 0 asks TransmitFile to send the whole
  // file, and the file's size is then reported as the amount sent.
  const HANDLE file = ::CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::int64_t sent = 0;
  const auto transmit = Entries().TransmitFile;
  if (transmit && transmit(static_cast<SOCKET>(socket), file, 0, 0, nullptr, nullptr, 0)) {
    LARGE_INTEGER size{};
    // If the size cannot be read, the result stays 0 even after a successful transmit.
    if (::GetFileSizeEx(file, &size)) sent = size.QuadPart;
  }
  ::CloseHandle(file);
  return sent;
}

// Set once at start-up on the Windows NT family (platform identifier 2).
[[maybe_unused]] const bool kTransmitHookSet = [] {
  OSVERSIONINFOA info{};
  // The structure's size must be filled in before the query.
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The lambda runs while this file's statics are set up, before main. The hook is installed only
  // when the query succeeds and reports the NT platform; otherwise GFileTransmitHook is left as it
  // was.
  const bool known = ::GetVersionExA(&info) != 0;
#pragma GCC diagnostic pop
  if (known && info.dwPlatformId == VER_PLATFORM_WIN32_NT) GFileTransmitHook = &TransmitWholeFile;
  return true;
}();

}  // namespace

// Copies the start-up record's limits and versions into the base fields. The two text fields go
// through FixedText because they may lack a terminator.
TIdStackVersionWinsock::TIdStackVersionWinsock(const WSADATA& data) {
  MaxUdpDatagram = data.iMaxUdpDg;
  SocketLimit = data.iMaxSockets;
  HighestVersion = data.wHighVersion;
  VersionInUse = data.wVersion;
  DescriptionText = FixedText(data.szDescription, sizeof data.szDescription);
  SystemStatusText = FixedText(data.szSystemStatus, sizeof data.szSystemStatus);
  StackName = "Winsock stack";
}

// Loading is counted, so each stack that loads adds one Load that its destructor's Unload undoes.
// loaded_ and started_ record how far start-up got.
TIdStackWinsock::TIdStackWinsock() {
  if (!winsock::Load()) throw EIdStackCanNotLoadWinsock(StackCanNotLoadMessage(winsock::kLibraryName));
  loaded_ = true;
  WSADATA data{};
  const auto startup = Entries().WSAStartup;
  if (!startup || startup(kRequestedVersion, &data) != 0) {
    // A constructor that throws gets no destructor call, so this undoes its own Load before
    // raising.
    winsock::Unload();
    loaded_ = false;
    throw EIdStackInitializationFailed();
  }
  started_ = true;
  version_ = TIdStackVersionWinsock(data);
}

// Cancels any blocking call and then cleans up, each only when its entry exists and only if
// start-up succeeded. The Unload comes last because the table's entries point into the library it
// may release.
TIdStackWinsock::~TIdStackWinsock() {
  if (started_) {
    if (Entries().WSACancelBlockingCall) Entries().WSACancelBlockingCall();
    if (Entries().WSACleanup) Entries().WSACleanup();
  }
  if (loaded_) winsock::Unload();
}

void TIdStackWinsock::RefreshLocalAddresses() {
  // The adapter query starts with a 16 KiB buffer. On ERROR_BUFFER_OVERFLOW it writes the size it
  // needs into size, and the loop grows the buffer to that and asks again.
  ULONG size = 16 * 1024;
  std::vector<unsigned char> storage;
  ULONG result;
  do {
    storage.resize(size);
    result = ::GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()), &size);
  } while (result == ERROR_BUFFER_OVERFLOW);
  // ERROR_NO_DATA (no IPv4 adapters) yields an empty address list rather than an error. Any other
  // failure is raised with the system's code.
  if (result != ERROR_SUCCESS && result != ERROR_NO_DATA) ThrowSocketError(static_cast<int>(result));
  TIdStringList addresses;
  TIdStringList loopback;
  if (result == ERROR_SUCCESS) {
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(storage.data()); adapter; adapter = adapter->Next) {
      if (adapter->OperStatus != IfOperStatusUp) continue;
      TIdStringList& list = adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK ? loopback : addresses;
      for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
        const SOCKET_ADDRESS& socketAddress = unicast->Address;
        if (!socketAddress.lpSockaddr || socketAddress.lpSockaddr->sa_family != AF_INET) continue;
        sockaddr_in record;
        // Only AF_INET records get this far, so a sockaddr_in's worth of bytes is there. It is
        // copied rather than cast.
        std::memcpy(&record, socketAddress.lpSockaddr, sizeof record);
        std::string text = AddressText(*this, record.sin_addr);
        bool seen = false;
        // Each list keeps only the first occurrence of an address.
        for (const auto& known : list) seen = seen || known == text;
        if (!seen) list.push_back(std::move(text));
      }
    }
  }
  addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  SetLocalAddresses(std::move(addresses));
}

TIdStackSocketHandle TIdStackWinsock::SockAccept(TIdStackSocketHandle socket, std::string& address, int& port) {
  sockaddr_in record{};
  int size = sizeof record;
  const auto result = static_cast<TIdStackSocketHandle>(
      KESTROVA_WINSOCK_CALL(accept, static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&record), &size));
  // On failure the address and port are left untouched.
  if (result == Id_INVALID_SOCKET) return result;
  address = AddressText(*this, record.sin_addr);
  port = NetToHost16(record.sin_port);
  return result;
}

int TIdStackWinsock::SockBind(TIdStackSocketHandle socket, int family, const std::string& address, int port) {
  const sockaddr_in record =
      MakeAddressRecord(*this, family, address.empty() ? INADDR_ANY : ParseAddress(address), port);
  return KESTROVA_WINSOCK_CALL(bind, static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&record),
                               sizeof record);
}

int TIdStackWinsock::SockClose(TIdStackSocketHandle socket) {
  // The notes are removed before closing, because the library may give the number to the next
  // socket opened, and a leftover note would make that socket read as shut down.
  gShutForReceiving.Remove(static_cast<SOCKET>(socket));
  gNonBlocking.Remove(static_cast<SOCKET>(socket));
  return KESTROVA_WINSOCK_CALL(closesocket, static_cast<SOCKET>(socket));
}

int TIdStackWinsock::SockConnect(TIdStackSocketHandle socket, int family, const std::string& address, int port) {
  const sockaddr_in record = MakeAddressRecord(*this, family, ParseAddress(address), port);
  return KESTROVA_WINSOCK_CALL(connect, static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&record),
                               sizeof record);
}

std::string TIdStackWinsock::LookupHostAddress(const std::string& hostName) {
  const hostent* host = Required(Entries().gethostbyname, "gethostbyname")(hostName.c_str());
  // Only the first address in the reply is used. A reply that is not IPv4 or holds no address
  // fails with WSANO_DATA. No reply at all fails with the library's last error.
  if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0]) {
    ThrowSocketError(host ? Id_WSANO_DATA : SockLastError());
  }
  in_addr address;
  std::memcpy(&address, host->h_addr_list[0], sizeof address);
  return AddressText(*this, address);
}

std::string TIdStackWinsock::LocalHostName() {
  char name[250] = {};
  // The buffer is zeroed and the library is given one byte less than its size, so the last byte
  // stays NUL even if the name fills the buffer.
  Required(Entries().gethostname, "gethostname")(name, sizeof name - 1);
  return name;
}

std::string TIdStackWinsock::LookupHostName(const std::string& address) {
  // Text that is not an address has no name; it is not looked up.
  std::uint32_t networkAddress;
  try {
    networkAddress = ParseAddress(address);
  } catch (const std::invalid_argument&) {
    // A ParseAddress failure is reported as host-not-found, the same as a lookup that finds
    // nothing.
    ThrowSocketError(Id_WSAHOST_NOT_FOUND);
  }
  // The reverse lookup takes the 4 address bytes as ParseAddress returned them, with family
  // AF_INET.
  const hostent* host = Required(Entries().gethostbyaddr, "gethostbyaddr")(
      reinterpret_cast<const char*>(&networkAddress), sizeof networkAddress, AF_INET);
  if (!host || !host->h_name) ThrowSocketError(host ? Id_WSANO_DATA : SockLastError());
  return host->h_name;
}

int TIdStackWinsock::ServiceByName(const std::string& service) {
  // A null protocol matches the service under any protocol. s_port is in network order, hence the
  // conversion.
  const servent* found = Required(Entries().getservbyname, "getservbyname")(service.c_str(), nullptr);
  if (found) return NetToHost16(static_cast<std::uint16_t>(found->s_port));
  // A service that is no name may be a number.
  const std::optional<std::int64_t> port = parseDecimal(service, INT_MIN, INT_MAX);
  if (!port) throw EIdInvalidServiceName(InvalidServiceMessage(service));
  return static_cast<int>(*port);
}

TIdStringList TIdStackWinsock::ServicesByPort(int port) {
  TIdStringList names;
  const auto lookup = Entries().getservbyport;
  // Missing entries give an empty list instead of throwing; htons is checked here so that
  // HostToNet16 cannot throw below.
  if (!lookup || !Entries().htons) return names;
  const servent* found = lookup(HostToNet16(static_cast<std::uint16_t>(port)), nullptr);
  if (!found || !found->s_name) return names;
  names.emplace_back(found->s_name);
  // The official name comes first, then each alias up to the null that ends the array.
  for (char** alias = found->s_aliases; alias && *alias; ++alias) names.emplace_back(*alias);
  return names;
}

std::uint16_t TIdStackWinsock::HostToNet16(std::uint16_t value) { return Required(Entries().htons, "htons")(value); }

int TIdStackWinsock::SockListen(TIdStackSocketHandle socket, int backlog) {
  return KESTROVA_WINSOCK_CALL(listen, static_cast<SOCKET>(socket), backlog);
}

std::uint16_t TIdStackWinsock::NetToHost16(std::uint16_t value) { return Required(Entries().ntohs, "ntohs")(value); }

std::uint32_t TIdStackWinsock::HostToNet32(std::uint32_t value) {
  return static_cast<std::uint32_t>(Required(Entries().htonl, "htonl")(value));
}

std::uint32_t TIdStackWinsock::NetToHost32(std::uint32_t value) {
  return static_cast<std::uint32_t>(Required(Entries().ntohl, "ntohl")(value));
}

bool TIdStackWinsock::WaitBeforeReceive(TIdStackSocketHandle socket) {
  // A non-blocking socket is not waited on, so its recv answers at once.
  if (gNonBlocking.Has(static_cast<SOCKET>(socket))) return true;
  for (;;) {
    // The note is checked before each slice of at most 20 ms, so a shutdown from another thread
    // wakes the receiver within about one slice.
    if (gShutForReceiving.Has(static_cast<SOCKET>(socket))) return false;
    // The list is rebuilt on each pass because SockSelectOnce trims it to the ready sockets.
    TIdSocketList read{socket};
    // An error is left to the receive, which reports it.
    if (SockSelectOnce(&read, nullptr, nullptr, kWaitSliceMs) != 0) return true;
  }
}

int TIdStackWinsock::SockRecv(TIdStackSocketHandle socket, void* buffer, int length, int flags) {
  // Returning 0 without calling recv reads as the end of the stream.
  if (!WaitBeforeReceive(socket)) return 0;
  return KESTROVA_WINSOCK_CALL(recv, static_cast<SOCKET>(socket), static_cast<char*>(buffer), length, flags);
}

int TIdStackWinsock::SockRecvFrom(TIdStackSocketHandle socket, void* buffer, int length, int flags,
                                  std::string& address, int& port) {
  if (!WaitBeforeReceive(socket)) return 0;
  sockaddr_in record{};
  int size = sizeof record;
  const int result = KESTROVA_WINSOCK_CALL(recvfrom, static_cast<SOCKET>(socket), static_cast<char*>(buffer), length,
                                           flags, reinterpret_cast<sockaddr*>(&record), &size);
  // On failure the address and port are left untouched.
  if (result == Id_SOCKET_ERROR) return result;
  address = AddressText(*this, record.sin_addr);
  port = NetToHost16(record.sin_port);
  return result;
}

namespace {

// Fills a socket set from a list; a socket named twice counts once.
void FillSet(fd_set& set, const TIdSocketList& list) {
  // The caller has already limited the list to IdSocketSetLimit, which equals FD_SETSIZE. Skipping
  // duplicates can only shrink the count, so fd_array never overflows.
  set.fd_count = 0;
  for (const TIdStackSocketHandle socket : list) {
    bool seen = false;
    for (u_int i = 0; i < set.fd_count; ++i) seen = seen || set.fd_array[i] == static_cast<SOCKET>(socket);
    if (!seen) set.fd_array[set.fd_count++] = static_cast<SOCKET>(socket);
  }
}

// Keeps the sockets of the list that the library left in the set, in list
// order, once each.
int KeepReady(TIdSocketList& list, const fd_set& set) {
  // For example, the list [5, 7, 5] with only 5 left in the set becomes [5], and the count is 1.
  TIdSocketList ready;
  for (const TIdStackSocketHandle socket : list) {
    bool inSet = false;
    for (u_int i = 0; i < set.fd_count; ++i) inSet = inSet || set.fd_array[i] == static_cast<SOCKET>(socket);
    bool kept = false;
    for (const TIdStackSocketHandle known : ready) kept = kept || known == socket;
    if (inSet && !kept) ready.push_back(socket);
  }
  list = std::move(ready);
  return static_cast<int>(list.size());
}

}  // namespace

int TIdStackWinsock::SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                                int timeoutMs) {
  TIdSocketList* const lists[] = {readList, writeList, errorList};
  for (const TIdSocketList* list : lists) {
    // An oversized list raises before anything is waited on or changed.
    if (list && list->size() > IdSocketSetLimit) throw EIdStackSetSizeExceeded();
  }
  if (timeoutMs < 0 && timeoutMs != IdTimeoutInfinite) {
    tOwnError = kInvalidArgument;
    return Id_SOCKET_ERROR;
  }
  using Clock = std::chrono::steady_clock;
  // IdTimeoutInfinite (-2) waits forever. The deadline uses at least 0 ms, so a time-out of 0
  // polls once.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    // A socket shut down for receiving reads as ended, and sends fail at once.
    TIdSocketList shutRead;
    TIdSocketList shutWrite;
    // Each pass first looks for noted sockets in the read and write lists. If any are found, the
    // lists are replaced by only those, the error list is emptied, and the count is returned
    // without calling select. For example, read [3, 4] and write [4] with 4 noted give read [4],
    // write [4], and a result of 2.
    for (const auto& [list, shut] : {std::pair{readList, &shutRead}, std::pair{writeList, &shutWrite}}) {
      if (!list) continue;
      for (const TIdStackSocketHandle socket : *list) {
        if (gShutForReceiving.Has(static_cast<SOCKET>(socket)) &&
            std::find(shut->begin(), shut->end(), socket) == shut->end()) {
          shut->push_back(socket);
        }
      }
    }
    if (!shutRead.empty() || !shutWrite.empty()) {
      if (readList) *readList = shutRead;
      if (writeList) *writeList = shutWrite;
      if (errorList) errorList->clear();
      return static_cast<int>(shutRead.size() + shutWrite.size());
    }
    int slice = kWaitSliceMs;
    if (timeoutMs != IdTimeoutInfinite) {
      // The remaining time, rounded up and clamped to 0 to 20 ms. A 50 ms time-out waits in slices
      // of 20, 20 and 10. A 0 ms time-out polls with a slice of 0 and then finds the time is up.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = static_cast<int>(std::clamp<long long>(left, 0, kWaitSliceMs));
    }
    // The select works on copies, so the caller's full lists survive for the next pass. They are
    // written back only when the call ends.
    TIdSocketList copies[3];
    for (int i = 0; i < 3; ++i) {
      if (lists[i]) copies[i] = *lists[i];
    }
    const int result = SockSelectOnce(readList ? &copies[0] : nullptr, writeList ? &copies[1] : nullptr,
                                      errorList ? &copies[2] : nullptr, slice);
    const bool timeUp = timeoutMs != IdTimeoutInfinite && Clock::now() >= deadline;
    // A ready count, an error (-1), or an expired deadline ends the call. A result of 0 before the
    // deadline loops, which checks the notes again.
    if (result != 0 || timeUp) {
      for (int i = 0; i < 3; ++i) {
        if (lists[i]) *lists[i] = std::move(copies[i]);
      }
      return result;
    }
  }
}

int TIdStackWinsock::SockSelectOnce(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                                    int timeoutMs) {
  TIdSocketList* const lists[] = {readList, writeList, errorList};
  // The check keeps FillSet's bound, which is enforced against IdSocketSetLimit, equal to the size
  // of the library's sets.
  static_assert(FD_SETSIZE == IdSocketSetLimit, "the library's socket sets hold 64 sockets");
  fd_set sets[3];
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    sets[i].fd_count = 0;
    if (lists[i]) FillSet(sets[i], *lists[i]);
    any = any || sets[i].fd_count > 0;
  }
  // When every set is empty, the library is not called; the result is the stack's own 10022.
  if (!any) {
    tOwnError = kInvalidArgument;
    return Id_SOCKET_ERROR;
  }
  timeval time{};
  // The milliseconds are split into seconds and microseconds: 1500 ms gives 1 s and 500000 µs.
  time.tv_sec = timeoutMs / 1000;
  time.tv_usec = (timeoutMs % 1000) * 1000;
  const int result = KESTROVA_WINSOCK_CALL(select, 0, readList ? &sets[0] : nullptr, writeList ? &sets[1] : nullptr,
                                           errorList ? &sets[2] : nullptr, &time);
  // On failure the caller's lists are left as they were.
  if (result == Id_SOCKET_ERROR) return result;
  int ready = 0;
  for (int i = 0; i < 3; ++i) {
    if (lists[i]) ready += KeepReady(*lists[i], sets[i]);
  }
  return ready;
}

int TIdStackWinsock::SockSend(TIdStackSocketHandle socket, const void* buffer, int length, int flags) {
  return KESTROVA_WINSOCK_CALL(send, static_cast<SOCKET>(socket), static_cast<const char*>(buffer), length, flags);
}

int TIdStackWinsock::SockSendTo(TIdStackSocketHandle socket, const void* buffer, int length, int flags,
                                const std::string& address, int port) {
  // The destination is always IPv4, whatever address family the socket has.
  const sockaddr_in record = MakeAddressRecord(*this, Id_PF_INET, ParseAddress(address), port);
  return KESTROVA_WINSOCK_CALL(sendto, static_cast<SOCKET>(socket), static_cast<const char*>(buffer), length, flags,
                               reinterpret_cast<const sockaddr*>(&record), sizeof record);
}

int TIdStackWinsock::SockSetOption(TIdStackSocketHandle socket, int level, int option, const void* value, int length) {
  return KESTROVA_WINSOCK_CALL(setsockopt, static_cast<SOCKET>(socket), level, option, static_cast<const char*>(value),
                               length);
}

TIdStackSocketHandle TIdStackWinsock::SockOpen(int family, int type, int protocol) {
  return static_cast<TIdStackSocketHandle>(KESTROVA_WINSOCK_CALL(socket, family, type, protocol));
}

int TIdStackWinsock::SockShutdown(TIdStackSocketHandle socket, int direction) {
  // Noted whatever the library answers: an unconnected datagram socket
  // refuses a shutdown, yet the thread waiting on it must wake.
  if (direction == Id_SD_RECEIVE || direction == Id_SD_BOTH) gShutForReceiving.Add(static_cast<SOCKET>(socket));
  // The shutdown is noted before the library is called, so the note stands even when the library
  // refuses the shutdown.
  return KESTROVA_WINSOCK_CALL(shutdown, static_cast<SOCKET>(socket), direction);
}

int TIdStackWinsock::SockSetMode(TIdStackSocketHandle socket, TIdSocketMode mode) {
  u_long nonBlocking = mode == TIdSocketMode::smNonBlocking ? 1 : 0;
  // Success leaves the last error as it was.
  const int saved = tOwnError;
  const int result = KESTROVA_WINSOCK_CALL(ioctlsocket, static_cast<SOCKET>(socket), FIONBIO, &nonBlocking);
  if (result != Id_SOCKET_ERROR) {
    tOwnError = saved;
    // The mode is noted only after the library has accepted it.
    if (nonBlocking) {
      gNonBlocking.Add(static_cast<SOCKET>(socket));
    } else {
      gNonBlocking.Remove(static_cast<SOCKET>(socket));
    }
  }
  return result;
}

int TIdStackWinsock::SockConnectResult(TIdStackSocketHandle socket) {
  int error = 0;
  int size = sizeof error;
  // Reads the socket's pending error. A non-zero error becomes this thread's own error, so
  // SockLastError reports the reason the connect failed.
  if (KESTROVA_WINSOCK_CALL(getsockopt, static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR,
                            reinterpret_cast<char*>(&error), &size) == Id_SOCKET_ERROR) {
    return Id_SOCKET_ERROR;
  }
  if (error != 0) {
    tOwnError = error;
    return Id_SOCKET_ERROR;
  }
  // No pending error: connected, or (asked too early) still connecting.
  sockaddr_in record{};
  int recordSize = sizeof record;
  // getpeername returns 0 once the socket is connected. While the connect is still under way it
  // fails with the library's own error.
  return KESTROVA_WINSOCK_CALL(getpeername, static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&record),
                               &recordSize);
}

int TIdStackWinsock::SockLastError() {
  // The stack's own error takes precedence. Each library call made through the macro resets it to
  // 0, so the library's error is used after such calls.
  if (tOwnError != 0) return tOwnError;
  const auto lastError = Entries().WSAGetLastError;
  return lastError ? lastError() : kOperationNotSupported;
}

void TIdStackWinsock::SockPeerName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) {
  sockaddr_in record{};
  int size = sizeof record;
  CheckResult(
      KESTROVA_WINSOCK_CALL(getpeername, static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&record), &size));
  // The record is split only after CheckResult has been given the getpeername result.
  SplitRecord(*this, record, family, address, port);
}

void TIdStackWinsock::SockLocalName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) {
  sockaddr_in record{};
  int size = sizeof record;
  CheckResult(
      KESTROVA_WINSOCK_CALL(getsockname, static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&record), &size));
  SplitRecord(*this, record, family, address, port);
}

// Each call builds a new stack that loads and starts the library again. It may raise the
// constructor's EIdStackCanNotLoadWinsock or EIdStackInitializationFailed.
std::unique_ptr<TIdStack> TIdStack::NewPlatformStack() { return std::make_unique<TIdStackWinsock>(); }

}  // namespace kestrova
