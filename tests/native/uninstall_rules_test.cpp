/*
 * Checks the rules that decide what an uninstall may touch: which payload entries name something
 * below the install folder, which folders follow from them and in what order, which manifest
 * records are whole, which recorded commands may run and which autostart value belongs to the
 * folder. These rules work on strings and byte buffers handed in by the tests, without disk or
 * registry. Many rows are refusals, since a wrongly accepted entry would reach outside the
 * installation. The folder list builds on the same entry syntax, so a change to what an entry may
 * look like shows up in both tables.
 */
#include "install/uninstall_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/manifest_layout.h"
#include "integration/integration_rules.h"

using namespace velora;

namespace {

struct EntryCase {
    const char* entry;
    const char* path;  // nullptr: refused
    bool folder;
};

// One leading "/" is dropped, a trailing "/" marks a folder, and the rest is turned to
// backslashes. Empty parts, parts made of dots alone (even "..."), backslashes and colons refuse
// the entry; dots next to other characters, as in ".hidden" or "x.txt.", are fine. The folder
// value of a refused row is not compared.
const EntryCase kEntryCases[] = {
    {"velora.exe", "velora.exe", false},
    {"config/url/api.txt", "config\\url\\api.txt", false},
    {"/lastrun.dat", "lastrun.dat", false},
    {"log/", "log", true},
    {"config/url/", "config\\url", true},
    {"", nullptr, false},
    {"/", nullptr, true},
    {"//x", nullptr, false},
    {"a//b", nullptr, false},
    {"../x.txt", nullptr, false},
    {"a/../../x.txt", nullptr, false},
    {"a/./b", nullptr, false},
    {".../x", nullptr, false},
    {"..", nullptr, false},
    {"a\\b.txt", nullptr, false},
    {"C:/Windows/x.dll", nullptr, false},
    {"C:x.dll", nullptr, false},
    {"a/..", nullptr, false},
    {"x.txt.", "x.txt.", false},
    {".hidden", ".hidden", false},
};

}  // namespace

TEST(UninstallEntries, StayBelowTheFolder) {
    for (const EntryCase& c : kEntryCases) {
        SCOPED_TRACE(c.entry);
        // Starts with content so that the empty string expected after a refusal must have been
        // written by the function.
        char path[kPathBytes] = "junk";
        // Starts as the opposite of the expected value, so a function that forgets to set it
        // fails.
        bool folder = !c.folder;
        bool ok = EntryBelowFolder(c.entry, path, &folder);
        if (!c.path) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(path, "");
            continue;
        }
        ASSERT_TRUE(ok);
        EXPECT_STREQ(path, c.path);
        EXPECT_EQ(folder, c.folder);
    }
}

TEST(UninstallEntries, OverlongEntryIsRefusedNotCut) {
    // 259 characters plus the terminator fill the path buffer exactly.
    std::string fits(259, 'a');
    char path[kPathBytes];
    bool folder = false;
    EXPECT_TRUE(EntryBelowFolder(fits.c_str(), path, &folder));
    EXPECT_EQ(std::string(path), fits);
    // A leading "/" is dropped, so 260 bytes with it still fit.
    std::string slashed = "/" + fits;
    EXPECT_TRUE(EntryBelowFolder(slashed.c_str(), path, &folder));
    // An unterminated buffer of 260 bytes is read no further than its size and refused.
    char unterminated[kPathBytes];
    std::memset(unterminated, 'b', sizeof unterminated);
    EXPECT_FALSE(EntryBelowFolder(unterminated, path, &folder));
    EXPECT_STREQ(path, "");
}

