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

}  // namespace
