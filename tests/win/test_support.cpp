#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace testing_support {

std::wstring BinDir() {
    return VELORA_WIN_BIN;
}

std::wstring SetupPath() {
    return BinDir() + L"\\setup_test.exe";
}

std::wstring ShippedSetupPath() {
    return BinDir() + L"\\setup.exe";
}

std::wstring TemplateSetupPath() {
    return BinDir() + L"\\setup_test_template.exe";
}

namespace {

std::vector<wchar_t> BuildEnvironment(const std::vector<EnvChange>& changes) {
    std::map<std::wstring, std::wstring> vars;  // keyed upper-case, as Windows compares them
    std::map<std::wstring, std::wstring> names;
    wchar_t* block = GetEnvironmentStringsW();
    for (wchar_t* p = block; *p; p += wcslen(p) + 1) {
        std::wstring entry = p;
        size_t eq = entry.find(L'=', 1);
        if (eq == std::wstring::npos)
            continue;
        std::wstring name = entry.substr(0, eq);
        std::wstring key = name;
        CharUpperW(&key[0]);
        vars[key] = entry.substr(eq + 1);
        names[key] = name;
    }
    FreeEnvironmentStringsW(block);
    for (const EnvChange& change : changes) {
        std::wstring key = change.name;
        CharUpperW(&key[0]);
        if (change.remove) {
            vars.erase(key);
        } else {
            vars[key] = change.value;
            names[key] = change.name;
        }
    }
    std::vector<wchar_t> out;
    for (const auto& [key, value] : vars) {
        std::wstring entry = names[key] + L"=" + value;
        out.insert(out.end(), entry.begin(), entry.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

}  // namespace

void RemoveTreeForTest(const std::wstring& dir) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring child = dir + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTreeForTest(child);
            else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(dir.c_str());
}

std::vector<PayloadSource> ReadPayloadSources() {
    std::vector<PayloadSource> rows;
    std::string bytes;
    if (!ReadFileBytes(VELORA_WIN_SOURCES, &bytes))
        return rows;
    std::istringstream in(bytes);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string index, path, source;
        std::getline(fields, index, '\t');
        std::getline(fields, path, '\t');
        std::getline(fields, source, '\t');
        rows.push_back({std::stoi(index), path, source == "none" ? L"" : Utf8ToWide(source)});
    }
    return rows;
}

std::wstring FreshDir(const std::wstring& name) {
    CreateDirectoryW(L"C:\\velora-tests", nullptr);
    std::wstring dir = L"C:\\velora-tests\\" + name;
    RemoveTreeForTest(dir);
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir;
}

HANDLE StartProcess(const std::wstring& commandLine, const std::vector<EnvChange>& env, const std::wstring& cwd) {
    std::vector<wchar_t> block = BuildEnvironment(env);
    // Once in a long while Wine refuses a start in a session that has only just come up;
    // such a refusal is the harness's, not the program's, so the start is tried again. A
    // program that is missing or not a program fails at once.
    for (int attempt = 1;; ++attempt) {
        std::vector<wchar_t> command(commandLine.begin(), commandLine.end());
        command.push_back(0);
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                           block.data(), cwd.empty() ? nullptr : cwd.c_str(), &si, &pi)) {
            CloseHandle(pi.hThread);
            return pi.hProcess;
        }
        DWORD error = GetLastError();
        fprintf(stderr, "start %d failed (error %lu, folder %s): %s\n", attempt, error, WideToUtf8(cwd).c_str(),
                WideToUtf8(commandLine).c_str());
        bool lasting = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                       error == ERROR_BAD_EXE_FORMAT || error == ERROR_DIRECTORY;
        if (lasting || attempt == 3)
            return nullptr;
        Sleep(500);
    }
}

RunResult WaitProcess(HANDLE process, DWORD timeoutMs) {
    RunResult result;
    if (!process)
        return result;
    result.started = true;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 999);
        WaitForSingleObject(process, 5000);
    }
    GetExitCodeProcess(process, &result.exitCode);
    CloseHandle(process);
    return result;
}

RunResult RunProcess(const std::wstring& commandLine,
                     const std::vector<EnvChange>& env,
                     const std::wstring& cwd,
                     DWORD timeoutMs) {
    return WaitProcess(StartProcess(commandLine, env, cwd), timeoutMs);
}

std::wstring RecordLine::ProgramPath() const {
    if (!commandLine.empty() && commandLine[0] == L'"') {
        size_t end = commandLine.find(L'"', 1);
        return commandLine.substr(1, end == std::wstring::npos ? std::wstring::npos : end - 1);
    }
    return commandLine.substr(0, commandLine.find(L' '));
}

std::wstring RecordLine::Arguments() const {
    size_t start;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        size_t end = commandLine.find(L'"', 1);
        start = end == std::wstring::npos ? commandLine.size() : end + 1;
    } else {
        start = commandLine.find(L' ');
        if (start == std::wstring::npos)
            start = commandLine.size();
    }
    while (start < commandLine.size() && commandLine[start] == L' ')
        ++start;
    return commandLine.substr(start);
}

bool ReadFileBytes(const std::wstring& path, std::string* bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bytes->clear();
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes->append(buffer, got);
    CloseHandle(file);
    return true;
}

std::vector<RecordLine> ReadRecord(const std::wstring& path) {
    std::vector<RecordLine> lines;
    std::string bytes;
    if (!ReadFileBytes(path, &bytes))
        return lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos)
            break;  // a line still being written
        std::string line = bytes.substr(pos, end - pos);
        pos = end + 2;
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        lines.push_back({Utf8ToWide(line.substr(0, tab)), Utf8ToWide(line.substr(tab + 1))});
    }
    return lines;
}

int CountProgram(const std::vector<RecordLine>& lines, const std::wstring& program) {
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const RecordLine& l) { return l.program == program; }));
}

std::vector<std::wstring> ProductCloseRequests(const std::wstring& record) {
    std::vector<std::wstring> out;
    for (const RecordLine& line : ReadRecord(record)) {
        if (line.program == L"velora.exe" && line.commandLine.rfind(L"WM_CLOSE", 0) == 0)
            out.push_back(line.commandLine);
    }
    return out;
}

std::vector<RecordLine> WaitForRecord(const std::wstring& path, const std::wstring& program, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        std::vector<RecordLine> lines = ReadRecord(path);
        if (CountProgram(lines, program) > 0 || GetTickCount() - start > timeoutMs)
            return lines;
        Sleep(100);
    }
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

std::wstring NarrowToWide936(const std::string& text) {
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

}  // namespace testing_support
