// "uninstall.dat", the manifest the product's uninstaller and later installers read.
#pragma once

namespace velora {

// Writes "uninstall.dat" into `folder` and starts the install log afresh. False when no
// manifest was written; the log says why.
bool WriteUninstallManifest(const wchar_t* folder);

}  // namespace velora
