#include "unix_side.h"

#include <cstdlib>

#include "test_support.h"
#include "ui_support.h"

namespace unix_side {

namespace {

// Single-quoted for sh; the command line reaches sh inside double quotes, so neither kind
// may appear in it.
bool Quote(const std::string& text, std::string* out) {
    if (text.empty() || text.find_first_of("'\"") != std::string::npos)
        return false;
    *out = "'" + text + "'";
    return true;
}

bool QuotedUnixPath(const std::wstring& windowsPath, std::string* out) {
    return Quote(UnixPath(windowsPath), out);
}

}  // namespace

std::string UnixPath(const std::wstring& windowsPath) {
    using Convert = char*(CDECL*)(const wchar_t*);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!convert)
        return std::string();
    char* path = convert(windowsPath.c_str());
    if (!path)
        return std::string();
    std::string out = path;
    HeapFree(GetProcessHeap(), 0, path);
    return out;
}

bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
    std::string quotedLink, quotedTarget;
    if (!QuotedUnixPath(link, &quotedLink) || !QuotedUnixPath(target, &quotedTarget))
        return false;
    if (!ui_support::RunUnixShell("ln -s " + quotedTarget + " " + quotedLink))
        return false;
    DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool RemoveWithoutFollowing(const std::wstring& path) {
    std::string quoted;
    if (!QuotedUnixPath(path, &quoted))
        return false;
    return ui_support::RunUnixShell("rm -rf " + quoted) && !testing_support::FileExists(path);
}

bool SetMode(const std::wstring& path, const char* mode) {
    std::string quoted;
    return QuotedUnixPath(path, &quoted) && ui_support::RunUnixShell(std::string("chmod ") + mode + " " + quoted);
}

LimitedRun RunSilentWithFileSizeLimit(const std::wstring& installer,
                                      const std::wstring& folder,
                                      const std::wstring& record,
                                      unsigned long limitBytes) {
    LimitedRun run;
    std::wstring exitFile = record + L".exit";
    DeleteFileW(exitFile.c_str());
    std::string driveC, quotedInstaller, quotedFolder, quotedRecord, quotedExit;
    if (!QuotedUnixPath(L"C:\\", &driveC) || !Quote(testing_support::WideToUtf8(installer), &quotedInstaller) ||
        !Quote(testing_support::WideToUtf8(folder), &quotedFolder) ||
        !Quote(testing_support::WideToUtf8(record), &quotedRecord))
        return run;
    // The exit file does not exist yet, so its folder's Linux path is taken instead.
    std::wstring exitFolder = exitFile.substr(0, exitFile.rfind(L'\\'));
    std::wstring exitName = exitFile.substr(exitFile.rfind(L'\\') + 1);
    if (!Quote(UnixPath(exitFolder) + "/" + testing_support::WideToUtf8(exitName), &quotedExit))
        return run;
    std::string limit = std::to_string(limitBytes);
    // An ignored signal stays ignored across exec, so the cut-short write returns to the
    // installer instead of ending it.
    std::string command = "cd " + driveC + " && trap '' XFSZ && VELORA_RECORD=" + quotedRecord +
                          " VELORA_STANDIN_NO_WINDOW=1 prlimit --fsize=" + limit + ":" + limit +
                          " /usr/lib/wine/wine64 " + quotedInstaller + " /s x " + quotedFolder + " 0 1; echo $? > " +
                          quotedExit;
    if (!ui_support::RunUnixShell(command, 180000))
        return run;
    std::string text;
    if (!testing_support::ReadFileBytes(exitFile, &text) || text.empty())
        return run;
    run.ended = true;
    run.exitCode = std::atoi(text.c_str());
    return run;
}

}  // namespace unix_side
