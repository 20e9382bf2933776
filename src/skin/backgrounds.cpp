/*
 * Composes page and dialog pictures in memory bitmaps, draws the progress bar and runs window
 * fades. Backgrounds are built once and then copied on each erase, so the costly blending stays
 * out of repainting. The progress bar keeps its pictures and a page DC from Build, and both Paint
 * and Draw use them. A Fades object needs its fades added and its window attached before Start;
 * from then on OnTimer drives Step, which sets the alpha and runs the end action.
 */
#include "skin/backgrounds.h"

#include "framework/dpi.h"
#include "framework/image.h"
#include "skin/controls.h"
#include "skin/skin_image.h"

namespace velora {

namespace {

// The selection is declared after the font and so is destroyed first; the font must not be deleted
// while the DC still holds it.
void DrawText(HDC dc, int x, int y, int fontHeight, const wchar_t* text) {
    UniqueFont font(CreateSkinFont(fontHeight));
    SelectedObject selected(dc, font.get());
    TextOutW(dc, x, y, text, lstrlenW(text));
}

// Per-pixel blending expects colours already multiplied by their alpha. `premultiply` is for
// pictures that are stored without this; doing it twice would darken the translucent edges. A
// picture that cannot be loaded is left out and the rest of the page is still drawn.
void BlendPremultiplied(HDC dc, int imageId, int x, int y, bool premultiply, int dpi) {
    Image image;
    LoadSkinImageAt(image, imageId, dpi);
    if (image.IsNull())
        return;
    if (premultiply)
        PremultiplyAlpha(image, false);
    image.AlphaBlend(dc, x, y, image.Width(), image.Height(), 0, 0, image.Width(), image.Height(), 255);
}

}  // namespace

// The same DPI keeps the composed bitmap, so repeated calls cost nothing.
void PageBackground::SetDpi(int dpi) {
    if (dpi == dpi_)
        return;
    dpi_ = dpi;
    built_ = false;
}

void PageBackground::Build(HDC dc, Layers layers) {
    // Set before anything can fail: a build that fails is not tried again on each erase, only
    // after SetDpi brings a new DPI.
    built_ = true;
    SIZE size = PageImageSize(dpi_);
    if (size.cx == 0 || !buffer_.Create(dc, size.cx, size.cy))
        return;
    // The page picture goes in first, because the layers are blended with the pixels already
    // there.
    CopyPageImage(buffer_.dc(), 0, 0, size.cx, size.cy, 0, 0, dpi_);
    HDC mem = buffer_.dc();
    DisplayScale scale(dpi_);
    auto px = [&scale](int pixels) { return scale.Px(pixels); };
    switch (layers) {
        case Layers::First:
            break;
        case Layers::Second:
            BlendPremultiplied(mem, 210, px(110), px(145), true, dpi_);
            SetBkMode(mem, TRANSPARENT);
            SetTextColor(mem, RGB(41, 57, 85));
            DrawText(mem, px(50), px(150), px(-16), L"安装到:");
            break;
        case Layers::Third:
            BlendPremultiplied(mem, 213, px(25), px(340), true, dpi_);
            BlendPremultiplied(mem, 218, px(26), px(341), false, dpi_);
            SetBkMode(mem, TRANSPARENT);
            SetTextColor(mem, RGB(200, 225, 200));
            DrawText(mem, px(85), px(275), px(-22), L"%");
            DrawText(mem, px(25), px(310), px(-13), L"正在为您安装Velora");
            break;
    }
}

// `layers` matters only when the background is built. Later calls copy the finished bitmap
// whatever they pass, so one object serves one kind of page.
void PageBackground::Erase(HDC dc, Layers layers) {
    if (!built_)
        Build(dc, layers);
    if (buffer_)
        BitBlt(dc, 0, 0, buffer_.width(), buffer_.height(), buffer_.dc(), 0, 0, SRCCOPY);
}

bool BuildDialogBackground(MemoryBitmap& buffer, HWND dialog, int imageId, int dpi) {
    // Emptied first, so that a missing picture does not leave the previous background in place.
    buffer.Reset();
    Image image;
    LoadSkinImageAt(image, imageId, dpi);
    if (image.IsNull())
        return false;
    WindowDc windowDc(dialog);
    if (!buffer.Create(windowDc.get(), image.Width(), image.Height()))
        return false;
    // Set on the buffer's DC for text drawn there later: letters then leave the picture visible
    // between their strokes.
    SetBkMode(buffer.dc(), TRANSPARENT);
    return image.AlphaBlend(buffer.dc(), 0, 0, image.Width(), image.Height(), 0, 0, image.Width(), image.Height(), 255);
}

LRESULT EraseWithBackground(const MemoryBitmap& buffer, HDC dc) {
    if (buffer)
        BitBlt(dc, 0, 0, buffer.width(), buffer.height(), buffer.dc(), 0, 0, SRCCOPY);
    // Also 1 for an empty buffer: it tells the system that the erasing is done, so it does not do
    // its own.
    return 1;
}

ProgressBar::~ProgressBar() {
    if (pageDc_)
        ReleaseDC(page_, pageDc_);
}

void ProgressBar::Build(HWND page, int dpi) {
    barHeadFrame = 1;
    barHeadX = kBarLeft;
    // Released with the old window before page_ changes, as ReleaseDC needs the window the DC was
    // taken from.
    if (pageDc_)
        ReleaseDC(page_, pageDc_);
    page_ = page;
    dpi_ = dpi;
    pageDc_ = GetDC(page);
    if (!pageDc_)
        return;
    DisplayScale scale(dpi);
    int headWidth = scale.Px(kBarHeadWidth);
    int height = scale.Px(kBarHeight);
    // The position in this list is the value of barHeadFrame, so the starting frame 1 shows
    // picture 222.
    const int headImages[3] = {221, 222, 223};
    for (int i = 0; i < 3; ++i) {
        Image image;
        LoadSkinImageAt(image, headImages[i], dpi, headWidth, height);
        if (heads_[i].Create(pageDc_, headWidth, height))
            image.AlphaBlend(heads_[i].dc(), 0, 0, headWidth, height, 0, 0, headWidth, height, 255);
    }
    // The fill is one pixel wide and the full bar high; Draw stretches this column to the current
    // length.
    Image fill;
    LoadSkinImageAt(fill, 219, dpi, 1, height);
    if (fill_.Create(pageDc_, 1, height))
        fill.AlphaBlend(fill_.dc(), 0, 0, 1, height, 0, 0, 1, height, 255);
}

void ProgressBar::Paint() {
    // BeginPaint marks the page as painted; without it WM_PAINT would keep coming. The drawing
    // itself goes to the kept page DC, so it is not limited to the area that was invalid.
    PaintDc paint(page_);
    Draw();
}

void ProgressBar::Draw() const {
    if (!pageDc_ || !fill_)
        return;
    BarLayout layout = ProgressBarLayout(barHeadX);
    // Edges scaled one by one, so the head starts where the fill ends.
    DisplayScale scale(dpi_);
    int fillLeft = scale.Px(layout.fillX);
    int fillTop = scale.Px(layout.fillY);
    StretchBlt(pageDc_, fillLeft, fillTop, scale.Px(layout.fillX + layout.fillWidth) - fillLeft,
               scale.Px(layout.fillY + layout.fillHeight) - fillTop, fill_.dc(), 0, 0, 1, fill_.height(), SRCCOPY);
    // A frame outside 0 to 2, or one whose bitmap could not be made, leaves out the head and keeps
    // the fill.
    int frame = barHeadFrame;
    if (layout.drawHead && frame >= 0 && frame < 3 && heads_[frame])
        BitBlt(pageDc_, scale.Px(layout.headX), scale.Px(layout.headY), heads_[frame].width(), heads_[frame].height(),
               heads_[frame].dc(), 0, 0, SRCCOPY);
}

bool ApplyDialogOutline(HWND dialog, int width, int height, int dpi) {
    const Vertex* outline = DialogOutline(width, height);
    if (!outline)
        return false;
    DisplayScale scale(dpi);
    POINT points[kOutlineVertices];
    for (size_t i = 0; i < kOutlineVertices; ++i)
        points[i] = {scale.Px(outline[i].x), scale.Px(outline[i].y)};
    UniqueRegion region(CreatePolygonRgn(points, kOutlineVertices, WINDING));
    if (!region)
        return false;
    // The system owns the region once it is set.
    if (!SetWindowRgn(dialog, region.get(), FALSE))
        return false;
    // Given up only after success; on the failing path above the region is still ours and is
    // deleted on return.
    region.release();
    return true;
}

// SetLayeredWindowAttributes works only on a window with this style, so this comes before a fade.
void MakeLayered(HWND page) {
    LONG_PTR style = GetWindowLongPtrW(page, GWL_EXSTYLE);
    if (!(style & WS_EX_LAYERED))
        SetWindowLongPtrW(page, GWL_EXSTYLE, style | WS_EX_LAYERED);
}

void StartFade(HWND page, UINT_PTR timerId, uint32_t& fadeStep) {
    fadeStep = 0;
    SetTimer(page, timerId, 1, nullptr);
}

// Does not stop the timer: when it returns true, the caller must kill it, or the ticks go on.
bool FadeTickWindow(HWND page, FadeKind kind, uint32_t& fadeStep) {
    FadeTick tick = FadeTickFor(kind, fadeStep);
    SetLayeredWindowAttributes(page, 0, tick.alpha, LWA_ALPHA);
    ++fadeStep;
    return tick.finished;
}

// There is room for four fades; one added beyond that is ignored, and Start then does nothing for
// its id.
void Fades::Add(Fade fade) {
    if (count_ < static_cast<int>(sizeof fades_ / sizeof fades_[0]))
        fades_[count_++] = std::move(fade);
}

const Fades::Fade* Fades::Find(UINT_PTR timerId) const {
    for (int i = 0; i < count_; ++i) {
        if (fades_[i].timerId == timerId)
            return &fades_[i];
    }
    return nullptr;
}

// Killing a timer that is not set merely fails, so there is no need to know which one runs.
void Fades::StopAll() {
    for (int i = 0; i < count_; ++i)
        KillTimer(window_, fades_[i].timerId);
}

void Fades::Start(UINT_PTR timerId) {
    const Fade* fade = Find(timerId);
    if (!fade || !window_)
        return;
    // Two timers on one step counter would each advance it, alternating their alphas; and a
    // page shown again would show for a moment the alpha its last fade left.
    StopAll();
    fadeStep = 0;
    running_ = timerId;
    // The first step at once, the others on the timer: its first tick comes a whole period
    // later (10 ms or more on Windows), and a page shown with the fade waited that long for
    // its first visible step.
    Step(*fade);
    // Step may already have finished this fade, or its actions may have started another. running_
    // then differs, and setting the timer would revive a fade that is over.
    if (running_ == timerId)
        SetTimer(window_, timerId, fade->periodMs, nullptr);
}

void Fades::Cancel() {
    if (!window_)
        return;
    StopAll();
    running_ = 0;
    // Needed because a stopped fade leaves the window at the alpha of its last step, perhaps
    // nearly invisible.
    SetLayeredWindowAttributes(window_, 0, ceiling_, LWA_ALPHA);
}

// False leaves a timer that belongs to no fade to the caller's own handling.
bool Fades::OnTimer(UINT_PTR timerId) {
    const Fade* fade = Find(timerId);
    if (!fade)
        return false;
    // A tick of a fade that another one replaced, already queued when it was stopped.
    if (timerId != running_) {
        KillTimer(window_, timerId);
        return true;
    }
    Step(*fade);
    return true;
}

void Fades::Step(const Fade& fade) {
    if (fadeStep == 0 && fade.beforeFirstTick)
        fade.beforeFirstTick();
    FadeTick tick = FadeTickFor(fade.kind, fadeStep, step_, ceiling_);
    SetLayeredWindowAttributes(window_, 0, tick.alpha, LWA_ALPHA);
    ++fadeStep;
    // The timer is killed and running_ cleared before the end action, because that action may
    // start the next fade; clearing afterwards would wipe the new fade's id, and OnTimer would
    // drop its ticks.
    if (tick.finished) {
        KillTimer(window_, fade.timerId);
        running_ = 0;
        if (fade.onEnd)
            fade.onEnd();
    }
}

// Posted rather than sent, so the calling mouse handler returns before the system enters its move
// loop.
void DragByBody(HWND window, LPARAM lParam) {
    PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
}

}  // namespace velora
