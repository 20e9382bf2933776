// Shell shortcuts of the product: the start-menu folder, the quick-launch and desktop
// shortcuts and the taskbar pin.
#pragma once

#include <cstddef>

namespace velora {

constexpr int kCsidlCommonPrograms = 23;
constexpr int kCsidlCommonDesktop = 25;
constexpr int kCsidlAppData = 26;

// The shell folder's path without a trailing separator, empty when the shell cannot name
// it. For the application-data folder it is the quick-launch folder below it.
bool SpecialFolderPath(int csidl, wchar_t* out, size_t outSize);

template <size_t N>
bool SpecialFolderPath(int csidl, wchar_t (&out)[N]) {
    return SpecialFolderPath(csidl, out, N);
}

// Creates or overwrites the shortcut `linkPath` to `target`; `arguments` may be null.
void CreateShellLink(const wchar_t* target, const wchar_t* linkPath, const wchar_t* arguments);

void CreateStartMenuEntries();
void CreateDesktopAndTaskbarIcons();

// Remove what the two above made for the installation in installDir; a shortcut that is not
// there counts as removed. False when one could not be deleted (the log names it). The
// start-menu folder goes when nothing else is left in it.
bool RemoveStartMenuEntries();
bool RemoveQuickLaunchAndPin();

// Deletes one shortcut file; one that is not there counts as removed. False, with the path and
// the error code in the install log, when it could not be deleted.
bool DeleteShortcut(const wchar_t* path);

}  // namespace velora
