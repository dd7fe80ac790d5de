// The socket stack over POSIX sockets, and the platform's choice of stack.
#include "net/posix/posix_stack.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "text/text.h"

namespace kestrova {

namespace {

// An interface counts when it is up and, unless it is the loopback, also
// running: an interface that is up without a carrier (the cable pulled out,
// the far end of the link down) does not put the machine on a network.
bool CarriesTraffic(unsigned flags) {
  // A down interface never counts. The loopback counts as soon as it is up, and any other
  // interface counts only when it is also running.
  if (!(flags & IFF_UP)) return false;
  return (flags & IFF_LOOPBACK) || (flags & IFF_RUNNING);
}

// One row of a translation table: a number in the Windows sockets numbering and its platform
// counterpart, or an errno and its socket error.
struct NumberPair {
  int from;
  int to;
};

// errno → socket error number. Listed once per errno value that has a
// counterpart in the message table.
constexpr NumberPair kErrnoToSocketError[] = {
    {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},        {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},        {ENFILE, 10024},
    {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},          {EISCONN, 10056},       {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {EPIPE, 10058},           {ETOOMANYREFS, 10059},  {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},           {ENAMETOOLONG, 10063},  {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
#if EAGAIN != EWOULDBLOCK
    {EAGAIN, 10035},
#endif
#if ENOTSUP != EOPNOTSUPP
    {ENOTSUP, 10045},
#endif
};

// Socket error numbers that the methods below report directly. Each one equals the table entry for
// the matching errno, e.g. kInvalidArgument is EINVAL's 10022.
constexpr int kInvalidArgument = 10022;
constexpr int kNotSocket = 10038;
constexpr int kBadProtocolOption = 10042;
constexpr int kSocketTypeNotSupported = 10044;
constexpr int kOperationNotSupported = 10045;
constexpr int kFamilyNotSupported = 10047;

// Option numbers of level 0 (IP) in the Windows sockets 1.1 numbering.
constexpr NumberPair kIpOptions[] = {
    {1, IP_OPTIONS},        {2, IP_MULTICAST_IF},    {3, IP_MULTICAST_TTL}, {4, IP_MULTICAST_LOOP},
    {5, IP_ADD_MEMBERSHIP}, {6, IP_DROP_MEMBERSHIP}, {7, IP_TTL},           {8, IP_TOS},
};

// Option numbers of level 6 (TCP).
constexpr NumberPair kTcpOptions[] = {
    {1, TCP_NODELAY},
};

// Socket-level option numbers whose values SockSetOption converts before passing them on. They
// also appear in kSocketOptions so the option itself maps.
constexpr int kSoLinger = 0x0080;
constexpr int kSoSendTimeout = 0x1005;
constexpr int kSoReceiveTimeout = 0x1006;

// Option numbers of level 0xffff (the socket itself).
constexpr NumberPair kSocketOptions[] = {
    {0x0001, SO_DEBUG},
    {0x0002, SO_ACCEPTCONN},
    {0x0004, SO_REUSEADDR},
    {0x0008, SO_KEEPALIVE},
    {0x0010, SO_DONTROUTE},
    {0x0020, SO_BROADCAST},
    {kSoLinger, SO_LINGER},
    {0x0100, SO_OOBINLINE},
    {0x1001, SO_SNDBUF},
    {0x1002, SO_RCVBUF},
    {0x1003, SO_SNDLOWAT},
    {0x1004, SO_RCVLOWAT},
    {kSoSendTimeout, SO_SNDTIMEO},
    {kSoReceiveTimeout, SO_RCVTIMEO},
    {0x1007, SO_ERROR},
    {0x1008, SO_TYPE},
};

// Windows socket type numbers 1 to 5 and their platform types. Any other type makes SockOpen fail
// with kSocketTypeNotSupported.
constexpr NumberPair kSocketTypes[] = {
    {1, SOCK_STREAM}, {2, SOCK_DGRAM}, {3, SOCK_RAW}, {4, SOCK_RDM}, {5, SOCK_SEQPACKET},
};

// Only the unspecified, Unix and IPv4 families map. SockOpen rejects the others, while
// MakeAddressRecord and ToSocketFamily pass them through unchanged.
constexpr NumberPair kFamilies[] = {
    {0, AF_UNSPEC},
    {1, AF_UNIX},
    {Id_PF_INET, AF_INET},
};

// Send and receive flags: out-of-band, peek, do not route.
constexpr NumberPair kMessageFlags[] = {
    {0x1, MSG_OOB},
    {0x2, MSG_PEEK},
    {0x4, MSG_DONTROUTE},
};

// Linear search that returns the first match. On a miss, to is left untouched, which lets callers
// preload a fallback value, as PosixErrorToSocketError and MakeAddressRecord do.
template <std::size_t N>
bool MapNumber(const NumberPair (&table)[N], int from, int& to) {
  for (const auto& pair : table) {
    if (pair.from == from) {
      to = pair.to;
      return true;
    }
  }
  return false;
}

// The calling thread's last socket error, in the Windows sockets numbering.
thread_local int tLastError = 0;

// Records the error for SockLastError and returns Id_SOCKET_ERROR, so a method can fail and return
// in one expression.
int Fail(int socketError) {
  tLastError = socketError;
  return Id_SOCKET_ERROR;
}

// Must run straight after the failing call, before anything else can overwrite errno.
int FailFromErrno() { return Fail(PosixErrorToSocketError(errno)); }

// Wraps calls that signal failure only with -1. Any other result, including a descriptor or 0,
// passes through.
int Checked(int result) { return result == -1 ? FailFromErrno() : result; }

// Translates each known flag bit and clears it from flags. For example 0x3 becomes
// MSG_OOB|MSG_PEEK and returns true, while 0x8 leaves a bit over and returns false.
bool MapFlags(int flags, int& platformFlags) {
  platformFlags = 0;
  for (const auto& pair : kMessageFlags) {
    if (flags & pair.from) {
      platformFlags |= pair.to;
      flags &= ~pair.from;
    }
  }
  return flags == 0;
}

sockaddr_in MakeAddressRecord(int family, std::uint32_t networkAddress, int port) {
  sockaddr_in record{};
  int platformFamily = family;
  // An unmapped family keeps its own number, because MapNumber leaves platformFamily as preloaded.
  MapNumber(kFamilies, family, platformFamily);
  record.sin_family = static_cast<sa_family_t>(platformFamily);
  record.sin_addr.s_addr = networkAddress;
  record.sin_port = htons(static_cast<std::uint16_t>(port));
  return record;
}

// Reverse lookup from a platform family to the Windows number. A family missing from kFamilies
// comes back as the platform's own value.
int ToSocketFamily(sa_family_t platformFamily) {
  for (const auto& pair : kFamilies) {
    if (pair.to == platformFamily) return pair.from;
  }
  return platformFamily;
}

// Runs a blocking call again while a signal interrupts it.
template <typename Call>
auto RetryInterrupted(Call call) {
  // Loops only while the call returns -1 with errno EINTR; every other result, success or failure,
  // is returned as is.
  for (;;) {
    auto result = call();
    if (result != -1 || errno != EINTR) return result;
  }
}

// Finishes a connect that a signal interrupted: the attempt goes on in the
// kernel, so wait until it has an outcome and read that.
int FinishInterruptedConnect(int socket) {
  // A timeout of -1 makes poll wait indefinitely until the socket becomes writable, which marks
  // the end of the connect attempt.
  pollfd entry{socket, POLLOUT, 0};
  if (RetryInterrupted([&] { return ::poll(&entry, 1, -1); }) == -1) return FailFromErrno();
  int error = 0;
  socklen_t size = sizeof error;
  // SO_ERROR holds the outcome of the connect: 0 means connected, anything else is the errno it
  // failed with.
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == -1) return FailFromErrno();
  if (error != 0) return Fail(PosixErrorToSocketError(error));
  return 0;
}

enum class ListKind { read, write, error };

struct WaitEntry {
  ListKind kind;
  TIdStackSocketHandle socket;
};

// The error list asks for POLLPRI, urgent or out-of-band data, which is what a select's exception
// set reports.
short RequestedEvents(ListKind kind) {
  switch (kind) {
    case ListKind::read:
      return POLLIN;
    case ListKind::write:
      return POLLOUT;
    case ListKind::error:
      return POLLPRI;
  }
  return 0;
}

bool IsReady(ListKind kind, short events) {
  switch (kind) {
    case ListKind::read:
      // Read readiness also covers hang-up and error, so a reader wakes up and its next receive
      // sees the close or the failure. Write readiness includes error but not hang-up.
      return events & (POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR);
    case ListKind::write:
      return events & (POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR);
    case ListKind::error:
      return events & (POLLPRI | POLLERR);
  }
  return false;
}

// The lists a select waits on, each with the readiness it asks for.
using WaitLists = std::array<std::pair<ListKind, TIdSocketList*>, 3>;

// What a select waits for: one entry per socket of each list, in list
// order, and the poll record of each.
struct WaitSet {
  // Parallel vectors: polled[i] is the poll record for entries[i]. KeepReady relies on this index
  // match.
  std::vector<WaitEntry> entries;
  std::vector<pollfd> polled;
};

// Fills waits from lists; a socket named twice in one list counts once, as
// in a socket set. False when a list names a handle that is no socket.
bool CollectWaits(const WaitLists& lists, WaitSet& waits) {
  for (const auto& [kind, list] : lists) {
    if (!list) continue;
    // The duplicate check starts at this list's first entry, so a socket named in both the read
    // and write lists gets one entry per list.
    const std::size_t first = waits.entries.size();
    for (const TIdStackSocketHandle socket : *list) {
      // A negative handle cannot be a socket. The whole select fails before any poll.
      if (socket < 0) return false;
      bool seen = false;
      for (std::size_t i = first; i < waits.entries.size(); ++i) seen = seen || waits.entries[i].socket == socket;
      if (seen) continue;
      waits.entries.push_back({kind, socket});
      waits.polled.push_back({socket, RequestedEvents(kind), 0});
    }
  }
  return true;
}

// Polls until a socket is ready or timeoutMs has passed (IdTimeoutInfinite:
// no limit), going on after a signal with the time that is left; poll's
// result. The time-out is seconds plus microseconds (ms div 1000, (ms mod
// 1000) * 1000); poll counts in whole milliseconds, which is the same span.
int PollFor(std::vector<pollfd>& polled, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so each retry after a signal waits only for what remains. Example:
  // 2500 ms is 2 s plus 500000 µs, which is 2500 ms again.
  const bool limited = timeoutMs != IdTimeoutInfinite;
  const auto seconds = std::chrono::seconds(timeoutMs / 1000);
  const auto microseconds = std::chrono::microseconds((timeoutMs % 1000) * 1000);
  const Clock::time_point deadline = Clock::now() + seconds + microseconds;
  for (;;) {
    int wait = -1;
    if (limited) {
      // Rounding up means 0.3 ms left waits 1 ms instead of 0. Once the deadline has passed, poll
      // is asked to wait 0 ms, checks once and returns 0 if nothing is ready.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int result = ::poll(polled.data(), polled.size(), wait);
    if (result != -1 || errno != EINTR) return result;
  }
}

// Leaves in each list the sockets poll found ready for its kind; how many
// that is in all.
int KeepReady(const WaitLists& lists, const WaitSet& waits) {
  // The total counts once per list, so a socket ready for both reading and writing adds 2.
  int ready = 0;
  for (const auto& [kind, list] : lists) {
    if (!list) continue;
    // Each list is emptied and refilled in its original order, keeping only the sockets that are
    // ready, with duplicates removed.
    list->clear();
    for (std::size_t i = 0; i < waits.entries.size(); ++i) {
      if (waits.entries[i].kind == kind && IsReady(kind, waits.polled[i].revents)) {
        list->push_back(waits.entries[i].socket);
        ++ready;
      }
    }
  }
  return ready;
}

// Copies the four address bytes out of s_addr in network order and lets the stack format them.
std::string AddressText(TIdStack& stack, const in_addr& address) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &address.s_addr, sizeof bytes);
  return stack.AddressToText(bytes);
}

}  // namespace

// An errno with no table entry comes back unchanged. For example EPIPE gives 10058, and an
// unlisted errno keeps its own value.
int PosixErrorToSocketError(int posixError) {
  int socketError = posixError;
  MapNumber(kErrnoToSocketError, posixError, socketError);
  return socketError;
}

// Translates getaddrinfo and getnameinfo codes. posixError is used only for EAI_SYSTEM, where the
// real cause is in errno; any unrecognised code becomes Id_WSANO_RECOVERY.
int LookupErrorToSocketError(int lookupError, int posixError) {
  switch (lookupError) {
    case EAI_NONAME:
      return Id_WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
      return Id_WSATRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return Id_WSANO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      return Id_WSANO_DATA;
#endif
    case EAI_FAMILY:
      return kFamilyNotSupported;
    case EAI_SOCKTYPE:
      return kSocketTypeNotSupported;
    case EAI_BADFLAGS:
      return kInvalidArgument;
    case EAI_MEMORY:
      return PosixErrorToSocketError(ENOBUFS);
    case EAI_SYSTEM:
      return PosixErrorToSocketError(posixError);
    default:
      return Id_WSANO_RECOVERY;
  }
}

// Fills the version record that describes this stack.
TIdStackPosix::TIdStackPosix() {
  version_.StackName = "POSIX sockets stack";
  // The interface level whose numbering this stack speaks: 1.1.
  version_.HighestVersion = 0x0101;
  version_.VersionInUse = 0x0101;
  // IPv4's largest payload: 65535 less the IP and UDP headers.
  version_.MaxUdpDatagram = 65507;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    // The open-file limit is clamped to INT_MAX. If getrlimit fails, SocketLimit is not set here.
    version_.SocketLimit =
        limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX ? INT_MAX : static_cast<int>(limit.rlim_cur);
  }
  utsname system{};
  if (::uname(&system) == 0) {
    // Built from the kernel's name and release as reported by uname, and left unset if uname
    // fails.
    version_.DescriptionText = std::string("POSIX sockets on ") + system.sysname + " " + system.release;
  }
  version_.SystemStatusText = "Running";
}

