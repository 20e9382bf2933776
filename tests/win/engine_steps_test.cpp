// Single steps of the installation engine called directly, for the outcomes a whole
// installation cannot reach: the manifest writer meeting an existing or uncreatable
// manifest, the registry writer's root names and failures, folder creation and tree removal
// (links included), and the earlier folder read back from the registry.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <cstring>

#include "common/installer_config.h"
#include "install/file_ops.h"
#include "install/uninstall_manifest.h"
#include "install_checks.h"
#include "integration/registry.h"
#include "test_support.h"
#include "unix_side.h"

using namespace testing_support;
using namespace install_checks;

namespace {

std::string Narrow(const std::wstring& text) {
    int n = WideCharToMultiByte(936, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(936, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

TEST(UninstallManifestWriter, ExistingUncreatableAndTrailingSeparator) {
    std::wstring folder = FreshDir(L"steps-manifest");
    std::string path = Narrow(folder) + "\\uninstall.dat";

    EXPECT_TRUE(velora::WriteUninstallManifest(folder.c_str()));
    EXPECT_EQ(ReadLogLines(), (std::vector<std::string>{path, "create file succeed"}));
    std::string first;
    ASSERT_TRUE(ReadFileBytes(folder + L"\\uninstall.dat", &first));
    EXPECT_EQ(first.size(), 832u);

    // Again: the old manifest is reported and replaced, and the log starts afresh.
    ASSERT_TRUE(WriteBytes(folder + L"\\uninstall.dat", std::string(5000, 'o')));
    EXPECT_TRUE(velora::WriteUninstallManifest(folder.c_str()));
    EXPECT_EQ(ReadLogLines(), (std::vector<std::string>{"path file exit", path, "create file succeed"}));
    std::string second;
    ASSERT_TRUE(ReadFileBytes(folder + L"\\uninstall.dat", &second));
    EXPECT_TRUE(second == first);

    // A folder given with its trailing separator: the doubled separator is accepted.
    EXPECT_TRUE(velora::WriteUninstallManifest((folder + L"\\").c_str()));
    EXPECT_EQ(ReadLogLines(), (std::vector<std::string>{"path file exit", Narrow(folder) + "\\\\uninstall.dat",
                                                        "create file succeed"}));

    // A folder that does not exist: nothing is written, the reason is logged.
    std::wstring missing = folder + L"\\missing";
    EXPECT_FALSE(velora::WriteUninstallManifest(missing.c_str()));
    EXPECT_EQ(ReadLogLines(), (std::vector<std::string>{Narrow(missing) + "\\uninstall.dat", "open failed",
                                                        "error code   " + std::to_string(ERROR_PATH_NOT_FOUND)}));
    EXPECT_FALSE(FileExists(missing + L"\\uninstall.dat"));
}

namespace {

struct RootCase {
    const char* rootName;
    HKEY expectedRoot;
    const wchar_t* subKey;
};

const RootCase kRoots[] = {
    {"HKLM", HKEY_LOCAL_MACHINE, L"SOFTWARE\\VeloraStepsTest\\hklm"},
    {"hklm", HKEY_LOCAL_MACHINE, L"SOFTWARE\\VeloraStepsTest\\lower"},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, L"SOFTWARE\\VeloraStepsTest\\long"},
    {"HKCU", HKEY_CURRENT_USER, L"Software\\VeloraStepsTest\\hkcu"},
    {"HKU", HKEY_USERS, L".DEFAULT\\Software\\VeloraStepsTest\\hku"},
};

bool ValueIn(HKEY root, const wchar_t* subKey, std::wstring* data) {
    HKEY key;
    if (RegOpenKeyExW(root, subKey, 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return false;
    wchar_t buffer[64] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(key, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    *data = buffer;
    return rc == ERROR_SUCCESS;
}

void DeleteIn(HKEY root, const wchar_t* subKey) {
    RegDeleteKeyExW(root, subKey, KEY_WOW64_32KEY, 0);
}

}  // namespace

TEST(RegistryWriter, RootNamesAndTrace) {
    for (const RootCase& c : kRoots) {
        SCOPED_TRACE(c.rootName);
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS})
            DeleteIn(root, c.subKey);
        DeleteFileW(L"C:\\Windows\\install.log");
        EXPECT_TRUE(velora::WriteRegistryString(c.rootName, c.subKey, L"v", L"\u52a0\u901f x"));
        EXPECT_EQ(ReadLogLines(), (std::vector<std::string>{"value data: \xbc\xd3\xcb\xd9 x", "len :4"}));
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS}) {
            std::wstring data;
            bool found = ValueIn(root, c.subKey, &data);
            EXPECT_EQ(found, root == c.expectedRoot);
            if (found) {
                EXPECT_EQ(data, L"\u52a0\u901f x");
            }
            DeleteIn(root, c.subKey);
        }
    }
    DeleteKeyTree(L"SOFTWARE\\VeloraStepsTest");
}

namespace {

struct FailedWriteCase {
    const char* name;
    std::wstring subKey;  // below HKEY_LOCAL_MACHINE
    std::wstring valueName;
    bool result;
    std::string errorLine;  // empty: none
};

}  // namespace

// Every write that does not reach the registry says so in its result and in the log, which
// still carries the value's data and length as for a write that succeeds.
TEST(RegistryWriter, FailedWritesReportFalse) {
    const std::wstring base = L"SOFTWARE\\VeloraStepsTest";
    DeleteKeyTree(base + L"\\denied");
    DeleteKeyTree(base);
    ASSERT_TRUE(DenyWrites(base + L"\\denied"));
    HKEY volatileKey;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\volatile").c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_WRITE | KEY_WOW64_32KEY, nullptr, &volatileKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(volatileKey);

    const FailedWriteCase cases[] = {
        {"writable", base + L"\\plain", L"v", true, ""},
        {"write_denied", base + L"\\denied", L"v", false, "create key error " + std::to_string(ERROR_ACCESS_DENIED)},
        {"below_volatile_key", base + L"\\volatile\\child", L"v", false,
         "create key error " + std::to_string(ERROR_CHILD_MUST_BE_VOLATILE)},
        {"key_name_too_long", base + L"\\" + std::wstring(300, L'k'), L"v", false,
         "create key error " + std::to_string(ERROR_INVALID_PARAMETER)},
        {"value_name_too_long", base + L"\\plain", std::wstring(20000, L'n'), false,
         "set key error " + std::to_string(ERROR_INVALID_PARAMETER)},
    };
    for (const FailedWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(L"C:\\Windows\\install.log");
        EXPECT_EQ(velora::WriteRegistryString("HKLM", c.subKey.c_str(), c.valueName.c_str(), L"x"), c.result);
        std::vector<std::string> expected = {"value data: x", "len :1"};
        if (!c.errorLine.empty())
            expected.insert(expected.begin(), c.errorLine);
        EXPECT_EQ(ReadLogLines(), expected);
        std::wstring data;
        EXPECT_EQ(ReadString(c.subKey, c.valueName.c_str(), &data), c.result);
    }
    AllowWrites(base + L"\\denied");
    DeleteKeyTree(base + L"\\denied");
    DeleteKeyTree(base + L"\\volatile");
    DeleteKeyTree(base);
}

namespace {

struct FolderCase {
    const char* name;
    std::wstring path;  // relative to the case folder, "%F" for the folder itself
    std::vector<std::wstring> made;
    std::vector<std::wstring> notMade;
    bool result;
};

}  // namespace

TEST(FilePrimitives, CreateParentFolders) {
    std::wstring base = FreshDir(L"steps-folders");
    std::wstring slashed = base;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');
    const FolderCase cases[] = {
        {"forward_slashes",
         slashed + L"/fw/velora/config/x.txt",
         {L"fw\\velora\\config"},
         {L"fw\\velora\\config\\x.txt"},
         true},
        {"backslashes", base + L"\\bw\\a\\b\\", {L"bw\\a\\b"}, {}, true},
        {"folder_without_trailing_separator", base + L"\\nt\\a\\last", {L"nt\\a"}, {L"nt\\a\\last"}, true},
        {"already_there", base + L"\\bw\\a\\b\\y.txt", {L"bw\\a\\b"}, {L"bw\\a\\b\\y.txt"}, true},
        {"leading_separator", L"\\velora-steps-root\\x", {}, {}, false},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(L"C:\\Windows\\install.log");
        EXPECT_EQ(velora::CreateParentFolders(c.path.c_str()), c.result);
        for (const std::wstring& made : c.made) {
            DWORD attributes = GetFileAttributesW((base + L"\\" + made).c_str());
            EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                << WideToUtf8(made);
        }
        for (const std::wstring& notMade : c.notMade)
            EXPECT_FALSE(FileExists(base + L"\\" + notMade)) << WideToUtf8(notMade);
        std::vector<std::string> log = ReadLogLines();
        if (c.result) {
            EXPECT_TRUE(log.empty());
        } else {
            // The empty prefix before the leading separator cannot be made.
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0], "   " + std::to_string(ERROR_PATH_NOT_FOUND));
        }
    }
    EXPECT_FALSE(FileExists(L"C:\\velora-steps-root"));
    std::wstring overlong = base + L"\\" + std::wstring(260, L'o') + L"\\x";
    EXPECT_FALSE(velora::CreateParentFolders(overlong.c_str()));
}

