// Clean-up of an earlier installation named by the manifest in the target folder: an Inno
// Setup "unins000.dat" of older releases, else this system's own "uninstall.dat".
#pragma once

#include <cstddef>
#include <string>

namespace velora {

// The first `maxBytes` bytes (or fewer, as the file holds) of the manifest `fileName` in
// `folder`; false when it cannot be opened.
bool ReadManifestStart(const wchar_t* folder, const wchar_t* fileName, size_t maxBytes, std::string* bytes);

// True when `folder` holds an earlier installation of this product: its "uninstall.dat" or
// its main program "velora.exe", each a plain file.
bool HoldsEarlierInstallation(const wchar_t* folder);

// Deletes the uninstall keys named by the folder's manifest.
void RemovePreviousRegistration(const wchar_t* folder);

// Deletes the all-users desktop shortcuts named by the manifest in installDir.
void RemovePreviousDesktopShortcuts();

// The same for the uninstaller: false when a named shortcut is there and could not be deleted
// (the install log names it).
bool RemoveNamedDesktopShortcuts();

}  // namespace velora
