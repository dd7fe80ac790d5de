// The system's file calls the program needs: where it may write, files and
// folders its owner's only, forcing a file to the disk, replacing a file in
// one step. posix/ and windows/ implement them.
#pragma once

#include <cstdio>
#include <string>

namespace kestrova {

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

}  // namespace kestrova
