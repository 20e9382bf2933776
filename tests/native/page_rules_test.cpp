// Rules of the wizard pages: the shortened folder of the first page, free space, the folder
// text of the custom page and the progress timer's arithmetic, simulated tick by tick.
#include "pages/page_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace velora;

namespace {

// ---- ShortenPathForDisplay

void SetWide(wchar_t (&path)[kPathBytes], const std::wstring& text) {
    std::wmemset(path, 0, kPathBytes);
    std::wmemcpy(path, text.data(), std::min(text.size(), kPathBytes - 1));
}

// Every step of a chain of calls, ending with the text the refused call leaves.
struct ShortenCase {
    const char* name;
    std::wstring input;
    std::vector<std::wstring> steps;  // texts after each call that returns true
};

const ShortenCase kShortenCases[] = {
    {"chain", L"D:\\a\\b\\c\\velora", {L"D:\\a\\b\\...\\velora", L"D:\\a\\...\\velora", L"D:\\...\\velora"}},
    {"no_separator", L"velora", {}},
    {"one_separator", L"D:\\velora", {}},
    {"leading_separator_only", L"\\velora", {}},
    {"empty", L"", {}},
    {"two_levels", L"C:\\Program Files\\velora", {L"C:\\...\\velora"}},
    {"trailing_separator", L"D:\\a\\b\\", {L"D:\\a\\...\\", L"D:\\...\\"}},
    {"empty_folder_grows", L"D:\\a\\\\velora", {L"D:\\a\\...\\velora", L"D:\\...\\velora"}},
    {"ellipsis_first", L"\\...\\a\\b", {L"\\...\\b"}},
    {"ellipsis_last", L"D:\\a\\...\\", {L"D:\\...\\"}},
    {"ellipsis_alone", L"\\...\\", {}},
    {"ellipsis_twice", L"C:\\...\\x\\...\\y", {L"C:\\x\\...\\y", L"C:\\...\\y"}},
    {"ellipsis_overlapping", L"D:\\a\\...\\...\\b", {L"D:\\a\\...\\b", L"D:\\...\\b"}},
    {"dots_without_separators", L"D:\\a...\\b", {L"D:\\...\\b"}},
    {"four_dots", L"D:\\x\\....\\y", {L"D:\\x\\...\\y", L"D:\\...\\y"}},
    {"separators_only", L"\\\\", {L"\\...\\"}},
    {"drive_relative", L"D:a\\b\\c", {L"D:a\\...\\c"}},
};

TEST(ShortenPathForDisplay, Chains) {
    for (const ShortenCase& c : kShortenCases) {
        SCOPED_TRACE(c.name);
        wchar_t path[kPathBytes];
        SetWide(path, c.input);
        for (const std::wstring& step : c.steps) {
            ASSERT_TRUE(ShortenPathForDisplay(path));
            ASSERT_EQ(std::wstring(path), step);
        }
        wchar_t before[kPathBytes];
        std::wmemcpy(before, path, kPathBytes);
        EXPECT_FALSE(ShortenPathForDisplay(path));
        EXPECT_EQ(std::wmemcmp(before, path, kPathBytes), 0) << "a refused call changes nothing";
    }
}

TEST(ShortenPathForDisplay, OtherBufferSizesAreRefused) {
    wchar_t small[100] = L"D:\\a\\b\\c\\velora";
    EXPECT_FALSE(ShortenPathForDisplay(small));
    EXPECT_EQ(std::wstring(small), L"D:\\a\\b\\c\\velora");

    std::vector<wchar_t> large(kPathBytes + 1, 0);
    std::wcscpy(large.data(), L"D:\\a\\b\\c\\velora");
    EXPECT_FALSE(ShortenPathForDisplay(large.data(), large.size()));
    EXPECT_FALSE(ShortenPathForDisplay(large.data(), kPathBytes - 1));
    EXPECT_EQ(std::wstring(large.data()), L"D:\\a\\b\\c\\velora");
    EXPECT_FALSE(ShortenPathForDisplay(nullptr, kPathBytes));
}

// The first call replaces the folder above the last component by "\...\", so a path whose
// folder there is shorter than three units grows; a long one must then be refused whole.
// Buffers are exactly 260 units, so a write past the end is caught by the address sanitizer.
struct LongCase {
    const char* name;
    std::wstring input;
    bool shortened;
    std::wstring result;
};

const std::wstring k240(240, L'g');

const LongCase kLongCases[] = {
    {"empty_folder_result_259", L"D:\\" + std::wstring(245, L'f') + L"\\\\velora", true,
     L"D:\\" + std::wstring(245, L'f') + L"\\...\\velora"},
    {"empty_folder_result_260", L"D:\\" + std::wstring(246, L'f') + L"\\\\velora", false, L""},
    {"empty_folder_input_259", L"D:\\" + std::wstring(248, L'f') + L"\\\\velora", false, L""},
    {"one_unit_folder_input_259", L"D:\\" + std::wstring(243, L'g') + L"\\h\\velora1234", false, L""},
    {"four_unit_folder_input_259", L"D:\\" + k240 + L"\\hhhh\\velora1234", true, L"D:\\" + k240 + L"\\...\\velora1234"},
    {"ellipsis_input_259", L"D:\\" + k240 + L"\\...\\h\\velora123", true, L"D:\\" + k240 + L"\\...\\velora123"},
};

TEST(ShortenPathForDisplay, LongPathsNearTheLimit) {
    for (const LongCase& c : kLongCases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.input.size(), kPathBytes);
        wchar_t path[kPathBytes];
        SetWide(path, c.input);
        wchar_t before[kPathBytes];
        std::wmemcpy(before, path, kPathBytes);
        EXPECT_EQ(ShortenPathForDisplay(path), c.shortened);
        if (c.shortened)
            EXPECT_EQ(std::wstring(path), c.result);
        else
            EXPECT_EQ(std::wmemcmp(before, path, kPathBytes), 0);
    }
    EXPECT_EQ(kLongCases[0].result.size(), kPathBytes - 1);
    EXPECT_EQ(kLongCases[1].input.size() + 3, kPathBytes);
    EXPECT_EQ(kLongCases[3].input.size(), kPathBytes - 1);
    EXPECT_EQ(kLongCases[5].input.size(), kPathBytes - 1);
}

