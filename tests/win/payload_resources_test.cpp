// The payload table and the executable's resources agree: entry i is resource IVL 5000 + i
// with exactly the bytes of its source, and the entries without a source have none.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "common/installer_config.h"
#include "test_support.h"

using namespace testing_support;

namespace {

BOOL CALLBACK CountName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR count) {
    if (IS_INTRESOURCE(name))
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

}  // namespace

TEST(PayloadResources, EveryEntryMapsToItsResource) {
    HMODULE setup =
        LoadLibraryExW(SetupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(setup, nullptr);
    std::vector<PayloadSource> rows = ReadPayloadSources();
    ASSERT_EQ(static_cast<int>(rows.size()), velora::installerConfig.payload.count);

    int withResource = 0;
    std::set<std::string> withoutResource;
    for (const PayloadSource& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(row.path, velora::installerConfig.payload.entries[row.index]);
        EXPECT_EQ(velora::PayloadResourceId(row.index), 5000 + row.index);
        HRSRC info = FindResourceW(setup, MAKEINTRESOURCEW(5000 + row.index), L"IVL");
        if (row.source.empty()) {
            EXPECT_EQ(info, nullptr);
            withoutResource.insert(row.path);
            continue;
        }
        ASSERT_NE(info, nullptr);
        ++withResource;
        std::string expected;
        ASSERT_TRUE(ReadFileBytes(row.source, &expected));
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(setup, info)));
        ASSERT_EQ(SizeofResource(setup, info), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes));
    }

    // Nothing else is carried as payload.
    int carried = 0;
    EnumResourceNamesW(setup, L"IVL", CountName, reinterpret_cast<LONG_PTR>(&carried));
    EXPECT_EQ(carried, withResource);
    // The release carries two entries as empty files.
    EXPECT_EQ(withoutResource, (std::set<std::string>{"config/localcache.ini", "crash_report.ini"}));

    // The statistics reporter rides along as EXE 3001.
    EXPECT_NE(FindResourceW(setup, MAKEINTRESOURCEW(3001), L"EXE"), nullptr);
    FreeLibrary(setup);
}

// The shipped installer carries the real reporter; its test builds carry the recording
// stand-in in the same place.
TEST(PayloadResources, ShippedAndTestBuildsCarryTheirOwnReporter) {
    struct Case {
        std::wstring installer;
        std::wstring reporter;
    };
    const Case cases[] = {{ShippedSetupPath(), BinDir() + L"\\StatsReporter.exe"},
                          {SetupPath(), BinDir() + L"\\StatsReporterStandIn.exe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.installer));
        HMODULE setup =
            LoadLibraryExW(c.installer.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(setup, nullptr);
        HRSRC info = FindResourceW(setup, MAKEINTRESOURCEW(3001), L"EXE");
        ASSERT_NE(info, nullptr);
        std::string carried(static_cast<const char*>(LockResource(LoadResource(setup, info))),
                            SizeofResource(setup, info));
        FreeLibrary(setup);
        std::string expected;
        ASSERT_TRUE(ReadFileBytes(c.reporter, &expected));
        EXPECT_TRUE(carried == expected);
    }
}

// The composition of the release's table.
TEST(PayloadResources, ReleaseTableComposition) {
    const auto& payload = velora::installerConfig.payload;
    ASSERT_EQ(payload.count, 148);
    std::map<std::string, int> byFolder;
    size_t longest = 0;
    for (int i = 0; i < payload.count; ++i) {
        std::string path = payload.entries[i];
        longest = std::max(longest, path.size());
        EXPECT_NE(path.front(), '/');
        EXPECT_NE(path.back(), '/');
        size_t slash = path.rfind('/');
        byFolder[slash == std::string::npos ? "" : path.substr(0, slash + 1)]++;
    }
    EXPECT_EQ(byFolder[""], 64);
    EXPECT_EQ(byFolder["config/"] + byFolder["config/url/"], 55);
    EXPECT_GT(byFolder["config/url/"], 0);
    EXPECT_EQ(byFolder["data/"], 9);
    EXPECT_EQ(byFolder["netfilter/ws/"], 6);
    EXPECT_EQ(byFolder["skin/"], 2);
    EXPECT_EQ(longest, 43u);
    EXPECT_EQ(velora::installerConfig.preInstallDeletions.count, 34);
}

// The fixed resources every build carries besides the payload.
TEST(PayloadResources, ManifestIconAndDialogTemplates) {
    HMODULE setup =
        LoadLibraryExW(SetupPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(setup, nullptr);
    HRSRC manifest = FindResourceW(setup, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(manifest, nullptr);
    std::string text(static_cast<const char*>(LockResource(LoadResource(setup, manifest))),
                     SizeofResource(setup, manifest));
    EXPECT_NE(text.find("level=\"requireAdministrator\""), std::string::npos);
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(FindResourceW(setup, MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON

    struct Template {
        int id;
        bool topmost;
    };
    for (Template t : {Template{100, false}, Template{129, false}, Template{130, false}, Template{131, false},
                       Template{132, false}, Template{133, true}, Template{224, true}}) {
        SCOPED_TRACE(t.id);
        HRSRC info = FindResourceW(setup, MAKEINTRESOURCEW(t.id), MAKEINTRESOURCEW(5));  // RT_DIALOG
        ASSERT_NE(info, nullptr);
        // Extended template: dlgVer 1, signature 0xFFFF, help id, exStyle, style, cDlgItems.
        const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(setup, info)));
        const WORD* words = reinterpret_cast<const WORD*>(bytes);
        ASSERT_EQ(words[0], 1);
        ASSERT_EQ(words[1], 0xFFFF);
        DWORD exStyle = *reinterpret_cast<const DWORD*>(bytes + 8);
        DWORD style = *reinterpret_cast<const DWORD*>(bytes + 12);
        WORD items = *reinterpret_cast<const WORD*>(bytes + 16);
        EXPECT_EQ(items, 0);
        EXPECT_TRUE(style & WS_POPUP);
        EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_VISIBLE));
        EXPECT_EQ((exStyle & WS_EX_TOPMOST) != 0, t.topmost);
    }
    FreeLibrary(setup);
}
