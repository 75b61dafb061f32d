// The run files are read the same whatever locale the user runs Gridmule in:
// the dialog sets the process locale from LANG before any conversion starts.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "cregex.h"
#include "recorddecoder.h"
#include "runfilereader.h"
#include "tempdir.h"

namespace {

class UserLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
            << GetParam() << " is missing: tests/support/make_locales.sh builds it, LOCPATH must name its folder";
        ASSERT_EQ(std::localeconv()->decimal_point, std::string(",")) << "the locale is really in force";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

} // namespace

TEST_P(UserLocale, DelaysKeepTheirDecimals)
{
    TempDir dir;
    CRunFile file;
    std::string line;
    for (const auto& [bytes, expected] : {std::pair{"12.30 ns\r\n", 12.3}, {"-0.25 ns\r\n", -0.25}, {"1,50 ns\r\n", 1.0}}) {
        double delay = -1;
        ASSERT_TRUE(readdelayfile(file, dir.write("run.11.txt", bytes), line, delay));
        EXPECT_DOUBLE_EQ(delay, expected) << bytes;
    }
}

TEST_P(UserLocale, RecordsFollowTheAsciiGrammar)
{
    CRegex record;
    ASSERT_TRUE(record.Compile(kRecordPattern, kRecordFlags));
    sample s = 0;
    EXPECT_TRUE(decoderecord(record, "12\t34 0110 x", s));
    EXPECT_EQ(s, 6u);
    // An em space and a no-break space are blanks only to a UTF-8 locale.
    EXPECT_FALSE(decoderecord(record, "12\xe2\x80\x83" "34 0110 x", s));
    EXPECT_FALSE(decoderecord(record, "12 34 0110\xc2\xa0", s));
    // Digits of other scripts are no digits of the grammar.
    EXPECT_FALSE(decoderecord(record, "\xd9\xa1 34 0110 x", s));
}

INSTANTIATE_TEST_SUITE_P(ItalianAndGerman, UserLocale, ::testing::Values("it_IT.UTF-8", "de_DE.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });
