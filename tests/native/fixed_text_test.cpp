#include "common/fixed_text.h"

#include <gtest/gtest.h>

#include <cstring>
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

}  // namespace
