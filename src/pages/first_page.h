// The first page of the wizard: the agreement box, the one-click install and the link to
// the custom page. It lives from the interactive start until the process ends, on the main
// thread, and receives the watchers' registrations.
#pragma once

#include <windows.h>

#include "common/handle.h"
#include "common/path_size.h"
#include "framework/dpi.h"
#include "framework/module.h"
#include "framework/window.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"

namespace velora {

class FirstMainDlg : public Dialog, public CFirstBkgnd<FirstMainDlg>, public MessageFilter, public IdleHandler {
public:
    FirstMainDlg();

    bool PreTranslateMessage(MSG* msg) override;
    bool OnIdle() override { return false; }
    void DrawFooterTexts(HDC dc);

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnInitDialog();
    void CreateControls();
    // WM_DPICHANGED: the page takes the system's rectangle and lays itself out at the new DPI.
    void OnDpiChanged(int dpi, const RECT& suggested);
    void LayoutDisplayPath();
    void PlaceCustomInstallLink();
    void OnClick(int id);
    void QuickInstall();
    void OpenCustomPage();
    void ConfirmQuit();
    // True when a custom page is still closing after a short wait: no page opens beside it.
    bool CustomPageClosing() const;
    // The page stays or shows again when the page it was leaving for could not start.
    void ComeBack();
    void OnShowWindow(WPARAM wParam, LPARAM lParam);

    WindowIcons icons_;
    Fades fades_;
    DisplayScale scale_;
    bool busy_ = false;  // an action runs: commands are dropped (IsPageCommand)
    UniqueKernelHandle customThread_;
    char pageDir_[kPathBytes] = {};
    CAlphaImage logo_;
    CAlphaImage notice_;
    CPngButton quickInstall_;
    CPngButton minimise_;
    CPngButton close_;
    CCheckButton agreement_;
    CTextButton licence_;
    CPngButton customInstall_;
};

// The installation folder as the first page shows it, and its size in the page's font.
extern wchar_t displayPath[kPathBytes];
extern SIZE displayPathSize;

}  // namespace velora
