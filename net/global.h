// Small helpers shared by the core libraries: tokenizing, search, clocks, process and thread identity, permissions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kestrova {

// 1-based position of the first occurrence of sub in text, 0 when absent
// (an empty sub is never found). Byte-wise: text is 8-bit and single-byte.
std::size_t FindSubstring(std::string_view sub, std::string_view text);

// Returns the part of text before the first delimiter (the whole text when
// there is none). With remove, text loses that part and the delimiter (or
// becomes empty when there was none).
std::string CutToken(std::string& text, std::string_view delimiter, bool remove);

// Milliseconds since an arbitrary fixed start, wrapping after 2^32 ms.
std::uint32_t MsTicks();

// The current process identifier.
std::uint32_t ProcessTag();

// True when folder is a folder in which this process may create files, as
// the file system's permissions (and a read-only mount) say; nothing is
// written to find out. Any thread.
bool FolderWritable(const std::string& folder);

// Forces what was written to the file down to the disk (after fflush).
// False when the system reports a failure.
bool SyncFileToDisk(std::FILE* file);

// Opens file for appending (binary), creating it readable and writable by
// its owner only when it does not exist; an existing file keeps its
// permissions. On Windows the new file takes its folder's access rules (a
// file under the user's profile is the user's own). Null, with errno set,
// on failure. Any thread.
std::FILE* OpenOwnerOnlyFileForAppend(const std::string& file);

// Creates file (replacing what it held) for writing (binary), readable and
// writable by its owner only when it is new; as OpenOwnerOnlyFileForAppend
// otherwise. Any thread.
std::FILE* CreateOwnerOnlyFile(const std::string& file);

// Creates folder and the folders above it that are missing, each usable by
// its owner only (on Windows: with the access rules of the folder above).
// Folders that exist are left as they are. True when folder exists
// afterwards. Any thread.
bool CreateOwnerOnlyFolders(const std::string& folder);

// Puts the file from in place of the file to (which may exist) in one step:
// a reader sees the old file or the new one, never a mix. False on failure.
bool ReplaceFileAtomically(const std::string& from, const std::string& to);

// True when called from the program's main thread: the thread that loaded this
// library, or the one named by MarkMainThread.
bool OnMainThread();

// Declares the calling thread to be the main thread. Call once at start-up
// when the main thread is not the one that ran static initialisation.
void MarkMainThread();

template <typename T>
constexpr T Min(T a, T b) {
  return b < a ? b : a;
}

}  // namespace kestrova
