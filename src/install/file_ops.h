// File-system primitives of the installation engine.
#pragma once

#include <cstddef>

#include <windows.h>

namespace velora {

// ERROR_REPARSE_POINT_ENCOUNTERED, which mingw-w64's headers lack: the path reaches through a
// junction or symbolic link.
constexpr DWORD kErrorThroughLink = 4395;

// Creates `path` afresh with `size` bytes. On failure the thread's last error says why, and
// a file this call made but could not finish is deleted again.
bool WriteNewFile(const wchar_t* path, const void* bytes, DWORD size);

// Creates `path` afresh, empty.
bool CreateEmptyFile(const wchar_t* path);

// Writes resource `id` of type `type` of this executable to `path`. A missing resource
// yields an empty file. On failure the thread's last error says why, and a file this call
// made but could not finish is deleted again.
bool ExtractResource(unsigned short id, const wchar_t* type, const wchar_t* path);

// Creates every folder named by a prefix of `path` that ends just before a separator:
// first at each "/", then at each "\". Logs and stops at the first failure.
bool CreateParentFolders(const wchar_t* path);

// True when a folder between the installation folder (the first `folderLength` characters
// of `path`) and the last name of `path` is a junction or symbolic link: what lies below it
// is someone else's, and a name of the build data must not reach it.
bool PassesThroughLink(const wchar_t* path, size_t folderLength);

// Deletes everything below `folder` and the folder itself, as far as possible. A junction
// or symbolic link, whether `folder` itself or found below it, is removed as a link; nothing
// is deleted in the folder it points to.
void RemoveTree(const wchar_t* folder);

}  // namespace velora