TEST(ShortenPathForDisplay, BufferWithoutTerminatorIsRefused) {
    wchar_t path[kPathBytes];
    for (size_t i = 0; i < kPathBytes; ++i)
        path[i] = i % 4 == 0 ? L'\\' : L'x';
    wchar_t before[kPathBytes];
    std::wmemcpy(before, path, kPathBytes);
    EXPECT_FALSE(ShortenPathForDisplay(path));
    EXPECT_EQ(std::wmemcmp(before, path, kPathBytes), 0);
}

// Random paths of separators, dots and letters (seed printed by the failure message): the
// page calls the rule until it refuses, so every chain must end, keep the last component
// and stay inside the buffer.
TEST(ShortenPathForDisplay, RandomChainsEndAndKeepTheLastComponent) {
    const unsigned seed = 20261216;
    std::mt19937 random(seed);
    const wchar_t alphabet[] = L"\\\\\\...ab:";
    for (int round = 0; round < 20000; ++round) {
        std::wstring input;
        size_t length = random() % 40;
        for (size_t i = 0; i < length; ++i)
            input.push_back(alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)]);
        SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
        wchar_t path[kPathBytes];
        SetWide(path, input);
        std::wstring last = input.substr(input.rfind(L'\\') == std::wstring::npos ? 0 : input.rfind(L'\\') + 1);
        size_t previous = input.size() + 4;  // the first call may add three units
        int calls = 0;
        while (ShortenPathForDisplay(path)) {
            std::wstring now(path);
            ASSERT_NE(now.find(L"\\...\\"), std::wstring::npos);
            ASSERT_LT(now.size(), previous) << "each call after the first shortens the text";
            ASSERT_EQ(now.substr(now.rfind(L'\\') + 1), last);
            previous = now.size();
            ASSERT_LT(++calls, 50);
        }
    }
}

// ---- free space

struct SpaceCase {
    const char* name;
    uint32_t high;
    uint32_t low;
    float megabytes;
    bool enough;
};

