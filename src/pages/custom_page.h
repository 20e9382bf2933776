// The custom page: folder, shortcut and start-up options, additional software. It runs
// modally on a thread of its own and either goes back to the first page or starts the
// installation.
#pragma once

#include <windows.h>

#include "common/handle.h"
#include "common/installer_config.h"
#include "framework/dpi.h"
#include "framework/window.h"
#include "skin/backgrounds.h"
#include "skin/controls.h"

namespace velora {

class SecondMainDlg : public Dialog, public CSecondBkgnd<SecondMainDlg> {
public:
    static constexpr int kFolderBoxId = 2006;
    static constexpr INT_PTR kBackResult = 2011;

    explicit SecondMainDlg(HWND firstPage);

protected:
    bool ProcessMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    enum class EntryPoint { InstallButton, EnterKey };

    void OnInitDialog();
    void CreateControls();
    // WM_DPICHANGED: the page takes the system's rectangle and lays itself out at the new DPI.
    void OnDpiChanged(int dpi, const RECT& suggested);
    void OnClick(int id);
    void Install(EntryPoint entry);
    void Browse();
    void GoBack();
    void ConfirmQuit();

    HWND firstPage_;
    WindowIcons icons_;
    Fades fades_;
    DisplayScale scale_;
    bool busy_ = false;  // an action runs, or the page goes back: commands are dropped
    CAlphaImage logo_;
    CPngButton minimise_;
    CPngButton close_;
    CPngButton install_;
    CPngButton browse_;
    CCheckButton shortcuts_;
    CCheckButton autorun_;
    HWND folderBox_ = nullptr;
    CPngButton back_;
    CCheckButton additionalSoftware_[kAdditionalSoftwareSlots];
    int additionalShown_ = 0;
    UniqueFont folderFont_;
};

}  // namespace velora
