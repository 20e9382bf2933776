/*
 * Draws the skinned controls from bitmaps prepared at creation and turns mouse, keyboard and focus
 * messages into repaints and click reports. The Create methods go through CreateSized first, since
 * the bitmaps need the window handle and the stored size; the percentage read-out instead builds
 * its bitmap while WM_CREATE is being handled. ProcessMessage offers a message to the class's
 * HandleMessage and deals with the shared ones only if that declines. State changes pick which
 * bitmap CurrentLook returns, Paint copies it, and a click or key press ends in NotifyClick.
 */
#include "skin/controls.h"

#include "framework/dpi.h"
#include "skin/accessible.h"
#include "skin/skin_image.h"

namespace velora {

namespace {

// Doubles as the transparent colour of keyed looks: they are filled with it, and Paint leaves out
// pixels of exactly this value, whether they come from the fill or from a picture.
const COLORREF kWhite = RGB(255, 255, 255);
// Holds two cells side by side: the left one is drawn for state 0 (unchecked), the right one for
// state 1 (checked).
const int kCheckImage = 208;

void FillWith(const MemoryBitmap& bitmap, COLORREF colour) {
    UniqueBrush brush(CreateSolidBrush(colour));
    RECT all = {0, 0, bitmap.width(), bitmap.height()};
    FillRect(bitmap.dc(), &all, brush.get());
}

// Called on mouse moves rather than once, because the default handling of WM_SETCURSOR can put the
// class cursor back before each move.
LRESULT SetHandCursor() {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return 0;
}

// The words each button picture shows (tools/make_skin.sh draws them), read to a screen
// reader in place of the window names, which are names for programs.
struct PictureWords {
    int imageId;
    const wchar_t* words;
};
// A picture id without an entry here makes AccessibleName return null, and Facts then falls back
// to the window text.
const PictureWords kPictureWords[] = {
    {205, L"关闭"},     {206, L"一键安装"}, {207, L"最小化"},   {209, L"自定义安装"}, {211, L"更改目录"},
    {212, L"立即安装"}, {214, L"返回"},     {216, L"取消安装"}, {217, L"继续安装"},   {228, L"是"},
    {229, L"否"},       {230, L"确定"},     {234, L"开始加速"}, {235, L"关闭"},
};

const wchar_t kLicenceWords[] = L"许可协议";

bool IsPressKey(WPARAM key) {
    return key == VK_SPACE || key == VK_RETURN;
}

// IsDialogMessage asks the focused control before it takes Enter for the dialog's default
// command; a focused button takes Enter itself.
bool AsksForEnter(LPARAM lParam) {
    // WM_GETDLGCODE comes with a null lParam when no particular message is being asked about, so
    // the pointer is tested before it is read.
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    return msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN;
}

}  // namespace

// The caller owns the returned font. A negative height asks for a character height instead of a
// cell height: -12 gives characters 12 pixels high.
HFONT CreateSkinFont(int height) {
    return CreateFontW(height, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"微软雅黑");
}

// ---- shared parts

HWND SkinControl::CreateSized(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int id) {
    // These fields are set before the window exists because messages already arrive during
    // creation; CPercentStatic, for one, handles WM_CREATE and replaces the size there.
    controlId_ = id;
    width_ = rect.right - rect.left;
    height_ = rect.bottom - rect.top;
    // A style of 0 is handed on untouched, so a focusable control created that way gets no
    // WS_TABSTOP here.
    if (style != 0 && Focusable())
        style |= WS_TABSTOP;
    return CreateControl(parent, rect, text, style, exStyle, id);
}

// Needs hwnd_, width_ and height_, so CreateSized must have succeeded. It stops at the first
// bitmap that fails, leaving later ones empty; callers then skip their drawing, and Paint skips an
// empty look.
bool SkinControl::CreateLooks(MemoryBitmap* looks, int count, COLORREF fill) {
    WindowDc windowDc(hwnd_);
    for (int i = 0; i < count; ++i) {
        if (!looks[i].Create(windowDc.get(), width_, height_))
            return false;
        FillWith(looks[i], fill);
    }
    return true;
}

// Posting lets the running handler return before the parent reacts, so a parent that closes the
// page on a click does not destroy the control in the middle of its own method.
void SkinControl::NotifyClick() const {
    PostMessageW(GetParent(hwnd_), WM_LBUTTONUP, 0, controlId_);
}

// Opens its own DC because state changes call it directly, not just WM_PAINT.
void SkinControl::Paint() const {
    WindowDc dc(hwnd_);
    const MemoryBitmap& look = CurrentLook();
    if (!dc)
        return;
    // A keyed copy leaves the screen as it is wherever the look is white. It can add pixels there
    // but not remove them, which is why taking the focus mark away goes through
    // RepaintWithBackground.
    if (look && Keyed())
        GdiTransparentBlt(dc.get(), 0, 0, width_, height_, look.dc(), 0, 0, width_, height_, kWhite);
    else if (look)
        BitBlt(dc.get(), 0, 0, width_, height_, look.dc(), 0, 0, SRCCOPY);
    if (focused_ && focusShown_)
        DrawFocusMark(dc.get());
}

// A dotted frame along the control's edge in the skin's green, as Windows marks focus with
// a dotted frame; drawn dot by dot, so it looks the same on every system. Its dots grow with
// the display scale: one pixel, one apart, at 96 DPI.
void SkinControl::DrawFocusMark(HDC dc) const {
    UniqueBrush brush(CreateSolidBrush(FocusMarkColour()));
    int dot = DisplayScale::Of(hwnd_).Px(1);
    auto Dot = [&](int x, int y) {
        RECT r = {x, y, x + dot, y + dot};
        FillRect(dc, &r, brush.get());
    };
    // Steps of two dots leave a gap one dot wide: with a dot of 2, squares start at 0, 4, 8 and so
    // on. The dot must be at least 1, or neither loop would advance. The far edges are set in by
    // one dot to stay inside the control.
    for (int x = 0; x < width_; x += 2 * dot) {
        Dot(x, 0);
        Dot(x, height_ - dot);
    }
    for (int y = 0; y < height_; y += 2 * dot) {
        Dot(0, y);
        Dot(width_ - dot, y);
    }
}

void SkinControl::RepaintWithBackground() const {
    HWND parent = GetParent(hwnd_);
    // An opaque look covers the old mark by itself. A keyed one would leave the dots standing on
    // its white parts, so the parent has to erase that area first.
    if (!Keyed() || !parent) {
        Paint();
        return;
    }
    RECT r;
    GetWindowRect(hwnd_, &r);
    // Both corners are converted in one call, from screen coordinates to the parent's client
    // coordinates, which RedrawWindow expects.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    // RDW_ALLCHILDREN makes this control paint again over the erased background, and RDW_UPDATENOW
    // does so before the call returns. The focus fields must therefore already hold their new
    // values.
    RedrawWindow(parent, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// The low word of wParam is the action, the high word the flags it applies to. The flag means
// "hide", so the sense is reversed: UIS_CLEAR with UISF_HIDEFOCUS shows the mark and UIS_SET hides
// it. Other actions leave it unchanged.
void SkinControl::OnUpdateUiState(WPARAM wParam) {
    if (!(HIWORD(wParam) & UISF_HIDEFOCUS))
        return;
    bool shown = focusShown_;
    if (LOWORD(wParam) == UIS_CLEAR)
        shown = true;
    else if (LOWORD(wParam) == UIS_SET)
        shown = false;
    if (shown == focusShown_)
        return;
    focusShown_ = shown;
    if (focused_)
        RepaintWithBackground();
}

// Only a null AccessibleName falls back to the window text; an empty caption is reported as an
// empty name. Names are cut to 63 characters and a terminator.
AccessibleFacts SkinControl::Facts() const {
    AccessibleFacts facts;
    facts.role = Role();
    facts.checked = Checked();
    facts.focused = focused_;
    const wchar_t* name = AccessibleName();
    if (name)
        lstrcpynW(facts.name, name, ARRAYSIZE(facts.name));
    else if (hwnd_)
        GetWindowTextW(hwnd_, facts.name, ARRAYSIZE(facts.name));
    AccessibleValue(facts.value, ARRAYSIZE(facts.value));
    return facts;
}

// Returning true means the message is finished with *result as its answer; false leaves it to the
// handling that follows.
bool SkinControl::ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (HandleMessage(message, wParam, lParam, result))
        return true;
    *result = 0;
    switch (message) {
        case WM_PAINT: {
            // Nothing is drawn through this object. Its scope validates the update region, without
            // which WM_PAINT would keep coming.
            PaintDc paint(hwnd_);
            Paint();
            return true;
        }
        case WM_GETDLGCODE:
            if (!Focusable())
                return false;
            *result = DLGC_BUTTON | (AsksForEnter(lParam) ? DLGC_WANTMESSAGE : 0);
            return true;
        case WM_KEYDOWN:
            // Held down, a key repeats; it presses once.
            if (!Focusable() || !IsPressKey(wParam) || (lParam & (1 << 30)))
                return false;
            ShowKeyboardCues(hwnd_);
            Press();
            return true;
        case WM_SETFOCUS:
            focused_ = true;
            // Gaining focus only adds dots, so a plain Paint is enough; losing it needs the
            // background back.
            if (focusShown_)
                Paint();
            return true;
        case WM_KILLFOCUS:
            // Cleared before the repaint, because Paint would otherwise draw the mark again.
            focused_ = false;
            if (focusShown_)
                RepaintWithBackground();
            return true;
        case WM_UPDATEUISTATE:
            OnUpdateUiState(wParam);
            // The flag has been noted, but the message still goes on to the default handling,
            // which keeps the window's own UI state.
            return false;
        // lParam points to the caller's structure, filled in place on this thread. The message
        // must be sent, not posted, so that the structure outlives the call; the result 1 tells
        // the sender it was filled.
        case kAccessibleFactsMessage:
            *reinterpret_cast<AccessibleFacts*>(lParam) = Facts();
            *result = 1;
            return true;
        case WM_GETOBJECT:
            return AnswerGetObject(hwnd_, wParam, lParam, result);
        default:
            return false;
    }
}

void SetTabOrder(std::initializer_list<HWND> controls) {
    // The dialog manager takes tab stops in the order of the children; none of them overlap,
    // so the order changes nothing that is drawn.
    HWND previous = HWND_TOP;
    // Each control goes directly behind the one before it, the first at the top, so children not
    // listed end up after them. A null handle is skipped without breaking the chain: {a, null, c}
    // puts c right behind a.
    for (HWND control : controls) {
        if (!control)
            continue;
        SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
        previous = control;
    }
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
    // A tracking request is used up when its message is generated, so the filled structure is kept
    // for WM_MOUSEMOVE to use again.
    tracking_.cbSize = sizeof tracking_;
    tracking_.dwFlags = TME_HOVER | TME_LEAVE;
    tracking_.hwndTrack = hwnd_;
    tracking_.dwHoverTime = 1;
    state_ = 0;
    return hwnd_;
}

void CPngButton::BuildStates() {
    if (!CreateLooks(states_, 2, kWhite))
        return;
    Image image;
    // The size given is that of one cell. At the base DPI the loader ignores it and returns the
    // picture as drawn, so the control's rectangle must then match the drawn cell.
    LoadSkinImageAt(image, imageId_, WindowDpi(hwnd_), width_, height_);
    if (image.IsNull())
        return;
    // AlphaBlend expects colours already multiplied by alpha. White is avoided because this button
    // is keyed and Paint would leave such pixels out.
    PremultiplyAlpha(image, true);
    image.AlphaBlend(states_[0].dc(), 0, 0, width_, height_, 0, 0, width_, height_, 255);
    // The second cell starts one control width in: for a button 100 wide, the source columns are
    // 100 to 199.
    image.AlphaBlend(states_[1].dc(), 0, 0, width_, height_, width_, 0, width_, height_, 255);
}

void CPngButton::SetState(int state) {
    state_ = state;
    Paint();
}

const wchar_t* CPngButton::AccessibleName() const {
    for (const PictureWords& entry : kPictureWords) {
        if (entry.imageId == imageId_)
            return entry.words;
    }
    return nullptr;
}

bool CPngButton::HandleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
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
        // Pressing drops back to the normal cell and releasing returns to the highlighted one,
        // which makes the click visible.
        case WM_LBUTTONDOWN:
            SetState(0);
            return true;
        case WM_LBUTTONUP:
            SetState(1);
            NotifyClick();
            return true;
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
    // The stored copy, read by screen readers, is cut to 63 characters; BuildStates draws the full
    // caption it is passed.
    lstrcpynW(caption_, caption ? caption : L"", ARRAYSIZE(caption_));
    if (!CreateSized(parent, rect, text, style, exStyle, controlId))
        return nullptr;
    BuildStates(caption ? caption : L"");
    state_ = 1;
    return hwnd_;
}

void CCheckButton::BuildStates(const wchar_t* caption) {
    if (!CreateLooks(states_, 2, kWhite))
        return;
    DisplayScale scale = DisplayScale::Of(hwnd_);
    // At 96 DPI the box is 13 pixels wide and the caption starts at 17, leaving a gap of 4.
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

// Shared by mouse and keyboard. 1 - state_ swaps 0 and 1, and this happens before NotifyClick so
// that the parent finds the new value in IsChecked.
void CCheckButton::Press() {
    state_ = 1 - state_;
    Paint();
    NotifyClick();
}

bool CCheckButton::HandleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_MOUSEMOVE:
            SetHandCursor();
            return true;
        case WM_LBUTTONUP:
            Press();
            return true;
        default:
            return false;
    }
}

