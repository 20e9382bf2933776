#include "integration/integration_rules.h"

#include <gtest/gtest.h>

#include <string>

using namespace velora;

namespace {

struct ChannelCase {
    const char* path;
    const char* channel;  // nullptr: none
};

const ChannelCase kChannelCases[] = {
    {"C:\\dl\\setup+1234.exe", "1234"},
    {"C:\\dl\\setup.exe", nullptr},
    {"C:\\dl\\setup+.exe", nullptr},
    {"C:\\dl\\setup+1.exe", "1"},
    {"C:\\dl\\setup+12+34.exe", "12+34"},
    {"C:\\dl\\setup+ab.cd.exe", "ab.cd"},
    {"C:\\dl.d\\setup+1234", nullptr},
    {"C:\\a+b\\setup.exe", nullptr},
    {"C:\\a+b\\setup+9.exe", "9"},
    {"C:\\dl\\setup+abc", nullptr},
    {"setup+77.exe", "77"},
    {"C:\\dl\\+x.exe", "x"},
    {"", nullptr},
};

}  // namespace

TEST(ChannelIdentifier, FromInstallerFileName) {
    for (const ChannelCase& c : kChannelCases) {
        SCOPED_TRACE(c.path);
        char out[260] = "stale";
        bool found = ChannelIdentifier(c.path, out);
        EXPECT_EQ(found, c.channel != nullptr);
        EXPECT_STREQ(out, c.channel ? c.channel : "");
    }
}

TEST(ChannelIdentifier, OverlongIsRefusedNotCut) {
    std::string path = "C:\\setup+" + std::string(10, '7') + ".exe";
    char fits[11];
    EXPECT_TRUE(ChannelIdentifier(path.c_str(), fits));
    EXPECT_EQ(std::string(fits), std::string(10, '7'));
    char tooSmall[10];
    EXPECT_FALSE(ChannelIdentifier(path.c_str(), tooSmall));
    EXPECT_STREQ(tooSmall, "");
}

namespace {

struct NameCase {
    const wchar_t* name;
    bool keyName;
    bool fileName;
};

const NameCase kNameCases[] = {
    {L"Velora", true, true},        {L"Velora\u7f51\u6e38\u52a0\u901f\u5668.lnk", true, true},
    {L"Old App", true, true},       {L"", false, false},
    {L".", false, false},           {L"..", false, false},
    {L"...", true, true},           {L"..\\Run", false, false},
    {L"a/b", false, false},         {L"a\\b", false, false},
    {L"\\", false, false},          {L"C:evil.lnk", true, false},
    {L"x.lnk:stream", true, false}, {L"..lnk", true, true},
};

}  // namespace

TEST(ManifestNames, OnlyDirectNamesPass) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        EXPECT_EQ(IsSafeUninstallKeyName(c.name), c.keyName);
        EXPECT_EQ(IsPlainFileName(c.name), c.fileName);
    }
}

TEST(RegistryRoot, ExactNamesElseLocalMachine) {
    struct Row {
        const char* name;
        RegistryRoot root;
    };
    const Row rows[] = {
        {"HKCR", RegistryRoot::ClassesRoot},
        {"HKCU", RegistryRoot::CurrentUser},
        {"HKLM", RegistryRoot::LocalMachine},
        {"HKU", RegistryRoot::Users},
        {"HKCC", RegistryRoot::CurrentConfig},
        {"hklm", RegistryRoot::LocalMachine},
        {"hku", RegistryRoot::LocalMachine},
        {"HKEY_USERS", RegistryRoot::LocalMachine},
        {"HKEY_LOCAL_MACHINE", RegistryRoot::LocalMachine},
        {"", RegistryRoot::LocalMachine},
        {"HKCU ", RegistryRoot::LocalMachine},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(RegistryRootFromName(row.name), row.root);
    }
}
