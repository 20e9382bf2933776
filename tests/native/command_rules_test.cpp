#include "install/command_rules.h"

#include <gtest/gtest.h>

#include <string>

using namespace velora;

namespace {

struct CommandCase {
    const char* name;
    const char* folder;
    const char* entry;
    const char* command;  // nullptr: does not fit
};

const CommandCase kCases[] = {
    {"collect_fresh", "C:/Program Files/velora/", "VersionCollect.exe BETA_2014/3.10230.23940/0 install",
     "\"C:/Program Files/velora/VersionCollect.exe\" BETA_2014/3.10230.23940/0 install"},
    {"no_arguments", "C:\\a b\\", "ResetNetWork.exe", "\"C:\\a b\\ResetNetWork.exe\""},
    {"rest_kept_unchanged", "D:/x/", "p.exe  two  blanks ", "\"D:/x/p.exe\"  two  blanks "},
    {"sub_folder_program", "C:/v/", "bin/tool.exe -q", "\"C:/v/bin/tool.exe\" -q"},
    {"empty_entry", "C:/v/", "", "\"C:/v/\""},
    {"double_byte_folder", "C:/\xd8\x5c/", "a.exe 1", "\"C:/\xd8\x5c/a.exe\" 1"},
};

}  // namespace

TEST(TableCommand, QuotesTheProgramPart) {
    for (const CommandCase& c : kCases) {
        SCOPED_TRACE(c.name);
        char out[260];
        ASSERT_TRUE(FormTableCommand(out, c.folder, c.entry));
        EXPECT_STREQ(out, c.command);
    }
}

TEST(TableCommand, OverlongIsRefusedNotCut) {
    std::string folder = "C:/" + std::string(240, 'f') + "/";  // 244 bytes
    char out[260];
    // Quotes and "a.exe" bring it to 251 bytes: fits; 8 more bytes of arguments reach 259.
    EXPECT_TRUE(FormTableCommand(out, folder.c_str(), "a.exe 1234567"));
    EXPECT_EQ(std::string(out).size(), 259u);
    EXPECT_FALSE(FormTableCommand(out, folder.c_str(), "a.exe 12345678"));
    EXPECT_STREQ(out, "");
    char small[8];
    EXPECT_FALSE(FormTableCommand(small, "C:/", "abc.exe"));
    EXPECT_STREQ(small, "");
}