TIdStackPosix::~TIdStackPosix() = default;

void TIdStackPosix::RefreshLocalAddresses() {
  ifaddrs* interfaces = nullptr;
  if (::getifaddrs(&interfaces) == -1) {
    FailFromErrno();
    // FailFromErrno records the error for this thread before CheckResult is handed the failure
    // value.
    CheckResult(Id_SOCKET_ERROR);
  }
  TIdStringList addresses;
  TIdStringList loopback;
  try {
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
      // Keeps only IPv4 entries that have an address and whose interface carries traffic, as
      // decided by CarriesTraffic.
      if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !CarriesTraffic(entry->ifa_flags)) continue;
      sockaddr_in record;
      std::memcpy(&record, entry->ifa_addr, sizeof record);
      // Loopback addresses are collected separately so they can be placed last. Duplicates are
      // dropped within each list only.
      TIdStringList& list = (entry->ifa_flags & IFF_LOOPBACK) ? loopback : addresses;
      std::string text = AddressText(*this, record.sin_addr);
      bool seen = false;
      for (const auto& known : list) seen = seen || known == text;
      if (!seen) list.push_back(std::move(text));
    }
  } catch (...) {
    ::freeifaddrs(interfaces);
    throw;
  }
  ::freeifaddrs(interfaces);
  // Non-loopback addresses come first and loopback addresses last in the list handed to
  // SetLocalAddresses.
  addresses.insert(addresses.end(), loopback.begin(), loopback.end());
  SetLocalAddresses(std::move(addresses));
}

