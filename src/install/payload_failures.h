// Payload files the worker could not write. The install log starts afresh with the manifest,
// which is written after the extraction, so the failures are kept until then and open the
// fresh log. Only the worker thread uses them.
#pragma once

#include <windows.h>

#include "common/install_log.h"

namespace velora {

// Keeps `path` with the error that stopped its writing.
void NotePayloadFailure(const wchar_t* path, DWORD error);

// Writes one line "<path>   <error>" per kept file, in the order they failed, and forgets them.
void LogPayloadFailures(InstallLog& log);

}  // namespace velora
