#include "install/child_process.h"

#include <windows.h>

#include <cstring>
#include <memory>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/install_log.h"
#include "common/installer_config.h"
#include "install/command_rules.h"
#include "install/file_ops.h"

namespace velora {

namespace {

constexpr DWORD kNarrowWaitMs = 1000;
constexpr DWORD kWideWaitMs = 3000;
constexpr unsigned short kStatsReporterId = 3001;

STARTUPINFOW StartupInfoW() {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    return si;
}

// Starts a child; on success hands back its process handle.
UniqueKernelHandle Start(wchar_t* commandLine) {
    STARTUPINFOW si = StartupInfoW();
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi))
        return UniqueKernelHandle();
    CloseHandle(pi.hThread);
    return UniqueKernelHandle(pi.hProcess);
}

void SendReport(const char* prefix, const char* argument, const char* suffix) {
    char tempDir[kPathBytes] = {};
    DWORD n = GetTempPathA(sizeof tempDir, tempDir);
    if (n == 0 || n >= sizeof tempDir)
        return;
    char tempFile[kPathBytes] = {};
    if (!GetTempFileNameA(tempDir, prefix, 0, tempFile))
        return;
    wchar_t wideFile[kPathBytes];
    if (!NarrowToWide(tempFile, wideFile))
        return;
    ExtractResource(kStatsReporterId, L"EXE", wideFile);
    MoveFileExA(tempFile, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);

    char command[1200] = "\"";
    if (AppendText(command, tempFile) && AppendText(command, "\" ") && AppendText(command, argument) &&
        AppendText(command, suffix))
        RunAndWait(command);
}

// Reports sent on threads of their own, oldest first: the start report and the one-click
// install's, so a few slots do. The slots live as long as the process.
constexpr int kBackgroundReportSlots = 8;
SRWLOCK reportsLock = SRWLOCK_INIT;
UniqueKernelHandle reportThreads[kBackgroundReportSlots];
DWORD reportStarts[kBackgroundReportSlots] = {};
int reportCount = 0;

struct ReportRequest {
    char argument[1200];
    int earlier;  // background reports asked for before this one
};

int BackgroundReportCount() {
    AcquireSRWLockShared(&reportsLock);
    int count = reportCount;
    ReleaseSRWLockShared(&reportsLock);
    return count;
}

// Waits for the first `count` background reports, each until it ends or its bound has passed.
void WaitForBackgroundReports(int count) {
    for (int i = 0; i < count; ++i) {
        AcquireSRWLockShared(&reportsLock);
        HANDLE thread = reportThreads[i].get();
        DWORD started = reportStarts[i];
        ReleaseSRWLockShared(&reportsLock);
        DWORD elapsed = GetTickCount() - started;
        if (elapsed < kStatsReportBoundMs)
            WaitForSingleObject(thread, kStatsReportBoundMs - elapsed);
    }
}

DWORD WINAPI ReportThread(LPVOID parameter) {
    std::unique_ptr<ReportRequest> request(static_cast<ReportRequest*>(parameter));
    WaitForBackgroundReports(request->earlier);
    SendReport("Ver", request->argument, "");
    return 0;
}

}  // namespace

void RunAndWait(const char* commandLine) {
    wchar_t wide[1200];
    if (!NarrowToWide(commandLine, wide))
        return;
    UniqueKernelHandle process = Start(wide);
    if (process)
        WaitForSingleObject(process.get(), kNarrowWaitMs);
}

void RunAndWait(const wchar_t* commandLine) {
    wchar_t buffer[1200];
    if (!CopyText(buffer, commandLine))
        return;
    UniqueKernelHandle process = Start(buffer);
    if (process)
        WaitForSingleObject(process.get(), kWideWaitMs);
}

void SendStatsReport(const char* argument) {
    WaitForBackgroundReports(BackgroundReportCount());
    SendReport("Ver", argument, "");
}

void ReportDeclinedSoftware(const char* statsId) {
    WaitForBackgroundReports(BackgroundReportCount());
    SendReport("Col", statsId, " canceladdsoftware");
}

void StartStatsReport(const char* argument) {
    std::unique_ptr<ReportRequest> request(new ReportRequest);
    if (!CopyText(request->argument, argument)) {
        SendStatsReport(argument);
        return;
    }
    AcquireSRWLockExclusive(&reportsLock);
    bool started = false;
    if (reportCount < kBackgroundReportSlots) {
        request->earlier = reportCount;
        // Started under the lock: the new thread reads the slots before it, not its own.
        HANDLE thread = CreateThread(nullptr, 0, ReportThread, request.get(), 0, nullptr);
        if (thread) {
            request.release();
            reportThreads[reportCount].reset(thread);
            reportStarts[reportCount] = GetTickCount();
            ++reportCount;
            started = true;
        }
    }
    ReleaseSRWLockExclusive(&reportsLock);
    if (!started)
        SendStatsReport(argument);
}

void FinishStatsReports() {
    WaitForBackgroundReports(BackgroundReportCount());
}

void RunAdditionalSoftware() {
    char folder[kPathBytes];
    if (!CopyText(folder, installOptions.installDir) || !AppendText(folder, "\\"))
        return;
    for (int slot = 0; slot < kAdditionalSoftwareSlots; ++slot) {
        const AdditionalSoftwareSlot& software = installerConfig.additionalSoftware[slot];
        if (installOptions.additionalSoftwareSelected[slot]) {
            char command[1200];
            if (FormTableCommand(command, folder, software.command))
                RunAndWait(command);
            else
                AppendLogLine("additional software command too long, skipped");
        } else if (slot < installOptions.additionalSoftwareShown) {
            ReportDeclinedSoftware(software.statsId);
        } else {
            break;
        }
    }
}

bool RunsOn64BitWindows() {
#ifdef _WIN64
    return true;
#else
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process"));
    BOOL wow64 = FALSE;
    return isWow64 && isWow64(GetCurrentProcess(), &wow64) && wow64;
#endif
}

void StartIconAnimation() {
    const char* program = RunsOn64BitWindows() ? "VLQuick64.exe" : "VLQuick.exe";
    char command[310] = "\"";
    if (!AppendText(command, installOptions.installDir) || !AppendText(command, "\\") ||
        !AppendText(command, program) || !AppendText(command, "\" -install_velora_icon_animation ") ||
        !AppendText(command, installerConfig.fullName))
        return;
    wchar_t wide[310];
    if (NarrowToWide(command, wide))
        RunAndWait(wide);
}

void StartProduct(const wchar_t* fileName) {
    wchar_t path[kPathBytes];
    if (!NarrowToWide(installOptions.installDir, path) || !AppendText(path, L"\\") || !AppendText(path, fileName))
        return;
    wchar_t command[kPathBytes + 2] = L"\"";
    AppendText(command, path);
    AppendText(command, L"\"");
    Start(command);
}

}  // namespace velora
