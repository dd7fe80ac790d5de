// The system's file calls on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "files/file_system.h"

namespace kestrova {

bool FolderWritable(const std::string& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
  // The effective ids, as a create would use them; a read-only mount says no
  // here also to root.
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SyncFileToDisk(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

namespace {

constexpr mode_t kOwnerOnlyFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerOnlyFolder = S_IRWXU;

std::FILE* OpenOwnerOnly(const std::string& file, int flags, const char* mode) {
  const int fd = ::open(file.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, kOwnerOnlyFile);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, mode);
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

}  // namespace

std::FILE* OpenOwnerOnlyFileForAppend(const std::string& file) { return OpenOwnerOnly(file, O_APPEND, "ab"); }

std::FILE* CreateOwnerOnlyFile(const std::string& file) { return OpenOwnerOnly(file, O_TRUNC, "wb"); }

bool CreateOwnerOnlyFolders(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) return S_ISDIR(status.st_mode);
  // The folder above first; "/" and "." exist.
  std::string above = folder;
  while (above.size() > 1 && above.back() == '/') above.pop_back();
  const std::size_t slash = above.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !CreateOwnerOnlyFolders(above.substr(0, slash))) return false;
  if (::mkdir(folder.c_str(), kOwnerOnlyFolder) == 0) return true;
  // Made meanwhile by another program: fine when it is a folder.
  return errno == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool ReplaceFileAtomically(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kestrova