const SpaceCase kSpaceCases[] = {
    {"exactly_22_mb", 0, 22u << 20, 22.0f, true},
    {"21_99_mb", 0, static_cast<uint32_t>(21.99 * 1048576), 21.99f, false},
    // The result is a float: one byte less than 22 MB rounds to 22.0 and still passes,
    // two bytes less is representable and fails.
    {"22_mb_less_one_byte", 0, (22u << 20) - 1, 22.0f, true},
    {"22_mb_less_two_bytes", 0, (22u << 20) - 2, 22.0f - 1.0f / 524288, false},
    {"nothing", 0, 0, 0.0f, false},
    {"high_one", 1, 0, 4096.0f, true},
    {"high_one_and_a_megabyte", 1, 1u << 20, 4097.0f, true},
    {"low_all_ones_rounds_up", 0, 0xFFFFFFFFu, 4096.0f, true},
    {"both_all_ones_2_pow_44", 0xFFFFFFFFu, 0xFFFFFFFFu, 17592186044416.0f, true},
    {"half_megabyte_above_12_gb", 3, 1u << 19, 12288.5f, true},
};

TEST(FreeSpace, Cases) {
    for (const SpaceCase& c : kSpaceCases) {
        SCOPED_TRACE(c.name);
        float megabytes = FreeMegabytesFromHalves(c.high, c.low);
        EXPECT_EQ(megabytes, c.megabytes);
        EXPECT_EQ(HasEnoughSpace(megabytes), c.enough);
    }
    EXPECT_FALSE(HasEnoughSpace(0.0f)) << "a failed query counts as no space";
    EXPECT_TRUE(HasEnoughSpace(kMinimumFreeMegabytes));
    EXPECT_FALSE(HasEnoughSpace(std::nextafter(kMinimumFreeMegabytes, 0.0f)));
}

// The whole byte count fits a long double's 64-bit mantissa, so there is exactly one rounding,
// to float: the same as converting the 64-bit count to float and scaling by a power of two.
TEST(FreeSpace, OneRoundingOfTheWholeCount) {
    const unsigned seed = 7;
    std::mt19937 random(seed);
    for (int i = 0; i < 200000; ++i) {
        uint32_t high = i % 3 == 0 ? random() % 16 : random();
        uint32_t low = random();
        uint64_t bytes = static_cast<uint64_t>(high) << 32 | low;
        float expected = static_cast<float>(bytes) / 1048576.0f;
        ASSERT_EQ(FreeMegabytesFromHalves(high, low), expected) << "seed " << seed << " " << high << " " << low;
    }
}

// ---- folder text of the custom page

struct IllegalCase {
    const char* name;
    const char* text;
    bool illegal;
};

const IllegalCase kIllegalCases[] = {
    {"plain", "C:\\velora", false},
    {"slash", "C:\\a/b", true},
    {"colon", "C:\\a:b", true},
    {"star", "C:\\a*b", true},
    {"question", "C:\\a?b", true},
    {"quote", "C:\\a\"b", true},
    {"less", "C:\\a<b", true},
    {"greater", "C:\\a>b", true},
    {"bar", "C:\\a|b", true},
    {"at_index_3", "C:\\:", true},
    {"at_the_end", "C:\\velora?", true},
    {"drive_part_ignored", "?:|", false},
    {"drive_part_ignored_rest_clean", "|:/velora", false},
    {"slash_as_third_byte", "C:/velora", false},
    {"short", "C:", false},
    {"empty", "", false},
    {"gbk_trail_7c", "D:\\\x81\x7C", true},
    {"gbk_trail_5c", "D:\\\x81\x5C", false},
    {"gbk_characters", "D:\\\xD3\xCE\xCF\xB7", false},
    {"backslash_allowed", "C:\\a\\b\\", false},
};

TEST(ContainsIllegalPathChars, Cases) {
    for (const IllegalCase& c : kIllegalCases)
        EXPECT_EQ(ContainsIllegalPathChars(c.text), c.illegal) << c.name;
    EXPECT_FALSE(ContainsIllegalPathChars(nullptr));
}

// Exactly the eight bytes count, wherever they stand after the drive part.
TEST(ContainsIllegalPathChars, EveryByteValue) {
    const std::string illegal = "/:*?\"<>|";
    for (int b = 1; b < 256; ++b) {
        std::string text = "C:\\ab";
        text.push_back(static_cast<char>(b));
        text += "cd";
        EXPECT_EQ(ContainsIllegalPathChars(text.c_str()), illegal.find(static_cast<char>(b)) != std::string::npos) << b;
    }
}