namespace {

// entries is the list as the payload gives it; folders is the exact result, order included.
struct FoldersCase {
    const char* name;
    std::vector<const char*> entries;
    std::vector<std::string> folders;
};

const FoldersCase kFolderCases[] = {
    {"files_only_at_top", {"a.exe", "b.dll", "/lastrun.dat"}, {}},
    {"parents_after_children",
     {"config/base.ini", "config/url/api.txt", "netfilter/ws/wsnf.dll", "data/x.sys"},
     {"config\\url", "netfilter\\ws", "config", "netfilter", "data"}},
    {"folder_entries_and_repeats",
     {"tmp/session.dat", "tmp/", "log/", "log/velora.log", "config/", "Config/URL/x", "config/url/y"},
     {"Config\\URL", "tmp", "log", "config"}},
    {"refused_entries_add_nothing",
     {"../up/x", "C:/Windows/", "a\\b/c", "ok/deep/er/f"},
     {"ok\\deep\\er", "ok\\deep", "ok"}},
    {"empty_list", {}, {}},
};

}  // namespace

TEST(UninstallFolders, DeepestFirstEachOnce) {
    for (const FoldersCase& c : kFolderCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FoldersBottomUp(c.entries.data(), c.entries.size()), c.folders);
    }
}

// Every folder comes after every folder below it, whatever the order of the list: checked
// against the release's own shape, shuffled with a fixed seed.
TEST(UninstallFolders, NoFolderBeforeOneBelowIt) {
    std::vector<std::string> names = {"a/b/c/d.txt", "a/x.txt", "a/b/", "e/f/g/", "e/h.txt", "a/b/c/", "i/j/k/l/m.txt"};
    unsigned seed = 20261216;
    for (int round = 0; round < 50; ++round) {
        for (size_t i = names.size() - 1; i > 0; --i) {
            // A small generator of its own instead of rand(), so the orders are the same on each
            // platform. The unsigned product wraps by definition, and the index is taken from the
            // upper bits because the low ones repeat quickly.
            seed = seed * 1103515245u + 12345u;
            std::swap(names[i], names[(seed >> 16) % (i + 1)]);
        }
        // Rebuilt in each round, since swapping the strings can invalidate or reorder the pointers
        // taken before.
        std::vector<const char*> entries;
        for (const std::string& n : names)
            entries.push_back(n.c_str());
        std::vector<std::string> folders = FoldersBottomUp(entries.data(), entries.size());
        for (size_t i = 0; i < folders.size(); ++i) {
            for (size_t j = i + 1; j < folders.size(); ++j)
                EXPECT_NE(folders[j].rfind(folders[i] + "\\", 0), 0u) << folders[i] << " before " << folders[j];
        }
        // Without the count, an empty or shortened list would pass the order check above.
        EXPECT_EQ(folders.size(), 10u);  // a\b\c a\b a e\f\g e\f e i\j\k\l i\j\k i\j i
    }
}

namespace {

// Builds a manifest image: a zeroed header, then fixed-size fields padded with zeros. An empty
// string makes an empty field that still takes up its index.
std::string Manifest(const std::vector<std::string>& records) {
    std::string bytes(kManifestHeaderBytes, '\0');
    for (const std::string& r : records) {
        std::string field = r;
        field.resize(kManifestRecordBytes, '\0');
        bytes += field;
    }
    return bytes;
}

}  // namespace

