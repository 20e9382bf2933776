// Help from the Linux side of Wine for the fault tests: directory links, which this Wine's
// CreateSymbolicLinkW and reparse-point calls do not make, and a run of the installer under
// a file-size limit, which no Windows call imposes on another process.
#pragma once

#include <windows.h>

#include <string>

namespace unix_side {

// The Linux path Wine gives a Windows path; empty when there is none.
std::string UnixPath(const std::wstring& windowsPath);

// Makes `link` a symbolic link to the folder `target`. Wine shows it as a folder with
// FILE_ATTRIBUTE_REPARSE_POINT, as Windows shows a junction.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target);

// Removes `path` and everything below it without following links; the Windows side cannot,
// since Wine resolves a link before it deletes.
bool RemoveWithoutFollowing(const std::wstring& path);

// Sets the permission bits of `path` from the Linux side (chmod with an octal `mode`).
bool SetMode(const std::wstring& path, const char* mode);

struct LimitedRun {
    bool ended = false;
    // As a Linux shell sees it: the low 8 bits of the Windows exit code.
    int exitCode = -1;
};

// Runs "<installer> /s x <folder> 0 1" with VELORA_RECORD=<record>, its current folder C:\,
// where no file it writes may grow beyond `limitBytes`: a write past it is cut short, as on a
// full disk. The signal that would end the process is ignored.
LimitedRun RunSilentWithFileSizeLimit(const std::wstring& installer,
                                      const std::wstring& folder,
                                      const std::wstring& record,
                                      unsigned long limitBytes);

}  // namespace unix_side