void SetNarrow(char (&dir)[kPathBytes], const std::string& text) {
    std::memset(dir, 0, sizeof dir);
    std::memcpy(dir, text.data(), std::min(text.size(), sizeof dir - 1));
}

struct StripCase {
    const char* name;
    std::string input;
    std::string button;
    std::string enter;
};

// Code page 936 has 116 CJK characters whose second byte is 0x5C ("\"): 禱 is B6 5C, 乗 81 5C,
// 癨 F0 5C. Such a byte stays; a separator after any double-byte character goes.
const StripCase kStripCases[] = {
    {"drive_root", "C:\\", "C:", "C:\\"},
    {"folder", "D:\\Games\\", "D:\\Games", "D:\\Games"},
    {"gbk_trail_5c_last", "D:\\\x95\x5C", "D:\\\x95\x5C", "D:\\\x95\x5C"},
    {"gbk_B6_5C_last", "D:\\Games\\\xB6\x5C", "D:\\Games\\\xB6\x5C", "D:\\Games\\\xB6\x5C"},
    {"gbk_81_5C_last", "D:\\\x81\x5C", "D:\\\x81\x5C", "D:\\\x81\x5C"},
    {"gbk_F0_5C_after_others", "D:\\\xD6\xD0\xF0\x5C", "D:\\\xD6\xD0\xF0\x5C", "D:\\\xD6\xD0\xF0\x5C"},
    {"separator_after_gbk_trail_5c", "D:\\\xB6\x5C\\", "D:\\\xB6\x5C", "D:\\\xB6\x5C"},
    {"separator_after_gbk_character", "D:\\\xD3\xCE\\", "D:\\\xD3\xCE", "D:\\\xD3\xCE"},
    // A trail byte of 0x80 or more before a separator: the separator goes.
    {"separator_after_trail_byte_above_80", "D:\\\xB6\xB6\\", "D:\\\xB6\xB6", "D:\\\xB6\xB6"},
    // A lead byte 5C after one 0xB6: B6 B6 5C is B6 B6 then "\", a separator.
    {"lead_pairs_then_separator", "D:\\a\xB6\xB6\x5C", "D:\\a\xB6\xB6", "D:\\a\xB6\xB6"},
    // Three lead bytes then 5C: the 5C is the second byte of the last character.
    {"odd_lead_run_then_5c", "D:\\a\xB6\xB6\xB6\x5C", "D:\\a\xB6\xB6\xB6\x5C", "D:\\a\xB6\xB6\xB6\x5C"},
    {"separator_after_byte_80", "D:\\a\x80\\", "D:\\a\x80", "D:\\a\x80"},
    {"separator_after_byte_7f", "D:\\a\x7F\\", "D:\\a\x7F", "D:\\a\x7F"},
    {"separator_alone", "\\", "", "\\"},
    {"one_letter", "a\\", "a", "a\\"},
    {"double_separator_root", "C:\\\\", "C:\\", "C:\\\\"},
    {"four_bytes", "abc\\", "abc", "abc\\"},
    {"five_bytes", "abcd\\", "abcd", "abcd"},
    {"no_separator", "D:\\Games", "D:\\Games", "D:\\Games"},
    {"slash_not_stripped", "D:\\Games/", "D:\\Games/", "D:\\Games/"},
    {"empty", "", "", ""},
};

TEST(StripTrailingSeparator, ButtonAndEnterSideBySide) {
    for (const StripCase& c : kStripCases) {
        SCOPED_TRACE(c.name);
        char dir[kPathBytes];
        SetNarrow(dir, c.input);
        StripTrailingSeparatorForButton(dir);
        EXPECT_EQ(std::string(dir), c.button);
        SetNarrow(dir, c.input);
        StripTrailingSeparatorForEnter(dir);
        EXPECT_EQ(std::string(dir), c.enter);
    }
}

