#include "pages/wizard.h"

#include <cstdlib>

#include "common/codepage.h"
#include "common/installer_config.h"
#include "install/child_process.h"
#include "install/file_ops.h"
#include "install/install_worker.h"
#include "integration/running_product.h"
#include "pages/message_dialogs.h"
#include "pages/page_rules.h"
#include "pages/watchers.h"

namespace velora {

const wchar_t kFirstPageMarker[] = L"{C1C34E82-35D5-4AE9-B1E5-5CBA8903B15E}";
const wchar_t kAgreementNotice[] = L"您未选择同意许可协议\n请选择同意后才能安装";
const wchar_t kExistingFolderQuestion[] = L"文件夹已经存在\n是否覆盖原有内容";

namespace {

const wchar_t kRunningProductQuestion[] = L"安装程序检测到Velora正在运行\n是否关闭程序继续安装？";

int AskAboutRunningProduct() {
    return ShowNotice(kRunningProductQuestion, CCommonDlg::kYesNo);
}

}  // namespace

void SetPageTitle(HWND page) {
    wchar_t title[600];
    if (NarrowToWide(installerConfig.productTitle, title))
        SetWindowTextW(page, title);
}

int ShowNotice(const wchar_t* text, int form) {
    CCommonDlg notice(text, form);
    return static_cast<int>(notice.DoModal(GetActiveWindow()));
}

bool FirstPageProductCheck() {
    return CloseRunningProduct({AskAboutRunningProduct, [] {
                                    SendStatsReport(installerConfig.statsCancelCommand);
                                    NotifyWatchers(kWatcherCancelled);
                                }});
}

bool CustomPageProductCheck() {
    return TerminateRunningProduct({AskAboutRunningProduct, [] { NotifyWatchers(kWatcherCancelled); }});
}

float FreeSpaceMegabytes(const wchar_t* path) {
    if (!path || !path[0] || !path[1])
        return 0.0f;
    wchar_t drive[3] = {path[0], path[1], 0};
    ULARGE_INTEGER free = {};
    if (!GetDiskFreeSpaceExW(drive, nullptr, nullptr, &free))
        return 0.0f;
    return FreeMegabytesFromHalves(free.HighPart, free.LowPart);
}

bool IsInstallPathUsable(const char* narrow, const wchar_t* wide, bool charactersTestedApart) {
    FolderVerdict verdict = CheckInstallDir(narrow);
    bool usable =
        verdict == FolderVerdict::Usable || (charactersTestedApart && verdict == FolderVerdict::ForbiddenCharacter);
    return HasDrivePrefix(narrow) && usable && CreateParentFolders(wide);
}

void EndWizard() {
    std::exit(0);
}

}  // namespace velora
