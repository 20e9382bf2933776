// Default-folder resolution against the real environment and current directory.
#include <gtest/gtest.h>

#include <cstring>

#include "startup/run_mode.h"
#include "startup/system_folder_environment.h"
#include "test_support.h"

using namespace testing_support;
using velora::FolderResult;

namespace {

struct EnvCase {
    const char* name;
    const char* templateText;
    const char* variableValue;  // nullptr: variable absent
    const char* expected;       // "%C" stands for the current directory
    FolderResult result;
};

const EnvCase kCases[] = {
    {"existing", "{VELORA_T}/velora", "C:\\Apps", "C:\\Apps\\velora", FolderResult::Ok},
    {"value_with_backslash", "{VELORA_T}/velora", "C:\\Apps\\", "C:\\Apps\\velora", FolderResult::Ok},
    {"missing", "{VELORA_T}/velora", nullptr, "C:\\program files\\velora", FolderResult::Ok},
    {"relative_value", "{VELORA_T}/velora", "apps", "%C\\apps\\velora", FolderResult::Ok},
    {"bare_word", "velora", nullptr, "%C\\velora", FolderResult::Ok},
    {"open_brace", "{VELORA_T/velora", "C:\\Apps", "%C\\{VELORA_T\\velora", FolderResult::Ok},
};

}  // namespace

TEST(SystemFolderEnvironment, ResolvesTemplates) {
    std::wstring dir = FreshDir(L"folder-env");
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    for (const EnvCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SetEnvironmentVariableA("VELORA_T", c.variableValue);
        char folder[260] = {};
        std::strcpy(folder, c.templateText);
        velora::SystemFolderEnvironment env;
        EXPECT_EQ(velora::ResolveDefaultFolder(folder, env), c.result);
        std::string expected = c.expected;
        size_t at = expected.find("%C");
        if (at != std::string::npos)
            expected.replace(at, 2, cwd);
        EXPECT_EQ(std::string(folder), expected);
    }
}

TEST(SystemFolderEnvironment, OverlongValueIsRefused) {
    std::string value = "C:\\" + std::string(300, 'a');
    SetEnvironmentVariableA("VELORA_T", value.c_str());
    char folder[260] = "{VELORA_T}/velora";
    velora::SystemFolderEnvironment env;
    EXPECT_EQ(velora::ResolveDefaultFolder(folder, env), FolderResult::TooLong);
    EXPECT_EQ(folder[0], 0);

    // A value that fits while the joined folder does not.
    value = "C:\\" + std::string(250, 'b');
    SetEnvironmentVariableA("VELORA_T", value.c_str());
    std::strcpy(folder, "{VELORA_T}/velora");
    EXPECT_EQ(velora::ResolveDefaultFolder(folder, env), FolderResult::TooLong);
    EXPECT_EQ(folder[0], 0);
}

// Values and the current directory are read as wide text, whatever the system's ANSI code
// page, and taken over only when every character has a code page 936 form of its own.
TEST(SystemFolderEnvironment, WideTextConvertedExactly) {
    auto narrow936 = [](const std::wstring& wide) {
        char out[260] = {};
        WideCharToMultiByte(936, 0, wide.c_str(), -1, out, sizeof out, nullptr, nullptr);
        return std::string(out);
    };
    velora::SystemFolderEnvironment env;

    SetEnvironmentVariableW(L"VELORA_T", L"C:\\\u7a0b\u5e8f\u6587\u4ef6");
    char folder[260] = "{VELORA_T}/velora";
    EXPECT_EQ(velora::ResolveDefaultFolder(folder, env), FolderResult::Ok);
    EXPECT_EQ(std::string(folder), narrow936(L"C:\\\u7a0b\u5e8f\u6587\u4ef6\\velora"));

    // U+F900 has only a "best fit" in code page 936 (another character); U+0E01 has none.
    for (const wchar_t* value : {L"C:\\\uf900", L"C:\\\u0e01"}) {
        SetEnvironmentVariableW(L"VELORA_T", value);
        std::strcpy(folder, "{VELORA_T}/velora");
        EXPECT_EQ(velora::ResolveDefaultFolder(folder, env), FolderResult::NotRepresentable);
        EXPECT_EQ(folder[0], 0);
    }

    std::wstring cjk = FreshDir(L"folder-env-\u7a0b\u5e8f");
    ASSERT_TRUE(SetCurrentDirectoryW(cjk.c_str()));
    std::strcpy(folder, "velora");
    EXPECT_EQ(velora::ResolveDefaultFolder(folder, env), FolderResult::Ok);
    EXPECT_EQ(std::string(folder), narrow936(cjk + L"\\velora"));

    std::wstring bestFit = FreshDir(L"folder-env-\uf900");
    ASSERT_TRUE(SetCurrentDirectoryW(bestFit.c_str()));
    std::strcpy(folder, "velora");
    EXPECT_EQ(velora::ResolveDefaultFolder(folder, env), FolderResult::NotRepresentable);
    SetCurrentDirectoryW(L"C:\\");
    SetEnvironmentVariableW(L"VELORA_T", nullptr);
}
