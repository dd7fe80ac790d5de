// Hooks for the tests of the Windows sockets binding; the program never calls them.
#pragma once

#include <string>

namespace kestrova::winsock::testing {

// The file name the next stack loads in place of "wsock32.dll"; empty
// restores it. The error messages keep naming "wsock32.dll".
void SetLibraryFileName(const std::string& fileName);

}  // namespace kestrova::winsock::testing
