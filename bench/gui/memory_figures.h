// Memory figures of the running benchmark process, read from the kernel
// (on Windows from the process's memory counters).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <fstream>
#include <string>

namespace kestrova::bench {

#if defined(_WIN32)

inline PROCESS_MEMORY_COUNTERS MemoryCounters() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) counters.cb = 0;
  return counters;
}

// Current working set in KiB, -1 when unknown.
inline long ResidentKilobytes() {
  const PROCESS_MEMORY_COUNTERS counters = MemoryCounters();
  return counters.cb != 0 ? static_cast<long>(counters.WorkingSetSize / 1024) : -1;
}

// Peak working set in KiB.
inline long PeakResidentKilobytes() {
  const PROCESS_MEMORY_COUNTERS counters = MemoryCounters();
  return counters.cb != 0 ? static_cast<long>(counters.PeakWorkingSetSize / 1024) : -1;
}

// Page faults so far. Windows counts them for the whole process only, and
// with those that read the disk.
inline long ThreadMinorFaults() { return static_cast<long>(MemoryCounters().PageFaultCount); }

#else

// Current resident set size in KiB, -1 when unknown.
inline long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kilobytes = 0;
      status >> kilobytes;
      return kilobytes;
    }
    status.ignore(4096, '\n');
  }
  return -1;
}

// Peak resident set size in KiB.
inline long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Page faults of the calling thread that needed no disk (fresh memory).
inline long ThreadMinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

#endif

}  // namespace kestrova::bench