TEST(StripTrailingSeparator, OnlyOneSeparatorGoesAndLongTextsStayInside) {
    char dir[kPathBytes];
    std::string full = "D:\\" + std::string(255, 'x') + "\\";
    ASSERT_EQ(full.size(), kPathBytes - 1);
    SetNarrow(dir, full);
    StripTrailingSeparatorForButton(dir);
    EXPECT_EQ(std::string(dir), full.substr(0, full.size() - 1));
    SetNarrow(dir, full);
    StripTrailingSeparatorForEnter(dir);
    EXPECT_EQ(std::string(dir), full.substr(0, full.size() - 1));

    SetNarrow(dir, "D:\\Games\\\\\\");
    StripTrailingSeparatorForButton(dir);
    EXPECT_EQ(std::string(dir), "D:\\Games\\\\");
    StripTrailingSeparatorForEnter(dir);
    EXPECT_EQ(std::string(dir), "D:\\Games\\");
}

// A buffer filled to the last byte holds no text the rules may read to its end: it stays as it is.
TEST(FolderTextRules, BufferWithoutTerminatorIsLeftAlone) {
    char full[kPathBytes];
    std::memset(full, '\\', sizeof full);
    char dir[kPathBytes];
    std::memcpy(dir, full, sizeof dir);
    StripTrailingSeparatorForButton(dir);
    StripTrailingSeparatorForEnter(dir);
    EXPECT_FALSE(AppendProductWord(dir, "velora"));
    EXPECT_EQ(std::memcmp(dir, full, sizeof dir), 0);
}

struct DriveCase {
    const char* name;
    const char* dir;
    bool drivePrefix;
};

const DriveCase kDriveCases[] = {
    {"null", nullptr, false},
    {"empty", "", false},
    {"backslash", "\\", false},
    {"slash", "/", false},
    {"two_backslashes", "\\\\", false},
    {"mixed_separators", "/\\/", false},
    {"drive", "C:", false},
    {"drive_backslash", "C:\\", true},
    {"lower_drive_slash", "c:/", false},
    {"drive_two_backslashes", "C:\\\\", true},
    {"drive_mixed", "z:\\/", true},
    {"folder", "C:\\velora", true},
    {"folder_with_separator", "C:\\a\\", true},
    {"drive_relative", "C:velora", false},
    {"letter_only", "C", false},
    {"colon_only", ":", false},
    {"digit_drive", "1:\\", true},
    {"two_letters", "CC:\\", false},
    {"unc", "\\\\server\\share", false},
    {"separator_then_drive", "\\C:", false},
    {"gbk_lead_as_drive", "\xD3:\\", true},
    {"blank", " ", false},
};

TEST(DriveRules, Prefix) {
    for (const DriveCase& c : kDriveCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HasDrivePrefix(c.dir), c.drivePrefix);
    }
}

struct AppendCase {
    const char* name;
    std::string dir;
    const char* word;
    bool fits;
    std::string result;
};

const std::string k252(252, 'x');
const std::string k203 = "D:\\" + std::string(200, 'z');

const AppendCase kAppendCases[] = {
    {"folder", "D:\\Games", "", true, "D:\\Games\\velora"},
    {"drive_root", "D:\\", "", true, "D:\\velora"},
    {"null_word", "D:\\Games", nullptr, true, "D:\\Games\\velora"},
    {"own_word", "D:\\Games", "Velora Beta", true, "D:\\Games\\Velora Beta"},
    {"slash_is_not_a_separator_here", "D:/Games/", "", true, "D:/Games/\\velora"},
    // The browsed folder is a folder of its own even when its name ends in a 0x5C byte.
    {"gbk_trail_5c_is_no_separator", "D:\\\x95\x5C", "", true, "D:\\\x95\x5C\\velora"},
    {"gbk_B6_5C_folder", "D:\\Games\\\xB6\x5C", "", true, "D:\\Games\\\xB6\x5C\\velora"},
    {"gbk_81_5C_folder", "D:\\\x81\x5C", "", true, "D:\\\x81\x5C\\velora"},
    {"gbk_trail_5c_then_separator", "D:\\\xB6\x5C\\", "", true, "D:\\\xB6\x5C\\velora"},
    {"empty_folder", "", "", true, "\\velora"},
    {"fits_259", k252, "", true, k252 + "\\velora"},
    {"260_refused", k252 + "y", "", false, k252 + "y"},
    {"with_separator_fits_259", k252 + "\\", "", true, k252 + "\\velora"},
    {"long_word_refused", k203, "a word of sixty bytes that does not fit behind the folder....", false, k203},
};

