// The shipped programs as Explorer and the loader see them: each carries a version resource
// whose zh-CN Unicode block holds the release the installer itself reports, and the
// installer carries the stripped builds of its programs, not the ones the linker wrote.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/installer_config.h"
#include "install/payload_table.h"
#include "test_support.h"

extern "C" {
#include "LzmaDec.h"
}

using namespace testing_support;

namespace {

// A row of the generated list. The description and fileType are what the program's version
// resource must contain.
struct ShippedProgram {
    const wchar_t* path;
    const wchar_t* description;
    DWORD fileType;
};

// {file, description, VFT_APP or VFT_DLL} of every program the build ships.
const ShippedProgram kShippedPrograms[] = {
#include "version_programs.inc"
};

struct ReleaseNumbers {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned build = 0;
};

// The release as the installer reports it to the statistics: "<tag>/<major>.<minor>.<build>/...".
bool ReportedRelease(ReleaseNumbers* numbers) {
    const char* slash = std::strchr(velora::installerConfig.statsStartCommand, '/');
    return slash && std::sscanf(slash + 1, "%u.%u.%u", &numbers->major, &numbers->minor, &numbers->build) == 3;
}

// The version the first page shows after "版本 ".
std::wstring ShownVersion() {
    std::wstring note = velora::installerConfig.publisherNote;
    // The version is taken from behind the last blank, so it must not contain one itself. A note
    // without a blank gives an empty string, which the caller treats as a failure.
    size_t blank = note.rfind(L' ');
    return blank == std::wstring::npos ? std::wstring() : note.substr(blank + 1);
}

std::wstring FileName(const std::wstring& path) {
    size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? path : path.substr(separator + 1);
}

// Holds a file's version resource in memory and answers queries on it. Check loaded() before the
// other calls, because they query the buffer without a test of their own. The pointer from Fixed()
// leads into that buffer and is valid as long as the object is; Translations() and Text() return
// copies.
class VersionInfo {
public:
    explicit VersionInfo(const std::wstring& path) {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
        if (size == 0)
            return;
        data_.resize(size);
        // A failed read empties the buffer again, so loaded() covers both a missing resource and
        // one that couldn't be read.
        if (!GetFileVersionInfoW(path.c_str(), 0, size, data_.data()))
            data_.clear();
    }

    bool loaded() const { return !data_.empty(); }

    const VS_FIXEDFILEINFO* Fixed() {
        void* value = nullptr;
        UINT length = 0;
        // "\" asks for the root block, the fixed part with the numeric versions.
        if (!VerQueryValueW(data_.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
            return nullptr;
        return static_cast<const VS_FIXEDFILEINFO*>(value);
    }

    // Language in the low word, code page in the high word, one per translation.
    std::vector<DWORD> Translations() {
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), L"\\VarFileInfo\\Translation", &value, &length))
            return {};
        const DWORD* pairs = static_cast<const DWORD*>(value);
        // For this block the length is in bytes, and a translation takes four.
        return std::vector<DWORD>(pairs, pairs + length / sizeof(DWORD));
    }

    std::wstring Text(const wchar_t* name) {
        // The key is the language and code page in hex: 0804 is Simplified Chinese, 04b0 is 1200,
        // UTF-16. It is fixed, so texts stored under another language count as missing.
        std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        void* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(data_.data(), key.c_str(), &value, &length) || !value)
            return L"<missing>";
        const wchar_t* text = static_cast<const wchar_t*>(value);
        // For texts the length is in characters and may count the terminator, so the copy stops at
        // the first zero within it. Keeping the zero would make every comparison fail.
        return std::wstring(text, wcsnlen(text, length));
    }

private:
    std::vector<char> data_;
};

// Section names of a PE image, long names ("/<offset>") read from its string table.
std::vector<std::string> SectionNames(const std::string& image) {
    std::vector<std::string> names;
    if (image.size() < sizeof(IMAGE_DOS_HEADER))
        return names;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    // e_lfanew leads to the four-byte PE signature, and the file header starts right behind it.
    size_t fileHeaderAt = static_cast<size_t>(dos->e_lfanew) + 4;
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || fileHeaderAt + sizeof(IMAGE_FILE_HEADER) > image.size())
        return names;
    const auto* header = reinterpret_cast<const IMAGE_FILE_HEADER*>(image.data() + fileHeaderAt);
    // The string table follows the symbol table directly, and a COFF symbol record takes 18 bytes.
    // Offsets in long names count from this point.
    size_t strings = static_cast<size_t>(header->PointerToSymbolTable) + header->NumberOfSymbols * 18u;
    size_t sectionAt = fileHeaderAt + sizeof(IMAGE_FILE_HEADER) + header->SizeOfOptionalHeader;
    for (int i = 0; i < header->NumberOfSections; ++i, sectionAt += sizeof(IMAGE_SECTION_HEADER)) {
        if (sectionAt + sizeof(IMAGE_SECTION_HEADER) > image.size())
            break;
        const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(image.data() + sectionAt);
        // The field has eight bytes and no terminator when all are used, so the length is bounded.
        std::string name(reinterpret_cast<const char*>(section->Name),
                         strnlen(reinterpret_cast<const char*>(section->Name), IMAGE_SIZEOF_SHORT_NAME));
        // A name like "/4" means the real one is at offset 4 of the string table. Both
        // ".debug_info" and ".gnu_debuglink" are longer than eight characters, so the checks on
        // stripped programs depend on this step.
        if (name.size() > 1 && name[0] == '/' && header->PointerToSymbolTable != 0) {
            size_t at = strings + std::strtoul(name.c_str() + 1, nullptr, 10);
            if (at < image.size())
                name = std::string(image.c_str() + at, strnlen(image.c_str() + at, image.size() - at));
        }
        names.push_back(name);
    }
    return names;
}

