// Process identity on Windows.
#include <windows.h>

#include "net/global.h"

namespace kestrova {

std::uint32_t ProcessTag() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

}  // namespace kestrova
