#include "pages/message_dialogs.h"

#include "common/installer_config.h"
#include "framework/dpi.h"
#include "install/child_process.h"
#include "skin/backgrounds.h"

namespace velora {

const wchar_t kCommonDlgMarker[] = L"{9EFEECC8-5439-45FA-8698-C0943B25E6E0}";

namespace {

const int kQuitTemplate = 100;
const int kCommonTemplate = 132;
const int kWidth = 300;
const int kHeight = 150;
const int kPanelImage = 215;
const COLORREF kGreen = RGB(13, 150, 13);
const DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY;

// Sized, centred over the owner and given its cut corners, at the dialog's DPI.
DisplayScale PlaceDialog(HWND dialog) {
    DisplayScale scale = DisplayScale::Of(dialog);
    MoveWindow(dialog, 0, 0, scale.Px(kWidth), scale.Px(kHeight), FALSE);
    CenterWindow(dialog);
    ApplyDialogOutline(dialog, kWidth, kHeight, scale.dpi());
    return scale;
}

}  // namespace

CCommonDlg::CCommonDlg(const wchar_t* message, int form)
    : Dialog(kCommonTemplate), message_(message ? message : L""), form_(form) {}

void CCommonDlg::OnInitDialog() {
    DisplayScale s = PlaceDialog(hwnd_);
    BuildDialogBackground(background_, hwnd_, kPanelImage, s.dpi());
    RECT text = s.Rect({30, 25, 30 + 240, 25 + 65});
    messageWindow_ =
        CreateWindowExW(0, L"STATIC", message_.c_str(), WS_CHILD | WS_VISIBLE | SS_CENTER, text.left, text.top,
                        text.right - text.left, text.bottom - text.top, hwnd_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMessageId)), ResourceInstance(), nullptr);
    if (form_ == kYesNo) {
        firstButton_.Create(hwnd_, s.Rect({70, 100, 142, 126}), L"continue", kButtonStyle, 0, 1, 228);
        secondButton_.Create(hwnd_, s.Rect({160, 100, 232, 126}), L"quit", kButtonStyle, 0, 2, 229);
    } else {
        firstButton_.Create(hwnd_, s.Rect({114, 100, 186, 126}), L"continue", kButtonStyle, 0, 1, 230);
    }
    messageFont_.reset(CreateSkinFont(s.Px(-14)));
    if (messageWindow_)
        SendMessageW(messageWindow_, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont_.get()), TRUE);
    SetPropW(hwnd_, kCommonDlgMarker, hwnd_);
}

bool CCommonDlg::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog();
            *result = TRUE;
            return true;
        case WM_ERASEBKGND:
            *result = EraseWithBackground(background_, reinterpret_cast<HDC>(wParam));
            return true;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkMode(dc, TRANSPARENT);
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kMessageId)
                SetTextColor(dc, kGreen);
            *result = reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
            return true;
        }
        case WM_LBUTTONDOWN:
            DragByBody(hwnd_, lParam);
            return false;
        case WM_LBUTTONUP:
            if (wParam == 0 && lParam == 1)
                EndDialog(IDYES);
            else if (wParam == 0 && lParam == 2)
                EndDialog(IDNO);
            *result = 0;
            return true;
        case WM_DESTROY:
            RemovePropW(hwnd_, kCommonDlgMarker);
            return false;
        default:
            return false;
    }
}

CQuitDlg::CQuitDlg() : Dialog(kQuitTemplate) {}

void CQuitDlg::OnInitDialog() {
    DisplayScale s = PlaceDialog(hwnd_);
    if (BuildDialogBackground(background_, hwnd_, kPanelImage, s.dpi())) {
        UniqueFont font(CreateSkinFont(s.Px(-14)));
        SelectedObject selected(background_.dc(), font.get());
        SetBkMode(background_.dc(), TRANSPARENT);
        SetTextColor(background_.dc(), kGreen);
        static const wchar_t kQuestion[] = L"您确定取消安装Velora吗？";
        TextOutW(background_.dc(), s.Px(70), s.Px(40), kQuestion, lstrlenW(kQuestion));
    }
    continueButton_.Create(hwnd_, s.Rect({70, 80, 142, 106}), L"continue", kButtonStyle, 0, 1, 217);
    quitButton_.Create(hwnd_, s.Rect({160, 80, 232, 106}), L"quit", kButtonStyle, 0, 2, 216);
}

bool CQuitDlg::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_INITDIALOG:
            OnInitDialog();
            *result = TRUE;
            return true;
        case WM_ERASEBKGND:
            *result = EraseWithBackground(background_, reinterpret_cast<HDC>(wParam));
            return true;
        case WM_LBUTTONDOWN:
            DragByBody(hwnd_, lParam);
            return false;
        case WM_LBUTTONUP:
            if (wParam == 0 && lParam == 1) {
                EndDialog(1);
            } else if (wParam == 0 && lParam == 2) {
                // The report runs to its end before the dialog goes.
                SendStatsReport(installerConfig.statsCancelCommand);
                EndDialog(2);
            }
            *result = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace velora