TEST(AppendProductWord, Cases) {
    for (const AppendCase& c : kAppendCases) {
        SCOPED_TRACE(c.name);
        char dir[kPathBytes];
        SetNarrow(dir, c.dir);
        char before[kPathBytes];
        std::memcpy(before, dir, sizeof dir);
        EXPECT_EQ(AppendProductWord(dir, c.word), c.fits);
        if (c.fits)
            EXPECT_EQ(std::string(dir), c.result);
        else
            EXPECT_EQ(std::memcmp(before, dir, sizeof dir), 0) << "refused: unchanged";
    }
}

TEST(AppendProductWord, WordLongerThanTheBuffer) {
    char dir[kPathBytes] = "D:";
    std::string word(1000, 'w');
    EXPECT_FALSE(AppendProductWord(dir, word.c_str()));
    EXPECT_EQ(std::string(dir), "D:");
}

// ---- progress page

struct TickRecord {
    int tick;
    ProgressTick result;
    ProgressState state;
};

// Runs the timer from a fresh page until completion or `maxTicks`; `done(tick)` says whether
// the worker has finished when that tick runs.
std::vector<TickRecord> Simulate(const std::function<bool(int)>& done, int maxTicks) {
    std::vector<TickRecord> records;
    ProgressState state;
    for (int tick = 1; tick <= maxTicks; ++tick) {
        ProgressTick result = AdvanceProgress(state, done(tick));
        records.push_back({tick, result, state});
        if (result.complete)
            break;
    }
    return records;
}

std::vector<int> ShownPercentages(const std::vector<TickRecord>& records) {
    std::vector<int> shown;
    for (const TickRecord& r : records) {
        if (r.result.percentUpdated)
            shown.push_back(r.result.percent);
    }
    return shown;
}

const TickRecord* FirstWithPercent(const std::vector<TickRecord>& records, int percent) {
    for (const TickRecord& r : records) {
        if (r.result.percentUpdated && r.result.percent == percent)
            return &r;
    }
    return nullptr;
}

TEST(AdvanceProgress, WorkerAlreadyDone) {
    std::vector<TickRecord> records = Simulate([](int) { return true; }, 1000);
    ASSERT_FALSE(records.empty());
    const TickRecord& last = records.back();
    ASSERT_TRUE(last.result.complete);
    EXPECT_EQ(last.tick, 304);
    EXPECT_EQ(last.state.progressScale, 304);
    EXPECT_EQ(last.state.barHeadX, 517);
    EXPECT_EQ(last.result.percent, 100);
    EXPECT_TRUE(last.result.percentUpdated);

    // Every tick shows a percentage; they run 0..100 without a gap or a step back.
    std::vector<int> shown = ShownPercentages(records);
    ASSERT_EQ(shown.size(), records.size());
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), 100);
    for (size_t i = 1; i < shown.size(); ++i) {
        ASSERT_GE(shown[i], shown[i - 1]) << "tick " << i + 1;
        ASSERT_LE(shown[i], shown[i - 1] + 1) << "tick " << i + 1;
    }

    // The scale follows the tick count within one (double rounding of the summed 1.6).
    for (const TickRecord& r : records)
        ASSERT_LE(std::abs(r.state.progressScale - r.tick), 1) << "tick " << r.tick;

    // One percent about every third tick: never faster than two ticks, never slower than four.
    int previousChange = 0;
    int threes = 0, changes = 0;
    for (int p = 1; p <= 100; ++p) {
        int tick = FirstWithPercent(records, p)->tick;
        if (p > 1) {
            EXPECT_GE(tick - previousChange, 2) << p;
            EXPECT_LE(tick - previousChange, 4) << p;
            threes += tick - previousChange == 3;
            ++changes;
        }
        previousChange = tick;
    }
    EXPECT_GE(threes, changes - 4);
    EXPECT_EQ(FirstWithPercent(records, 94)->tick, 282);

    // The head never moves back and stays on the bar until the completing tick.
    for (size_t i = 1; i < records.size(); ++i) {
        ASSERT_GE(records[i].state.barHeadX, records[i - 1].state.barHeadX) << records[i].tick;
        if (i + 1 < records.size()) {
            ASSERT_LE(records[i].state.barHeadX, 510) << records[i].tick;
        }
    }
}

