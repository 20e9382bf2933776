// Clean-up of an earlier installation named by the manifest in the target folder: an Inno
// Setup "unins000.dat" of older releases, else this system's own "uninstall.dat".
#pragma once

namespace velora {

// Deletes the uninstall keys named by the folder's manifest.
void RemovePreviousRegistration(const wchar_t* folder);

// Deletes the all-users desktop shortcuts named by the manifest in installDir.
void RemovePreviousDesktopShortcuts();

}  // namespace velora
