#include "install/file_ops.h"

#include <windows.h>

#include <shlwapi.h>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/install_log.h"

namespace velora {

namespace {

constexpr size_t kMaxPath = 260;

bool CreatePrefixes(const wchar_t* path, wchar_t separator) {
    wchar_t prefix[kMaxPath];
    for (size_t i = 0; path[i] && i < kMaxPath; ++i) {
        if (path[i] != separator)
            continue;
        lstrcpynW(prefix, path, static_cast<int>(i + 1));
        if (PathIsDirectoryW(prefix))
            continue;
        if (!CreateDirectoryW(prefix, nullptr)) {
            DWORD error = GetLastError();
            char narrow[kMaxPath * 2];
            WideToNarrow(prefix, narrow);
            char line[sizeof narrow + 32];
            wsprintfA(line, "%s   %lu", narrow, error);
            AppendLogLine(line);
            return false;
        }
    }
    return true;
}

}  // namespace

bool CreateEmptyFile(const wchar_t* path) {
    UniqueFile file(CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.valid();
}

bool WriteNewFile(const wchar_t* path, const void* bytes, DWORD size) {
    UniqueFile file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return false;
    if (size == 0)
        return true;
    DWORD error = ERROR_RESOURCE_DATA_NOT_FOUND;
    if (bytes) {
        DWORD written = 0;
        BOOL ok = WriteFile(file.get(), bytes, size, &written, nullptr);
        if (ok && written == size)
            return true;
        // A write that stops short without an error has met a full disk.
        error = ok ? ERROR_DISK_FULL : GetLastError();
    }
    // The file was made here and holds a part of its bytes at most; left behind, it would
    // pass for the product's file.
    file.reset();
    DeleteFileW(path);
    SetLastError(error);
    return false;
}

bool ExtractResource(unsigned short id, const wchar_t* type, const wchar_t* path) {
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (!info)
        return CreateEmptyFile(path);

    HGLOBAL loaded = LoadResource(nullptr, info);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    return WriteNewFile(path, bytes, SizeofResource(nullptr, info));
}

bool CreateParentFolders(const wchar_t* path) {
    if (BoundedLength(path, kMaxPath) >= kMaxPath)
        return false;
    return CreatePrefixes(path, L'/') && CreatePrefixes(path, L'\\');
}

bool PassesThroughLink(const wchar_t* path, size_t folderLength) {
    size_t length = BoundedLength(path, kMaxPath);
    while (length > folderLength && (path[length - 1] == L'/' || path[length - 1] == L'\\'))
        --length;
    for (size_t i = folderLength; i < length; ++i) {
        if (path[i] != L'/' && path[i] != L'\\')
            continue;
        wchar_t folder[kMaxPath];
        lstrcpynW(folder, path, static_cast<int>(i + 1));
        DWORD attributes = GetFileAttributesW(folder);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return true;
    }
    return false;
}

void RemoveTree(const wchar_t* folder) {
    // A junction or symbolic link given as the folder goes as a link: its target is not ours.
    // Without trailing separators, since a path that ends in one names the target instead.
    wchar_t bare[kMaxPath];
    if (CopyText(bare, folder)) {
        size_t length = BoundedLength(bare, kMaxPath);
        while (length > 1 && (bare[length - 1] == L'/' || bare[length - 1] == L'\\') && bare[length - 2] != L':')
            bare[--length] = 0;
        DWORD attributes = GetFileAttributesW(bare);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            RemoveDirectoryW(bare);
            return;
        }
    }

    wchar_t base[kMaxPath];
    wchar_t pattern[kMaxPath];
    if (CopyText(base, folder) && AppendText(base, L"/") && CopyText(pattern, base) && AppendText(pattern, L"*.*")) {
        WIN32_FIND_DATAW found;
        UniqueFind search(FindFirstFileW(pattern, &found));
        if (search.valid()) {
            do {
                wchar_t child[kMaxPath];
                // A name that does not fit is left alone rather than cut into another path.
                if (!CopyText(child, base) || !AppendText(child, found.cFileName))
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    if (lstrcmpW(found.cFileName, L".") == 0 || lstrcmpW(found.cFileName, L"..") == 0)
                        continue;
                    // A junction or symbolic link goes as a link; its target is not ours.
                    if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                        RemoveDirectoryW(child);
                    else
                        RemoveTree(child);
                } else {
                    DeleteFileW(child);
                }
            } while (FindNextFileW(search.get(), &found));
        }
    }
    // Step out of the tree so that it can be removed.
    SetCurrentDirectoryW(L"C:");
    RemoveDirectoryW(folder);
}

}  // namespace velora
