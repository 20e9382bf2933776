// The skinned control family: superclasses of "STATIC" that render their look once into
// memory bitmaps and only copy them when painting. A click is reported to the parent as
// a posted WM_LBUTTONUP with wParam 0 and lParam the control's id.
#pragma once

#include <windows.h>

#include <initializer_list>

#include "common/handle.h"
#include "framework/image.h"
#include "framework/window.h"

namespace velora {

// What a control is to the keyboard and to a screen reader.
enum class ControlRole { Picture, Button, CheckBox, Link, Progress };

// What a screen reader is told about a control, read on the control's own thread.
struct AccessibleFacts {
    ControlRole role = ControlRole::Picture;
    bool checked = false;
    bool focused = false;
    wchar_t name[64] = {};
    wchar_t value[16] = {};  // empty: the control has no value
};

// The shape every member shares: the window sized by its creation rectangle, the looks
// rendered once, one painter that copies the current look and adds the keyboard focus mark,
// the keys that press a focused button, and the answer to a screen reader.
class SkinControl : public StaticControl {
public:
    int Width() const { return width_; }
    int Height() const { return height_; }
    int ControlId() const { return controlId_; }
    virtual ControlRole Role() const { return ControlRole::Picture; }
    AccessibleFacts Facts() const;

protected:
    // Buttons, check boxes and the link are tab stops; pictures and the percentage are not.
    HWND CreateSized(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int id);
    // `count` looks of the control's size, compatible with its window DC, filled with `fill`.
    bool CreateLooks(MemoryBitmap* looks, int count, COLORREF fill);
    void NotifyClick() const;
    // The one painter: the current look (pure white left out when keyed), then the focus mark.
    void Paint() const;

    // The class's own messages, offered before the shared ones; pictures have none.
    virtual bool HandleMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }
    virtual const MemoryBitmap& CurrentLook() const = 0;
    virtual bool Keyed() const { return true; }
    // Space or Enter on the focused control.
    virtual void Press() { NotifyClick(); }
    virtual bool Checked() const { return false; }
    // The words the control shows; the window text when it shows none of its own.
    virtual const wchar_t* AccessibleName() const { return nullptr; }
    virtual void AccessibleValue(wchar_t* value, int size) const {
        if (size > 0)
            value[0] = 0;
    }
    virtual COLORREF FocusMarkColour() const { return RGB(13, 150, 13); }

    int controlId_ = 0;
    int width_ = 0;
    int height_ = 0;

private:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) final;
    bool Focusable() const { return Role() != ControlRole::Picture && Role() != ControlRole::Progress; }
    void DrawFocusMark(HDC dc) const;
    // Takes the mark away: the page beneath is drawn again where the look leaves it out.
    void RepaintWithBackground() const;
    void OnUpdateUiState(WPARAM wParam);

    bool focused_ = false;
    bool focusShown_ = false;  // the keyboard has been used in this window
};

// A two-state picture button: normal cell, highlighted cell.
class CPngButton : public SkinControl {
public:
    HWND
    Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int controlId, int imageId);
    int State() const { return state_; }
    ControlRole Role() const override { return ControlRole::Button; }

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraPngButton"; }
    const MemoryBitmap& CurrentLook() const override { return states_[state_ ? 1 : 0]; }
    const wchar_t* AccessibleName() const override;

private:
    void BuildStates();
    void SetState(int state);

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
    ControlRole Role() const override { return ControlRole::CheckBox; }

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraCheckButton"; }
    const MemoryBitmap& CurrentLook() const override { return states_[state_ ? 1 : 0]; }
    void Press() override;
    bool Checked() const override { return state_ != 0; }
    const wchar_t* AccessibleName() const override { return caption_; }
    virtual void BuildStates(const wchar_t* caption);

    MemoryBitmap states_[2];
    int state_ = 1;
    wchar_t caption_[64] = {};
};

// The check box of the compact setup dialog: opaque, on that dialog's dark colour.
class CCheckButton2 : public CCheckButton {
protected:
    const wchar_t* ClassName() const override { return L"VeloraCheckButton2"; }
    void BuildStates(const wchar_t* caption) override;
    bool Keyed() const override { return false; }
    COLORREF FocusMarkColour() const override { return RGB(240, 240, 240); }
};

// A picture blended over the part of the page background that lies beneath it.
class CAlphaImage : public SkinControl {
public:
    HWND
    Create(HWND parent, const RECT& rect, const wchar_t* text, DWORD style, DWORD exStyle, int controlId, int imageId);

protected:
    const wchar_t* ClassName() const override { return L"VeloraAlphaImage"; }
    const MemoryBitmap& CurrentLook() const override { return look_; }
    bool Keyed() const override { return false; }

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
    const wchar_t* ClassName() const override { return L"VeloraNormalImage"; }
    const MemoryBitmap& CurrentLook() const override { return look_; }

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
    ControlRole Role() const override { return ControlRole::Link; }

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraTextButton"; }
    const MemoryBitmap& CurrentLook() const override { return look_; }
    const wchar_t* AccessibleName() const override;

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
    ControlRole Role() const override { return ControlRole::Progress; }

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    const wchar_t* ClassName() const override { return L"VeloraPercentStatic"; }
    const MemoryBitmap& CurrentLook() const override { return look_; }
    bool Keyed() const override { return false; }
    const wchar_t* AccessibleName() const override;
    void AccessibleValue(wchar_t* value, int size) const override;

private:
    void OnCreate();

    RECT position_ = {};
    MemoryBitmap look_;
    MemoryBitmap backdrop_;
    UniqueFont font_;
    HGDIOBJ previousFont_ = nullptr;
    wchar_t text_[8] = {};
};

// Shared by the controls and the pages: CreateFontW(height, 0, ..., face "微软雅黑").
HFONT CreateSkinFont(int height);

// Puts the page's tab stops in the order given (reading order), without moving them.
void SetTabOrder(std::initializer_list<HWND> controls);

}  // namespace velora
