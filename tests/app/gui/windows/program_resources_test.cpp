// The Windows programs carry what Explorer shows of them: the Kestrova icon
// and a version sheet naming company, product and version. Read back from the
// built programs with the system's own version and resource functions.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A built program and the FileDescription its version sheet must carry.
struct Program {
  const char* file;
  const char* description;
};

constexpr Program kPrograms[] = {
    {"kestrova.exe", "Kestrova remote console"},
    {"kestrova-buttons.exe", "Kestrova shaped button gallery"},
    {"kestrova-cli.exe", "Kestrova remote console for the terminal"},
};

// KESTROVA_BINARY_DIR comes from the build; the programs lie in its bin folder.
std::string ProgramPath(const char* file) { return std::string(KESTROVA_BINARY_DIR) + "/bin/" + file; }

// One text of the version sheet's US English, Unicode block; empty when missing.
std::string VersionText(const std::vector<char>& sheet, const std::string& name) {
  void* value = nullptr;
  UINT length = 0;
  const std::string key = "\\StringFileInfo\\040904B0\\" + name;
  // A missing key or a zero length yields an empty string, so EXPECT_EQ shows the absent text as
  // "".
  if (!::VerQueryValueA(sheet.data(), key.c_str(), &value, &length) || length == 0) return {};
  // The value points into sheet and is null-terminated; it is copied before sheet goes.
  return std::string(static_cast<const char*>(value));
}

TEST(ProgramResourcesTest, EveryProgramHasTheVersionSheet) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file);
    const std::string path = ProgramPath(program.file);
    DWORD handle = 0;
    // A size of 0 means the file has no version resource at all.
    const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << "no version sheet";
    std::vector<char> sheet(size);
    ASSERT_TRUE(::GetFileVersionInfoA(path.c_str(), 0, size, sheet.data()));
    EXPECT_EQ(VersionText(sheet, "CompanyName"), "The Kestrova developers");
    EXPECT_EQ(VersionText(sheet, "ProductName"), "Kestrova");
    EXPECT_EQ(VersionText(sheet, "ProductVersion"), KESTROVA_VERSION);
    EXPECT_EQ(VersionText(sheet, "FileVersion"), KESTROVA_VERSION);
    EXPECT_EQ(VersionText(sheet, "FileDescription"), program.description);
    EXPECT_EQ(VersionText(sheet, "OriginalFilename"), program.file);

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root path "\\" gives the fixed block rather than a string.
    ASSERT_TRUE(::VerQueryValueA(sheet.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // The fixed block must carry this signature to be read as one.
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // VFT_APP marks an application, as opposed to a library or driver.
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  }
}

TEST(ProgramResourcesTest, EveryProgramHasTheIconAtTheSizesExplorerPicks) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.file);
    // Loaded as a data file, only the program's resources are mapped; none of its code runs.
    const HMODULE module = ::LoadLibraryExA(ProgramPath(program.file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // The first icon group is the one Explorer and the taskbar show.
    const HRSRC group = ::FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    ASSERT_NE(group, nullptr) << "no icon";
    for (const int size : {16, 32, 48, 256}) {
      SCOPED_TRACE(size);
      // LockResource returns a pointer into the loaded module, valid until FreeLibrary and never
      // freed on its own.
      const auto* directory = static_cast<const BYTE*>(::LockResource(::LoadResource(module, group)));
      ASSERT_NE(directory, nullptr);
      // Picks the image in the group that best fits the asked size; TRUE asks for icons, and 0
      // means the group has none to offer.
      const int id = ::LookupIconIdFromDirectoryEx(const_cast<BYTE*>(directory), TRUE, size, size, LR_DEFAULTCOLOR);
      ASSERT_NE(id, 0);
      const HRSRC image = ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));  // RT_ICON
      ASSERT_NE(image, nullptr);
      // 0x00030000 is the format version CreateIconFromResourceEx takes for icon images.
      const HICON icon = ::CreateIconFromResourceEx(static_cast<BYTE*>(::LockResource(::LoadResource(module, image))),
                                                    ::SizeofResource(module, image), TRUE, 0x00030000, size, size,
                                                    LR_DEFAULTCOLOR);
      ASSERT_NE(icon, nullptr);
      ICONINFO info{};
      // GetIconInfo makes colour and mask bitmaps that the caller must delete, which the
      // DeleteObject calls below do.
      ASSERT_TRUE(::GetIconInfo(icon, &info));
      BITMAP bitmap{};
      ::GetObjectA(info.hbmColor, sizeof bitmap, &bitmap);
      EXPECT_EQ(bitmap.bmWidth, size);
      ::DeleteObject(info.hbmColor);
      ::DeleteObject(info.hbmMask);
      ::DestroyIcon(icon);
    }
    ::FreeLibrary(module);
  }
}

}  // namespace