TIdStackSocketHandle TIdStackPosix::SockAccept(TIdStackSocketHandle socket, std::string& address, int& port) {
  sockaddr_in record{};
  socklen_t size = sizeof record;
  const int result =
      RetryInterrupted([&] { return ::accept4(socket, reinterpret_cast<sockaddr*>(&record), &size, SOCK_CLOEXEC); });
  if (result == -1) return FailFromErrno();
  address = AddressText(*this, record.sin_addr);
  port = ntohs(record.sin_port);
  return result;
}

int TIdStackPosix::SockBind(TIdStackSocketHandle socket, int family, const std::string& address, int port) {
  const sockaddr_in record =
      MakeAddressRecord(family, address.empty() ? htonl(INADDR_ANY) : ParseAddress(address), port);
  return Checked(::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record));
}

int TIdStackPosix::SockClose(TIdStackSocketHandle socket) {
  // Not retried on EINTR: the descriptor is released whatever close reports.
  return Checked(::close(socket));
}

int TIdStackPosix::SockConnect(TIdStackSocketHandle socket, int family, const std::string& address, int port) {
  const sockaddr_in record = MakeAddressRecord(family, ParseAddress(address), port);
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0) return 0;
  // An interrupted connect carries on in the kernel, so it is not reissued; instead the code waits
  // for its outcome.
  if (errno == EINTR) return FinishInterruptedConnect(socket);
  return FailFromErrno();
}

