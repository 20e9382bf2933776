// What the wizard pages share: their size and set-up, the notices, the running-product
// checks of the two pages that start an installation, and the disk checks.
#pragma once

#include <windows.h>

namespace velora {

constexpr int kPageWidth = 550;
constexpr int kPageHeight = 400;
constexpr int kIconId = 128;
constexpr int kFirstPageTemplate = 129;
constexpr int kCustomPageTemplate = 130;
constexpr int kProgressPageTemplate = 131;
constexpr int kFinishTemplate = 224;

// Posted by the custom page's back button to the first page as the wParam of WM_SHOWWINDOW;
// lParam carries the position, left in the high and top in the low 16 bits.
constexpr WPARAM SHOW_AT_POSITION = 50000;
constexpr UINT_PTR TIMER_PROGRESS = 2010;

// Window property of the first page; its value is the page's own handle.
extern const wchar_t kFirstPageMarker[];

// The notices the pages show.
extern const wchar_t kAgreementNotice[];
extern const wchar_t kExistingFolderQuestion[];

// The window title: `productTitle` as wide text.
void SetPageTitle(HWND page);

// A one-button notice (form 0) or a yes/no question (form 4), modal to the thread's
// active window; 6 or 7.
int ShowNotice(const wchar_t* text, int form = 0);

// The running-product checks; true when the user chose to keep the product running, and
// the installer must end. The first page asks the product to close; the custom page ends it.
bool FirstPageProductCheck();
bool CustomPageProductCheck();

// Free megabytes of the volume of `path` (its first two characters); 0 when unknown.
float FreeSpaceMegabytes(const wchar_t* path);

// A folder of the form "X:\..." that can hold the installation (not a drive's root, room
// for the longest payload path) and whose missing parent folders could be created.
// `narrow` is the folder as installDir holds it, `wide` the same as typed. A character that
// Windows forbids in names makes the folder unusable, unless the caller tests the characters
// itself (`charactersTestedApart`), in its own order and with its own notice.
bool IsInstallPathUsable(const char* narrow, const wchar_t* wide, bool charactersTestedApart = false);

// The wizard ends the process itself, with the normal exit and exit code 0.
[[noreturn]] void EndWizard();

}  // namespace velora
