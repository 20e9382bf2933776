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
#include "install/private_temp.h"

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

// Starts a child; on success hands back its process handle. `application` and `folder` are
// given only for the copies that run from a private temporary folder.
UniqueKernelHandle Start(wchar_t* commandLine, const wchar_t* application = nullptr, const wchar_t* folder = nullptr) {
    STARTUPINFOW si = StartupInfoW();
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(application, commandLine, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, folder, &si,
                        &pi))
        return UniqueKernelHandle();
    CloseHandle(pi.hThread);
    return UniqueKernelHandle(pi.hProcess);
}

// The reporter runs elevated: its copy is written into a private temporary folder of its
// own, never into the shared temporary folder where others may have put DLLs beside it or
// may swap the file before it starts. It is started by its path, from that folder.
void SendReport(const wchar_t* prefix, const char* argument, const char* suffix) {
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(kStatsReporterId), L"EXE");
    HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return;
    PrivateTempFolder folder;
    wchar_t program[kPathBytes];
    if (!folder.Create() || !GetTempFileNameW(folder.path(), prefix, 1, program) ||
        !folder.WriteNewFile(program, bytes, SizeofResource(nullptr, info)))
        return;
    // The copy, then its folder, go at the next restart.
    MoveFileExW(program, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    folder.RemoveAtRestart();

    char narrowArguments[1200] = "";
    wchar_t arguments[1200];
    wchar_t command[1200] = L"\"";
    if (!AppendText(narrowArguments, argument) || !AppendText(narrowArguments, suffix) ||
        !NarrowToWide(narrowArguments, arguments) || !AppendText(command, program) || !AppendText(command, L"\" ") ||
        !AppendText(command, arguments))
        return;
    // The folder stays held until the reporter has started and had its wait.
    UniqueKernelHandle process = Start(command, program, folder.path());
    if (process)
        WaitForSingleObject(process.get(), kNarrowWaitMs);
}

// Reports sent on threads of their own, oldest first: the start report and the one-click
// install's, so a few slots do. The slots live as long as the process.
constexpr int kBackgroundReportSlots = 8;
SRWLOCK reportsLock = SRWLOCK_INIT;
UniqueKernelHandle reportThreads[kBackgroundReportSlots];
DWORD reportStarts[kBackgroundReportSlots] = {};
int reportCount = 0;

// A report kept by HoldStatsReport until it is started; empty when there is none.
char heldReport[1200] = {};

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
    SendReport(L"Ver", request->argument, "");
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
    StartHeldStatsReport();
    WaitForBackgroundReports(BackgroundReportCount());
    SendReport(L"Ver", argument, "");
}

void ReportDeclinedSoftware(const char* statsId) {
    StartHeldStatsReport();
    WaitForBackgroundReports(BackgroundReportCount());
    SendReport(L"Col", statsId, " canceladdsoftware");
}

void StartStatsReport(const char* argument) {
    StartHeldStatsReport();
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

void HoldStatsReport(const char* argument) {
    // One report is held at a time: an earlier one goes first.
    StartHeldStatsReport();
    AcquireSRWLockExclusive(&reportsLock);
    bool held = CopyText(heldReport, argument) && heldReport[0] != 0;
    if (!held)
        heldReport[0] = 0;
    ReleaseSRWLockExclusive(&reportsLock);
    if (!held)
        StartStatsReport(argument);
}

void StartHeldStatsReport() {
    char argument[sizeof heldReport];
    AcquireSRWLockExclusive(&reportsLock);
    std::memcpy(argument, heldReport, sizeof argument);
    heldReport[0] = 0;
    ReleaseSRWLockExclusive(&reportsLock);
    if (argument[0] != 0)
        StartStatsReport(argument);
}

void FinishStatsReports() {
    StartHeldStatsReport();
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
