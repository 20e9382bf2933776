// The compact variant's only window: after a silent installation the install worker asks
// with it whether to make the desktop and taskbar icons. It ends with 6 when the icon
// option is ticked and 7 when it is not, whether by its start button, its close cross or
// WM_CLOSE, and holds a named mutex for as long as it is open.
#pragma once

#include <windows.h>

#include "common/handle.h"
#include "framework/window.h"
#include "skin/controls.h"

namespace velora {

// The named mutex an open CSetupDlg holds.
extern const wchar_t kSetupDlgMutexName[];

class CSetupDlg : public Dialog {
public:
    static constexpr int kStartId = 6;
    static constexpr int kCloseId = 7;
    static constexpr int kIconOptionId = 2009;

    CSetupDlg();
    // The window goes before the icons it shows and the controls it holds.
    ~CSetupDlg() override;

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnInitDialog();
    LRESULT OnEraseBackground(HDC dc) const;
    void EndWithAnswer();

    // Held from WM_INITDIALOG to the window's end, null otherwise.
    UniqueKernelHandle mutex_;
    WindowIcons icons_;
    // At another DPI than 96 the background taken once at the dialog's size; at 96 it is
    // decoded for every erase.
    int dpi_ = 96;
    MemoryBitmap scaledBackground_;
    CPngButton startButton_;
    CPngButton closeButton_;
    CCheckButton2 iconOption_;
};

// Runs a CSetupDlg modally over the calling thread's active window: 6 makes the icons,
// 7 does not, -1 when the dialog could not be created. Handed to the install worker.
int AskIconsWithSetupDialog();

}  // namespace velora