// Stripped by the build: no debug section left, and the link to the debug file added.
void ExpectStripped(const std::string& image) {
    std::vector<std::string> names = SectionNames(image);
    ASSERT_FALSE(names.empty()) << "not a PE image";
    bool linked = false;
    for (const std::string& name : names) {
        EXPECT_NE(name.rfind(".debug", 0), 0u) << "section " << name;
        linked = linked || name == ".gnu_debuglink";
    }
    EXPECT_TRUE(linked) << "no .gnu_debuglink section";
}

// Returns a copy of the resource's bytes, so the result stays usable after the module is freed. A
// missing resource gives an empty string.
std::string Resource(HMODULE module, int id, const wchar_t* type) {
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!info)
        return std::string();
    return std::string(static_cast<const char*>(LockResource(LoadResource(module, info))),
                       SizeofResource(module, info));
}

void* Allocate(void*, size_t size) {
    return HeapAlloc(GetProcessHeap(), 0, size);
}
void Free(void*, void* address) {
    if (address)
        HeapFree(GetProcessHeap(), 0, address);
}
// The LZMA decoder takes its working memory through these two functions, which must use the same
// heap.
ISzAlloc allocator = {Allocate, Free};

// The bytes of payload entry `index` of the installer `module`, whichever way it carries them:
// its own resource (stored), or its part of a block (LZMA, the block decoded here).
std::string PayloadEntry(HMODULE module, int index) {
    std::string rawTable = Resource(module, 1, L"IVT");
    velora::PayloadTable table;
    if (!velora::ParsePayloadTable(rawTable.data(), rawTable.size(), velora::kPayloadCount, &table))
        return "(no payload table)";
    if (table.storage == velora::PayloadStorage::Stored)
        return Resource(module, velora::PayloadResourceId(index), L"IVL");
    const velora::PayloadEntryRecord& entry = table.entries[index];
    // An entry without data is an empty file and has no block to look up.
    if (!(entry.flags & velora::kEntryHasData))
        return std::string();
    const velora::PayloadBlockRecord& block = table.blocks[entry.block];
    // Blocks are numbered from 0 but their resources from 1, so block 0 is resource 1.
    std::string packed = Resource(module, static_cast<int>(entry.block + 1), L"IVZ");
    std::string decoded;
    if (block.flags & velora::kBlockRaw) {
        decoded = packed;
    } else {
        // Without this check the subtraction for inSize below would wrap around to a huge length.
        if (packed.size() < velora::kLzmaPropsBytes)
            return "(block cut short)";
        decoded.resize(block.unpackedSize);
        SizeT outSize = decoded.size();
        SizeT inSize = packed.size() - velora::kLzmaPropsBytes;
        ELzmaStatus status;
        const Byte* in = reinterpret_cast<const Byte*>(packed.data());
        // The packed bytes start with the LZMA properties and the stream follows them, so the same
        // pointer serves twice. Both sizes are in and out: they go in as room and input available
        // and come back as bytes written and used. LZMA_FINISH_END asks for the stream to end
        // where the output does.
        if (LzmaDecode(reinterpret_cast<Byte*>(&decoded[0]), &outSize, in + velora::kLzmaPropsBytes, &inSize, in,
                       velora::kLzmaPropsBytes, LZMA_FINISH_END, &status, &allocator) != SZ_OK)
            return "(block does not decode)";
    }
    // A block can hold several entries in a row; offset and size cut out this one from the
    // unpacked bytes.
    return decoded.substr(entry.offset, entry.size);
}

// A payload file that this build made: the stand-ins' and the uninstaller's folders hold
// nothing else.
bool IsBuiltProgram(const std::wstring& source) {
    for (const wchar_t* folder : {L"standins", L"uninstaller"}) {
        if (source.find(L"/" + std::wstring(folder) + L"/") != std::wstring::npos ||
            source.find(L"\\" + std::wstring(folder) + L"\\") != std::wstring::npos)
            return true;
    }
    return false;
}

}  // namespace

// The next test loops over the generated list and would pass on programs missing from it, so the
// two that must be there are named here.
TEST(VersionResource, ListsTheInstallerAndTheReporter) {
    bool setup = false;
    bool reporter = false;
    for (const ShippedProgram& program : kShippedPrograms) {
        setup = setup || FileName(program.path) == L"setup.exe";
        reporter = reporter || FileName(program.path) == L"StatsReporter.exe";
    }
    EXPECT_TRUE(setup);
    EXPECT_TRUE(reporter);
}

