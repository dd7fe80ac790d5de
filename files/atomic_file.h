// Writing a file whole by atomic replacement: a reader sees the old file or
// the new one, never half of it.
#pragma once

#include <filesystem>
#include <string_view>

namespace kestrova {

// Who may read a file that replaceFileContent creates.
enum class NewFileAccess {
  // As the process's umask says.
  usual,
  // Its owner only (it holds what the operator typed).
  ownerOnly,
};

// Writes content as the whole file path: into a new file in the same folder
// (creating the folder when missing, usable by its owner only), then renamed
// over the old one (whose permissions it takes; a new file gets access's),
// so the file is either the old or the new one, never half written. A
// symbolic link is followed and its target replaced. False when that cannot
// be done; never raises. Any thread.
bool replaceFileContent(const std::filesystem::path& path, std::string_view content,
                        NewFileAccess access = NewFileAccess::usual);

}  // namespace kestrova
