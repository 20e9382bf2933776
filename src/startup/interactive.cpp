#include "startup/interactive.h"

#include <windows.h>

#include "common/installer_config.h"
#include "install/child_process.h"
#include "startup/run_mode.h"
#include "startup/system_folder_environment.h"

namespace velora {

int RunInteractive(int /*showCommand*/) {
    SystemFolderEnvironment env;
    ResolveDefaultFolder(installOptions.installDir, env);

    // Held until the process ends; a second interactive installer finds it.
    HANDLE single = CreateMutexW(nullptr, FALSE, L"OnlyOneSYL");
    if (single && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(single);
        return 0;
    }

    SendStatsReport(installerConfig.statsStartCommand);
    // The wizard's first page is not part of this build yet: nothing to show.
    return 0;
}

}  // namespace velora