TEST(AdvanceProgress, WorkerNeverDoneHoldsAt94) {
    std::vector<TickRecord> records = Simulate([](int) { return false; }, 20000);
    ASSERT_EQ(records.size(), 20000u) << "never completes";
    int lastUpdate = 0;
    for (const TickRecord& r : records) {
        ASSERT_FALSE(r.result.complete);
        if (r.result.percentUpdated) {
            lastUpdate = r.tick;
            ASSERT_LE(r.result.percent, 94);
        }
    }
    const TickRecord& lastShown = records[lastUpdate - 1];
    EXPECT_EQ(lastShown.tick, 283);
    EXPECT_EQ(lastShown.result.percent, 94);
    EXPECT_EQ(lastShown.state.progressScale, 283);

    // From the hold on the scale reads 284 (the value was stepped back, the scale was not),
    // so the head's frame turns on every tick and the head rests at 483.
    for (size_t i = 283; i < records.size(); ++i) {
        const TickRecord& r = records[i];
        ASSERT_EQ(r.state.progressScale, 284) << r.tick;
        ASSERT_EQ(r.state.barHeadFrame, (records[i - 1].state.barHeadFrame + 1) % 3) << r.tick;
        ASSERT_LE(r.state.barHeadX, 483) << r.tick;
    }
    EXPECT_EQ(records.back().state.barHeadX, 483);
}

TEST(AdvanceProgress, WorkerFinishesDuringTheHold) {
    std::vector<TickRecord> records = Simulate([](int tick) { return tick >= 285; }, 1000);
    ASSERT_TRUE(records.back().result.complete);
    EXPECT_EQ(records.back().tick, 301);
    EXPECT_EQ(records.back().result.percent, 100);

    EXPECT_FALSE(records[283].result.percentUpdated) << "tick 284 holds";
    ASSERT_TRUE(records[284].result.percentUpdated);
    EXPECT_EQ(records[284].result.percent, 94) << "tick 285";
    ASSERT_TRUE(records[285].result.percentUpdated);
    EXPECT_EQ(records[285].result.percent, 95) << "tick 286";
    std::vector<int> shown = ShownPercentages(records);
    for (size_t i = 1; i < shown.size(); ++i)
        ASSERT_GE(shown[i], shown[i - 1]);
}

// Whenever the worker finishes during the hold, the bar ends soon after and the percentage
// never steps back: the scale needs 16 ticks from the hold to 300, where the head first
// passes the end, and then at most three turns of the frame (12 ticks) until it is at 0.
TEST(AdvanceProgress, AnyFinishDuringTheHoldCompletes) {
    for (int seen = 284; seen < 400; ++seen) {
        SCOPED_TRACE(seen);
        std::vector<TickRecord> records = Simulate([seen](int tick) { return tick >= seen; }, 2000);
        ASSERT_TRUE(records.back().result.complete);
        EXPECT_LE(records.back().tick - seen, 16 + 12);
        std::vector<int> shown = ShownPercentages(records);
        for (size_t i = 1; i < shown.size(); ++i)
            ASSERT_GE(shown[i], shown[i - 1]);
    }
}

// A head past the end while the worker runs takes the step back instead of completing.
TEST(AdvanceProgress, HeadPastTheEndWithoutTheWorkerStepsBack) {
    ProgressState state;
    state.progressValue = 485.0;
    state.barHeadFrame = 2;
    ProgressTick tick = AdvanceProgress(state, false);
    EXPECT_EQ(state.progressScale, 304);
    EXPECT_EQ(state.barHeadFrame, 0);
    EXPECT_EQ(state.barHeadX, 517);
    EXPECT_FALSE(tick.complete);
    EXPECT_TRUE(tick.percentUpdated);
    EXPECT_EQ(tick.percent, 100);
    EXPECT_NEAR(state.progressValue, 485.0, 1e-9);

    ProgressState same;
    same.progressValue = 485.0;
    same.barHeadFrame = 2;
    EXPECT_TRUE(AdvanceProgress(same, true).complete);
}

}  // namespace
