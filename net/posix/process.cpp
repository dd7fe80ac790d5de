// Process identity on POSIX systems.
#include <unistd.h>

#include "net/global.h"

namespace kestrova {

std::uint32_t ProcessTag() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace kestrova
