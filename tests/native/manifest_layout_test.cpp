#include "common/manifest_layout.h"

#include <gtest/gtest.h>

#include <string>

using namespace velora;

namespace {

std::string Field(const std::string& text, size_t width) {
    std::string out = text;
    out.resize(width, '\0');
    return out;
}

// "\xcd\xf8\xd3\xce\xbc\xd3\xcb\xd9\xc6\xf7" is a ten-byte code page 936 text.
const char kFullName[] = "Velora\xcd\xf8\xd3\xce\xbc\xd3\xcb\xd9\xc6\xf7";

}  // namespace

TEST(UninstallManifest, ReleaseLayoutIsFieldByField) {
    const char* entries[] = {"BETA_2014/3.10230.23940", "VersionCollect.exe BETA_2014/3.10230.23940 uninstall",
                             "ResetNetWork.exe", "VLQuick.exe uninstall_icon", "VLQuick64.exe uninstall_icon"};
    std::string bytes;
    ASSERT_TRUE(FormUninstallManifest(kFullName, "Velora", entries, 5, &bytes));
    ASSERT_EQ(bytes.size(), 832u);
    std::string expected = Field(std::string(kFullName) + ".lnk", 64) + Field("Velora", 128);
    for (const char* entry : entries)
        expected += Field(entry, 128);
    EXPECT_EQ(bytes, expected);
}

struct SizeCase {
    const char* name;
    std::string fullName;
    std::string shortName;
    std::string entry;
    bool fits;
};

// Each field keeps a terminating zero; one byte more refuses the whole manifest.
const SizeCase kSizeCases[] = {
    {"all_at_limit", std::string(59, 'a'), std::string(127, 'b'), std::string(127, 'c'), true},
    {"link_one_over", std::string(60, 'a'), "b", "c", false},
    {"name_one_over", "a", std::string(128, 'b'), "c", false},
    {"entry_one_over", "a", "b", std::string(128, 'c'), false},
    {"empty_texts", "", "", "", true},
};

TEST(UninstallManifest, FieldLimits) {
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        const char* entries[] = {c.entry.c_str(), "x"};
        std::string bytes = "stale";
        bool ok = FormUninstallManifest(c.fullName.c_str(), c.shortName.c_str(), entries, 2, &bytes);
        EXPECT_EQ(ok, c.fits);
        if (!c.fits) {
            EXPECT_TRUE(bytes.empty());
            continue;
        }
        ASSERT_EQ(bytes.size(), 192u + 2 * 128u);
        ManifestHeader header = ReadManifestHeader(bytes.data(), bytes.size());
        EXPECT_EQ(std::string(header.link), c.fullName + ".lnk");
        EXPECT_EQ(std::string(header.name), c.shortName);
        EXPECT_EQ(bytes.substr(192, 128), Field(c.entry, 128));
        EXPECT_EQ(bytes.substr(320, 128), Field("x", 128));
    }
}

// The build-time check and the run-time forming draw the line at the same byte, for every
// field and every length around it, so that a configuration the build accepts is written.
TEST(UninstallManifest, BuildCheckAgreesWithForming) {
    static_assert(FitsManifestField("", 4, 64) && !FitsManifestField("", 64, 64), "evaluated by the compiler");
    for (size_t length = 0; length <= 140; ++length) {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        const char* entries[] = {text.c_str()};
        std::string bytes;
        EXPECT_EQ(FitsManifestField(text.c_str(), sizeof kManifestLinkSuffix - 1, kManifestLinkBytes),
                  FormUninstallManifest(text.c_str(), "n", entries, 0, &bytes));
        EXPECT_EQ(FitsManifestField(text.c_str(), 0, kManifestNameBytes),
                  FormUninstallManifest("f", text.c_str(), entries, 0, &bytes));
        EXPECT_EQ(FitsManifestField(text.c_str(), 0, kManifestRecordBytes),
                  FormUninstallManifest("f", "n", entries, 1, &bytes));
    }
}

TEST(UninstallManifest, ZeroEntriesIsHeaderOnly) {
    std::string bytes;
    ASSERT_TRUE(FormUninstallManifest("A", "B", nullptr, 0, &bytes));
    EXPECT_EQ(bytes, Field("A.lnk", 64) + Field("B", 128));
}

struct HeaderCase {
    const char* name;
    std::string bytes;
    std::string link;
    std::string nameField;
    bool inno;
};

const HeaderCase kHeaderCases[] = {
    {"own_manifest", Field("Velora.lnk", 64) + Field("Velora", 128) + Field("rest", 128), "Velora.lnk", "Velora",
     false},
    {"inno_log", Field("Inno Setup Uninstall Log (b)", 64) + Field("OldApp", 128), "Inno Setup Uninstall Log (b)",
     "OldApp", true},
    {"inno_lower_case_is_not_inno", Field("inno.lnk", 64) + Field("X", 128), "inno.lnk", "X", false},
    {"link_fills_field", std::string(64, 'L') + Field("N", 128), std::string(64, 'L'), "N", false},
    {"name_fills_field", Field("l", 64) + std::string(128, 'N') + "tail", "l", std::string(128, 'N'), false},
    {"short_file", Field("abc", 64) + "Vel", "abc", "Vel", false},
    {"shorter_than_link", "Inn", "Inn", "", false},
    {"empty_file", "", "", "", false},
    {"text_after_nul_ignored", Field(std::string("a\0b", 3), 64) + Field(std::string("n\0m", 3), 128), "a", "n", false},
};

TEST(ManifestHeader, ReadsBothFields) {
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        ManifestHeader header = ReadManifestHeader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(std::string(header.link), c.link);
        EXPECT_EQ(std::string(header.name), c.nameField);
        EXPECT_EQ(IsInnoLogHeader(header.link), c.inno);
    }
}