TEST(UninstallManifestRecords, WholeRecordsOnly) {
    std::string full = Manifest({"BETA_2014/3.10230.23940", "VersionCollect.exe BETA uninstall", "", "VLQuick.exe x"});
    // Kept in a named variable because the case table stores its c_str(), which must outlive the
    // loop. At 127 characters it still leaves room for a zero in the field.
    const std::string r127(127, 'r');
    std::string unterminated = Manifest({"tag"});
    // Overwrites the whole field, padding included, so no zero is left to end the record.
    unterminated.replace(kManifestHeaderBytes, kManifestRecordBytes, std::string(kManifestRecordBytes, 'x'));
    struct Case {
        const char* name;
        std::string bytes;
        size_t index;
        const char* record;  // nullptr: none
    } cases[] = {
        {"tag", full, 0, "BETA_2014/3.10230.23940"},
        {"command", full, 1, "VersionCollect.exe BETA uninstall"},
        {"empty_record", full, 2, nullptr},
        {"last_record", full, 3, "VLQuick.exe x"},
        {"past_the_end", full, 4, nullptr},
        // The last byte (padding of record 3) is missing: the record is no whole field.
        {"cut_inside_record", full.substr(0, full.size() - 1), 3, nullptr},
        {"cut_after_earlier_record", full.substr(0, full.size() - 1), 1, "VersionCollect.exe BETA uninstall"},
        {"header_only", std::string(kManifestHeaderBytes, 'h'), 0, nullptr},
        {"empty_file", std::string(), 0, nullptr},
        {"no_terminator", unterminated, 0, nullptr},
        {"record_of_127_bytes", Manifest({r127}), 0, r127.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[kPathBytes] = "junk";
        // The size goes along with the data because the image is full of zero bytes. A record
        // counts when its entire field lies inside that size and it is neither empty nor
        // unterminated.
        bool ok = ReadManifestRecord(c.bytes.data(), c.bytes.size(), c.index, out);
        if (!c.record) {
            EXPECT_FALSE(ok);
            EXPECT_STREQ(out, "");
        } else {
            ASSERT_TRUE(ok);
            EXPECT_STREQ(out, c.record);
        }
    }
}

TEST(UninstallCommands, OnlyProgramsOfThePayloadRun) {
    // "config/tool.exe" is listed on purpose: commands that name it are still refused, so a
    // program has to be a bare file name as well as part of the payload.
    const char* payload[] = {"velora.exe", "VersionCollect.exe", "ResetNetWork.exe", "config/tool.exe", "VLQuick.exe"};
    struct Case {
        const char* command;
        bool runs;
    } cases[] = {
        {"VersionCollect.exe BETA_2014/3.10230.23940 uninstall", true},
        {"ResetNetWork.exe", true},
        {"vlquick.exe uninstall_icon", true},
        {"VLQuick64.exe uninstall_icon", false},  // not in this payload
        {"config/tool.exe x", false},
        {"config\\tool.exe x", false},
        {"..\\velora.exe", false},
        {"C:\\Windows\\System32\\cmd.exe /c del", false},
        {"C:velora.exe", false},
        {"\"velora.exe\" x", false},
        {" velora.exe", false},
        {"", false},
        {"..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The program is the text up to the first blank, compared without regard to case. Quotes
        // are not removed and a leading blank is not skipped, so both forms are refused.
        EXPECT_EQ(IsPayloadProgramCommand(c.command, payload, sizeof payload / sizeof payload[0]), c.runs);
    }
}

// The program must sit directly in the folder: folder, one separator, then a plain file name, with
// case and the kind of slash ignored. "velora2", "veloravelora.exe", a subfolder, a ".." part, a
// missing file name and a missing closing quote all fail.
TEST(UninstallRunValue, BelongsToTheFolder) {
    const wchar_t* folder = L"C:\\Program Files\\velora";
    struct Case {
        const wchar_t* value;
        bool belongs;
    } cases[] = {
        {L"\"C:\\Program Files\\velora\\velora.exe\"", true},
        {L"\"c:/program files/VELORA/velora.exe\" -autorun", true},
        {L"C:\\Program Files\\velora\\velora.exe", false},  // unquoted: "C:\Program" is the program
        {L"\"C:\\Program Files\\velora2\\velora.exe\"", false},
        {L"\"C:\\Program Files\\velora\\sub\\velora.exe\"", false},
        {L"\"C:\\Program Files\\velora\\..\\other.exe\"", false},
        {L"\"C:\\Program Files\\velora\\\"", false},
        {L"\"C:\\Program Files\\velora", false},
        {L"\"C:\\Program Files\\veloravelora.exe\"", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.value)));
        EXPECT_EQ(CommandStartsFromFolder(c.value, folder), c.belongs);
    }
    // An unquoted program is accepted when its path has no blank, and a separator at the end of
    // the folder makes no difference.
    EXPECT_TRUE(CommandStartsFromFolder(L"D:\\v\\velora.exe -x", L"D:\\v\\"));
    // An empty folder owns nothing; otherwise an unset install path could claim foreign values.
    EXPECT_FALSE(CommandStartsFromFolder(L"\"D:\\v\\velora.exe\"", L""));
}
