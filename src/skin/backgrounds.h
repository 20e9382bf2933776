// Window-level drawing shared by the pages and dialogs: page backgrounds, dialog
// backgrounds, the progress bar, cut-corner outlines, fades, dragging by the body.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "common/handle.h"
#include "skin/skin_rules.h"

namespace velora {

// Fade timers of the pages; all of a page's fades count with one `fadeStep`.
constexpr UINT_PTR TIMER_FADE_OUT_BACK = 2011;
constexpr UINT_PTR TIMER_FADE_IN = 2012;
constexpr UINT_PTR TIMER_FADE_OUT = 2013;
constexpr UINT_PTR TIMER_FADE_OUT_QUIT = 2014;
constexpr UINT_PTR TIMER_FADE_OUT_CUSTOM = 100000;

// The background of a wizard page: resource 201 plus the page's own layers, composed on
// the first erase and copied on every erase after it.
class PageBackground {
public:
    enum class Layers { First, Second, Third };

    void Erase(HDC dc, Layers layers);
    bool Built() const { return built_; }
    // The DPI the page is drawn at; a new one composes the background again on the next erase.
    void SetDpi(int dpi);
    int Width() const { return buffer_.width(); }
    int Height() const { return buffer_.height(); }

private:
    void Build(HDC dc, Layers layers);

    MemoryBitmap buffer_;
    bool built_ = false;
    int dpi_ = 96;
};

// Mix-ins of the three wizard pages: the page's message map passes WM_ERASEBKGND to
// OnEraseBackground, whose result is 1.
template <typename Page>
class CFirstBkgnd {
public:
    LRESULT OnEraseBackground(HDC dc) {
        background_.Erase(dc, PageBackground::Layers::First);
        // The first page's footer is drawn straight onto the erase DC every time.
        static_cast<Page*>(this)->DrawFooterTexts(dc);
        return 1;
    }
    // A page that has footer texts declares its own.
    void DrawFooterTexts(HDC) {}

protected:
    PageBackground background_;
};

template <typename Page>
class CSecondBkgnd {
public:
    LRESULT OnEraseBackground(HDC dc) {
        background_.Erase(dc, PageBackground::Layers::Second);
        return 1;
    }

protected:
    PageBackground background_;
};

template <typename Page>
class CThirdBkgnd {
public:
    LRESULT OnEraseBackground(HDC dc) {
        background_.Erase(dc, PageBackground::Layers::Third);
        return 1;
    }

protected:
    PageBackground background_;
};

// A dialog's background: skin image `imageId` blended at its own size onto a new bitmap
// compatible with the dialog's DC. A missing image leaves the buffer empty.
// At another DPI than 96 the image is taken at the dialog's scaled size.
bool BuildDialogBackground(MemoryBitmap& buffer, HWND dialog, int imageId, int dpi = 96);
// The WM_ERASEBKGND of the dialogs; result 1.
LRESULT EraseWithBackground(const MemoryBitmap& buffer, HDC dc);

// The progress page's bar: head frames and fill held from the page's initialisation to
// its destruction, drawn on the page DC it keeps for its life.
class ProgressBar {
public:
    ProgressBar() = default;
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // `dpi` scales the bar's place and pictures; barHeadX stays in 96-DPI pixels.
    void Build(HWND page, int dpi = 96);
    // WM_PAINT of the page: BeginPaint, the bar, EndPaint.
    void Paint();
    // After a progress step, outside WM_PAINT.
    void Draw() const;

    int barHeadFrame = 1;
    int barHeadX = kBarLeft;

private:
    HWND page_ = nullptr;
    HDC pageDc_ = nullptr;
    int dpi_ = 96;
    MemoryBitmap heads_[3];
    MemoryBitmap fill_;
};

// The fades of one window: each timer id has its direction, period and end action, and
// all of them count with one `fadeStep`, reset whenever a fade starts. One fade runs at a
// time: starting one stops the one that runs and takes the new one's first step at once;
// the timer takes the other 17. A step sets its alpha; after the last one the timer is
// killed and the end action runs (hide, end the dialog, end the process, start the next
// timer, open the next window).
class Fades {
public:
    struct Fade {
        UINT_PTR timerId;
        FadeKind kind;
        UINT periodMs;
        std::function<void()> onEnd;
        // Runs before the first step's alpha is set.
        std::function<void()> beforeFirstTick;
    };

    Fades() = default;
    Fades(uint32_t step, uint8_t ceiling) : step_(step), ceiling_(ceiling) {}

    void Add(Fade fade);
    void Attach(HWND window) { window_ = window; }
    void Start(UINT_PTR timerId);
    // Stops the running fade without its end action and leaves the window at full alpha:
    // the page stays, as when the step it was leaving for could not be taken.
    void Cancel();
    // WM_TIMER: true when the timer is one of the fades.
    bool OnTimer(UINT_PTR timerId);

    uint32_t fadeStep = 0;

private:
    const Fade* Find(UINT_PTR timerId) const;
    void StopAll();
    // The step `fadeStep` of `fade`, and its end action after the last.
    void Step(const Fade& fade);

    HWND window_ = nullptr;
    UINT_PTR running_ = 0;
    uint32_t step_ = kFadeStep;
    uint8_t ceiling_ = 255;
    Fade fades_[4];
    int count_ = 0;
};

// Gives the window the cut-corner outline of its size; false for sizes without one.
// `width` and `height` are the 96-DPI size; at another `dpi` the vertices are scaled.
bool ApplyDialogOutline(HWND dialog, int width, int height, int dpi = 96);

// Adds WS_EX_LAYERED once.
void MakeLayered(HWND page);
// Starts a fade: counter to 0, timer of 1 ms (raised by the system to its minimum).
void StartFade(HWND page, UINT_PTR timerId, uint32_t& fadeStep);
// One tick: sets the alpha of step `fadeStep`, advances it; true when the end action is due.
bool FadeTickWindow(HWND page, FadeKind kind, uint32_t& fadeStep);

// Lets the system move a borderless window as if its caption had been pressed.
void DragByBody(HWND window, LPARAM lParam);

}  // namespace velora
