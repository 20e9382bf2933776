// Helpers for the Windows test programs: running the installer as a person or a script
// would, and reading what it and the stand-ins left behind.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Folder of setup.exe and the stand-ins' builds, as Wine shows it.
std::wstring BinDir();
// The release configuration as a test build: its statistics reporter is a stand-in that
// records its argument to VELORA_RECORD.
std::wstring SetupPath();
// The shipped installer itself.
std::wstring ShippedSetupPath();
// The same installer with the default-folder template "{VELORA_TEST_PROGRAMFILES}/velora".
std::wstring TemplateSetupPath();

// Removes `dir` with everything below it, read-only files included.
void RemoveTreeForTest(const std::wstring& dir);

// The payload as the build made it: entry index, relative path, and the Windows path of the
// file its resource was made from (empty: no resource, installed as an empty file).
struct PayloadSource {
    int index;
    std::string path;
    std::wstring source;
};
std::vector<PayloadSource> ReadPayloadSources();

// A fresh, empty folder for one test under C:\velora-tests.
std::wstring FreshDir(const std::wstring& name);

// Environment changes for a child: a value sets the variable, an empty optional removes it.
struct EnvChange {
    std::wstring name;
    bool remove = false;
    std::wstring value;
};

struct RunResult {
    bool started = false;
    DWORD exitCode = 0;
};

// Starts `commandLine` with the given environment changes and current directory; the
// process handle is returned for waiting.
HANDLE StartProcess(const std::wstring& commandLine, const std::vector<EnvChange>& env, const std::wstring& cwd);
RunResult WaitProcess(HANDLE process, DWORD timeoutMs);
RunResult RunProcess(const std::wstring& commandLine,
                     const std::vector<EnvChange>& env,
                     const std::wstring& cwd,
                     DWORD timeoutMs = 120000);

struct RecordLine {
    std::wstring program;              // the stand-in's own name
    std::wstring commandLine;          // its whole command line
    std::wstring ProgramPath() const;  // first item of the command line, unquoted
    std::wstring Arguments() const;    // the rest
};

std::vector<RecordLine> ReadRecord(const std::wstring& path);
// Waits until the record holds a line of `program` or `timeoutMs` passes.
std::vector<RecordLine> WaitForRecord(const std::wstring& path, const std::wstring& program, DWORD timeoutMs);
int CountProgram(const std::vector<RecordLine>& lines, const std::wstring& program);
// The close requests the stand-in product recorded ("WM_CLOSE main 1", ...), in order.
std::vector<std::wstring> ProductCloseRequests(const std::wstring& record);

bool FileExists(const std::wstring& path);
bool ReadFileBytes(const std::wstring& path, std::string* bytes);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::wstring NarrowToWide936(const std::string& text);

}  // namespace testing_support
