/*
 * Checks two rule sets of the installer's start: which run mode the command line selects, and
 * which absolute folder a template such as "{PROGRAMFILES}/velora" turns into. Both are driven by
 * tables of cases, so a new rule is usually a new row and not a new test. The folder cases reach
 * environment variables and the current directory through a fake that is refilled for each case,
 * so their results don't depend on the machine. Folder templates are rewritten in place in a
 * 260-byte buffer, which is why many rows probe its limits.
 */
#include "startup/run_mode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

using namespace velora;

namespace {

struct DecimalCase {
    const wchar_t* text;
    int value;
};

// Leading white space and one sign are accepted, then digits count up to the first other
// character: "1x" and "1 1" both give 1. Text with no digit in that place gives 0, as "+-1" and "
// x1" show. Values outside the int range stop at INT_MAX or INT_MIN and don't wrap.
const DecimalCase kDecimals[] = {
    {L"1", 1},     {L"0", 0},           {L" 1", 1},           {L"\t\n 1", 1},         {L"+1", 1},
    {L"-1", -1},   {L"1x", 1},          {L"x", 0},            {L"", 0},               {L" x1", 0},
    {L"+-1", 0},   {L"007", 7},         {L"99999999999", INT_MAX}, {L"-99999999999", INT_MIN}, {L"1 1", 1},
};

TEST(ReadDecimal, ReadsLikeTheRuntime) {
    for (const DecimalCase& c : kDecimals)
        EXPECT_EQ(ReadDecimal(c.text), c.value) << "text: '" << std::string(c.text, c.text + wcslen(c.text)) << "'";
    // Null counts as 0. It stands outside the table because the failure message there calls wcslen
    // on the text.
    EXPECT_EQ(ReadDecimal(nullptr), 0);
}

struct ModeCase {
    std::vector<const wchar_t*> args;  // argument 0 included
    // The verdict on the switch is passed in by the caller, so a row states it next to the
    // arguments and must be kept in step with them by hand.
    bool switchMatches;
    bool silentByDefault;
    // Number of the matching rule, 1 to 6. Row 6 is the one that doesn't run silently.
    int row;
    FolderSource folder;
    int icons;
    bool launch;
};

// With the switch matched, the argument count picks the row. Six arguments give row 1, where
// argument 5 is the icon value and argument 4 the launch flag: "0", "5" means icons 5 and no
// launch. Five give row 2 with icons fixed at 1, four give row 3, and other counts, seven
// included, fall to row 5 with the default folder. The launch flag is read as a number, so " 1",
// "+1" and "1x" launch while "x" and "0" don't.
const ModeCase kModes[] = {
    {{L"setup", L"/s", L"x", L"D:\\v", L"1", L"0"}, true, false, 1, FolderSource::Argument, 0, true},
    {{L"setup", L"/s", L"x", L"D:\\v", L"0", L"5"}, true, false, 1, FolderSource::Argument, 5, false},
    {{L"setup", L"/s", L"x", L"D:\\v", L"x", L"x"}, true, false, 1, FolderSource::Argument, 0, false},
    {{L"setup", L"/s", L"x", L"D:\\v", L"1"}, true, false, 2, FolderSource::Argument, 1, true},
    {{L"setup", L"/s", L"x", L"D:\\v", L" 1"}, true, false, 2, FolderSource::Argument, 1, true},
    {{L"setup", L"/s", L"x", L"D:\\v", L"+1"}, true, false, 2, FolderSource::Argument, 1, true},
    {{L"setup", L"/s", L"x", L"D:\\v", L"1x"}, true, false, 2, FolderSource::Argument, 1, true},
    {{L"setup", L"/s", L"x", L"D:\\v", L"x"}, true, false, 2, FolderSource::Argument, 1, false},
    {{L"setup", L"/s", L"x", L"D:\\v", L"0"}, true, false, 2, FolderSource::Argument, 1, false},
    {{L"setup", L"/s", L"x", L"D:\\v"}, true, false, 3, FolderSource::Argument, 1, true},
    {{L"setup", L"/s", L"x"}, true, false, 5, FolderSource::DefaultFolder, 1, true},
    {{L"setup", L"/s"}, true, false, 5, FolderSource::DefaultFolder, 1, true},
    {{L"setup", L"/s", L"a", L"b", L"c", L"d", L"e"}, true, false, 5, FolderSource::DefaultFolder, 1, true},
    {{L"setup"}, false, false, 6, FolderSource::None, 1, false},
    {{L"setup", L"x", L"/s"}, false, false, 6, FolderSource::None, 1, false},
    {{L"setup", L"x", L"y", L"D:\\v"}, false, false, 6, FolderSource::None, 1, false},
    // A build that installs silently by default does so without a switch, with the default
    // folder, and still honours the full forms first.
    {{L"setup"}, false, true, 4, FolderSource::DefaultFolder, 1, true},
    {{L"setup", L"x", L"y", L"D:\\v"}, false, true, 4, FolderSource::DefaultFolder, 1, true},
    {{L"setup", L"/s", L"x", L"D:\\v"}, true, true, 3, FolderSource::Argument, 1, true},
};

TEST(ChooseRunMode, TableRowsTopToBottom) {
    for (size_t i = 0; i < std::size(kModes); ++i) {
        const ModeCase& c = kModes[i];
        SCOPED_TRACE("case " + std::to_string(i));
        // The final true is the build's own launch flag, which decides the launch where no
        // argument 4 is used.
        RunMode m = ChooseRunMode(static_cast<int>(c.args.size()), c.args.data(), c.switchMatches, c.silentByDefault,
                                  true);
        EXPECT_EQ(m.row, c.row);
        EXPECT_EQ(m.silent, c.row != 6);
        EXPECT_EQ(m.folder, c.folder);
        // For row 6 the icon and launch values are not compared, so what the table holds there
        // carries no meaning.
        if (m.silent) {
            EXPECT_EQ(m.iconsRequested, c.icons);
            EXPECT_EQ(m.launchProduct, c.launch);
        }
    }
}

TEST(ChooseRunMode, LaunchFlagOfTheBuildDecidesRowsWithoutArgument4) {
    const wchar_t* args[] = {L"setup", L"/s", L"x", L"D:\\v"};
    EXPECT_FALSE(ChooseRunMode(4, args, true, false, false).launchProduct);
    // The same array with a count of 2: the folder at index 3 is now outside the arguments, so
    // this call takes row 5 instead of row 3.
    EXPECT_FALSE(ChooseRunMode(2, args, true, false, false).launchProduct);
    const wchar_t* five[] = {L"setup", L"/s", L"x", L"D:\\v", L"1"};
    // An explicit "1" in argument 4 wins over a build whose launch flag is false.
    EXPECT_TRUE(ChooseRunMode(5, five, true, false, false).launchProduct);
}

// An environment for the folder rules, with fixed variables and current directory.
class FakeEnvironment : public FolderEnvironment {
public:
    std::map<std::string, std::string> vars;
    std::string cwd = "C:\\work";
    // Follows the return convention of the Windows call: the length without terminator when the
    // value fits, the size needed with terminator when it doesn't, and 0 when there is nothing. A
    // caller can therefore tell "too long" by a result that is not below the size it passed. An
    // empty value is reported like a missing one.
    size_t GetVariable(const char* name, char* value, size_t size) override {
        auto it = vars.find(name);
        if (it == vars.end() || it->second.empty())
            return 0;
        // Equality is already too long, since the terminator needs a byte: with a size of 260, 259
        // characters fit and 260 don't.
        if (it->second.size() >= size)
            return it->second.size() + 1;
        std::strcpy(value, it->second.c_str());
        return it->second.size();
    }
    // Same convention as GetVariable. An empty cwd plays the failing call and leads to
    // NoCurrentDirectory.
    size_t GetCurrentDir(char* dir, size_t size) override {
        if (cwd.empty())
            return 0;
        if (cwd.size() >= size)
            return cwd.size() + 1;
        std::strcpy(dir, cwd.c_str());
        return cwd.size();
    }
};

struct FolderCase {
    const char* name;
    std::string templateText;
    std::map<std::string, std::string> vars;
    std::string cwd;
    // Empty for the failing results: the buffer must then hold an empty string and not the
    // template or half a path.
    std::string expected;
    FolderResult result;
};

// With "C:\" in front this makes 258 characters, which fit on their own; joining "\velora" brings
// them to 265, over the limit of 259.
const std::string kLong(255, 'a');

// A missing variable replaces the whole result with the fixed fallback, so "/anything" disappears.
// A separator is put after the value unless it has one, even when the template ends at the brace.
// The limit is 259 characters plus terminator: "C:\abcdefgh" is 11, the separator 1 and the tail
// 247, which makes 259, and one more "v" is refused.
const FolderCase kFolders[] = {
    {"release_template", "{PROGRAMFILES}/velora", {{"PROGRAMFILES", "C:\\Program Files (x86)"}}, "C:\\work",
     "C:\\Program Files (x86)\\velora", FolderResult::Ok},
    {"value_ends_with_separator", "{PROGRAMFILES}/velora", {{"PROGRAMFILES", "D:\\"}}, "C:\\work", "D:\\velora",
     FolderResult::Ok},
    {"missing_variable", "{PROGRAMFILES}/anything", {}, "C:\\work", "C:\\program files\\velora", FolderResult::Ok},
    {"empty_variable_counts_as_missing", "{PROGRAMFILES}/velora", {{"PROGRAMFILES", ""}}, "C:\\work",
     "C:\\program files\\velora", FolderResult::Ok},
    // Only the template's own separators are turned; the variable's value is taken as it is.
    {"template_separators_turned", "{P}/a/b", {{"P", "E:/games"}}, "C:\\work", "E:/games\\a\\b", FolderResult::Ok},
    {"bare_word_under_cwd", "velora", {}, "C:\\work", "C:\\work\\velora", FolderResult::Ok},
    {"bare_word_at_drive_root", "velora", {}, "C:\\", "C:\\velora", FolderResult::Ok},
    {"relative_value_under_cwd", "{P}/velora", {{"P", "apps"}}, "C:\\work", "C:\\work\\apps\\velora",
     FolderResult::Ok},
    {"open_brace_is_literal", "{PROGRAMFILES/velora", {{"PROGRAMFILES", "X:\\"}}, "C:\\work",
     "C:\\work\\{PROGRAMFILES\\velora", FolderResult::Ok},
    {"brace_at_end", "{P}", {{"P", "E:\\games"}}, "C:\\work", "E:\\games\\", FolderResult::Ok},
    {"absolute_template", "D:\\velora", {}, "C:\\work", "D:\\velora", FolderResult::Ok},
    {"value_too_long", "{P}/velora", {{"P", "C:\\" + std::string(300, 'x')}}, "C:\\work", "", FolderResult::TooLong},
    {"joined_too_long", "{P}/velora", {{"P", "C:\\" + kLong}}, "C:\\work", "", FolderResult::TooLong},
    {"exactly_259", "{P}/" + std::string(247, 'v'), {{"P", "C:\\abcdefgh"}}, "C:\\work",
     "C:\\abcdefgh\\" + std::string(247, 'v'), FolderResult::Ok},
    {"one_over_259", "{P}/" + std::string(248, 'v'), {{"P", "C:\\abcdefgh"}}, "C:\\work", "", FolderResult::TooLong},
    {"cwd_join_too_long", "velora", {}, "C:\\" + std::string(254, 'c'), "", FolderResult::TooLong},
    {"no_current_directory", "velora", {}, "", "", FolderResult::NoCurrentDirectory},
};

TEST(ResolveDefaultFolder, Templates) {
    for (const FolderCase& c : kFolders) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        env.vars = c.vars;
        env.cwd = c.cwd;
        char dir[260] = {};
        // Leaves at least one zero of the cleared buffer behind the copied template, which is its
        // terminator.
        ASSERT_LT(c.templateText.size(), sizeof dir);
        std::memcpy(dir, c.templateText.data(), c.templateText.size());
        // The buffer is input and output at once, so it has to be filled afresh for each case.
        EXPECT_EQ(ResolveDefaultFolder(dir, env), c.result);
        EXPECT_EQ(std::string(dir), c.expected);
        EXPECT_EQ(dir[259], 0);
    }
}

