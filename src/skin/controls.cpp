#include "skin/controls.h"

#include "framework/dpi.h"
#include "skin/skin_image.h"

namespace velora {

namespace {

const COLORREF kWhite = RGB(255, 255, 255);
const int kCheckImage = 208;

void FillWith(const MemoryBitmap& bitmap, COLORREF colour) {
    UniqueBrush brush(CreateSolidBrush(colour));
    RECT all = {0, 0, bitmap.width(), bitmap.height()};
    FillRect(bitmap.dc(), &all, brush.get());
}

LRESULT SetHandCursor() {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return 0;
}

}  // namespace

HFONT CreateSkinFont(int height) {
    return CreateFontW(height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"微软雅黑");
}

// ---- shared parts

HWND SkinControl::CreateSized(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int id) {
    controlId_ = id;
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    return CreateControl(parent, rect, text, style, exStyle, id);
}

void SkinControl::NotifyClick() const {
    PostMessageW(GetParent(hwnd_), WM_LBUTTONUP, 0, controlId_);
}

void SkinControl::PaintKeyed(const MemoryBitmap& bitmap) const {
    WindowDc dc(hwnd_);
    if (dc && bitmap)
        GdiTransparentBlt(dc.get(), 0, 0, width_, height_, bitmap.dc(), 0, 0, width_, height_, kWhite);
}

void SkinControl::PaintOpaque(const MemoryBitmap& bitmap) const {
    WindowDc dc(hwnd_);
    if (dc && bitmap)
        BitBlt(dc.get(), 0, 0, width_, height_, bitmap.dc(), 0, 0, SRCCOPY);
}

// ---- CPngButton

HWND CPngButton::Create(HWND parent,
                        const RECT& rect,
                        const wchar_t* text,
                        DWORD style,
                        DWORD exStyle,
                        int controlId,
                        int imageId) {
    imageId_ = imageId;
    if (!CreateSized(parent, rect, text, style, exStyle, controlId))
        return nullptr;
    BuildStates();
    tracking_.cbSize = sizeof tracking_;
    tracking_.dwFlags = TME_HOVER | TME_LEAVE;
    tracking_.hwndTrack = hwnd_;
    tracking_.dwHoverTime = 1;
    state_ = 0;
    return hwnd_;
}

void CPngButton::BuildStates() {
    WindowDc windowDc(hwnd_);
    for (MemoryBitmap& state : states_) {
        if (!state.Create(windowDc.get(), width_, height_))
            return;
        FillWith(state, kWhite);
    }
    Image image;
    LoadSkinImageAt(image, imageId_, WindowDpi(hwnd_), width_, height_);
    if (image.IsNull())
        return;
    PremultiplyAlpha(image, true);
    image.AlphaBlend(states_[0].dc(), 0, 0, width_, height_, 0, 0, width_, height_, 255);
    image.AlphaBlend(states_[1].dc(), 0, 0, width_, height_, width_, 0, width_, height_, 255);
}

void CPngButton::SetState(int state) {
    state_ = state;
    Paint();
}

void CPngButton::Paint() const {
    PaintKeyed(states_[state_ ? 1 : 0]);
}

bool CPngButton::ProcessMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_MOUSEHOVER:
            SetState(1);
            return true;
        case WM_MOUSEMOVE:
            SetHandCursor();
            // Re-armed on every move, so hover follows a 1 ms rest.
            TrackMouseEvent(&tracking_);
            return true;
        case WM_MOUSELEAVE:
            SetState(0);
            return true;
        case WM_LBUTTONDOWN:
            SetState(0);
            return true;
        case WM_LBUTTONUP:
            SetState(1);
            NotifyClick();
            return true;
        case WM_PAINT: {
            PaintDc paint(hwnd_);
            Paint();
            return true;
        }
        default:
            return false;
    }
}

// ---- CCheckButton

HWND CCheckButton::Create(HWND parent,
                          const RECT& rect,
                          const wchar_t* text,
                          DWORD style,
                          DWORD exStyle,
                          int controlId,
                          const wchar_t* caption) {
    if (!CreateSized(parent, rect, text, style, exStyle, controlId))
        return nullptr;
    BuildStates(caption ? caption : L"");
    state_ = 1;
    return hwnd_;
}

