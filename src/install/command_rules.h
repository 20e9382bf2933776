// Command lines formed from the installation folder and a table entry ("program args"):
// the program part is quoted, because the folder may hold blanks.
#pragma once

#include <cstddef>

namespace velora {

// out = '"' + folder + program + '"' + rest, where program is `entry` up to its first blank
// and rest is everything from that blank on. `folder` already ends with its separator.
// False (and `out` empty) when the command does not fit in `outSize` bytes with its NUL.
bool FormTableCommand(char* out, size_t outSize, const char* folder, const char* entry);

template <size_t N>
bool FormTableCommand(char (&out)[N], const char* folder, const char* entry) {
    return FormTableCommand(out, N, folder, entry);
}

}  // namespace velora