// Found by fuzzing: bytes after an empty template's terminator decided whether it had a drive,
// and a value or current directory ending in a double-byte character whose second byte is 0x5C
// (the byte of "\") got no separator of its own, so the folder below merged into its name.
TEST(ResolveDefaultFolder, FuzzFindings) {
    struct Case {
        const char* name;
        // Built with an explicit length where it holds a zero byte, since construction from a
        // plain literal would stop there and lose the ":" behind it.
        std::string buffer;  // the whole template buffer, bytes after the terminator included
        std::map<std::string, std::string> vars;
        std::string cwd;
        std::string expected;
    };
    const Case cases[] = {
        {"empty_template_colon_after_terminator", std::string("\0:", 2), {}, "C:\\work", "C:\\work\\"},
        {"cwd_ends_in_trail_byte_5c", "velora", {}, "C:\\\x81\x5c", "C:\\\x81\x5c\\velora"},
        {"value_ends_in_trail_byte_5c", "{P}/velora", {{"P", "D:\\\x81\x5c"}}, "C:\\work", "D:\\\x81\x5c\\velora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEnvironment env;
        env.vars = c.vars;
        env.cwd = c.cwd;
        char dir[260] = {};
        // Copies by the string's size and not up to the first zero, so the bytes behind the
        // terminator really reach the function.
        std::memcpy(dir, c.buffer.data(), c.buffer.size());
        EXPECT_EQ(ResolveDefaultFolder(dir, env), FolderResult::Ok);
        EXPECT_EQ(std::string(dir), c.expected);
    }
}

// Marks are replaced one for one, so the length stays the same and the two at the end become two
// blanks that are not trimmed.
TEST(ReplaceQuestionMarks, EveryMarkBecomesABlank) {
    char dir[260] = "D:\\Game?Tools\\velora??";
    ReplaceQuestionMarks(dir, sizeof dir);
    EXPECT_STREQ(dir, "D:\\Game Tools\\velora  ");
}

}  // namespace
