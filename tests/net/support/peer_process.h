// Real peer programs (proxies) started by the tests on loopback: each runs
// under a time limit in its own process group and is stopped with it.
#pragma once

#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace kestrova::peer {

// A child program. It ends when the object is destroyed, after at most
// lifeSeconds, or when the test process dies, whichever comes first.
class PeerProcess {
 public:
  // Starts program with args; stdout and stderr go to logPath.
  PeerProcess(const std::string& program, const std::vector<std::string>& args, const std::string& logPath,
              int lifeSeconds = 120);
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // True while the program has not ended.
  bool Running();
  void Stop();

 private:
  pid_t pid_ = -1;
};

// The full path of the first of names found on PATH, /usr/sbin or /usr/bin;
// empty when none exists.
std::string FindProgram(std::initializer_list<const char*> names);

}  // namespace kestrova::peer
