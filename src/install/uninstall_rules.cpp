#include "install/uninstall_rules.h"

#include <algorithm>
#include <cstring>

#include "common/fixed_text.h"
#include "common/manifest_layout.h"

namespace velora {

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameAsciiFolded(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

// A name made of dots alone ("." and "..", and "..." which Windows reads as "..") moves the path.
bool IsDotsOnly(const std::string& name) {
    return name.find_first_not_of('.') == std::string::npos;
}

}  // namespace

bool EntryBelowFolder(const char* entry, char (&path)[kPathBytes], bool* folder) {
    path[0] = 0;
    *folder = false;
    std::string text(entry, BoundedLength(entry, kPathBytes));
    if (!text.empty() && text[0] == '/')
        text.erase(0, 1);
    if (!text.empty() && text.back() == '/') {
        text.pop_back();
        *folder = true;
    }
    if (text.empty() || text.find_first_of("\\:") != std::string::npos)
        return false;
    size_t start = 0;
    while (true) {
        size_t slash = text.find('/', start);
        std::string name = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (name.empty() || IsDotsOnly(name))
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::replace(text.begin(), text.end(), '/', '\\');
    return CopyText(path, text.c_str());
}

std::vector<std::string> FoldersBottomUp(const char* const* entries, size_t count) {
    std::vector<std::string> folders;
    auto add = [&folders](const std::string& folder) {
        for (const std::string& known : folders) {
            if (SameAsciiFolded(known, folder))
                return;
        }
        folders.push_back(folder);
    };
    for (size_t i = 0; i < count; ++i) {
        char path[kPathBytes];
        bool isFolder = false;
        if (!EntryBelowFolder(entries[i], path, &isFolder))
            continue;
        std::string text(path);
        if (isFolder)
            add(text);
        for (size_t at = text.rfind('\\'); at != std::string::npos && at > 0; at = text.rfind('\\', at - 1))
            add(text.substr(0, at));
    }
    auto depth = [](const std::string& folder) { return std::count(folder.begin(), folder.end(), '\\'); };
    std::stable_sort(folders.begin(), folders.end(),
                     [&depth](const std::string& a, const std::string& b) { return depth(a) > depth(b); });
    return folders;
}

bool ReadManifestRecord(const char* bytes, size_t size, size_t index, char (&out)[kPathBytes]) {
    out[0] = 0;
    size_t offset = kManifestHeaderBytes + index * kManifestRecordBytes;
    if (size < offset || size - offset < kManifestRecordBytes)
        return false;
    const char* record = bytes + offset;
    size_t length = BoundedLength(record, kManifestRecordBytes);
    if (length == 0 || length == kManifestRecordBytes)
        return false;
    std::memcpy(out, record, length);
    out[length] = 0;
    return true;
}

bool IsPayloadProgramCommand(const char* command, const char* const* payload, size_t count) {
    std::string text(command, BoundedLength(command, kPathBytes));
    std::string program = text.substr(0, text.find(' '));
    if (program.empty() || program.find_first_of("/\\:\"") != std::string::npos || IsDotsOnly(program))
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (SameAsciiFolded(program, payload[i]))
            return true;
    }
    return false;
}

}  // namespace velora
