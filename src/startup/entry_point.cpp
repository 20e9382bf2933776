// Process entry point: chooses between the silent installation and the wizard.
#include <windows.h>

#include <objbase.h>
#include <stdlib.h>

#include <cstring>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/install_log.h"
#include "common/installer_config.h"
#include "common/system_library.h"
#include "framework/module.h"
#include "install/child_process.h"
#include "install/install_worker.h"
#include "install/payload_store.h"
#include "install/uninstall_steps.h"
#include "pages/setup_dialog.h"
#include "startup/interactive.h"
#include "startup/run_mode.h"
#include "startup/system_folder_environment.h"

namespace velora {

namespace {

// The wizard's pages end the process themselves; a wizard that returns here ends with 2.
constexpr int kWizardExitCode = 2;

// Exit codes of a silent run, for the deployment tools that start it (README lists them).
// 2 stays "installed": scripts and package managers were told so. The others keep clear of
// every peer convention's success, reboot and retry codes (0, 1707, 3010, 1641, 1618) and of
// Inno Setup's and NSIS's own codes below 9, and take Windows Installer's codes whose text,
// which those tools show, says what happened.
constexpr int kSilentInstalled = 2;
// ERROR_INSTALL_FAILURE, "Fatal error during installation": as after a Windows Installer
// rollback, the machine is as it was.
constexpr int kSilentNothingInstalled = 1603;
// ERROR_INSTALL_SUSPEND, "Installation suspended, incomplete": the product is there with
// parts missing, and a run after the cause is gone completes it.
constexpr int kSilentInstalledWithFailures = 1604;
constexpr DWORD kPollIntervalMs = 1000;

int SilentExitCode(InstallOutcome outcome) {
    switch (outcome) {
        case InstallOutcome::Complete:
            return kSilentInstalled;
        case InstallOutcome::Incomplete:
            return kSilentInstalledWithFailures;
        case InstallOutcome::NothingInstalled:
            break;
    }
    return kSilentNothingInstalled;
}

void TraceCommandLine(int argc, wchar_t** argv) {
    // Bounded: a huge command line is traced in part rather than allocated for.
    wchar_t trace[4096] = {};
    for (int i = 0; i < argc; ++i) {
        if (!AppendText(trace, argv[i]) || !AppendText(trace, L" "))
            break;
    }
    OutputDebugStringW(trace);
}

bool SwitchMatches(int argc, wchar_t** argv) {
    return argc >= 2 && (lstrcmpiW(argv[1], L"/verysilent") == 0 || lstrcmpiW(argv[1], L"/s") == 0);
}

// Takes the folder argument over into installDir. A folder that does not fit, is empty or
// has characters without a code page 936 form is refused rather than altered.
bool TakeFolderArgument(const wchar_t* folder) {
    char narrow[kPathBytes] = {};
    bool exact = false;
    if (!WideToNarrow(folder, narrow, &exact) || !exact || narrow[0] == 0)
        return false;
    std::memcpy(installOptions.installDir, narrow, sizeof narrow);
    ReplaceQuestionMarks(installOptions.installDir, sizeof installOptions.installDir);
    return true;
}

InstallOutcome RunSilent(const RunMode& mode, wchar_t** argv) {
    // Nothing is reported, deleted or written by an installer that would install damaged files.
    char damage[kPayloadDamageTextSize];
    if (!CheckPayloadIntact(damage, sizeof damage)) {
        AppendLogLine("installer damaged, nothing installed: ", damage);
        return InstallOutcome::NothingInstalled;
    }
    SendStatsReport(installerConfig.statsStartCommand);

    bool folderOk;
    if (mode.folder == FolderSource::Argument) {
        folderOk = TakeFolderArgument(argv[3]);
    } else {
        SystemFolderEnvironment env;
        folderOk = ResolveDefaultFolder(installOptions.installDir, env) == FolderResult::Ok;
    }
    if (!folderOk) {
        AppendLogLine("installation folder unusable (too long, empty or not representable), nothing installed");
        return InstallOutcome::NothingInstalled;
    }
    // A full path only: a relative one would depend on whatever folder the run started in.
    FolderVerdict verdict = CheckInstallDir(installOptions.installDir);
    if (verdict != FolderVerdict::Usable) {
        AppendLogLine("installation folder unusable, nothing installed: ", FolderVerdictText(verdict));
        return InstallOutcome::NothingInstalled;
    }
    // As the wizard does, the running product is asked to close before its files are replaced;
    // one that stays keeps its files, and nothing is changed.
    if (CloseRunningProductAndWait(nullptr) == ProductOutcome::StillRunning) {
        AppendLogLine("the product did not close, nothing installed");
        return InstallOutcome::NothingInstalled;
    }

    installOptions.autorun = 0;
    if (!StartInstallWorker(mode.iconsRequested, installerConfig.silentByDefault && installerConfig.askIconsAfterInstall
                                                     ? &AskIconsWithSetupDialog
                                                     : nullptr)) {
        AppendLogLine("installation could not be started, nothing installed");
        return InstallOutcome::NothingInstalled;
    }
    while (installOptions.installDone.load(std::memory_order_acquire) == 0)
        Sleep(kPollIntervalMs);

    // The worker's lines name what failed; the last line says what the exit code says, for
    // whoever reads the log instead of the deployment tool's report.
    InstallOutcome outcome = installOptions.installOutcome;
    if (outcome == InstallOutcome::Complete)
        AppendLogLine("installation finished");
    else if (outcome == InstallOutcome::Incomplete)
        AppendLogLine("installation incomplete, see the lines above");
    if (mode.launchProduct && outcome != InstallOutcome::NothingInstalled)
        StartInstalledProduct();
    return outcome;
}

void RunWizard(int showCommand) {
    // Checked beside the set-up below; nothing is shown before the check has passed.
    PayloadCheckThread payloadCheck;
    CoInitialize(nullptr);
    DefWindowProcW(nullptr, 0, 0, 0);
    // No InitCommonControlsEx and no import of the common controls: nothing the first page
    // shows is one, and loading them (with their theming) before it cost the page 20 to 50 ms
    // under Wine. The manifest's dependency stays: the custom page's edit box and the folder
    // dialog are of version 6 all the same, since the system loads the library for their
    // classes through the manifest when they are first created.
    appModule.Init(GetModuleHandleW(nullptr));
    RunInteractive(showCommand, payloadCheck);
    appModule.Term();
    CoUninitialize();
}

}  // namespace

int EntryPoint(int showCommand) {
    int argc = __argc;
    wchar_t** argv = __wargv;
    TraceCommandLine(argc, argv);

    RunMode mode = ChooseRunMode(argc, argv, SwitchMatches(argc, argv), installerConfig.silentByDefault != 0,
                                 installerConfig.launchAfterInstall != 0);
    if (mode.silent)
        return SilentExitCode(RunSilent(mode, argv));
    RunWizard(showCommand);
    return kWizardExitCode;
}

}  // namespace velora

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int showCommand) {
    // Before anything can load a DLL by name: the installer runs elevated from a downloads folder.
    velora::RestrictDllSearch();
    velora::RefuseUsersJunctions();
    return velora::EntryPoint(showCommand);
}