void CCheckButton::BuildStates(const wchar_t* caption) {
    WindowDc windowDc(hwnd_);
    for (MemoryBitmap& state : states_) {
        if (!state.Create(windowDc.get(), width_, height_))
            return;
        FillWith(state, kWhite);
    }
    DisplayScale scale = DisplayScale::Of(hwnd_);
    int side = scale.Px(13);
    Image box;
    LoadSkinImageAt(box, kCheckImage, scale.dpi(), side, side);
    box.AlphaBlend(states_[0].dc(), 0, scale.Px(1), side, side, 0, 0, side, side, 255);
    box.AlphaBlend(states_[1].dc(), 0, scale.Px(1), side, side, side, 0, side, side, 255);
    UniqueFont font(CreateSkinFont(scale.Px(-12)));
    for (MemoryBitmap& state : states_) {
        SelectedObject selected(state.dc(), font.get());
        TextOutW(state.dc(), scale.Px(17), 0, caption, lstrlenW(caption));
    }
}

void CCheckButton::Paint() const {
    PaintKeyed(states_[state_ ? 1 : 0]);
}

bool CCheckButton::ProcessMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_MOUSEMOVE:
            SetHandCursor();
            return true;
        case WM_LBUTTONUP:
            state_ = 1 - state_;
            Paint();
            NotifyClick();
            return true;
        case WM_PAINT: {
            PaintDc paint(hwnd_);
            Paint();
            return true;
        }
        default:
            return false;
    }
}

// ---- CCheckButton2

void CCheckButton2::BuildStates(const wchar_t* caption) {
    WindowDc windowDc(hwnd_);
    for (MemoryBitmap& state : states_) {
        if (!state.Create(windowDc.get(), width_, height_))
            return;
        FillWith(state, RGB(17, 30, 38));
    }
    DisplayScale scale = DisplayScale::Of(hwnd_);
    int side = scale.Px(13);
    Image box;
    LoadSkinImageAt(box, kCheckImage, scale.dpi(), side, side);
    box.AlphaBlend(states_[0].dc(), 0, scale.Px(3), side, side, 0, 0, side, side, 255);
    box.AlphaBlend(states_[1].dc(), 0, scale.Px(3), side, side, side, 0, side, side, 255);
    UniqueFont font(CreateSkinFont(scale.Px(-12)));
    for (MemoryBitmap& state : states_) {
        SelectedObject selected(state.dc(), font.get());
        SetBkMode(state.dc(), TRANSPARENT);
        SetTextColor(state.dc(), RGB(240, 240, 240));
        TextOutW(state.dc(), scale.Px(17), 0, caption, lstrlenW(caption));
    }
}

void CCheckButton2::Paint() const {
    PaintOpaque(states_[state_ ? 1 : 0]);
}

// ---- CAlphaImage

HWND CAlphaImage::Create(HWND parent,
                         const RECT& rect,
                         const wchar_t* text,
                         DWORD style,
                         DWORD exStyle,
                         int controlId,
                         int imageId) {
    if (!CreateSized(parent, rect, text, style, exStyle, controlId))
        return nullptr;
    WindowDc windowDc(hwnd_);
    if (!look_.Create(windowDc.get(), width_, height_))
        return hwnd_;
    RECT where;
    GetWindowRect(hwnd_, &where);
    ScreenToClient(parent, reinterpret_cast<POINT*>(&where.left));
    ScreenToClient(parent, reinterpret_cast<POINT*>(&where.right));
    int dpi = WindowDpi(hwnd_);
    CopyPageImage(look_.dc(), 0, 0, width_, height_, where.left, where.top, dpi);
    if (LoadSkinImageAt(picture_, imageId, dpi, width_, height_) && !picture_.IsNull()) {
        PremultiplyAlpha(picture_, false);
        picture_.AlphaBlend(look_.dc(), 0, 0, width_, height_, 0, 0, width_, height_, 255);
    }
    return hwnd_;
}

bool CAlphaImage::ProcessMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT)
        return false;
    PaintDc paint(hwnd_);
    PaintOpaque(look_);
    *result = 0;
    return true;
}

// ---- CNormalImage

HWND CNormalImage::Create(HWND parent,
                          const RECT& rect,
                          const wchar_t* text,
                          DWORD style,
                          DWORD exStyle,
                          int controlId,
                          int imageId) {
    if (!CreateSized(parent, rect, text, style, exStyle, controlId))
        return nullptr;
    WindowDc windowDc(hwnd_);
    if (!look_.Create(windowDc.get(), width_, height_))
        return hwnd_;
    FillWith(look_, kWhite);
    Image image;
    LoadSkinImageAt(image, imageId, WindowDpi(hwnd_), width_, height_);
    image.AlphaBlend(look_.dc(), 0, 0, width_, height_, 0, 0, width_, height_, 255);
    return hwnd_;
}