TEST(VersionResource, EveryShippedProgramCarriesTheReportedRelease) {
    ReleaseNumbers release;
    ASSERT_TRUE(ReportedRelease(&release)) << velora::installerConfig.statsStartCommand;
    ASSERT_FALSE(ShownVersion().empty());
    wchar_t fileVersion[64];
    // Three numbers of at most ten digits and two dots need 32 characters, well within the 64.
    swprintf(fileVersion, 64, L"%u.%u.%u", release.major, release.minor, release.build);
    const std::wstring company = velora::installerConfig.publisherName;

    for (const ShippedProgram& program : kShippedPrograms) {
        SCOPED_TRACE(WideToUtf8(program.path));
        VersionInfo info(program.path);
        ASSERT_TRUE(info.loaded()) << "no version resource, error " << GetLastError();

        const VS_FIXEDFILEINFO* fixed = info.Fixed();
        ASSERT_NE(fixed, nullptr);
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // The first number is in the high word and the second in the low one: 3.10230 is high 3,
        // low 10230. The third goes into the high word of the second half, with a fixed 0 as
        // fourth part.
        EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MAKELONG(release.minor, release.major)));
        EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MAKELONG(0, release.build)));
        EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
        EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
        EXPECT_EQ(fixed->dwFileType, program.fileType);
        EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
        // Flags count only where the mask declares them valid, so both are combined before the
        // comparison with 0.
        EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "a release is no debug or private build";

        // Explorer picks the block by the translation: Simplified Chinese, Unicode.
        EXPECT_EQ(info.Translations(), std::vector<DWORD>{MAKELONG(0x0804, 1200)});

        std::wstring name = FileName(program.path);
        EXPECT_EQ(info.Text(L"CompanyName"), company);
        // The product name is stored in code page 936 and the resource in UTF-16, so it is
        // converted first.
        EXPECT_EQ(info.Text(L"ProductName"), NarrowToWide936(velora::installerConfig.fullName));
        EXPECT_EQ(info.Text(L"ProductVersion"), ShownVersion());
        EXPECT_EQ(info.Text(L"FileVersion"), fileVersion);
        EXPECT_EQ(info.Text(L"FileDescription"), program.description);
        EXPECT_EQ(info.Text(L"OriginalFilename"), name);
        // The internal name is the file name without its extension: "setup.exe" gives "setup".
        EXPECT_EQ(info.Text(L"InternalName"), name.substr(0, name.rfind(L'.')));
        std::wstring copyright = info.Text(L"LegalCopyright");
        EXPECT_NE(copyright.find(company), std::wstring::npos) << WideToUtf8(copyright);
    }
}

// The parser below sees debug sections where there are some: this test program keeps its own.
TEST(ShippedInstaller, SectionNamesShowDebugSectionsOfAnUnstrippedProgram) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::string image;
    ASSERT_TRUE(ReadFileBytes(self, &image));
    std::vector<std::string> names = SectionNames(image);
    // This name is too long for the section header and must come through the string table, while
    // ".text" below is stored in the header itself. Together they cover both ways of reading a
    // name.
    EXPECT_NE(std::find(names.begin(), names.end(), ".debug_info"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), ".text"), names.end());
}

// The resource compiler and the packing tool must take the programs after they were
// stripped, not before.
TEST(ShippedInstaller, CarriesItsProgramsStripped) {
    // Loaded as data, so the installer's code doesn't run and its resources can still be found
    // through the handle.
    HMODULE setup =
        LoadLibraryExW(ShippedSetupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(setup, nullptr);

    std::string reporter;
    ASSERT_TRUE(ReadFileBytes(BinDir() + L"\\StatsReporter.exe", &reporter));
    std::string carried = Resource(setup, 3001, L"EXE");
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not both files.
    EXPECT_TRUE(carried == reporter) << "EXE 3001 is not the built reporter: " << carried.size() << " / "
                                     << reporter.size() << " bytes";
    ExpectStripped(carried);

    // Counted because a source list without matching rows would skip the loop body and prove
    // nothing.
    int programs = 0;
    for (const PayloadSource& row : ReadPayloadSources()) {
        if (!IsBuiltProgram(row.source))
            continue;
        SCOPED_TRACE(row.path);
        ++programs;
        std::string built;
        ASSERT_TRUE(ReadFileBytes(row.source, &built));
        // Fetched by the row's index in the payload table, so the list of sources and the packed
        // table must have the same order.
        std::string payload = PayloadEntry(setup, row.index);
        // Equality with the file on disk shows that the right build was packed; the check after it
        // shows that this build is stripped. Either alone would miss a case.
        EXPECT_TRUE(payload == built) << payload.size() << " / " << built.size() << " bytes";
        ExpectStripped(payload);
    }
    EXPECT_GT(programs, 0) << "the payload carries none of the build's programs";
    FreeLibrary(setup);
}
