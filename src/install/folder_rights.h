// The rights of the installation folder. Elevated code runs programs from it later (the
// collection commands, the product, the uninstaller's commands) and loads the channel library
// from it, so only administrators may change what it holds, whatever the folder above allows.
#pragma once

#include <windows.h>

namespace velora {

// Gives the existing folder `folder` (no trailing separator) the rights of a folder under
// Program Files: owned by Administrators; SYSTEM and Administrators full control, Users read
// and execute, inherited by everything below; nothing inherited from the folder above.
// Returns 0, or the error that kept the rights from being set: a folder that is a junction or
// symbolic link (its rights would be the target's) gives kErrorThroughLink, a
// volume that keeps no rights at all ERROR_NOT_SUPPORTED.
DWORD SetInstallFolderRights(const wchar_t* folder);

}  // namespace velora
