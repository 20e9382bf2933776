// A damaged installer installs nothing: copies of the test builds, stored and LZMA-packed,
// with one byte of the payload or of its table changed, or cut short, are run silently and
// interactively. Nothing of an earlier installation in the way may be deleted, nothing
// reported, nothing written but the log's line; the wizard says so and ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/payload_table.h"
#include "install_checks.h"
#include "test_support.h"
#include "wizard_support.h"

using namespace testing_support;
using namespace install_checks;
using namespace wizard_support;

namespace {

const std::wstring kUninstallKey = std::wstring(kUninstallRoot) + L"\\Velora";
const char kDamagedLine[] = "installer damaged, nothing installed: ";
const wchar_t kDamagedNotice[] = L"安装程序已损坏\n请重新下载安装程序";

enum class Damage { None, FlipResource, FlipTable, CutInResource, CutHalf };

struct Case {
    const char* name;
    const wchar_t* installer;
    Damage damage;
    const wchar_t* type;  // the resource whose byte is changed, or where the file is cut
    int id;        // kLastBlock, kFirstRawBlock, kFirstPackedBlock: found in the build's table
    double where;  // position of the byte in the resource, 0 to 1
};

constexpr int kLastBlock = -1;
constexpr int kFirstRawBlock = -2;
constexpr int kFirstPackedBlock = -3;

// File offset of a resource's bytes: a data-file module maps the file as it is.
bool ResourceSpan(const std::wstring& exe, const wchar_t* type, int id, size_t* offset, size_t* size) {
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return false;
    bool found = false;
    if (HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type)) {
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, info)));
        const char* base = reinterpret_cast<const char*>(reinterpret_cast<ULONG_PTR>(module) & ~ULONG_PTR(3));
        *offset = static_cast<size_t>(bytes - base);
        *size = SizeofResource(module, info);
        found = bytes != nullptr;
    }
    FreeLibrary(module);
    return found;
}

// A copy of the installer with the case's damage, in `work`.
std::wstring DamagedCopy(const Case& c, const std::wstring& work) {
    std::wstring copy = work + L"\\setup.exe";
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(BinDir() + L"\\" + c.installer, &bytes));
    if (c.damage == Damage::FlipResource || c.damage == Damage::FlipTable || c.damage == Damage::CutInResource) {
        size_t offset = 0, size = 0;
        std::wstring original = BinDir() + L"\\" + c.installer;
        EXPECT_TRUE(ResourceSpan(original, c.type, c.id, &offset, &size)) << c.name;
        EXPECT_GT(size, 0u);
        std::string resource = SetupResourceOf(original, c.id, c.type);
        EXPECT_EQ(bytes.substr(offset, size), resource) << "the offset found is the resource's";
        size_t at = offset + static_cast<size_t>(c.where * static_cast<double>(size - 1));
        if (c.damage == Damage::CutInResource)
            bytes.resize(at);
        else
            bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    } else if (c.damage == Damage::CutHalf) {
        bytes.resize(bytes.size() / 2);
    }
    EXPECT_TRUE(WriteBytes(copy, bytes));
    return copy;
}

// Leftovers of an earlier installation that a working installer deletes before it writes,
// and its registration, which it removes.
void PlaceEarlierInstallation(const std::wstring& folder) {
    ResetFolder(folder);
    ASSERT_TRUE(WriteBytes(folder + L"\\uninstall.dat", "earlier manifest"));
    ASSERT_TRUE(WriteBytes(folder + L"\\userinfo.dat", "earlier user"));
    ASSERT_TRUE(WriteString(kUninstallKey, L"InstallLocation", folder));
}

void ExpectEarlierInstallationKept(const std::wstring& folder) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(folder + L"\\uninstall.dat", &bytes) && bytes == "earlier manifest");
    EXPECT_TRUE(ReadFileBytes(folder + L"\\userinfo.dat", &bytes) && bytes == "earlier user");
    EXPECT_FALSE(FileExists(folder + L"\\velora.exe"));
    std::wstring location;
    EXPECT_TRUE(ReadString(kUninstallKey, L"InstallLocation", &location) && location == folder);
    EXPECT_FALSE(ReadString(kUninstallKey, L"DisplayName", &location));
}

const Case kCases[] = {
    {"stored_intact", L"setup_test.exe", Damage::None, nullptr, 0, 0},
    {"stored_file_byte", L"setup_test.exe", Damage::FlipResource, L"IVL", 5006, 0.5},
    {"stored_first_byte_of_first_file", L"setup_test.exe", Damage::FlipResource, L"IVL", 5000, 0.0},
    {"stored_last_byte_of_last_file", L"setup_test.exe", Damage::FlipResource, L"IVL", 5147, 1.0},
    {"stored_table_byte", L"setup_test.exe", Damage::FlipTable, L"IVT", 1, 0.5},
    {"stored_cut_in_last_file", L"setup_test.exe", Damage::CutInResource, L"IVL", 5147, 0.5},
    {"stored_cut_half", L"setup_test.exe", Damage::CutHalf, nullptr, 0, 0},
    {"lzma_intact", L"setup_test_lzma.exe", Damage::None, nullptr, 0, 0},
    {"lzma_block_byte", L"setup_test_lzma.exe", Damage::FlipResource, L"IVZ", kFirstPackedBlock, 0.5},
    {"lzma_block_properties", L"setup_test_lzma.exe", Damage::FlipResource, L"IVZ", kFirstPackedBlock, 0.0},
    {"lzma_raw_block_byte", L"setup_test_lzma.exe", Damage::FlipResource, L"IVZ", kFirstRawBlock, 0.5},
    {"lzma_last_byte_of_last_block", L"setup_test_lzma.exe", Damage::FlipResource, L"IVZ", kLastBlock, 1.0},
    {"lzma_table_byte", L"setup_test_lzma.exe", Damage::FlipTable, L"IVT", 1, 0.3},
    {"lzma_cut_in_block", L"setup_test_lzma.exe", Damage::CutInResource, L"IVZ", 2, 0.5},
};

