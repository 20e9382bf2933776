// The progress page, which starts the install worker and shows a progress that advances
// with time and waits at 94 % for the worker, and the finish notice that ends the wizard.
// Both run modally on the thread of the page that started the installation; neither
// returns once the worker runs, the process ends from the finish notice. The progress page
// returns only when its worker could not start.
#pragma once

#include <windows.h>

#include "common/handle.h"
#include "framework/dpi.h"
#include "framework/window.h"
#include "pages/page_rules.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"

namespace velora {

class ThirdMainDlg : public Dialog, public CThirdBkgnd<ThirdMainDlg> {
public:
    ThirdMainDlg();

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnInitDialog();
    void CreateControls();
    // WM_DPICHANGED: the page takes the system's rectangle and lays itself out at the new DPI.
    void OnDpiChanged(int dpi, const RECT& suggested);
    void OnProgressTick();
    void ShowPercent(int percent);

    WindowIcons icons_;
    Fades fades_;
    DisplayScale scale_;
    int shownPercent_ = 0;
    ProgressBar bar_;
    ProgressState progress_;
    CAlphaImage logo_;
    CAlphaImage illustration_;
    CNormalImage endCap_;
    CPercentStatic percent_;
};

// The end of a wizard installation: the product is started when the build says so, and the
// process ends with exit code 0.
[[noreturn]] void FinishInstallation();

class CFinishDlg : public Dialog {
public:
    CFinishDlg();

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnInitDialog();
    void Finish();

    WindowIcons icons_;
    Fades fades_;
    DisplayScale scale_;
    MemoryBitmap background_;
};

}  // namespace velora