// ---- CCheckButton2

void CCheckButton2::BuildStates(const wchar_t* caption) {
    // This look is copied whole, not keyed, so the fill itself is what shows around the box and
    // caption and has to match the dialog's colour.
    if (!CreateLooks(states_, 2, RGB(17, 30, 38)))
        return;
    DisplayScale scale = DisplayScale::Of(hwnd_);
    int side = scale.Px(13);
    Image box;
    LoadSkinImageAt(box, kCheckImage, scale.dpi(), side, side);
    box.AlphaBlend(states_[0].dc(), 0, scale.Px(3), side, side, 0, 0, side, side, 255);
    box.AlphaBlend(states_[1].dc(), 0, scale.Px(3), side, side, side, 0, side, side, 255);
    UniqueFont font(CreateSkinFont(scale.Px(-12)));
    for (MemoryBitmap& state : states_) {
        SelectedObject selected(state.dc(), font.get());
        // The default opaque mode would put a white box behind the letters on the dark fill.
        SetBkMode(state.dc(), TRANSPARENT);
        SetTextColor(state.dc(), RGB(240, 240, 240));
        TextOutW(state.dc(), scale.Px(17), 0, caption, lstrlenW(caption));
    }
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
    // The control's place in the parent's client area is also the offset into the page image: a
    // control at (30, 40) takes the background from (30, 40). It is copied once, so a control
    // moved later would still show the old part.
    ScreenToClient(parent, reinterpret_cast<POINT*>(&where.left));
    ScreenToClient(parent, reinterpret_cast<POINT*>(&where.right));
    int dpi = WindowDpi(hwnd_);
    CopyPageImage(look_.dc(), 0, 0, width_, height_, where.left, where.top, dpi);
    // The loader can return true with an image that was not decoded, so both tests are needed.
    if (LoadSkinImageAt(picture_, imageId, dpi, width_, height_) && !picture_.IsNull()) {
        PremultiplyAlpha(picture_, false);
        picture_.AlphaBlend(look_.dc(), 0, 0, width_, height_, 0, 0, width_, height_, 255);
    }
    return hwnd_;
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
    // The window is returned even when its look cannot be made; Paint then has nothing to copy.
    if (!CreateLooks(&look_, 1, kWhite))
        return hwnd_;
    Image image;
    LoadSkinImageAt(image, imageId, WindowDpi(hwnd_), width_, height_);
    image.AlphaBlend(look_.dc(), 0, 0, width_, height_, 0, 0, width_, height_, 255);
    return hwnd_;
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
    if (!CreateLooks(&look_, 1, kWhite))
        return hwnd_;
    UniqueFont font(CreateSkinFont(DisplayScale::Of(hwnd_).Px(-12)));
    // Declared after the font, so it is destroyed first and the font is no longer selected when it
    // is deleted.
    SelectedObject selected(look_.dc(), font.get());
    SetTextColor(look_.dc(), RGB(90, 160, 90));
    SetBkMode(look_.dc(), OPAQUE);
    TextOutW(look_.dc(), 0, 0, kLicenceWords, lstrlenW(kLicenceWords));
    return hwnd_;
}

