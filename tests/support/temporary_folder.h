// A folder of a test's or benchmark's own under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>

namespace kestrova::testsupport {

// A fresh private folder under the system's temporary folder, removed with
// everything in it when the object goes. Raises std::runtime_error when it
// cannot be made. Any thread.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Writes text, byte for byte, to the named file in the folder; its path.
  std::filesystem::path Write(const std::string& name, const std::string& text) const;
  // The bytes of the named file in the folder; empty when there is none.
  std::string Read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace kestrova::testsupport
