// Text rules of the system integration: the sales channel in the installer's file name,
// the names read from an earlier installation's manifest, and registry root names.
#pragma once

#include <cstddef>

namespace velora {

// The channel identifier: the bytes strictly between the first "+" after the path's last
// "\" and the path's last ".". False (and `out` empty) when there is none or it does not fit.
bool ChannelIdentifier(const char* installerPath, char* out, size_t outSize);

template <size_t N>
bool ChannelIdentifier(const char* installerPath, char (&out)[N]) {
    return ChannelIdentifier(installerPath, out, N);
}

// A name that can only name an entry directly below the uninstall key: not empty, no "\"
// or "/", not "." or "..".
bool IsSafeUninstallKeyName(const wchar_t* name);

// A name that can only name a file directly inside one folder: not empty, no "\", "/" or
// ":", not "." or "..".
bool IsPlainFileName(const wchar_t* name);

// True when `value` (a start-with-Windows command line) starts a program that lies directly
// in `folder`: the program is the quoted first part, or the text up to the first blank when
// unquoted; "/" and "\" are the same and ASCII case is ignored.
bool CommandStartsFromFolder(const wchar_t* value, const wchar_t* folder);

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };

// Exact, case-sensitive root names; anything else is the local machine.
RegistryRoot RegistryRootFromName(const char* name);

}  // namespace velora