const wchar_t* CTextButton::AccessibleName() const {
    return kLicenceWords;
}

bool CTextButton::HandleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    *result = 0;
    switch (message) {
        case WM_MOUSEMOVE:
            SetHandCursor();
            return true;
        case WM_LBUTTONDOWN:
            Paint();
            return true;
        case WM_LBUTTONUP:
            Paint();
            NotifyClick();
            return true;
        case WM_MOUSEHOVER:
        case WM_MOUSELEAVE:
            return true;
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
    // The look is already built when this returns, because WM_CREATE runs OnCreate inside the
    // call.
    return CreateSized(parent, rect, text, style, exStyle, controlId);
}

void CPercentStatic::OnCreate() {
    WindowDc windowDc(hwnd_);
    RECT client;
    GetClientRect(hwnd_, &client);
    // The client size replaces the size of the creation rectangle, so a border would not count
    // towards the look.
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
    // The font stays selected for the control's lifetime, ready for each SetPercent; the old one
    // is kept for the destructor to put back.
    previousFont_ = SelectObject(look_.dc(), font_.get());
    SetBkMode(look_.dc(), TRANSPARENT);
    SetTextColor(look_.dc(), RGB(200, 225, 200));
}

// Allows 20 units a digit, before display scaling: 7 starts at 40, 42 at 20 and 100 at 0.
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
    // text_ is already updated here, so a screen reader gets the new value even when there is no
    // bitmap to draw on.
    if (!look_)
        return;
    if (backdrop_)
        BitBlt(look_.dc(), 0, 0, width_, height_, backdrop_.dc(), 0, 0, SRCCOPY);
    TextOutW(look_.dc(), DisplayScale::Of(hwnd_).Px(TextX(value)), 0, text_, lstrlenW(text_));
    Paint();
}

const wchar_t* CPercentStatic::AccessibleName() const {
    // The line the page draws beside the bar.
    return L"正在为您安装Velora";
}

void CPercentStatic::AccessibleValue(wchar_t* value, int size) const {
    if (size < 2)
        return;
    // One place is held back for the percent sign: "42" becomes "42%". Empty text stays empty,
    // which reports no value.
    lstrcpynW(value, text_, size - 1);
    if (value[0])
        lstrcatW(value, L"%");
}

bool CPercentStatic::HandleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_CREATE)
        return false;
    // The result 0 lets window creation go on; -1 would cancel it.
    OnCreate();
    *result = 0;
    return true;
}

}  // namespace velora
