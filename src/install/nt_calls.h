// The few native calls of ntdll that the file operations need and Win32 does not offer:
// opens relative to a folder handle without following links, renames and deletions by
// handle, folder listings. ntdll is in every process; the calls are looked up once, so that
// the import table stays as it is.
#pragma once

#include <windows.h>

#include <winternl.h>

#include <string>

namespace velora {

// Options and statuses that mingw-w64's headers lack or hide.
constexpr ULONG kFileOpenReparsePoint = 0x00200000;
constexpr LONG kStatusObjectNameNotFound = static_cast<LONG>(0xC0000034);
constexpr LONG kStatusObjectPathNotFound = static_cast<LONG>(0xC000003A);
constexpr LONG kStatusObjectNameCollision = static_cast<LONG>(0xC0000035);
constexpr LONG kStatusNotADirectory = static_cast<LONG>(0xC0000103);
constexpr LONG kStatusFileIsADirectory = static_cast<LONG>(0xC00000BA);
constexpr LONG kStatusNoMoreFiles = static_cast<LONG>(0x80000006);
constexpr LONG kStatusNoSuchFile = static_cast<LONG>(0xC000000F);

struct NtCalls {
    using CreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                      ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
    using QueryInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    using SetInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    using QueryDirectoryFileFn = LONG(NTAPI*)(HANDLE, HANDLE, PVOID, PVOID, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG,
                                              BOOLEAN, PUNICODE_STRING, BOOLEAN);
    using QueryVolumeInformationFileFn = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
    using StatusToErrorFn = ULONG(NTAPI*)(LONG);
    using QueryObjectFn = LONG(NTAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    using AreMappedFilesTheSameFn = LONG(NTAPI*)(PVOID, PVOID);

    CreateFileFn createFile = nullptr;
    QueryInformationFileFn queryInformationFile = nullptr;
    SetInformationFileFn setInformationFile = nullptr;
    QueryDirectoryFileFn queryDirectoryFile = nullptr;
    QueryVolumeInformationFileFn queryVolumeInformationFile = nullptr;
    StatusToErrorFn statusToError = nullptr;
    QueryObjectFn queryObject = nullptr;
    bool loaded = false;
    // Not among those `loaded` stands for: null where ntdll lacks it.
    AreMappedFilesTheSameFn areMappedFilesTheSame = nullptr;
};

// Looked up on first use; `loaded` is false when ntdll lacks one of them.
const NtCalls& Nt();

// The Win32 error for an NT status (ERROR_INVALID_FUNCTION without ntdll).
DWORD ErrorFromStatus(LONG status);

// NtCreateFile with `name` (one name, or a full NT name when `root` is null) relative to
// `root`, synchronous, never following a link unless `followLinks`. 0 and the handle, or the
// status.
LONG OpenRelative(HANDLE root,
                  const wchar_t* name,
                  ACCESS_MASK access,
                  ULONG share,
                  ULONG disposition,
                  ULONG options,
                  PSECURITY_DESCRIPTOR descriptor,
                  HANDLE* out,
                  bool followLinks = false);

// The object's NT name ("\??\C:\..." or "\Device\...\..."), without the length limits of
// the Win32 path calls; false when the system gives none.
bool ObjectName(HANDLE handle, std::wstring* name);

}  // namespace velora