// The blocks of the packed test build, as its table describes them.
std::vector<velora::PayloadBlockRecord> Blocks() {
    std::string bytes = SetupResourceOf(BinDir() + L"\\setup_test_lzma.exe", 1, L"IVT");
    velora::PayloadTable table;
    if (!velora::ParsePayloadTable(bytes.data(), bytes.size(), ReadPayloadSources().size(), &table))
        return {};
    return table.blocks;
}

// The resource id a case names: its own, or the block it stands for.
int BlockId(const std::vector<velora::PayloadBlockRecord>& blocks, int id) {
    if (id == kLastBlock)
        return static_cast<int>(blocks.size());
    if (id != kFirstRawBlock && id != kFirstPackedBlock)
        return id;
    bool raw = id == kFirstRawBlock;
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (((blocks[b].flags & velora::kBlockRaw) != 0) == raw)
            return static_cast<int>(b + 1);
    }
    return 0;
}

}  // namespace

TEST(DamagedInstaller, SilentRunInstallsNothing) {
    // Small blocks over a payload of text and random samples: some pack, some are kept raw.
    std::vector<velora::PayloadBlockRecord> blocks = Blocks();
    ASSERT_GE(blocks.size(), 4u) << "the packed test build has several blocks";
    ASSERT_NE(BlockId(blocks, kFirstRawBlock), 0) << "a block kept raw";
    ASSERT_NE(BlockId(blocks, kFirstPackedBlock), 0) << "a packed block";
    for (Case c : kCases) {
        SCOPED_TRACE(c.name);
        c.id = BlockId(blocks, c.id);
        ForgetProduct();
        std::wstring work = FreshDir(L"damaged-" + Utf8ToWide(c.name));
        std::wstring folder = work + L"\\velora";
        PlaceEarlierInstallation(folder);
        std::wstring exe = DamagedCopy(c, work);
        std::wstring record = work + L"\\record.txt";
        WriteBytes(L"C:\\Windows\\install.log", "");

        RunResult run = RunProcess(L"\"" + exe + L"\" /s x \"" + folder + L"\" 0 0",
                                   {{L"VELORA_RECORD", false, record}}, work, 60000);
        std::vector<std::string> log = ReadLogLines();
        if (c.damage == Damage::None) {
            EXPECT_TRUE(run.started);
            EXPECT_EQ(run.exitCode, kExitInstalled);
            EXPECT_TRUE(FileExists(folder + L"\\velora.exe")) << "the copy itself installs";
            EXPECT_FALSE(FileExists(folder + L"\\userinfo.dat"));
            EXPECT_EQ(CountProgram(ReadRecord(record), L"StatsReporter"), 1);
            continue;
        }
        ExpectEarlierInstallationKept(folder);
        EXPECT_EQ(ReadRecord(record).size(), 0u) << "no report, no child";
        // A file cut short may not even load; one that starts says why it stops.
        std::printf("%s: started %d, exit code %lu, log %s\n", c.name, run.started, run.exitCode,
                    log.empty() ? "(empty)" : log.back().c_str());
        if (run.started && run.exitCode == kExitNothingInstalled) {
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0].rfind(kDamagedLine, 0), 0u) << log[0];
        } else {
            EXPECT_TRUE(c.damage == Damage::CutInResource || c.damage == Damage::CutHalf)
                << "only a cut file fails to load";
            EXPECT_TRUE(log.empty());
        }
    }
}

// The wizard shows its notice instead of any page, reports nothing and ends once it is
// answered.
TEST(DamagedInstaller, WizardSaysSoAndEnds) {
    std::vector<velora::PayloadBlockRecord> blocks = Blocks();
    for (Case c : {kCases[1], kCases[8]}) {
        SCOPED_TRACE(c.name);
        c.id = BlockId(blocks, c.id);
        ForgetProduct();
        std::wstring work = FreshDir(L"damaged-wizard-" + Utf8ToWide(c.name));
        std::wstring exe = DamagedCopy(c, work);
        std::wstring record = work + L"\\record.txt";
        Wizard wizard;
        ASSERT_TRUE(wizard.Start(exe, work, record, work + L"\\programs"));
        std::wstring text;
        HWND notice = WaitNotice(wizard.pid(), &text);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(WideToUtf8(text), WideToUtf8(kDamagedNotice));
        EXPECT_EQ(FindFirstPage(wizard.pid()), nullptr);
        EXPECT_EQ(CountVisiblePages(wizard.pid()), 0);
        Shot(notice, std::string("damaged-notice-") + c.name);
        ASSERT_TRUE(AnswerNotice(notice, Answer::Ok));
        RunResult run = wizard.Wait(kWindowTimeoutMs);
        EXPECT_TRUE(run.started);
        EXPECT_NE(run.exitCode, 999u) << "it ends by itself";
        EXPECT_EQ(ReadRecord(record).size(), 0u) << "no report";
        EXPECT_FALSE(KeyExists(kUninstallKey)) << "nothing installed";
    }
}
