// The platform's concrete stack class, for tests that observe it by deriving.
#pragma once

#ifdef _WIN32
#include "net/windows/winsock_stack.h"
#else
#include "net/posix/posix_stack.h"
#endif

namespace kestrova::testpeers {

#ifdef _WIN32
using PlatformStack = TIdStackWinsock;
#else
using PlatformStack = TIdStackPosix;
#endif

}  // namespace kestrova::testpeers