std::string TIdStackPosix::LookupHostAddress(const std::string& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
  // A failed lookup maps its code through LookupErrorToSocketError. A success that returns no list
  // reports Id_WSANO_DATA.
  if (result != 0 || !found) {
    if (found) ::freeaddrinfo(found);
    Fail(result != 0 ? LookupErrorToSocketError(result, errno) : Id_WSANO_DATA);
    CheckResult(Id_SOCKET_ERROR);
  }
  sockaddr_in record;
  // Only the first result is used. The SOCK_STREAM hint stops getaddrinfo from listing the same
  // address once per socket type.
  std::memcpy(&record, found->ai_addr, sizeof record);
  ::freeaddrinfo(found);
  return AddressText(*this, record.sin_addr);
}

// The zeroed buffer, with one byte held back from gethostname, keeps a terminating NUL even when
// the name is cut. The result of gethostname is not checked.
std::string TIdStackPosix::LocalHostName() {
  char name[250] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

std::string TIdStackPosix::LookupHostName(const std::string& address) {
  sockaddr_in record{};
  record.sin_family = AF_INET;
  // Text that is not an address has no name; it is not looked up.
  if (::inet_pton(AF_INET, address.c_str(), &record.sin_addr) != 1) {
    Fail(Id_WSAHOST_NOT_FOUND);
    CheckResult(Id_SOCKET_ERROR);
  }
  char name[NI_MAXHOST] = {};
  // NI_NAMEREQD makes getnameinfo fail when no name exists, instead of returning the address in
  // numeric form.
  const int result = ::getnameinfo(reinterpret_cast<const sockaddr*>(&record), sizeof record, name, sizeof name,
                                   nullptr, 0, NI_NAMEREQD);
  if (result != 0) {
    Fail(LookupErrorToSocketError(result, errno));
    CheckResult(Id_SOCKET_ERROR);
  }
  return name;
}

int TIdStackPosix::ServiceByName(const std::string& service) {
  servent entry{};
  servent* found = nullptr;
  std::vector<char> storage(4096);
  // getservbyname_r returns ERANGE when the scratch buffer is too small, so the buffer doubles
  // (4096, 8192, and so on) until the entry fits. A null protocol matches any protocol.
  while (::getservbyname_r(service.c_str(), nullptr, &entry, storage.data(), storage.size(), &found) == ERANGE) {
    storage.resize(storage.size() * 2);
  }
  // s_port is stored in network byte order.
  if (found) return ntohs(static_cast<std::uint16_t>(found->s_port));
  // A service that is no name may be a number.
  const std::optional<std::int64_t> port = parseDecimal(service, INT_MIN, INT_MAX);
  if (!port) throw EIdInvalidServiceName(InvalidServiceMessage(service));
  return static_cast<int>(*port);
}

// Returns the official name followed by its aliases, or an empty list when no service uses the
// port.
TIdStringList TIdStackPosix::ServicesByPort(int port) {
  try {
    servent entry{};
    servent* found = nullptr;
    std::vector<char> storage(4096);
    while (::getservbyport_r(htons(static_cast<std::uint16_t>(port)), nullptr, &entry, storage.data(), storage.size(),
                             &found) == ERANGE) {
      storage.resize(storage.size() * 2);
    }
    TIdStringList names;
    if (!found) return names;
    names.emplace_back(found->s_name);
    for (char** alias = found->s_aliases; alias && *alias; ++alias) names.emplace_back(*alias);
    return names;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::uint16_t TIdStackPosix::HostToNet16(std::uint16_t value) { return htons(value); }

int TIdStackPosix::SockListen(TIdStackSocketHandle socket, int backlog) { return Checked(::listen(socket, backlog)); }

std::uint16_t TIdStackPosix::NetToHost16(std::uint16_t value) { return ntohs(value); }

std::uint32_t TIdStackPosix::HostToNet32(std::uint32_t value) { return htonl(value); }

std::uint32_t TIdStackPosix::NetToHost32(std::uint32_t value) { return ntohl(value); }

// Returns the byte count, where 0 is an orderly close by the peer. Flags outside the three mapped
// bits fail with kOperationNotSupported before any call is made.
int TIdStackPosix::SockRecv(TIdStackSocketHandle socket, void* buffer, int length, int flags) {
  int platformFlags = 0;
  if (!MapFlags(flags, platformFlags)) return Fail(kOperationNotSupported);
  const auto result =
      RetryInterrupted([&] { return ::recv(socket, buffer, static_cast<std::size_t>(length), platformFlags); });
  return result == -1 ? FailFromErrno() : static_cast<int>(result);
}

// The same as SockRecv, but also returns the sender's IPv4 address and its port in host order.
int TIdStackPosix::SockRecvFrom(TIdStackSocketHandle socket, void* buffer, int length, int flags, std::string& address,
                                int& port) {
  int platformFlags = 0;
  if (!MapFlags(flags, platformFlags)) return Fail(kOperationNotSupported);
  sockaddr_in record{};
  socklen_t size = sizeof record;
  const auto result = RetryInterrupted([&] {
    return ::recvfrom(socket, buffer, static_cast<std::size_t>(length), platformFlags,
                      reinterpret_cast<sockaddr*>(&record), &size);
  });
  if (result == -1) return FailFromErrno();
  address = AddressText(*this, record.sin_addr);
  port = ntohs(record.sin_port);
  return static_cast<int>(result);
}

int TIdStackPosix::SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                              int timeoutMs) {
  const WaitLists lists{{{ListKind::read, readList}, {ListKind::write, writeList}, {ListKind::error, errorList}}};
  for (const auto& [kind, list] : lists) {
    // Too many handles in a list throws instead of setting an error, and this check runs before
    // any other.
    if (list && list->size() > IdSocketSetLimit) throw EIdStackSetSizeExceeded();
  }
  WaitSet waits;
  if (!CollectWaits(lists, waits)) return Fail(kNotSocket);
  // Fails when every list is null or empty, since there is nothing to wait on.
  if (waits.polled.empty()) return Fail(kInvalidArgument);
  // The only negative timeout accepted is IdTimeoutInfinite.
  if (timeoutMs < 0 && timeoutMs != IdTimeoutInfinite) return Fail(kInvalidArgument);
  if (PollFor(waits.polled, timeoutMs) == -1) return FailFromErrno();
  for (const pollfd& entry : waits.polled) {
    // If poll flags any descriptor as invalid, the select fails with kNotSocket and leaves all the
    // lists as they were given.
    if (entry.revents & POLLNVAL) return Fail(kNotSocket);
  }
  return KeepReady(lists, waits);
}

int TIdStackPosix::SockSend(TIdStackSocketHandle socket, const void* buffer, int length, int flags) {
  int platformFlags = 0;
  if (!MapFlags(flags, platformFlags)) return Fail(kOperationNotSupported);
  const auto result = RetryInterrupted(
      [&] { return ::send(socket, buffer, static_cast<std::size_t>(length), platformFlags | MSG_NOSIGNAL); });
  return result == -1 ? FailFromErrno() : static_cast<int>(result);
}

int TIdStackPosix::SockSendTo(TIdStackSocketHandle socket, const void* buffer, int length, int flags,
                              const std::string& address, int port) {
  int platformFlags = 0;
  if (!MapFlags(flags, platformFlags)) return Fail(kOperationNotSupported);
  // The address record is always built as IPv4.
  const sockaddr_in record = MakeAddressRecord(Id_PF_INET, ParseAddress(address), port);
  const auto result = RetryInterrupted([&] {
    return ::sendto(socket, buffer, static_cast<std::size_t>(length), platformFlags | MSG_NOSIGNAL,
                    reinterpret_cast<const sockaddr*>(&record), sizeof record);
  });
  return result == -1 ? FailFromErrno() : static_cast<int>(result);
}

// Maps the Windows level and option numbers to the platform's. An unknown level fails with
// kInvalidArgument, and an unknown option at a known level fails with kBadProtocolOption.
int TIdStackPosix::SockSetOption(TIdStackSocketHandle socket, int level, int option, const void* value, int length) {
  int platformLevel;
  int platformOption;
  switch (level) {
    case Id_IPPROTO_IP:
      platformLevel = IPPROTO_IP;
      if (!MapNumber(kIpOptions, option, platformOption)) return Fail(kBadProtocolOption);
      break;
    case Id_IPPROTO_TCP:
      platformLevel = IPPROTO_TCP;
      if (!MapNumber(kTcpOptions, option, platformOption)) return Fail(kBadProtocolOption);
      break;
    case Id_SOL_SOCKET:
      platformLevel = SOL_SOCKET;
      if (!MapNumber(kSocketOptions, option, platformOption)) return Fail(kBadProtocolOption);
      break;
    default:
      return Fail(kInvalidArgument);
  }
  // A negative length, or a nonzero length with no value, fails as EFAULT (10014). A length of 0
  // with a null value is passed through.
  if (length < 0 || (length > 0 && !value)) return Fail(PosixErrorToSocketError(EFAULT));

  // Values whose Windows form differs from the platform's.
  if (level == Id_SOL_SOCKET && option == kSoLinger && length == 4) {
    std::uint16_t parts[2];
    std::memcpy(parts, value, sizeof parts);
    // The Windows linger value is two 16-bit fields, on/off and seconds. For example {1, 30}
    // becomes l_onoff 1 and l_linger 30.
    const linger platformValue{parts[0] != 0 ? 1 : 0, parts[1]};
    return Checked(::setsockopt(socket, platformLevel, platformOption, &platformValue, sizeof platformValue));
  }
  if (level == Id_SOL_SOCKET && (option == kSoSendTimeout || option == kSoReceiveTimeout) && length == 4) {
    std::uint32_t milliseconds;
    std::memcpy(&milliseconds, value, sizeof milliseconds);
    timeval platformValue{};
    // Converts milliseconds to a timeval. For example 1500 becomes tv_sec 1 and tv_usec 500000.
    platformValue.tv_sec = static_cast<time_t>(milliseconds / 1000);
    platformValue.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
    return Checked(::setsockopt(socket, platformLevel, platformOption, &platformValue, sizeof platformValue));
  }
  return Checked(::setsockopt(socket, platformLevel, platformOption, value, static_cast<socklen_t>(length)));
}

TIdStackSocketHandle TIdStackPosix::SockOpen(int family, int type, int protocol) {
  int platformFamily;
  int platformType;
  if (!MapNumber(kFamilies, family, platformFamily)) return Fail(kFamilyNotSupported);
  if (!MapNumber(kSocketTypes, type, platformType)) return Fail(kSocketTypeNotSupported);
  // SOCK_CLOEXEC is OR'd into the type so the socket is not inherited across exec. The protocol is
  // passed on unchanged.
  return Checked(::socket(platformFamily, platformType | SOCK_CLOEXEC, protocol));
}

// Maps the Windows shutdown directions to SHUT_RD, SHUT_WR and SHUT_RDWR. Any other value fails
// with kInvalidArgument.
int TIdStackPosix::SockShutdown(TIdStackSocketHandle socket, int direction) {
  int how;
  switch (direction) {
    case Id_SD_RECEIVE:
      how = SHUT_RD;
      break;
    case Id_SD_SEND:
      how = SHUT_WR;
      break;
    case Id_SD_BOTH:
      how = SHUT_RDWR;
      break;
    default:
      return Fail(kInvalidArgument);
  }
  return Checked(::shutdown(socket, how));
}

// The value is thread_local, so an error recorded on one thread never overwrites another thread's.
int TIdStackPosix::SockLastError() { return tLastError; }

int TIdStackPosix::SockSetMode(TIdStackSocketHandle socket, TIdSocketMode mode) {
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags == -1) return FailFromErrno();
  const int wanted = mode == TIdSocketMode::smNonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  // F_SETFL is skipped when the socket is already in the requested mode.
  if (wanted != flags && ::fcntl(socket, F_SETFL, wanted) == -1) return FailFromErrno();
  return 0;
}

int TIdStackPosix::SockConnectResult(TIdStackSocketHandle socket) {
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == -1) return FailFromErrno();
  if (error != 0) return Fail(PosixErrorToSocketError(error));
  // No pending error: connected, or (asked too early) still connecting.
  sockaddr_in record{};
  socklen_t recordSize = sizeof record;
  // While the connect is still in progress, getpeername fails with ENOTCONN (10057), so a caller
  // that asks too early gets an error instead of 0.
  if (::getpeername(socket, reinterpret_cast<sockaddr*>(&record), &recordSize) == -1) return FailFromErrno();
  return 0;
}

// Throws through CheckResult when getpeername fails. On success, the family is mapped back to the
// Windows number and the port converted to host order.
void TIdStackPosix::SockPeerName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) {
  sockaddr_in record{};
  socklen_t size = sizeof record;
  CheckResult(Checked(::getpeername(socket, reinterpret_cast<sockaddr*>(&record), &size)));
  family = ToSocketFamily(record.sin_family);
  address = AddressText(*this, record.sin_addr);
  port = ntohs(record.sin_port);
}

void TIdStackPosix::SockLocalName(TIdStackSocketHandle socket, int& family, std::string& address, int& port) {
  sockaddr_in record{};
  socklen_t size = sizeof record;
  CheckResult(Checked(::getsockname(socket, reinterpret_cast<sockaddr*>(&record), &size)));
  family = ToSocketFamily(record.sin_family);
  address = AddressText(*this, record.sin_addr);
  port = ntohs(record.sin_port);
}

// On this platform, the factory returns a new POSIX stack owned by the caller.
std::unique_ptr<TIdStack> TIdStack::NewPlatformStack() { return std::make_unique<TIdStackPosix>(); }

}  // namespace kestrova
