// The Windows sockets library, loaded at run time by name, and its entry
// table: one function reference per entry point, looked up in a fixed order.
// Process-wide; written only while a stack starts, read from any thread.
#pragma once

#include <winsock2.h>

#include <cstddef>
#include <string>

namespace kestrova::winsock {

// The library's file name.
inline constexpr const char* kLibraryName = "wsock32.dll";

// The entry points in the order they are looked up.
inline constexpr std::size_t kEntryCount = 51;
extern const char* const kEntryNames[kEntryCount];

// The calls the stack makes, with the library's calling convention.
using AcceptCall = SOCKET(WSAAPI*)(SOCKET, sockaddr*, int*);
using BindCall = int(WSAAPI*)(SOCKET, const sockaddr*, int);
using CloseSocketCall = int(WSAAPI*)(SOCKET);
using ConnectCall = int(WSAAPI*)(SOCKET, const sockaddr*, int);
using NameCall = int(WSAAPI*)(SOCKET, sockaddr*, int*);
using GetSockOptCall = int(WSAAPI*)(SOCKET, int, int, char*, int*);
using Convert32Call = u_long(WSAAPI*)(u_long);
using Convert16Call = u_short(WSAAPI*)(u_short);
using InetAddrCall = unsigned long(WSAAPI*)(const char*);
using InetNtoaCall = char*(WSAAPI*)(in_addr);
using IoctlSocketCall = int(WSAAPI*)(SOCKET, long, u_long*);
using ListenCall = int(WSAAPI*)(SOCKET, int);
using RecvCall = int(WSAAPI*)(SOCKET, char*, int, int);
using RecvFromCall = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);
using SelectCall = int(WSAAPI*)(int, fd_set*, fd_set*, fd_set*, const timeval*);
using SendCall = int(WSAAPI*)(SOCKET, const char*, int, int);
using SendToCall = int(WSAAPI*)(SOCKET, const char*, int, int, const sockaddr*, int);
using SetSockOptCall = int(WSAAPI*)(SOCKET, int, int, const char*, int);
using ShutdownCall = int(WSAAPI*)(SOCKET, int);
using SocketCall = SOCKET(WSAAPI*)(int, int, int);
using GetHostByAddrCall = hostent*(WSAAPI*)(const char*, int, int);
using GetHostByNameCall = hostent*(WSAAPI*)(const char*);
using GetServByNameCall = servent*(WSAAPI*)(const char*, const char*);
using GetServByPortCall = servent*(WSAAPI*)(int, const char*);
using GetHostNameCall = int(WSAAPI*)(char*, int);
using GetLastErrorCall = int(WSAAPI*)();
using StartupCall = int(WSAAPI*)(WORD, WSADATA*);
using CleanupCall = int(WSAAPI*)();
using CancelBlockingCall = int(WSAAPI*)();
using TransmitFileCall = BOOL(WSAAPI*)(SOCKET, HANDLE, DWORD, DWORD, void*, void*, DWORD);

// The entry table, one slot per name of kEntryNames in the same order; a
// slot is null until looked up and stays null when the library lacks it.
// The slots the stack calls are typed; the others are kept as looked up.
struct EntryTable {
  AcceptCall accept;
  BindCall bind;
  CloseSocketCall closesocket;
  ConnectCall connect;
  NameCall getpeername;
  NameCall getsockname;
  GetSockOptCall getsockopt;
  Convert32Call htonl;
  Convert16Call htons;
  InetAddrCall inet_addr;
  InetNtoaCall inet_ntoa;
  IoctlSocketCall ioctlsocket;
  ListenCall listen;
  Convert32Call ntohl;
  Convert16Call ntohs;
  RecvCall recv;
  RecvFromCall recvfrom;
  SelectCall select;
  SendCall send;
  SendToCall sendto;
  SetSockOptCall setsockopt;
  ShutdownCall shutdown;
  SocketCall socket;
  GetHostByAddrCall gethostbyaddr;
  GetHostByNameCall gethostbyname;
  FARPROC getprotobyname;
  FARPROC getprotobynumber;
  GetServByNameCall getservbyname;
  GetServByPortCall getservbyport;
  GetHostNameCall gethostname;
  FARPROC WSAAsyncSelect;
  FARPROC WSARecvEx;
  FARPROC WSAAsyncGetHostByAddr;
  FARPROC WSAAsyncGetHostByName;
  FARPROC WSAAsyncGetProtoByNumber;
  FARPROC WSAAsyncGetProtoByName;
  FARPROC WSAAsyncGetServByPort;
  FARPROC WSAAsyncGetServByName;
  FARPROC WSACancelAsyncRequest;
  FARPROC WSASetBlockingHook;
  FARPROC WSAUnhookBlockingHook;
  GetLastErrorCall WSAGetLastError;
  FARPROC WSASetLastError;
  CancelBlockingCall WSACancelBlockingCall;
  FARPROC WSAIsBlocking;
  StartupCall WSAStartup;
  CleanupCall WSACleanup;
  FARPROC WSAFDIsSet;
  TransmitFileCall TransmitFile;
  FARPROC AcceptEx;
  FARPROC GetAcceptExSockaddrs;
};

// The table and the library handle (null while not loaded).
EntryTable& Entries();
HMODULE LibraryHandle();

// Loads the library by name and looks up every entry in order. False when
// the library cannot be loaded (nothing is bound then). Counted: each Load
// that succeeded is undone by one Unload.
bool Load();
// Unloads the library once; the last Unload clears the table and the handle.
void Unload();

// The file name Load uses: kLibraryName unless a test has named another.
std::string LibraryFileName();

}  // namespace kestrova::winsock
