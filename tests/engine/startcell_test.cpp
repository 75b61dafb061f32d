#include <gtest/gtest.h>

#include "startcell.h"

TEST(ParseStartCell, FirstLettersThenDigitsRun)
{
    struct Case {
        const char* text;
        int row, column;
    };
    const Case cases[] = {
        {"B12", 12, 2},   {"aa3", 3, 27},  {"AB12CD", 12, 28}, {"", 1, 1},     {"12", 1, 1},
        {"$B$3", 1, 1},   {"Z1", 1, 26},   {"x-Q7", 7, 17},    {"A0", 0, 1},   {"ABC", 1, 1},
        // Narrowed per UTF-16 code unit: U+00C1 becomes byte 0xC1, not a letter.
        {"\xC3\x81" "B2", 2, 2},
        // U+0100 narrows to a NUL, which ends the text.
        {"\xC4\x80" "B2", 1, 1},
    };
    for (const auto& c : cases) {
        const CellPos pos = parsestartcell(c.text);
        EXPECT_EQ(pos.row, c.row) << c.text;
        EXPECT_EQ(pos.column, c.column) << c.text;
    }
}

TEST(NarrowCodeUnits, KeepsTheLowByteOfEachUtf16CodeUnit)
{
    EXPECT_EQ(narrowcodeunits("A\xC3\xA9"), std::string("A\xE9"));
    // U+1F600 is the surrogate pair D83D DE00.
    EXPECT_EQ(narrowcodeunits("\xF0\x9F\x98\x80"), std::string("\x3D\x00", 2));
    EXPECT_EQ(narrowcodeunits("\xFF" "a"), std::string("\xFD" "a"));
}