TEST(FilePrimitives, MissingResourceYieldsEmptyFile) {
    std::wstring folder = FreshDir(L"steps-extract");
    std::wstring target = folder + L"\\f.bin";
    ASSERT_TRUE(WriteBytes(target, "previous content"));
    EXPECT_TRUE(velora::ExtractResource(4999, L"IVL", target.c_str()));
    std::string bytes = "x";
    ASSERT_TRUE(ReadFileBytes(target, &bytes));
    EXPECT_TRUE(bytes.empty());

    // A target held open without write sharing cannot be replaced.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(velora::ExtractResource(4999, L"IVL", target.c_str()));
    CloseHandle(held);
}

TEST(FilePrimitives, RemoveTreeKeepsReadOnlyFiles) {
    std::wstring folder = FreshDir(L"steps-tree");
    std::wstring plain = folder + L"\\plain";
    ResetFolder(plain + L"\\a\\b");
    ASSERT_TRUE(WriteBytes(plain + L"\\a\\b\\f.txt", "1"));
    ASSERT_TRUE(WriteBytes(plain + L"\\g.txt", "2"));
    velora::RemoveTree(plain.c_str());
    EXPECT_FALSE(FileExists(plain));

    std::wstring guarded = folder + L"\\guarded";
    ResetFolder(guarded + L"\\keep");
    ASSERT_TRUE(WriteBytes(guarded + L"\\keep\\ro.txt", "3"));
    ASSERT_TRUE(WriteBytes(guarded + L"\\gone.txt", "4"));
    SetFileAttributesW((guarded + L"\\keep\\ro.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    velora::RemoveTree(guarded.c_str());
    EXPECT_TRUE(FileExists(guarded + L"\\keep\\ro.txt"));
    EXPECT_FALSE(FileExists(guarded + L"\\gone.txt"));
    SetFileAttributesW((guarded + L"\\keep\\ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

namespace {

struct LinkCase {
    const char* name;
    std::wstring link;                   // made a link to the canary folder, relative to the case folder
    std::wstring removed;                // the folder given to RemoveTree, relative to the case folder
    std::vector<std::wstring> ownFiles;  // made before, relative to the case folder; must go
};

}  // namespace

// A link, given or found inside, goes as a link: the folder it points to is someone else's.
// Wine cannot remove a link whose target holds files (it resolves the link first), so only
// the target's side is checked.
TEST(FilePrimitives, RemoveTreeLeavesLinkTargetsAlone) {
    const std::wstring folder = L"C:\\velora-tests\\steps-links";
    // A leftover link from an earlier run must not lead the test's own clean-up elsewhere.
    unix_side::RemoveWithoutFollowing(folder);
    ASSERT_EQ(FreshDir(L"steps-links"), folder);
    const std::wstring canary = folder + L"\\canary";
    const LinkCase cases[] = {
        {"given_folder_is_a_link", L"data", L"data", {}},
        {"given_folder_with_trailing_slash", L"config", L"config/", {}},
        {"link_inside_the_folder", L"outer\\inner", L"outer", {L"outer\\own.txt", L"outer\\deeper\\own.txt"}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFolder(canary + L"\\sub");
        ASSERT_TRUE(WriteBytes(canary + L"\\keep.txt", "canary"));
        ASSERT_TRUE(WriteBytes(canary + L"\\sub\\keep.txt", "canary"));
        std::wstring link = folder + L"\\" + c.link;
        SHCreateDirectoryExW(nullptr, link.substr(0, link.rfind(L'\\')).c_str(), nullptr);
        for (const std::wstring& own : c.ownFiles) {
            std::wstring path = folder + L"\\" + own;
            SHCreateDirectoryExW(nullptr, path.substr(0, path.rfind(L'\\')).c_str(), nullptr);
            ASSERT_TRUE(WriteBytes(path, "ours"));
        }
        ASSERT_TRUE(unix_side::MakeFolderLink(link, canary));

        velora::RemoveTree((folder + L"\\" + c.removed).c_str());

        std::string bytes;
        EXPECT_TRUE(ReadFileBytes(canary + L"\\keep.txt", &bytes) && bytes == "canary");
        EXPECT_TRUE(ReadFileBytes(canary + L"\\sub\\keep.txt", &bytes) && bytes == "canary");
        for (const std::wstring& own : c.ownFiles)
            EXPECT_FALSE(FileExists(folder + L"\\" + own)) << WideToUtf8(own);
        unix_side::RemoveWithoutFollowing(folder + L"\\" + c.link.substr(0, c.link.find(L'\\')));
    }
    unix_side::RemoveWithoutFollowing(folder);
}

namespace {

struct PreviousDirCase {
    const char* name;
    bool keyPresent;
    std::wstring location;
    bool found;
};

}  // namespace

TEST(PreviousInstallDir, ReadFromTheUninstallEntry) {
    const std::wstring key = std::wstring(kUninstallRoot) + L"\\Velora";
    const PreviousDirCase cases[] = {
        {"no_entry", false, L"", false},
        {"plain", true, L"D:\\Games\\velora", true},
        {"chinese", true, L"D:\\\u6e38\u620f\\velora", true},
        {"not_in_code_page_936", true, L"D:\\\u00e9\u0627\\velora", false},
        {"longest_that_fits", true, L"D:\\" + std::wstring(256, L'l'), true},
        {"too_long", true, L"D:\\" + std::wstring(257, L'l'), false},
    };
    for (const PreviousDirCase& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteKeyTree(key);
        if (c.keyPresent) {
            ASSERT_TRUE(WriteString(key, L"InstallLocation", c.location));
        }
        std::strcpy(velora::installOptions.installDir, "C:\\before");
        EXPECT_EQ(velora::ReadPreviousInstallDir(), c.found);
        EXPECT_EQ(std::string(velora::installOptions.installDir), c.found ? Narrow(c.location) : "C:\\before");
    }
    DeleteKeyTree(key);
}

// The start-with-Windows value: written last and quoted when autorun is asked for, and an
// existing value left alone when it is not. The uninstall commands quote their program, as
// Windows' own entries do, since the folder holds a blank; the other values stay unquoted.
TEST(RegistryEntries, StartWithWindowsOnlyWithAutorun) {
    const wchar_t kRun[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const char kFolder[] = "C:\\Program Files\\velora steps";
    const std::wstring wideFolder = L"C:\\Program Files\\velora steps";
    char saved[sizeof velora::installOptions.installDir];
    std::memcpy(saved, velora::installOptions.installDir, sizeof saved);
    uint8_t savedAutorun = velora::installOptions.autorun;
    std::memset(velora::installOptions.installDir, 0, sizeof velora::installOptions.installDir);
    std::memcpy(velora::installOptions.installDir, kFolder, sizeof kFolder);

    struct AutorunCase {
        uint8_t autorun;
        size_t writes;
        const wchar_t* runValue;  // what "velora" under Run holds afterwards
    };
    const std::wstring quoted = L"\"" + wideFolder + L"\\velora.exe\"";
    for (const AutorunCase& c : {AutorunCase{1, 11, quoted.c_str()}, AutorunCase{0, 10, L"left alone"}}) {
        SCOPED_TRACE(static_cast<int>(c.autorun));
        ASSERT_TRUE(WriteString(kRun, L"velora", L"left alone"));
        DeleteFileW(L"C:\\Windows\\install.log");
        velora::installOptions.autorun = c.autorun;
        EXPECT_TRUE(velora::WriteRegistryEntries());

        std::vector<std::string> log = ReadLogLines();
        ASSERT_EQ(log.size(), 2 * c.writes);
        EXPECT_EQ(log[0], "value data: Velora");
        EXPECT_EQ(log[2], "value data: " + Narrow(wideFolder));
        if (c.autorun) {
            EXPECT_EQ(log[2 * c.writes - 2], "value data: " + Narrow(quoted));
        }
        std::wstring data;
        ASSERT_TRUE(ReadString(kRun, L"velora", &data));
        EXPECT_EQ(data, c.runValue);
        const std::wstring uninstall = L"\"" + wideFolder + L"\\Uninstall.exe\"";
        const std::wstring quiet = uninstall + L" -s";
        EXPECT_EQ(log[4], "value data: " + Narrow(uninstall));
        EXPECT_EQ(log[5], "len :" + std::to_string(uninstall.size()));
        EXPECT_EQ(log[6], "value data: " + Narrow(quiet));
        EXPECT_EQ(log[7], "len :" + std::to_string(quiet.size()));
        ASSERT_TRUE(ReadString(std::wstring(kUninstallRoot) + L"\\Velora", L"UninstallString", &data));
        EXPECT_EQ(data, uninstall);
        ASSERT_TRUE(ReadString(std::wstring(kUninstallRoot) + L"\\Velora", L"QuietUninstallString", &data));
        EXPECT_EQ(data, quiet);
        ASSERT_TRUE(ReadString(std::wstring(kUninstallRoot) + L"\\Velora", L"DisplayIcon", &data));
        EXPECT_EQ(data, wideFolder + L"\\velora.exe");
    }

    DeleteKeyTree(std::wstring(kUninstallRoot) + L"\\Velora");
    DeleteKeyTree(L"SOFTWARE\\morva");
    std::memcpy(velora::installOptions.installDir, saved, sizeof saved);
    velora::installOptions.autorun = savedAutorun;
}
