#include "install/payload_failures.h"

#include <string>
#include <utility>
#include <vector>

#include "common/codepage.h"
#include "common/path_size.h"

namespace velora {

namespace {

std::vector<std::pair<std::string, DWORD>> failures;

}  // namespace

void NotePayloadFailure(const wchar_t* path, DWORD error) {
    char narrow[kPathBytes * 2];
    if (!WideToNarrow(path, narrow))
        narrow[0] = 0;
    // The same form as a folder that could not be made: the path, three blanks, the code.
    failures.emplace_back(std::string(narrow) + "   ", error);
}

void LogPayloadFailures(InstallLog& log) {
    for (const auto& [text, error] : failures)
        log.Line(text.c_str(), error);
    failures.clear();
}

}  // namespace velora
