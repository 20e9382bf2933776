#include "startup/interactive.h"

#include <windows.h>

#include "common/handle.h"
#include "common/installer_config.h"
#include "framework/module.h"
#include "install/child_process.h"
#include "install/payload_store.h"
#include "pages/first_page.h"
#include "pages/wizard.h"
#include "skin/skin_image.h"
#include "startup/run_mode.h"
#include "startup/system_folder_environment.h"

namespace velora {

namespace {

const wchar_t kSingleInstanceMutex[] = L"OnlyOneSYL";
const wchar_t kAlreadyRunningNotice[] = L"Velora安装程序已经在运行\n只能运行一个";
const wchar_t kDamagedNotice[] = L"安装程序已损坏\n请重新下载安装程序";

// Starts the held start report the first time the message loop has nothing to do, which is
// after the first page has been shown and drawn.
class HeldReportStarter : public IdleHandler {
public:
    explicit HeldReportStarter(MessageLoop& loop) : loop_(loop) { loop_.AddIdleHandler(this); }
    ~HeldReportStarter() override { loop_.RemoveIdleHandler(this); }
    HeldReportStarter(const HeldReportStarter&) = delete;
    HeldReportStarter& operator=(const HeldReportStarter&) = delete;

    bool OnIdle() override {
        StartHeldStatsReport();
        loop_.RemoveIdleHandler(this);
        return false;
    }

private:
    MessageLoop& loop_;
};

}  // namespace

PayloadCheckThread::PayloadCheckThread() {
    thread_.reset(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    if (!thread_)
        intact_ = CheckPayloadIntact(damage_, sizeof damage_);
}

DWORD WINAPI PayloadCheckThread::Run(LPVOID self) {
    auto* check = static_cast<PayloadCheckThread*>(self);
    check->intact_ = CheckPayloadIntact(check->damage_, sizeof check->damage_);
    return 0;
}

bool PayloadCheckThread::Passed() {
    if (thread_) {
        WaitForSingleObject(thread_.get(), INFINITE);
        thread_.reset();
    }
    return intact_;
}

int RunInteractive(int showCommand, PayloadCheckThread& payloadCheck) {
    // While the payload is being checked: what needs no check and shows nothing.
    SystemFolderEnvironment env;
    ResolveDefaultFolder(installOptions.installDir, env);
    PreparePageImage();

    if (!payloadCheck.Passed()) {
        ShowNotice(kDamagedNotice);
        return 0;
    }

    UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, kSingleInstanceMutex));
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        mutex.reset();
        ShowNotice(kAlreadyRunningNotice);
        return 0;
    }
    // Left open until the process ends, so that a second interactive installer finds it.
    mutex.release();

    // On a thread of its own: the reporter's exchange with the statistics server would
    // otherwise hold the first page for up to its whole bound. Started once the page is on
    // screen; a wizard that ends before that sends it on its way out.
    HoldStatsReport(installerConfig.statsStartCommand);

    MessageLoop loop;
    HeldReportStarter reportStarter(loop);
    appModule.AddMessageLoop(&loop);
    int exitValue = 0;
    {
        FirstMainDlg firstPage;
        if (firstPage.Create(nullptr)) {
            // Other programs find the installer by this property.
            SetPropW(firstPage.hwnd(), kFirstPageMarker, firstPage.hwnd());
            ShowWindow(firstPage.hwnd(), showCommand);
            exitValue = loop.Run();
        }
    }
    appModule.RemoveMessageLoop();
    FinishStatsReports();
    return exitValue;
}

}  // namespace velora
