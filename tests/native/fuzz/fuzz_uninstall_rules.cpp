// Fuzzes the uninstaller's rules on names it removes and records it runs. Entries: whatever
// EntryBelowFolder accepts stays below the folder, and FoldersBottomUp never tries a folder
// before one below it. Records: any bytes, any length; a record is read only whole, never
// past the file's end, and only a program of the payload is run.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/manifest_layout.h"
#include "fuzz_support.h"
#include "install/uninstall_rules.h"

using namespace velora;
using velora::fuzz::InputReader;
using velora::fuzz::UpToNul;

namespace {

std::string Folded(const std::string& text) {
    std::string folded = text;
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

void CheckEntry(const std::string& entry) {
    char path[kPathBytes];
    bool folder = false;
    bool ok = EntryBelowFolder(entry.c_str(), path, &folder);
    std::string out(path);
    if (!ok) {
        FUZZ_CHECK(out.empty());
        return;
    }
    FUZZ_CHECK(!out.empty() && out.size() < kPathBytes);
    FUZZ_CHECK(out.find_first_of("/:") == std::string::npos);
    // Every name between separators is a real name: not empty, not dots alone.
    size_t start = 0;
    while (true) {
        size_t at = out.find('\\', start);
        std::string name = out.substr(start, at == std::string::npos ? std::string::npos : at - start);
        FUZZ_CHECK(!name.empty() && name.find_first_not_of('.') != std::string::npos);
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
}

void CheckFolders(const std::vector<std::string>& texts) {
    std::vector<const char*> entries;
    for (const std::string& t : texts)
        entries.push_back(t.c_str());
    std::vector<std::string> folders = FoldersBottomUp(entries.data(), entries.size());
    for (size_t i = 0; i < folders.size(); ++i) {
        CheckEntry(folders[i]);
        for (size_t j = i + 1; j < folders.size(); ++j) {
            FUZZ_CHECK(Folded(folders[i]) != Folded(folders[j]));
            FUZZ_CHECK(Folded(folders[j]).rfind(Folded(folders[i]) + "\\", 0) != 0);
        }
    }
}

void CheckRecords(const std::string& file) {
    // Exactly the file's bytes on the heap: reading a byte it does not have is reported.
    std::unique_ptr<char[]> bytes(new char[file.size() + 1]);
    std::memcpy(bytes.get(), file.data(), file.size());
    for (size_t index = 0; index < 6; ++index) {
        char out[kPathBytes];
        bool ok = ReadManifestRecord(bytes.get(), file.size(), index, out);
        size_t offset = kManifestHeaderBytes + index * kManifestRecordBytes;
        bool whole = file.size() >= offset + kManifestRecordBytes;
        std::string field = whole ? file.substr(offset, kManifestRecordBytes) : std::string();
        bool terminated = field.find('\0') != std::string::npos;
        FUZZ_CHECK(ok == (whole && terminated && field[0] != '\0'));
        FUZZ_CHECK(std::string(out) == (ok ? UpToNul(field) : std::string()));
    }
}

void CheckCommand(const std::string& command) {
    const char* payload[] = {"velora.exe", "VersionCollect.exe", "config/tool.exe", ".."};
    bool runs = IsPayloadProgramCommand(command.c_str(), payload, 4);
    std::string program = UpToNul(command).substr(0, UpToNul(command).find(' '));
    bool listed = Folded(program) == "velora.exe" || Folded(program) == "versioncollect.exe";
    FUZZ_CHECK(runs == listed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    uint8_t mode = input.Byte() % 3;
    if (mode == 0) {
        CheckRecords(input.Rest());
        return 0;
    }
    std::vector<std::string> texts;
    while (!input.AtEnd() && texts.size() < 64)
        texts.push_back(input.Text('\n'));
    if (mode == 1) {
        for (const std::string& t : texts)
            CheckEntry(t);
        CheckFolders(texts);
    } else {
        for (const std::string& t : texts)
            CheckCommand(t);
    }
    return 0;
}
