// The Windows sockets library and its entry table.
#include "net/windows/winsock.h"

#include <cstring>

#include "net/windows/winsock_testing.h"

namespace kestrova::winsock {

const char* const kEntryNames[kEntryCount] = {
    "accept",
    "bind",
    "closesocket",
    "connect",
    "getpeername",
    "getsockname",
    "getsockopt",
    "htonl",
    "htons",
    "inet_addr",
    "inet_ntoa",
    "ioctlsocket",
    "listen",
    "ntohl",
    "ntohs",
    "recv",
    "recvfrom",
    "select",
    "send",
    "sendto",
    "setsockopt",
    "shutdown",
    "socket",
    "gethostbyaddr",
    "gethostbyname",
    "getprotobyname",
    "getprotobynumber",
    "getservbyname",
    "getservbyport",
    "gethostname",
    "WSAAsyncSelect",
    "WSARecvEx",
    "WSAAsyncGetHostByAddr",
    "WSAAsyncGetHostByName",
    "WSAAsyncGetProtoByNumber",
    "WSAAsyncGetProtoByName",
    "WSAAsyncGetServByPort",
    "WSAAsyncGetServByName",
    "WSACancelAsyncRequest",
    "WSASetBlockingHook",
    "WSAUnhookBlockingHook",
    "WSAGetLastError",
    "WSASetLastError",
    "WSACancelBlockingCall",
    "WSAIsBlocking",
    "WSAStartup",
    "WSACleanup",
    "__WSAFDIsSet",
    "TransmitFile",
    "AcceptEx",
    "GetAcceptExSockaddrs",
};

// Every slot is one function reference, in the order of kEntryNames.
static_assert(sizeof(EntryTable) == kEntryCount * sizeof(FARPROC));

namespace {

EntryTable gEntries{};
HMODULE gLibrary = nullptr;
// Stacks that have the library loaded: tests may make a second stack beside
// the process-wide one, and the first to go must not unbind the other's.
int gLoads = 0;
std::string gLibraryNameOverride;

}  // namespace

EntryTable& Entries() { return gEntries; }

HMODULE LibraryHandle() { return gLibrary; }

std::string LibraryFileName() { return gLibraryNameOverride.empty() ? kLibraryName : gLibraryNameOverride; }

bool Load() {
  const HMODULE library = ::LoadLibraryA(LibraryFileName().c_str());
  if (!library) return false;
  gLibrary = library;
  ++gLoads;
  FARPROC slots[kEntryCount];
  for (std::size_t i = 0; i < kEntryCount; ++i) slots[i] = ::GetProcAddress(library, kEntryNames[i]);
  std::memcpy(&gEntries, slots, sizeof slots);
  return true;
}

void Unload() {
  if (gLoads == 0) return;
  ::FreeLibrary(gLibrary);
  if (--gLoads == 0) {
    gEntries = EntryTable{};
    gLibrary = nullptr;
  }
}

}  // namespace kestrova::winsock

namespace kestrova::winsock::testing {

void SetLibraryFileName(const std::string& fileName) { gLibraryNameOverride = fileName; }

}  // namespace kestrova::winsock::testing
