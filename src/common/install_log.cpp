#include "common/install_log.h"

#include <cstring>

#include "common/fixed_text.h"

namespace velora {

// Fixed by design: the log does not follow the actual Windows folder.
const wchar_t kInstallLogPath[] = L"C:\\Windows\\install.log";

InstallLog::InstallLog(Mode mode) {
    DWORD access = mode == Mode::Append ? FILE_APPEND_DATA : GENERIC_WRITE;
    DWORD disposition = mode == Mode::Append ? OPEN_ALWAYS : CREATE_ALWAYS;
    file_.reset(CreateFileW(kInstallLogPath, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void InstallLog::Write(const char* bytes, size_t size) {
    if (!file_.valid() || size == 0)
        return;
    DWORD written = 0;
    WriteFile(file_.get(), bytes, static_cast<DWORD>(size), &written, nullptr);
}

// Text mode: a line feed inside the text is stored as CR LF too.
void InstallLog::Line(const char* text, const char* more) {
    for (const char* part : {text, more}) {
        if (!part)
            continue;
        const char* start = part;
        for (const char* p = part; *p; ++p) {
            if (*p == '\n') {
                Write(start, p - start);
                Write("\r\n", 2);
                start = p + 1;
            }
        }
        Write(start, std::strlen(start));
    }
    Write("\r\n", 2);
}

void InstallLog::Line(const char* text) {
    Line(text, static_cast<const char*>(nullptr));
}

void InstallLog::Line(const char* text, unsigned long long number) {
    char digits[kNumberTextSize];
    DecimalText(number, digits);
    Line(text, digits);
}

void AppendLogLine(const char* text) {
    InstallLog(InstallLog::Mode::Append).Line(text);
}

void AppendLogLine(const char* text, unsigned long long number) {
    InstallLog(InstallLog::Mode::Append).Line(text, number);
}

void AppendLogLine(const char* text, const char* more) {
    InstallLog(InstallLog::Mode::Append).Line(text, more);
}

}  // namespace velora
