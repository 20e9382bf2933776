// The skinned control family: superclasses of "STATIC" that render their look once into
// memory bitmaps and only copy them when painting. A click is reported to the parent as
// a posted WM_LBUTTONUP with wParam 0 and lParam the control's id.
#pragma once

#include <windows.h>

#include "common/handle.h"
#include "framework/image.h"
#include "framework/window.h"

namespace velora {

// Shared parts: size, id and the click notification.
class SkinControl : public StaticControl {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ControlId() const { return controlId_; }

protected:
    HWND CreateSized(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int id);
    void NotifyClick() const;
    // Copies `bitmap` onto the window, leaving pure white pixels out.
    void PaintKeyed(const MemoryBitmap& bitmap) const;
    void PaintOpaque(const MemoryBitmap& bitmap) const;

    int controlId_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// A two-state picture button: normal cell, highlighted cell.
class CPngButton : public SkinControl {
public:
    HWND
    Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int controlId, int imageId);
    int State() const { return state_; }

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraPngButton"; }

private:
    void BuildStates();
    void SetState(int state);
    void Paint() const;

    MemoryBitmap states_[2];
    TRACKMOUSEEVENT tracking_ = {};
    int imageId_ = 0;
    int state_ = 0;
};

// A check box with a caption on white; created checked.
class CCheckButton : public SkinControl {
public:
    HWND Create(HWND parent,
                const RECT& rect,
                const wchar_t* text,
                DWORD style,
                DWORD exStyle,
                int controlId,
                const wchar_t* caption);
    int IsChecked() const { return state_; }

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraCheckButton"; }
    virtual void BuildStates(const wchar_t* caption);
    virtual void Paint() const;

    MemoryBitmap states_[2];
    int state_ = 1;
};

// The check box of the compact setup dialog: opaque, on that dialog's dark colour.
class CCheckButton2 : public CCheckButton {
protected:
    const wchar_t* ClassName() const override { return L"VeloraCheckButton2"; }
    void BuildStates(const wchar_t* caption) override;
    void Paint() const override;
};

// A picture blended over the part of the page background that lies beneath it.
class CAlphaImage : public SkinControl {
public:
    HWND
    Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int controlId, int imageId);

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraAlphaImage"; }

private:
    MemoryBitmap look_;
    Image picture_;
};

// A picture drawn on white with white left out.
class CNormalImage : public SkinControl {
public:
    HWND
    Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int controlId, int imageId);

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraNormalImage"; }

private:
    MemoryBitmap look_;
};

// The licence-agreement link.
class CTextButton : public SkinControl {
public:
    HWND Create(HWND parent,
                const RECT& rect,
                const wchar_t* text,
                DWORD style,
                DWORD exStyle,
                int controlId,
                int imageId = 0);

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraTextButton"; }

private:
    MemoryBitmap look_;
};

// The percentage read-out of the progress page, drawn over the page background.
class CPercentStatic : public SkinControl {
public:
    CPercentStatic() = default;
    ~CPercentStatic() override;
    HWND Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int controlId);
    void SetPercent(int value);
    // Where the digits of `value` start, so one, two and three digits end at one place.
    static int TextX(int value);
    const wchar_t* Text() const { return text_; }

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraPercentStatic"; }

private:
    void OnCreate();
    void Paint() const;

    RECT position_ = {};
    MemoryBitmap look_;
    MemoryBitmap backdrop_;
    UniqueFont font_;
    HGDIOBJ previousFont_ = nullptr;
    wchar_t text_[8] = {};
};

// Shared by the controls and the pages: CreateFontW(height, 0, ..., face "微软雅黑").
HFONT CreateSkinFont(int height);

}  // namespace velora
