// "uninstall.dat", the manifest the product's uninstaller and later installers read.
#pragma once

namespace velora {

// Writes "uninstall.dat" into `folder` and starts the install log afresh.
void WriteUninstallManifest(const wchar_t* folder);

}  // namespace velora
