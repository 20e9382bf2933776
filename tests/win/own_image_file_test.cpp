// The installer checks its payload by reading its own file rather than its mapped image; the
// file counts only when it is the one the image was mapped from. A probe built for this reads
// its own resource (a copy of the installer) and reports by its exit value.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

using namespace testing_support;

TEST(OwnImageFile, ReadsOnlyTheFileItsImageWasMappedFrom) {
    const std::wstring work = FreshDir(L"own-image");
    const std::wstring other = work + L"\\other.exe";
    ASSERT_TRUE(CopyFileW((BinDir() + L"\\own_image_probe.exe").c_str(), other.c_str(), FALSE));
    struct Case {
        const wchar_t* mode;
        DWORD expected;
    };
    const Case cases[] = {
        {L"as-is", 0},
        // Renamed away: its name now leads nowhere.
        {L"moved", 1},
        // Another file, with the very same bytes, under its name.
        {L"replaced", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.mode));
        const std::wstring probe = work + L"\\probe-" + c.mode + L".exe";
        ASSERT_TRUE(CopyFileW(other.c_str(), probe.c_str(), FALSE));
        RunResult result = RunProcess(L"\"" + probe + L"\" " + c.mode + L" \"" + other + L"\"", {}, work);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, c.expected);
    }
}
