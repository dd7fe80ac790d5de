// The system's file calls on Windows.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "files/file_system.h"

namespace kestrova {

bool FolderWritable(const std::string& folder) {
  const DWORD attributes = ::GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Asks the folder's access rules whether this process may add a file,
  // without writing anything there.
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return false;
  HANDLE impersonation = nullptr;
  const bool duplicated = ::DuplicateToken(token, SecurityImpersonation, &impersonation) != 0;
  ::CloseHandle(token);
  if (!duplicated) return false;
  bool writable = false;
  DWORD needed = 0;
  const SECURITY_INFORMATION wanted =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  ::GetFileSecurityA(folder.c_str(), wanted, nullptr, 0, &needed);
  if (needed > 0) {
    std::string descriptor(needed, '\0');
    if (::GetFileSecurityA(folder.c_str(), wanted, descriptor.data(), needed, &needed)) {
      GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
      DWORD access = FILE_ADD_FILE;
      ::MapGenericMask(&access, &mapping);
      PRIVILEGE_SET privileges{};
      DWORD privilegesSize = sizeof privileges;
      DWORD granted = 0;
      BOOL allowed = FALSE;
      if (::AccessCheck(descriptor.data(), impersonation, access, &mapping, &privileges, &privilegesSize, &granted,
                        &allowed)) {
        writable = allowed != FALSE;
      }
    }
  }
  ::CloseHandle(impersonation);
  return writable && !(attributes & FILE_ATTRIBUTE_READONLY);
}

bool SyncFileToDisk(std::FILE* file) { return ::_commit(::_fileno(file)) == 0; }

// A new file or folder takes the access rules its folder hands down. Under
// the user's profile (%APPDATA%, where the settings and the history live)
// those give access to the user, SYSTEM and the administrators only, the
// equivalent of owner-only on POSIX; nothing is added here.
std::FILE* OpenOwnerOnlyFileForAppend(const std::string& file) { return std::fopen(file.c_str(), "ab"); }

std::FILE* CreateOwnerOnlyFile(const std::string& file) { return std::fopen(file.c_str(), "wb"); }

bool CreateOwnerOnlyFolders(const std::string& folder) {
  if (folder.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(folder), error);
  return std::filesystem::is_directory(std::filesystem::path(folder), error);
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace kestrova
