// The diagnostic log "C:\Windows\install.log": plain text lines in code page 936, each
// ended by CR LF. Writers open it, write, and close it again; others may read and write
// it at the same time.
#pragma once

#include <windows.h>

#include "common/handle.h"

namespace velora {

extern const wchar_t kInstallLogPath[];

class InstallLog {
public:
    enum class Mode { Append, Truncate };
    explicit InstallLog(Mode mode);
    bool IsOpen() const { return file_.valid(); }
    void Line(const char* text);
    void Line(const char* text, unsigned long long number);
    void Line(const char* text, const char* more);

private:
    void Write(const char* bytes, size_t size);
    UniqueFile file_;
};

// Opens the log for appending, writes one line, closes it.
void AppendLogLine(const char* text);
void AppendLogLine(const char* text, unsigned long long number);
void AppendLogLine(const char* text, const char* more);

}  // namespace velora
