// The DPI a window is drawn at: its monitor's where the system tells each window's own
// (per-monitor awareness, Windows 10 1607 and later), the screen's logical DPI otherwise.
#pragma once

#include <windows.h>

#include "framework/scale_rules.h"

namespace velora {

// WM_DPICHANGED, which older headers lack.
constexpr UINT kDpiChangedMessage = 0x02E0;

// 96 when nothing usable is reported.
int WindowDpi(HWND window);

// Lengths given in pixels at 96 DPI, as a window at `dpi` draws them.
class DisplayScale {
public:
    DisplayScale() = default;
    explicit DisplayScale(int dpi) : dpi_(UsableDpi(dpi)) {}
    static DisplayScale Of(HWND window) { return DisplayScale(WindowDpi(window)); }

    int dpi() const { return dpi_; }
    int Px(int pixels) const { return ScaleLength(pixels, dpi_); }
    RECT Rect(const RECT& r) const {
        ScaledBox box = ScaleBox({r.left, r.top, r.right, r.bottom}, dpi_);
        return {box.left, box.top, box.right, box.bottom};
    }

private:
    int dpi_ = kBaseDpi;
};

}  // namespace velora
