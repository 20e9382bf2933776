#include "skin/backgrounds.h"

#include "framework/image.h"
#include "skin/controls.h"
#include "skin/skin_image.h"

namespace velora {

namespace {

void DrawText(HDC dc, int x, int y, int fontHeight, const wchar_t* text) {
    UniqueFont font(CreateSkinFont(fontHeight));
    SelectedObject selected(dc, font.get());
    TextOutW(dc, x, y, text, lstrlenW(text));
}

void BlendPremultiplied(HDC dc, int imageId, int x, int y, bool premultiply) {
    Image image;
    LoadSkinImage(image, imageId, L"PNG");
    if (image.IsNull())
        return;
    if (premultiply)
        PremultiplyAlpha(image, false);
    image.AlphaBlend(dc, x, y, image.Width(), image.Height(), 0, 0, image.Width(), image.Height(), 255);
}

}  // namespace

void PageBackground::Build(HDC dc, Layers layers) {
    built_ = true;
    SIZE size = PageImageSize();
    if (size.cx == 0 || !buffer_.Create(dc, size.cx, size.cy))
        return;
    CopyPageImage(buffer_.dc(), 0, 0, size.cx, size.cy, 0, 0);
    HDC mem = buffer_.dc();
    switch (layers) {
        case Layers::First:
            break;
        case Layers::Second:
            BlendPremultiplied(mem, 210, 110, 145, true);
            SetBkMode(mem, TRANSPARENT);
            SetTextColor(mem, RGB(41, 57, 85));
            DrawText(mem, 50, 150, -16, L"安装到:");
            break;
        case Layers::Third:
            BlendPremultiplied(mem, 213, 25, 340, true);
            BlendPremultiplied(mem, 218, 26, 341, false);
            SetBkMode(mem, TRANSPARENT);
            SetTextColor(mem, RGB(200, 225, 200));
            DrawText(mem, 85, 275, -22, L"%");
            DrawText(mem, 25, 310, -13, L"正在为您安装Velora");
            break;
    }
}

void PageBackground::Erase(HDC dc, Layers layers) {
    if (!built_)
        Build(dc, layers);
    if (buffer_)
        BitBlt(dc, 0, 0, buffer_.width(), buffer_.height(), buffer_.dc(), 0, 0, SRCCOPY);
}

bool BuildDialogBackground(MemoryBitmap& buffer, HWND dialog, int imageId) {
    buffer.Reset();
    Image image;
    LoadSkinImage(image, imageId, L"PNG");
    if (image.IsNull())
        return false;
    WindowDc windowDc(dialog);
    if (!buffer.Create(windowDc.get(), image.Width(), image.Height()))
        return false;
    SetBkMode(buffer.dc(), TRANSPARENT);
    return image.AlphaBlend(buffer.dc(), 0, 0, image.Width(), image.Height(), 0, 0, image.Width(), image.Height(), 255);
}

LRESULT EraseWithBackground(const MemoryBitmap& buffer, HDC dc) {
    if (buffer)
        BitBlt(dc, 0, 0, buffer.width(), buffer.height(), buffer.dc(), 0, 0, SRCCOPY);
    return 1;
}

ProgressBar::~ProgressBar() {
    if (pageDc_)
        ReleaseDC(page_, pageDc_);
}

void ProgressBar::Build(HWND page) {
    barHeadFrame = 1;
    barHeadX = kBarLeft;
    if (pageDc_)
        ReleaseDC(page_, pageDc_);
    page_ = page;
    pageDc_ = GetDC(page);
    if (!pageDc_)
        return;
    const int headImages[3] = {221, 222, 223};
    for (int i = 0; i < 3; ++i) {
        Image image;
        LoadSkinImage(image, headImages[i], L"PNG");
        if (heads_[i].Create(pageDc_, kBarHeadWidth, kBarHeight))
            image.AlphaBlend(heads_[i].dc(), 0, 0, kBarHeadWidth, kBarHeight, 0, 0, kBarHeadWidth, kBarHeight, 255);
    }
    Image fill;
    LoadSkinImage(fill, 219, L"PNG");
    if (fill_.Create(pageDc_, 1, kBarHeight))
        fill.AlphaBlend(fill_.dc(), 0, 0, 1, kBarHeight, 0, 0, 1, kBarHeight, 255);
}

void ProgressBar::Paint() {
    PaintDc paint(page_);
    Draw();
}

void ProgressBar::Draw() const {
    if (!pageDc_ || !fill_)
        return;
    BarLayout layout = ProgressBarLayout(barHeadX);
    StretchBlt(pageDc_, layout.fillX, layout.fillY, layout.fillWidth, layout.fillHeight, fill_.dc(), 0, 0, 1,
               kBarHeight, SRCCOPY);
    int frame = barHeadFrame;
    if (layout.drawHead && frame >= 0 && frame < 3 && heads_[frame])
        BitBlt(pageDc_, layout.headX, layout.headY, kBarHeadWidth, kBarHeight, heads_[frame].dc(), 0, 0, SRCCOPY);
}

bool ApplyDialogOutline(HWND dialog, int width, int height) {
    const Vertex* outline = DialogOutline(width, height);
    if (!outline)
        return false;
    POINT points[kOutlineVertices];
    for (size_t i = 0; i < kOutlineVertices; ++i)
        points[i] = {outline[i].x, outline[i].y};
    UniqueRegion region(CreatePolygonRgn(points, kOutlineVertices, WINDING));
    if (!region)
        return false;
    // The system owns the region once it is set.
    if (!SetWindowRgn(dialog, region.get(), FALSE))
        return false;
    region.release();
    return true;
}

void MakeLayered(HWND page) {
    LONG_PTR style = GetWindowLongPtrW(page, GWL_EXSTYLE);
    if (!(style & WS_EX_LAYERED))
        SetWindowLongPtrW(page, GWL_EXSTYLE, style | WS_EX_LAYERED);
}

void StartFade(HWND page, UINT_PTR timerId, uint32_t& fadeStep) {
    fadeStep = 0;
    SetTimer(page, timerId, 1, nullptr);
}

bool FadeTickWindow(HWND page, FadeKind kind, uint32_t& fadeStep) {
    FadeTick tick = FadeTickFor(kind, fadeStep);
    SetLayeredWindowAttributes(page, 0, tick.alpha, LWA_ALPHA);
    ++fadeStep;
    return tick.finished;
}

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
    SetLayeredWindowAttributes(window_, 0, FadeTickFor(fade->kind, 0, step_, ceiling_).alpha, LWA_ALPHA);
    SetTimer(window_, timerId, fade->periodMs, nullptr);
}

void Fades::Cancel() {
    if (!window_)
        return;
    StopAll();
    running_ = 0;
    SetLayeredWindowAttributes(window_, 0, ceiling_, LWA_ALPHA);
}

bool Fades::OnTimer(UINT_PTR timerId) {
    const Fade* fade = Find(timerId);
    if (!fade)
        return false;
    // A tick of a fade that another one replaced, already queued when it was stopped.
    if (timerId != running_) {
        KillTimer(window_, timerId);
        return true;
    }
    if (fadeStep == 0 && fade->beforeFirstTick)
        fade->beforeFirstTick();
    FadeTick tick = FadeTickFor(fade->kind, fadeStep, step_, ceiling_);
    SetLayeredWindowAttributes(window_, 0, tick.alpha, LWA_ALPHA);
    ++fadeStep;
    if (tick.finished) {
        KillTimer(window_, timerId);
        running_ = 0;
        if (fade->onEnd)
            fade->onEnd();
    }
    return true;
}

void DragByBody(HWND window, LPARAM lParam) {
    PostMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, lParam);
}

}  // namespace velora
