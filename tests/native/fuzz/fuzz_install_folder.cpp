// Fuzzes the check of an installation folder that comes from outside: a registry
// InstallLocation, a command-line argument or the default folder, given as any bytes in a
// buffer of any size with any longest payload path, with or without relative folders allowed.
// A folder the check accepts must name a folder of its own with no "." or ".." name and no
// character Windows forbids in names (and be "X:\..." unless relative ones are allowed), and
// every form the worker makes of it must fit; the verdict must match a plain model of the check and depend on nothing
// past the folder's terminator.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "install/folder_rules.h"

using namespace velora;
using velora::fuzz::InputReader;

namespace {

bool IsLead(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x81 && u <= 0xFE;
}

// The folder cut into its names at every "\" or "/" that is not the second byte of a code
// page 936 character; `separators` gets where the cuts are.
std::vector<std::string> Names(const std::string& text, std::vector<size_t>* separators) {
    std::vector<std::string> names(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLead(text[i]) && i + 1 < text.size()) {
            names.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == '\\' || text[i] == '/') {
            separators->push_back(i);
            names.emplace_back();
        } else {
            names.back() += text[i];
        }
    }
    return names;
}

// "X:" in front: the drive's current folder, or with a separator after it, its root.
bool HasDrive(const std::string& text) {
    bool letter = !text.empty() && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    return letter && text.size() >= 2 && text[1] == ':';
}

FolderVerdict Model(const std::string& buffer, size_t longestEntry, bool relativeAllowed) {
    size_t end = buffer.find('\0');
    if (end == std::string::npos || end >= kPathBytes)
        return FolderVerdict::TooLong;
    std::string text = buffer.substr(0, end);
    text.erase(text.find_last_not_of(' ') + 1);
    if (text.empty())
        return FolderVerdict::Empty;

    bool drive = HasDrive(text);
    // Neither a letter nor ":" starts a double-byte character: the names after "X:" are cut
    // alike with or without it.
    std::vector<size_t> separators;
    std::vector<std::string> names = Names(text.substr(drive ? 2 : 0), &separators);
    bool full = drive && !separators.empty() && separators[0] == 0;
    if (!relativeAllowed && !full)
        return FolderVerdict::NotAbsolute;
    bool named = false;
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        // Windows drops a name's trailing dots and blanks: all of them leaves "." or ".." or nothing.
        if (name.find_first_not_of(". ") == std::string::npos)
            return FolderVerdict::DotSegment;
        named = true;
    }
    if (!named)
        return FolderVerdict::DriveRoot;
    size_t separator = !separators.empty() && separators.back() == text.size() - (drive ? 3 : 1) ? 0 : 1;
    if (text.size() + separator + longestEntry > kPathBytes - 1)
        return FolderVerdict::TooLong;
    // Within names, a double-byte character is one whole: its second byte forbids nothing.
    for (const std::string& name : names) {
        for (size_t i = 0; i < name.size(); ++i) {
            if (IsLead(name[i]) && i + 1 < name.size()) {
                ++i;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (c < 0x20 || std::string("\"<>|*?").find(name[i]) != std::string::npos)
                return FolderVerdict::ForbiddenCharacter;
        }
    }
    return FolderVerdict::Usable;
}