bool CNormalImage::ProcessMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT)
        return false;
    PaintDc paint(hwnd_);
    PaintKeyed(look_);
    *result = 0;
    return true;
}

// ---- CTextButton

HWND CTextButton::Create(HWND parent,
                         const RECT& rect,
                         const wchar_t* text,
                         DWORD style,
                         DWORD exStyle,
                         int controlId,
                         int) {
    if (!CreateSized(parent, rect, text, style, exStyle, controlId))
        return nullptr;
    WindowDc windowDc(hwnd_);
    if (!look_.Create(windowDc.get(), width_, height_))
        return hwnd_;
    FillWith(look_, kWhite);
    UniqueFont font(CreateSkinFont(DisplayScale::Of(hwnd_).Px(-12)));
    SelectedObject selected(look_.dc(), font.get());
    SetTextColor(look_.dc(), RGB(90, 160, 90));
    SetBkMode(look_.dc(), OPAQUE);
    static const wchar_t kCaption[] = L"许可协议";
    TextOutW(look_.dc(), 0, 0, kCaption, lstrlenW(kCaption));
    return hwnd_;
}

bool CTextButton::ProcessMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_MOUSEMOVE:
            SetHandCursor();
            return true;
        case WM_LBUTTONDOWN:
            PaintKeyed(look_);
            return true;
        case WM_LBUTTONUP:
            PaintKeyed(look_);
            NotifyClick();
            return true;
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
            return true;
        case WM_PAINT: {
            PaintDc paint(hwnd_);
            PaintKeyed(look_);
            return true;
        }
        default:
            return false;
    }
}

// ---- CPercentStatic

CPercentStatic::~CPercentStatic() {
    // The font leaves the DC before either is deleted.
    if (look_ && previousFont_)
        SelectObject(look_.dc(), previousFont_);
}

HWND CPercentStatic::Create(HWND parent,
                            const RECT& rect,
                            const wchar_t* text,
                            DWORD style,
                            DWORD exStyle,
                            int controlId) {
    return CreateSized(parent, rect, text, style, exStyle, controlId);
}

void CPercentStatic::OnCreate() {
    WindowDc windowDc(hwnd_);
    RECT client;
    GetClientRect(hwnd_, &client);
    width_ = client.right;
    height_ = client.bottom;
    GetWindowRect(hwnd_, &position_);
    HWND parent = GetParent(hwnd_);
    ScreenToClient(parent, reinterpret_cast<POINT*>(&position_.left));
    ScreenToClient(parent, reinterpret_cast<POINT*>(&position_.right));
    if (!look_.Create(windowDc.get(), width_, height_))
        return;
    // The part of the page background beneath, put back under every new value.
    if (backdrop_.Create(windowDc.get(), width_, height_))
        CopyPageImage(backdrop_.dc(), 0, 0, width_, height_, position_.left, position_.top, WindowDpi(hwnd_));
    font_.reset(CreateSkinFont(DisplayScale::Of(hwnd_).Px(-30)));
    previousFont_ = SelectObject(look_.dc(), font_.get());
    SetBkMode(look_.dc(), TRANSPARENT);
    SetTextColor(look_.dc(), RGB(200, 225, 200));
}

int CPercentStatic::TextX(int value) {
    if (value / 10 == 0)
        return 40;
    if (value / 100 == 0)
        return 20;
    return 0;
}

void CPercentStatic::SetPercent(int value) {
    // Seven characters and the terminator fit; a value that does not is shown as nothing
    // rather than written past the buffer.
    if (value >= -999999 && value <= 9999999)
        wsprintfW(text_, L"%d", value);
    else
        text_[0] = 0;
    if (!look_)
        return;
    if (backdrop_)
        BitBlt(look_.dc(), 0, 0, width_, height_, backdrop_.dc(), 0, 0, SRCCOPY);
    TextOutW(look_.dc(), DisplayScale::Of(hwnd_).Px(TextX(value)), 0, text_, lstrlenW(text_));
    Paint();
}

void CPercentStatic::Paint() const {
    PaintOpaque(look_);
}

bool CPercentStatic::ProcessMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_CREATE:
            OnCreate();
            return true;
        case WM_PAINT: {
            PaintDc paint(hwnd_);
            Paint();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace velora
