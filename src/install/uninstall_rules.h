// Rules of the uninstaller that work on bytes and text only: which names of the build data
// lie below the installation folder, which folders are tried bottom up, how records of
// "uninstall.dat" are read, which commands it may run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/path_size.h"

namespace velora {

// An entry of the payload or leftover list as a path below the installation folder, with
// "\" as separator: a leading "/" is dropped and a trailing "/" marks a folder (`folder`).
// False (and `path` empty) for an entry that could leave the folder or name the folder
// itself: nothing left, an empty, "." or ".." name, a "\" or ":" anywhere, or a path that
// does not fit.
bool EntryBelowFolder(const char* entry, char (&path)[kPathBytes], bool* folder);

// The folders the entries create or name, relative with "\" separators, each once (ASCII
// case ignored), deepest first and otherwise in list order: removed in this order, every
// folder is tried after the folders below it. Entries EntryBelowFolder refuses add nothing.
std::vector<std::string> FoldersBottomUp(const char* const* entries, size_t count);

// Record `index` of a manifest of `size` bytes (0 is the release tag, 1 to 4 the commands):
// false when the file ends before the record does, or the record is empty or fills its
// field without a terminating zero, so that a cut record is never taken for a shorter one.
bool ReadManifestRecord(const char* bytes, size_t size, size_t index, char (&out)[kPathBytes]);

// True when the program part of `command` (up to its first blank) is one of the `count`
// payload entries that lie directly in the installation folder, ASCII case ignored. Only such
// a command is run, and only as this program has it compiled in, never as a record says.
bool IsPayloadProgramCommand(const char* command, const char* const* payload, size_t count);

}  // namespace velora
