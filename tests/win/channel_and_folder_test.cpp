// Installations that do not depend on each other run at once: the sales channel taken from
// the installer's file name, folder forms given on the command line, and the temporary
// copies of the statistics reporter that every run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "common/installer_config.h"
#include "install_checks.h"
#include "test_support.h"

using namespace testing_support;
using namespace install_checks;

namespace {

// The product library's encoding as its stand-in performs it: "VE1:" and the bytes XOR
// 0x5A in upper-case hex.
std::string Encoded(const std::string& channel) {
    const char kHex[] = "0123456789ABCDEF";
    std::string out = "VE1:";
    for (unsigned char c : channel) {
        unsigned char b = c ^ 0x5A;
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

struct ChannelCase {
    const wchar_t* dirName;   // folder the copy of setup.exe is placed in
    const wchar_t* fileName;  // the copy's name
    const char* channel;      // nullptr: no channel file
    bool staleFile;           // an older, longer channel file is there before
};

const ChannelCase kChannelCases[] = {
    {L"plain", L"setup.exe", nullptr, false},          {L"plus_only", L"setup+.exe", nullptr, false},
    {L"one", L"setup+1234.exe", "1234", false},        {L"one_again", L"setup+1234.exe", "1234", true},
    {L"two_plus", L"setup+12+34.exe", "12+34", false}, {L"two_dots", L"setup+ab.cd.exe", "ab.cd", false},
    {L"single", L"setup+7.exe", "7", false},           {L"no_ext.d", L"setup+1234", nullptr, false},
};

struct Running {
    std::wstring label;
    std::wstring work;
    std::wstring record;
    HANDLE process;
};

std::vector<std::wstring> Collected;  // every StatsReporter copy seen by any run

void CollectReporters(const std::wstring& record) {
    for (const RecordLine& line : ReadRecord(record)) {
        if (line.program == L"StatsReporter")
            Collected.push_back(line.ProgramPath());
    }
}

// Wine schedules a deletion at restart by reading, extending and writing back one registry
// value, so two installers doing it at the same moment can lose one entry. The runs go on
// side by side once a run's report copy is scheduled: its reporter runs only after that.
void WaitUntilReportScheduled(const std::wstring& record) {
    WaitForRecord(record, L"StatsReporter", 15000);
}

// Starts an installer whose file has no ".exe", which a command line alone cannot name.
HANDLE StartByFileName(const std::wstring& program, const std::wstring& arguments, const std::wstring& record) {
    SetEnvironmentVariableW(L"VELORA_RECORD", record.c_str());
    SetEnvironmentVariableW(L"VELORA_STANDIN_NO_WINDOW", L"1");
    std::wstring command = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> buffer(command.begin(), command.end());
    buffer.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    BOOL ok = CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, L"C:\\", &si, &pi);
    SetEnvironmentVariableW(L"VELORA_RECORD", nullptr);
    if (!ok)
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

}  // namespace

TEST(SalesChannel, TakenFromTheInstallerFileName) {
    std::string installer;
    ASSERT_TRUE(ReadFileBytes(SetupPath(), &installer));
    std::vector<Running> runs;
    for (const ChannelCase& c : kChannelCases) {
        std::wstring work = FreshDir(std::wstring(L"channel-") + c.dirName);
        std::wstring copy = work + L"\\" + c.fileName;
        ASSERT_TRUE(WriteBytes(copy, installer));
        std::wstring folder = work + L"\\inst";
        if (c.staleFile) {
            ResetFolder(folder + L"\\config");
            ASSERT_TRUE(WriteBytes(folder + L"\\config\\subSalesID.txt", std::string(300, 'S')));
        }
        std::wstring record = work + L"\\record.txt";
        HANDLE process = wcschr(c.fileName, L'.') ? StartSilent(copy, folder, record, L"0", L"0")
                                                  : StartByFileName(copy, L"/s x \"" + folder + L"\" 0 0", record);
        ASSERT_NE(process, nullptr) << WideToUtf8(c.fileName);
        WaitUntilReportScheduled(record);
        runs.push_back({c.fileName, work, record, process});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const ChannelCase& c = kChannelCases[i];
        SCOPED_TRACE(WideToUtf8(std::wstring(c.dirName) + L"\\" + c.fileName));
        RunResult result = WaitProcess(runs[i].process, 120000);
        EXPECT_EQ(result.exitCode, kExitInstalled);
        CollectReporters(runs[i].record);
        std::wstring folder = runs[i].work + L"\\inst";
        EXPECT_TRUE(FileExists(folder + L"\\velora.exe"));
        std::string content;
        bool present = ReadFileBytes(folder + L"\\config\\subSalesID.txt", &content);
        EXPECT_EQ(present, c.channel != nullptr);
        if (c.channel) {
            EXPECT_EQ(content, Encoded(c.channel));
        }
    }
}

namespace {

struct FolderCase {
    const char* name;
    std::wstring argument;  // "%W" stands for the case's own folder
    std::wstring final;     // where the product lands; empty: nowhere
};

std::wstring Expand(std::wstring text, const std::wstring& work) {
    for (size_t at; (at = text.find(L"%W")) != std::wstring::npos;)
        text.replace(at, 2, work);
    return text;
}

// A folder of exactly `bytes` bytes below `work`.
std::wstring FolderOfLength(const std::wstring& work, size_t bytes) {
    std::wstring folder = work;
    while (folder.size() + 1 < bytes)
        folder += folder.size() % 40 == 0 ? L'\\' : L'd';
    folder += L'e';
    return folder;
}

}  // namespace

TEST(FolderForms, NormalisedBeforeUse) {
    const std::wstring pf = L"C:\\Program Files\\velora folder case";
    std::wstring fitWork = FreshDir(L"folders-fit");
    std::wstring overWork = FreshDir(L"folders-over");
    std::wstring tooLongWork = FreshDir(L"folders-too-long");
    // The folder, its separator and the longest payload path make exactly 259 bytes.
    const size_t fitting = 259 - 1 - velora::kLongestPayloadPath;
    std::wstring fitFolder = FolderOfLength(fitWork, fitting);
    // One byte more: the shorter payload paths would still fit, the longest no longer does.
    std::wstring overFolder = FolderOfLength(overWork, fitting + 1);
    // 259 bytes: no room even for the separator.
    std::wstring tooLongFolder = FolderOfLength(tooLongWork, 259);
    const struct {
        FolderCase folder;
        std::wstring work;  // empty: a fresh folder of the case's name
    } cases[] = {
        {{"trailing_separator_and_blanks", L"%W\\trail\\   ", L"%W\\trail"}, L""},
        {{"mixed_separators", L"%W/mixed\\a/velora", L"%W\\mixed\\a\\velora"}, L""},
        {{"trail_byte_5c", L"%W\\\u4e57\\velora", L"%W\\\u4e57\\velora"}, L""},
        {{"trail_byte_5c_last", L"%W\\x\u4e57", L"%W\\x\u4e57"}, L""},
        {{"program_files_with_blanks", pf, pf}, L""},
        {{"longest_path_just_fits", fitFolder, fitFolder}, fitWork},
        {{"longest_path_one_byte_over", overFolder, L""}, overWork},
        {{"too_long_folder", tooLongFolder, L""}, tooLongWork},
    };
    ResetFolder(pf);
    std::vector<Running> runs;
    for (const auto& entry : cases) {
        const FolderCase& c = entry.folder;
        std::wstring work = entry.work.empty() ? FreshDir(std::wstring(L"folders-") + Utf8ToWide(c.name)) : entry.work;
        std::wstring record = work + L"\\record.txt";
        HANDLE process = StartSilent(SetupPath(), Expand(c.argument, work), record, L"1", L"0", work);
        ASSERT_NE(process, nullptr) << c.name;
        WaitUntilReportScheduled(record);
        runs.push_back({Utf8ToWide(c.name), work, record, process});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const FolderCase& c = cases[i].folder;
        SCOPED_TRACE(c.name);
        RunResult result = WaitProcess(runs[i].process, 120000);
        EXPECT_EQ(result.exitCode, c.final.empty() ? kExitNothingInstalled : kExitInstalled);
        std::vector<RecordLine> lines =
            c.final.empty() ? ReadRecord(runs[i].record) : WaitForRecord(runs[i].record, L"velora.exe", 10000);
        CollectReporters(runs[i].record);
        if (c.final.empty()) {
            // Refused before anything is written: no file of the payload below the work
            // folder, no manifest, nothing started but the start report.
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_FALSE(FileExists(Expand(c.argument, runs[i].work)));
            EXPECT_FALSE(FileExists(runs[i].work + L"\\velora.exe"));
            EXPECT_FALSE(FileExists(L"C:\\velora.exe"));
            continue;
        }
        std::wstring folder = Expand(c.final, runs[i].work);
        EXPECT_TRUE(FileExists(folder + L"\\uninstall.dat"));
        ASSERT_EQ(CountProgram(lines, L"velora.exe"), 1);
        EXPECT_EQ(lines.back().commandLine, L"\"" + folder + L"\\velora.exe\"");

        // Every payload file is there, the longest path included.
        const auto& payload = velora::installerConfig.payload;
        for (int j = 0; j < payload.count; ++j) {
            std::wstring path = folder + L"\\" + Utf8ToWide(payload.entries[j]);
            std::replace(path.begin(), path.end(), L'/', L'\\');
            EXPECT_TRUE(FileExists(path)) << payload.entries[j];
        }
        if (c.name == std::string("longest_path_just_fits")) {
            // The collection command with its arguments is longer than any payload path: it
            // is skipped, not cut.
            EXPECT_EQ(CountProgram(lines, L"VersionCollect.exe"), 0);
            continue;
        }
        ASSERT_EQ(CountProgram(lines, L"VersionCollect.exe"), 1);
        std::wstring slashed = folder;
        std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
        EXPECT_EQ(lines[1].ProgramPath(), slashed + L"/VersionCollect.exe");
    }
}

namespace {

// Quotes one argument so that the C runtime reads it back unchanged, a trailing "\" included.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring out = L"\"" + argument;
    if (!argument.empty() && argument.back() == L'\\')
        out += L'\\';
    return out + L"\"";
}

// Files the leftover deletion would remove if it ran below `folder`.
const wchar_t* const kCanaries[] = {L"config\\local.ini", L"data\\keep.txt", L"log\\velora.log", L"tmp\\a\\b.txt",
                                    L"setting.ini"};

void PlantCanaries(const std::wstring& folder) {
    for (const wchar_t* name : kCanaries) {
        std::wstring path = folder + L"\\" + name;
        for (size_t at = folder.size() + 1; (at = path.find(L'\\', at)) != std::wstring::npos; ++at)
            CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        ASSERT_TRUE(WriteBytes(path, "canary")) << WideToUtf8(path);
    }
}

void ExpectCanaries(const std::wstring& folder) {
    for (const wchar_t* name : kCanaries)
        EXPECT_TRUE(FileExists(folder + L"\\" + name)) << WideToUtf8(folder + L"\\" + name);
}

}  // namespace

// A folder argument that would put the installation, and the deletion of the leftovers, at
// the root of a drive or of the current drive, above a "..", or in a folder of another name
// than the one given, is refused before anything is deleted or written. The installer runs with its current
// folder on C: of the prefix, so that a faulty build could only reach the prefix's own root.
TEST(FolderForms, RootsAndMisleadingFoldersAreRefused) {
    ForgetProduct();
    std::wstring cwd = FreshDir(L"refused-cwd");
    PlantCanaries(L"C:");
    PlantCanaries(cwd);
    const struct {
        const char* name;
        std::wstring argument;
        std::wstring wouldBe;  // where a faulty build would have put velora.exe
    } cases[] = {
        {"blank", L" ", cwd + L"\\ \\velora.exe"},
        {"drive_only", L"C:", cwd + L"\\velora.exe"},
        {"drive_root", L"C:\\", L"C:\\velora.exe"},
        {"drive_root_slash", L"c:/", L"C:\\velora.exe"},
        {"current_drive_root", L"\\", L"C:\\velora.exe"},
        {"current_folder_parent", L"C:..", L"C:\\velora-tests\\velora.exe"},
        {"relative_parent", L"..\\..", L"C:\\velora.exe"},
        {"parent_of_a_folder", L"C:\\velora-tests\\..", L"C:\\velora-tests\\..\\velora.exe"},
        {"blank_name", L"C:\\ \\ ", L"C:\\ \\velora.exe"},
        // U+F900 has no code page 936 form of its own, only a "best fit" to another character:
        // the product would land in a folder of another name.
        {"best_fit_character", L"C:\\velora-tests\\\uf900", L"C:\\velora-tests\\\u8c48\\velora.exe"},
        // Characters Windows forbids in names ("?" is made a blank before the check).
        {"bar", L"C:\\velora-tests\\a|b", L"C:\\velora-tests\\a|b\\velora.exe"},
        {"less_than", L"C:\\velora-tests\\<velora", L"C:\\velora-tests\\<velora\\velora.exe"},
        {"greater_than", L"C:\\velora-tests\\velora>", L"C:\\velora-tests\\velora>\\velora.exe"},
        {"asterisk", L"C:\\velora-tests\\*", L"C:\\velora-tests\\*\\velora.exe"},
        {"tab", L"C:\\velora-tests\\vel\tora", L"C:\\velora-tests\\vel\tora\\velora.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(L"C:\\Windows\\install.log");
        std::wstring record = cwd + L"\\record-" + Utf8ToWide(c.name) + L".txt";
        RunResult result =
            RunProcess(L"\"" + SetupPath() + L"\" /s x " + Quoted(c.argument) + L" 0 1",
                       {{L"VELORA_RECORD", false, record}, {L"VELORA_STANDIN_NO_WINDOW", false, L"1"}}, cwd);
        EXPECT_EQ(result.exitCode, kExitNothingInstalled);
        std::vector<RecordLine> lines = ReadRecord(record);
        CollectReporters(record);
        EXPECT_EQ(lines.size(), 1u);  // the start report only
        EXPECT_FALSE(FileExists(c.wouldBe));
        std::string log;
        ReadFileBytes(L"C:\\Windows\\install.log", &log);
        EXPECT_NE(log.find("installation folder unusable"), std::string::npos) << log;
        ExpectCanaries(L"C:");
        ExpectCanaries(cwd);
    }
    EXPECT_FALSE(KeyExists(std::wstring(kUninstallRoot) + L"\\Velora"));
    EXPECT_FALSE(FileExists(L"C:\\uninstall.dat"));
    EXPECT_FALSE(FileExists(cwd + L"\\uninstall.dat"));
}

// Runs after the tests above: every run's reporter copy is its own file, carries the
// reporter's bytes, and is scheduled for deletion at the next restart.
TEST(StatsReporterCopies, DistinctAndDeletedAtRestart) {
    ASSERT_GE(Collected.size(), 10u);
    std::set<std::wstring> distinct;
    for (const std::wstring& path : Collected) {
        std::wstring lower = path;
        CharLowerW(&lower[0]);
        distinct.insert(lower);
    }
    EXPECT_EQ(distinct.size(), Collected.size());

    std::string reporter = SetupResource(3001, L"EXE");
    ASSERT_FALSE(reporter.empty());
    std::vector<std::wstring> pending = PendingDeletions();
    for (const std::wstring& path : Collected) {
        SCOPED_TRACE(WideToUtf8(path));
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, &bytes));
        EXPECT_TRUE(bytes == reporter);
        size_t name = path.rfind(L'\\');
        EXPECT_EQ(path.substr(name + 1, 3), L"Ver");
        bool scheduled = std::any_of(pending.begin(), pending.end(), [&](const std::wstring& item) {
            return item.size() >= path.size() && lstrcmpiW(item.c_str() + item.size() - path.size(), path.c_str()) == 0;
        });
        EXPECT_TRUE(scheduled);
    }
}
