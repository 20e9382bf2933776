#include "pages/setup_dialog.h"

#include "framework/dpi.h"
#include "pages/wizard.h"
#include "skin/backgrounds.h"
#include "skin/skin_image.h"

namespace velora {

const wchar_t kSetupDlgMutexName[] = L"mutext_lvqvl_installer_installed_wnd_09nx!#0iwx";

namespace {

const int kSetupTemplate = 133;
const int kWidth = 400;
const int kHeight = 300;
const int kBackgroundImage = 233;
const int kStartImage = 234;
const int kCloseImage = 235;
const DWORD kControlStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY;

}  // namespace

CSetupDlg::CSetupDlg() : Dialog(kSetupTemplate) {}

CSetupDlg::~CSetupDlg() {
    if (hwnd_ && ::IsWindow(hwnd_))
        DestroyWindow();
}

void CSetupDlg::OnInitDialog() {
    DisplayScale s = DisplayScale::Of(hwnd_);
    dpi_ = s.dpi();
    MoveWindow(hwnd_, 0, 0, s.Px(kWidth), s.Px(kHeight), FALSE);
    CenterWindow(hwnd_);
    icons_.Set(hwnd_, kIconId);
    if (dpi_ != kBaseDpi)
        BuildDialogBackground(scaledBackground_, hwnd_, kBackgroundImage, dpi_);
    closeButton_.Create(hwnd_, s.Rect({370, 1, 399, 30}), L"closeButton", kControlStyle, 0, kCloseId, kCloseImage);
    startButton_.Create(hwnd_, s.Rect({127, 200, 273, 246}), L"startButton", kControlStyle, 0, kStartId, kStartImage);
    iconOption_.Create(hwnd_, s.Rect({116, 260, 289, 276}), L"autorun", kControlStyle, 0, kIconOptionId,
                       L"生成桌面图标和任务栏图标");
    // Held by the field until WM_DESTROY: the name marks the dialog open exactly while it is.
    mutex_.reset(CreateMutexW(nullptr, FALSE, kSetupDlgMutexName));
}

LRESULT CSetupDlg::OnEraseBackground(HDC dc) const {
    if (dpi_ != kBaseDpi) {
        EraseWithBackground(scaledBackground_, dc);
        return 1;
    }
    Image background;
    LoadSkinImage(background, kBackgroundImage);
    background.BitBlt(dc, 0, 0, kWidth, kHeight, 0, 0, SRCCOPY);
    return 1;
}

void CSetupDlg::EndWithAnswer() {
    EndDialog(iconOption_.IsChecked() ? IDYES : IDNO);
}

bool CSetupDlg::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_LBUTTONDOWN:
            DragByBody(hwnd_, lParam);
            return false;
        case WM_CLOSE:
            EndWithAnswer();
            *result = 0;
            return true;
        case WM_COMMAND:
            // Escape, through the dialog manager, closes as the close button does.
            if (LOWORD(wParam) != IDCANCEL)
                return false;
            EndWithAnswer();
            *result = 0;
            return true;
        case WM_INITDIALOG:
            OnInitDialog();
            *result = TRUE;
            return true;
        case WM_ERASEBKGND:
            *result = OnEraseBackground(reinterpret_cast<HDC>(wParam));
            return true;
        case WM_LBUTTONUP:
            if (wParam != 0 || (lParam != kStartId && lParam != kCloseId))
                return false;
            EndWithAnswer();
            *result = 0;
            return true;
        case WM_DESTROY:
            mutex_.reset();
            return false;
        case WM_NCDESTROY:
            // The window no longer shows them; a later run of this object loads its own.
            icons_.Reset();
            return false;
        default:
            return false;
    }
}

int AskIconsWithSetupDialog() {
    CSetupDlg dialog;
    return static_cast<int>(dialog.DoModal(GetActiveWindow()));
}

}  // namespace velora
