// A stand-in for the Windows sockets library, for the binding's tests: it
// has only the start-up and clean-up entries (every other entry is missing),
// reports fixed values in its start-up record, and can refuse to start.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

namespace {

// The library's start-up record (32-bit layout), declared here so that the
// library's own declarations of these entries stay out.
struct StartupRecord {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[257];
  char szSystemStatus[129];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
};

int gRefuse = 0;
int gStartups = 0;
int gCleanups = 0;
int gCancels = 0;

}  // namespace

extern "C" {

__declspec(dllexport) int __stdcall WSAStartup(WORD version, StartupRecord* data) {
  ++gStartups;
  if (gRefuse != 0) return gRefuse;
  std::memset(data, 0, sizeof *data);
  data->wVersion = version;
  data->wHighVersion = 0x0302;
  std::strcpy(data->szDescription, "Stand-in sockets library");
  std::strcpy(data->szSystemStatus, "Standing in");
  data->iMaxSockets = 77;
  data->iMaxUdpDg = 1234;
  return 0;
}

__declspec(dllexport) int __stdcall WSACleanup() {
  ++gCleanups;
  return 0;
}

__declspec(dllexport) int __stdcall WSACancelBlockingCall() {
  ++gCancels;
  return 0;
}

// What the tests read and set.
__declspec(dllexport) void StandInRefuse(int result) { gRefuse = result; }
__declspec(dllexport) int StandInStartups() { return gStartups; }
__declspec(dllexport) int StandInCleanups() { return gCleanups; }
__declspec(dllexport) int StandInCancels() { return gCancels; }
}
