// Memory figures of the running benchmark process, read from the kernel.
#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

namespace kestrova::bench {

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

}  // namespace kestrova::bench
