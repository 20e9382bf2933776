#include "common/fixed_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

using namespace velora;

namespace {

TEST(FixedText, CopyAndAppendFitOrReportAndEmpty) {
    char small[8];
    EXPECT_TRUE(CopyText(small, "1234567"));
    EXPECT_STREQ(small, "1234567");
    EXPECT_FALSE(CopyText(small, "12345678"));
    EXPECT_STREQ(small, "");
    EXPECT_TRUE(CopyText(small, "abc"));
    EXPECT_TRUE(AppendText(small, "defg"));
    EXPECT_STREQ(small, "abcdefg");
    EXPECT_FALSE(AppendText(small, "h"));
    EXPECT_STREQ(small, "");
}

TEST(FixedText, WideAndUnterminatedDestination) {
    wchar_t wide[4];
    EXPECT_TRUE(CopyText(wide, L"abc"));
    EXPECT_FALSE(AppendText(wide, L"d"));
    EXPECT_EQ(wide[0], 0);
    char full[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(AppendText(full, "a"));
    EXPECT_EQ(full[0], 0);
    EXPECT_EQ(BoundedLength("abcdef", 3), 3u);
}

TEST(FixedText, NumbersAsText) {
    struct Case {
        unsigned long long number;
        const char* decimal;
        size_t hexDigits;
        const wchar_t* hex;
    };
    const Case cases[] = {
        {0, "0", 8, L"00000000"},
        {9, "9", 1, L"9"},
        {10, "10", 2, L"0A"},
        {0xDEADBEEF, "3735928559", 8, L"DEADBEEF"},
        // Only the lowest digits where the number has more.
        {0x123456789ULL, "4886718345", 8, L"23456789"},
        {18446744073709551615ULL, "18446744073709551615", 16, L"FFFFFFFFFFFFFFFF"},
        // More digits than any 64-bit number has: zeros in front, within the buffer.
        {0xABC, "2748", 22, L"0000000000000000000ABC"},
        {0xABC, "2748", 40, L"00000000000000000000ABC"},
    };
    for (const Case& c : cases) {
        char decimal[kNumberTextSize];
        wchar_t wideDecimal[kNumberTextSize];
        wchar_t hex[kNumberTextSize];
        DecimalText(c.number, decimal);
        DecimalText(c.number, wideDecimal);
        HexText(c.number, c.hexDigits, hex);
        EXPECT_STREQ(decimal, c.decimal) << c.number;
        EXPECT_EQ(std::string(decimal), std::string(wideDecimal, wideDecimal + std::wcslen(wideDecimal)));
        EXPECT_STREQ(hex, c.hex) << c.number;
    }
}

}  // namespace
