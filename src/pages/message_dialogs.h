// The wizard's own message boxes: CCommonDlg (a message with 是/否 or 确定, ending with 6
// or 7 like the system's message box) and CQuitDlg (the cancel confirmation, 1 continue,
// 2 quit after the cancellation report). Both are dragged by their body and end only
// through their buttons.
#pragma once

#include <windows.h>

#include <string>

#include "common/handle.h"
#include "framework/window.h"
#include "skin/controls.h"

namespace velora {

// Window property that marks an open CCommonDlg; its value is the dialog's own handle.
extern const wchar_t kCommonDlgMarker[];

class CCommonDlg : public Dialog {
public:
    static constexpr int kYesNo = 4;
    static constexpr int kMessageId = 1001;

    CCommonDlg(const wchar_t* message, int form);

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnInitDialog();

    MemoryBitmap background_;
    UniqueFont messageFont_;
    HWND messageWindow_ = nullptr;
    CPngButton firstButton_;
    CPngButton secondButton_;
    std::wstring message_;
    int form_;
};

class CQuitDlg : public Dialog {
public:
    CQuitDlg();

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void OnInitDialog();

    MemoryBitmap background_;
    CPngButton continueButton_;
    CPngButton quitButton_;
};

}  // namespace velora
