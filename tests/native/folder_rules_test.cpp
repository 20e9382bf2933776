#include "install/folder_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

using namespace velora;

namespace {

void Set(char (&dir)[kPathBytes], const std::string& text) {
    std::memset(dir, 0, sizeof dir);
    std::memcpy(dir, text.data(), std::min(text.size(), sizeof dir - 1));
}

// "\xd8\x5c" is a double-byte character whose second byte is the value of "\";
// "\xd3\xce\xcf\xb7" are two characters whose second bytes have the top bit set.
struct NormaliseCase {
    const char* name;
    std::string input;
    std::string workingForm;  // after steps 1 to 3
    std::string nativeForm;   // private copy with "\"
    std::string finalForm;    // after steps 12 and 13
};

const NormaliseCase kCases[] = {
    {"plain", "C:\\Games\\velora", "C:/Games/velora/", "C:\\Games\\velora", "C:\\Games\\velora"},
    {"trailing_separator_and_blanks", "C:\\Games\\velora\\   ", "C:/Games/velora/", "C:\\Games\\velora\\",
     "C:\\Games\\velora"},
    {"mixed_separators", "C:/Games\\x/velora", "C:/Games/x/velora/", "C:\\Games\\x\\velora", "C:\\Games\\x\\velora"},
    {"trail_byte_5c_kept", "C:\\a\xd8\x5c\\velora", "C:/a\xd8\x5c/velora/", "C:\\a\xd8\x5c\\velora",
     "C:\\a\xd8\x5c\\velora"},
    {"ends_with_trail_byte_5c", "C:\\a\xd8\x5c", "C:/a\xd8\x5c/", "C:\\a\xd8\x5c", "C:\\a\xd8\x5c"},
    {"separator_after_high_trail_byte", "C:\\\xd3\xce\xcf\xb7\\velora", "C:/\xd3\xce\xcf\xb7/velora/",
     "C:\\\xd3\xce\xcf\xb7\\velora", "C:\\\xd3\xce\xcf\xb7\\velora"},
    {"ends_with_double_byte_character", "C:\\\xd3\xce\xcf\xb7", "C:/\xd3\xce\xcf\xb7/", "C:\\\xd3\xce\xcf\xb7",
     "C:\\\xd3\xce\xcf\xb7"},
    {"blanks_inside_kept", "C:\\Program Files\\a b  ", "C:/Program Files/a b/", "C:\\Program Files\\a b",
     "C:\\Program Files\\a b"},
    {"single_blank_kept", " ", " /", " ", " "},
};

TEST(FolderRules, WorkerForms) {
    for (const NormaliseCase& c : kCases) {
        SCOPED_TRACE(c.name);
        char dir[kPathBytes], native[kPathBytes];
        Set(dir, c.input);
        TrimTrailingBlanks(dir);
        NormaliseSeparators(dir, native);
        EXPECT_TRUE(EnsureTrailingSlash(dir));
        EXPECT_EQ(std::string(dir), c.workingForm);
        EXPECT_EQ(std::string(native), c.nativeForm);
        SlashesToBackslashes(dir);
        StripTrailingBackslash(dir);
        EXPECT_EQ(std::string(dir), c.finalForm);
    }
}

// Bytes left behind the terminator by an earlier, longer text are no part of the folder:
// the blanks before the terminator still go, as the folder check expects.
TEST(FolderRules, TrimStopsAtTheTerminator) {
    char dir[kPathBytes];
    Set(dir, std::string(200, 'x'));
    std::memcpy(dir, "C:\\velora   ", 12);
    dir[12] = 0;
    TrimTrailingBlanks(dir);
    EXPECT_EQ(std::string(dir), "C:\\velora");
    EXPECT_EQ(dir[100], 'x');
}

TEST(FolderRules, TrailByteDetection) {
    const char text[] = "a\xd8\x5c\\\xd3\xce";
    EXPECT_FALSE(IsTrailByte(text, 0));
    EXPECT_FALSE(IsTrailByte(text, 1));
    EXPECT_TRUE(IsTrailByte(text, 2));
    EXPECT_FALSE(IsTrailByte(text, 3));
    EXPECT_FALSE(IsTrailByte(text, 4));
    EXPECT_TRUE(IsTrailByte(text, 5));
}

TEST(FolderRules, FullFolderGetsNoSlash) {
    char dir[kPathBytes];
    Set(dir, "C:\\" + std::string(256, 'x'));
    char native[kPathBytes];
    NormaliseSeparators(dir, native);
    EXPECT_FALSE(EnsureTrailingSlash(dir));
    EXPECT_EQ(dir[0], 0);
}

TEST(FolderRules, JoinPathRefusesOverlong) {
    char out[kPathBytes];
    EXPECT_TRUE(JoinPath(out, "C:/v/", "/lastrun.dat", true));
    EXPECT_STREQ(out, "C:/v/lastrun.dat");
    EXPECT_TRUE(JoinPath(out, "C:/v/", "config/", false));
    EXPECT_STREQ(out, "C:/v/config/");
    std::string base = "C:/" + std::string(250, 'b') + "/";
    EXPECT_FALSE(JoinPath(out, base.c_str(), "config/url/game_acceleration_regions_01.txt"));
    EXPECT_EQ(out[0], 0);
    std::string exact(259 - 5, 'e');
    EXPECT_TRUE(JoinPath(out, "C:/v/", exact.c_str()));
    EXPECT_EQ(std::strlen(out), 259u);
}

// Random byte folders: the rules never write past a buffer, keep every byte that is not a
// separator, and leave a trailing separator in the final form only where the folder ended
// in a doubled one.
TEST(FolderRules, RandomFolders) {
    const unsigned seed = 20261216;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const unsigned char alphabet[] = {'a', 'Z', ' ', '\\', '/', 0x5c, 0x81, 0xd8, 0xfe, 0xb7, ':', '?'};
    for (int round = 0; round < 20000; ++round) {
        size_t length = random() % 262;
        std::string input;
        for (size_t i = 0; i < length; ++i)
            input.push_back(static_cast<char>(alphabet[random() % sizeof alphabet]));
        char dir[kPathBytes], native[kPathBytes];
        Set(dir, input);
        TrimTrailingBlanks(dir);
        NormaliseSeparators(dir, native);
        std::string working = dir;
        ASSERT_EQ(working.size(), std::string(native).size());
        for (size_t i = 0; i < working.size(); ++i) {
            if (working[i] != '/' && working[i] != '\\') {
                ASSERT_EQ(working[i], native[i]);
            }
        }
        EnsureTrailingSlash(dir);
        SlashesToBackslashes(dir);
        std::string beforeStrip = dir;
        StripTrailingBackslash(dir);
        size_t n = std::strlen(dir);
        if (n > 0 && dir[n - 1] == '\\' && !IsTrailByte(dir, n - 1)) {
            // Only one separator is taken off: the folder ended in two.
            ASSERT_EQ(beforeStrip.size(), n + 1) << "round " << round;
            ASSERT_EQ(beforeStrip.back(), '\\') << "round " << round;
        }
    }
}

// Every source of the folder (argument, default template, earlier installation) goes through
// this check before anything is written or deleted.
struct VerdictCase {
    const char* name;
    std::string dir;
    FolderVerdict verdict;   // a full path required
    FolderVerdict relative;  // a relative folder allowed
};

constexpr size_t kLongest = 43;
// 215 bytes of folder leave exactly room for its separator and a 43-byte path: 259 bytes.
const std::string k215 = "C:\\" + std::string(212, 'v');

const VerdictCase kVerdictCases[] = {
    {"plain", "C:\\velora", FolderVerdict::Usable, FolderVerdict::Usable},
    {"slashes", "c:/Program Files/velora", FolderVerdict::Usable, FolderVerdict::Usable},
    {"trailing_separator", "D:\\Games\\velora\\", FolderVerdict::Usable, FolderVerdict::Usable},
    {"trailing_blanks_dropped", "C:\\velora   ", FolderVerdict::Usable, FolderVerdict::Usable},
    {"dot_inside_names", "C:\\.velora\\a..b\\v.", FolderVerdict::Usable, FolderVerdict::Usable},
    {"double_byte_names", "C:\\\xd3\xce\xcf\xb7\\velora", FolderVerdict::Usable, FolderVerdict::Usable},
    {"trail_byte_5c_before_dots", "C:\\\xd8\x5c..", FolderVerdict::Usable, FolderVerdict::Usable},
    {"ends_with_trail_byte_5c", "C:\\a\xd8\x5c", FolderVerdict::Usable, FolderVerdict::Usable},
    {"empty", "", FolderVerdict::Empty, FolderVerdict::Empty},
    {"blanks", "   ", FolderVerdict::Empty, FolderVerdict::Empty},
    {"backslash", "\\", FolderVerdict::NotAbsolute, FolderVerdict::DriveRoot},
    {"rooted_on_current_drive", "\\velora", FolderVerdict::NotAbsolute, FolderVerdict::Usable},
    {"relative", "velora", FolderVerdict::NotAbsolute, FolderVerdict::Usable},
    {"drive_only", "C:", FolderVerdict::NotAbsolute, FolderVerdict::DriveRoot},
    {"drive_relative", "C:velora", FolderVerdict::NotAbsolute, FolderVerdict::Usable},
    {"network_share", "\\\\server\\share\\velora", FolderVerdict::NotAbsolute, FolderVerdict::Usable},
    {"digit_drive", "1:\\velora", FolderVerdict::NotAbsolute, FolderVerdict::Usable},
    {"lead_byte_as_drive", "\xd3:\\velora", FolderVerdict::NotAbsolute, FolderVerdict::Usable},
    {"root", "C:\\", FolderVerdict::DriveRoot, FolderVerdict::DriveRoot},
    {"root_slash", "c:/", FolderVerdict::DriveRoot, FolderVerdict::DriveRoot},
    {"root_separators", "z:\\/\\\\", FolderVerdict::DriveRoot, FolderVerdict::DriveRoot},
    {"root_with_blanks", "C:\\   ", FolderVerdict::DriveRoot, FolderVerdict::DriveRoot},
    {"parent", "C:\\velora\\..", FolderVerdict::DotSegment, FolderVerdict::DotSegment},
    {"parent_in_middle", "C:\\a\\..\\..\\velora", FolderVerdict::DotSegment, FolderVerdict::DotSegment},
    {"current", "C:\\.", FolderVerdict::DotSegment, FolderVerdict::DotSegment},
    {"dots_and_blanks", "C:\\velora\\. .\\x", FolderVerdict::DotSegment, FolderVerdict::DotSegment},
    {"blank_name", "C:\\ \\velora", FolderVerdict::DotSegment, FolderVerdict::DotSegment},
    {"fits_exactly", k215, FolderVerdict::Usable, FolderVerdict::Usable},
    {"fits_exactly_with_separator", k215 + "\\", FolderVerdict::Usable, FolderVerdict::Usable},
    {"one_byte_too_many", k215 + "v", FolderVerdict::TooLong, FolderVerdict::TooLong},
    {"one_byte_too_many_with_separator", k215 + "v\\", FolderVerdict::TooLong, FolderVerdict::TooLong},
    {"relative_parent", "..\\velora", FolderVerdict::NotAbsolute, FolderVerdict::DotSegment},
    {"drive_relative_parent", "C:..", FolderVerdict::NotAbsolute, FolderVerdict::DotSegment},
    {"slash_only", "/", FolderVerdict::NotAbsolute, FolderVerdict::DriveRoot},
    {"relative_too_long", std::string(216, 'r'), FolderVerdict::NotAbsolute, FolderVerdict::TooLong},
    {"full_buffer", "C:\\" + std::string(256, 'v'), FolderVerdict::TooLong, FolderVerdict::TooLong},
    // Characters Windows forbids in names, from whichever source: refused, and only once the
    // folder passes every other test.
    {"double_quote", "C:\\Games\\\"velora", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"less_than", "C:\\Games\\<velora", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"greater_than", "C:\\Games>velora", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"bar", "D:\\Games\\a|b", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"asterisk", "D:\\Games\\*", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"question_mark", "D:\\Games\\velora?", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"device_prefix", "\\\\?\\C:\\velora", FolderVerdict::NotAbsolute, FolderVerdict::ForbiddenCharacter},
    {"tab", "C:\\Games\\vel\tora", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"line_feed_at_end", "C:\\velora\n", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"control_0x01", "C:\\ve\x01lora", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"relative_with_bar", "velora|x", FolderVerdict::NotAbsolute, FolderVerdict::ForbiddenCharacter},
    {"dot_segment_before_forbidden", "C:\\*\\..", FolderVerdict::DotSegment, FolderVerdict::DotSegment},
    {"too_long_before_forbidden", k215 + "?", FolderVerdict::TooLong, FolderVerdict::TooLong},
    {"forbidden_in_longest_folder", k215.substr(0, 214) + "*", FolderVerdict::ForbiddenCharacter,
     FolderVerdict::ForbiddenCharacter},
    // 0x7C ("|") and the other ASCII values from 0x40 are second bytes of double-byte characters too.
    {"trail_byte_bar", "C:\\\x81|velora", FolderVerdict::Usable, FolderVerdict::Usable},
    {"trail_byte_bar_then_bar", "C:\\\x81||", FolderVerdict::ForbiddenCharacter, FolderVerdict::ForbiddenCharacter},
    {"blank_delete_and_high_bytes", "C:\\a b\x7f\xa1\xa1", FolderVerdict::Usable, FolderVerdict::Usable},
};

TEST(InstallFolderCheck, ForbiddenCharactersByteByByte) {
    // Every single byte after "C:\v": the eight characters and the 31 control values are
    // refused, any other byte is part of an ordinary name.
    for (int c = 1; c < 256; ++c) {
        std::string text = std::string("C:\\v") + static_cast<char>(c) + "x";
        bool forbidden = c < 0x20 || std::string("\"<>|*?").find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(HasForbiddenFolderChar(text.c_str(), text.size()), forbidden) << "byte " << c;
    }
    // Nothing past `size` or the terminator is read.
    EXPECT_FALSE(HasForbiddenFolderChar("C:\\v*", 4));
    EXPECT_FALSE(HasForbiddenFolderChar("C:\\v\0*", 6));
    EXPECT_FALSE(HasForbiddenFolderChar(nullptr, 10));
    // A lead byte at the end of the text pairs with nothing.
    EXPECT_FALSE(HasForbiddenFolderChar("C:\\\x81", 4));
    EXPECT_FALSE(HasForbiddenFolderChar("C:\\\x81\0|", 6));
}

TEST(InstallFolderCheck, Verdicts) {
    for (const VerdictCase& c : kVerdictCases) {
        char dir[kPathBytes];
        Set(dir, c.dir);
        EXPECT_EQ(static_cast<int>(CheckInstallFolder(dir, sizeof dir, kLongest)), static_cast<int>(c.verdict))
            << c.name << ": " << FolderVerdictText(CheckInstallFolder(dir, sizeof dir, kLongest));
        EXPECT_EQ(static_cast<int>(CheckInstallFolder(dir, sizeof dir, kLongest, true)), static_cast<int>(c.relative))
            << c.name
            << " (relative allowed): " << FolderVerdictText(CheckInstallFolder(dir, sizeof dir, kLongest, true));
    }
}

TEST(InstallFolderCheck, ReadsNoFurtherThanItsSize) {
    char full[kPathBytes];
    std::memset(full, 'v', sizeof full);
    std::memcpy(full, "C:\\", 3);
    EXPECT_EQ(CheckInstallFolder(full, sizeof full, 0), FolderVerdict::TooLong);
    // A shorter buffer without a terminator is as unusable as a full one.
    EXPECT_EQ(CheckInstallFolder(full, 20, 0), FolderVerdict::TooLong);
    EXPECT_EQ(CheckInstallFolder(nullptr, 0, 0), FolderVerdict::Empty);
}

// What the check accepts, the worker can use: the folder in its working form joined with a
// path of the longest length fits, for folders of every length around the limit.
TEST(InstallFolderCheck, AcceptedFoldersHoldTheLongestPath) {
    const std::string entry(kLongest, 'e');
    for (size_t length = 3; length < kPathBytes; ++length) {
        for (const char* tail : {"", "\\", "  "}) {
            std::string text = "C:\\" + std::string(length - 3, 'v') + tail;
            if (text.size() >= kPathBytes)
                continue;
            char dir[kPathBytes], native[kPathBytes];
            Set(dir, text);
            FolderVerdict verdict = CheckInstallFolder(dir, sizeof dir, kLongest);
            TrimTrailingBlanks(dir);
            NormaliseSeparators(dir, native);
            bool fits = EnsureTrailingSlash(dir);
            char joined[kPathBytes];
            fits = fits && JoinPath(joined, dir, entry.c_str());
            if (length == 3) {
                EXPECT_EQ(verdict, FolderVerdict::DriveRoot) << text;
                continue;
            }
            EXPECT_EQ(verdict == FolderVerdict::Usable, fits) << text.size() << " bytes: " << text;
        }
    }
}

}  // namespace
