// Writing a file whole by atomic replacement: a new file in the same folder,
// written and forced to the disk, then renamed over the old one.
#include "files/atomic_file.h"

#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include "files/file_system.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

std::string randomSuffix() {
  std::random_device device;
  std::mt19937_64 generator(device());
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
  return text;
}

}  // namespace

bool replaceFileContent(const fs::path& path, std::string_view content, NewFileAccess access) {
  std::error_code error;
  fs::path target = path;
  if (fs::is_symlink(target, error)) {
    target = fs::weakly_canonical(target, error);
    if (error) {
      return false;
    }
  }
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The settings folder holds the command history: its owner's only.
  if (!CreateOwnerOnlyFolders(folder.string())) {
    return false;
  }

  const fs::path temporary = folder / ("." + target.filename().string() + "." + randomSuffix() + ".tmp");
  std::FILE* file = access == NewFileAccess::ownerOnly ? CreateOwnerOnlyFile(temporary.string())
                                                       : std::fopen(temporary.string().c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  written = std::fflush(file) == 0 && written;
  written = SyncFileToDisk(file) && written;
  written = std::fclose(file) == 0 && written;

  if (written) {
    const fs::file_status old = fs::status(target, error);
    if (!error && fs::is_regular_file(old)) {
      fs::permissions(temporary, old.permissions(), error);
    }
    written = ReplaceFileAtomically(temporary.string(), target.string());
  }
  if (!written) {
    fs::remove(temporary, error);
  }
  return written;
}

}  // namespace kestrova