// The worker's path from a folder the check accepted: trimmed, separators made "/", one
// trailing "/", then the longest payload path below it; and the native form with "\".
void CheckWorkerForms(const std::string& text, size_t longestEntry, bool full) {
    char dir[kPathBytes] = {}, nativeDir[kPathBytes] = {};
    FUZZ_CHECK(text.size() < kPathBytes);
    std::memcpy(dir, text.data(), text.size());
    TrimTrailingBlanks(dir);
    NormaliseSeparators(dir, nativeDir);
    FUZZ_CHECK(EnsureTrailingSlash(dir));
    std::string entry(longestEntry, 'e');
    char path[kPathBytes];
    FUZZ_CHECK(JoinPath(path, dir, entry.c_str()));
    std::string slashEntry = "/" + entry;
    FUZZ_CHECK(JoinPath(path, dir, slashEntry.c_str(), true));
    FUZZ_CHECK(std::strlen(path) == std::strlen(dir) + longestEntry);

    // A named folder, and the native form says the same with "\" where the worker's has "/".
    if (full)
        FUZZ_CHECK(dir[1] == ':' && dir[2] == '/' && nativeDir[2] == '\\');
    bool drive = HasDrive(dir);
    std::vector<size_t> separators;
    std::vector<std::string> names = Names(dir + (drive ? 2 : 0), &separators);
    bool named = false;
    for (const std::string& name : names) {
        FUZZ_CHECK(name.empty() || name.find_first_not_of(". ") != std::string::npos);
        named = named || !name.empty();
    }
    FUZZ_CHECK(named);
    for (size_t at : separators) {
        at += drive ? 2 : 0;
        FUZZ_CHECK(dir[at] == '/' && (at >= std::strlen(nativeDir) || nativeDir[at] == '\\'));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes for the buffer's size (0..511) and whether a relative folder is allowed, one
    // for the longest payload path (0..255), then the buffer's bytes; a short input leaves the
    // rest of the buffer zero.
    InputReader input(data, size);
    size_t bufferSize = input.Byte();
    uint8_t control = input.Byte();
    bufferSize |= static_cast<size_t>(control & 1) << 8;
    bool relativeAllowed = control & 2;
    size_t longestEntry = input.Byte();
    std::string bytes = input.Rest();
    bytes.resize(bufferSize, '\0');

    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    std::memcpy(buffer.get(), bytes.data(), bufferSize);
    FolderVerdict verdict = CheckInstallFolder(buffer.get(), bufferSize, longestEntry, relativeAllowed);
    FUZZ_CHECK(verdict == Model(bytes, longestEntry, relativeAllowed));
    FUZZ_CHECK(std::memcmp(buffer.get(), bytes.data(), bufferSize) == 0);
    FUZZ_CHECK(FolderVerdictText(verdict) != nullptr && FolderVerdictText(verdict)[0] != 0);

    // Allowing a relative folder refuses no full one, and changes nothing for a full path.
    FolderVerdict strict = CheckInstallFolder(buffer.get(), bufferSize, longestEntry, false);
    FolderVerdict lenient = CheckInstallFolder(buffer.get(), bufferSize, longestEntry, true);
    FUZZ_CHECK(strict == FolderVerdict::NotAbsolute || strict == lenient);

    size_t end = bytes.find('\0');
    if (end != std::string::npos && end < kPathBytes) {
        // Only the folder counts: the same text in the worker's own 260-byte buffer, with
        // other bytes after its terminator, gets the same verdict.
        char own[kPathBytes];
        std::memset(own, 'x', sizeof own);
        std::memcpy(own, bytes.data(), end + 1);
        FUZZ_CHECK(CheckInstallFolder(own, sizeof own, longestEntry, relativeAllowed) == verdict);
    }
    if (verdict == FolderVerdict::Usable) {
        CheckWorkerForms(bytes.substr(0, end), longestEntry, strict == FolderVerdict::Usable);
        // One byte more of payload path than fits is refused for length, never taken.
        FolderVerdict longer = CheckInstallFolder(buffer.get(), bufferSize, longestEntry + 1, relativeAllowed);
        FUZZ_CHECK(longer == FolderVerdict::Usable || longer == FolderVerdict::TooLong);
        if (longestEntry > 0) {
            FUZZ_CHECK(CheckInstallFolder(buffer.get(), bufferSize, longestEntry - 1, relativeAllowed) ==
                       FolderVerdict::Usable);
        }
    }
    FUZZ_CHECK(CheckInstallFolder(nullptr, bufferSize, longestEntry, relativeAllowed) == FolderVerdict::Empty);
    return 0;
}
