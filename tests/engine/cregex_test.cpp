/*
 * Takes a regex wrapper through Compile, Match and Group in that order: the pattern fixes the size
 * of the match table, a match fills it, and Group copies one piece of the subject out or returns
 * false.
 */
#include <gtest/gtest.h>

#include "cregex.h"

TEST(CRegex, MatchTableHasOneEntryPerGroupPlusWholeMatch)
{
    CRegex re;
    ASSERT_TRUE(re.Compile("(a)(b)?(c)", REG_EXTENDED));
    EXPECT_EQ(re.Entries(), 4u);
    const char text[] = "xac";
    ASSERT_TRUE(re.Match(text));
    std::string out = "untouched";
    EXPECT_TRUE(re.Group(0, out));
    EXPECT_EQ(out, "ac");
    EXPECT_TRUE(re.Group(3, out));
    EXPECT_EQ(out, "c");
    out = "untouched";
    EXPECT_FALSE(re.Group(2, out)) << "a group that took no part in the match";
    EXPECT_FALSE(re.Group(4, out)) << "an index past the table";
    EXPECT_EQ(out, "untouched");
}

TEST(CRegex, FailedMatchForgetsTheSubject)
{
    CRegex re;
    ASSERT_TRUE(re.Compile("([0-9]+)", REG_EXTENDED));
    ASSERT_TRUE(re.Match("a12"));
    // The failed match also drops the result for "a12", so Group cannot hand out pieces of an
    // older subject.
    EXPECT_FALSE(re.Match("none"));
    EXPECT_EQ(re.LastResult(), REG_NOMATCH);
    std::string out;
    EXPECT_FALSE(re.Group(0, out));
    EXPECT_FALSE(re.Group(1, out));
}

TEST(CRegex, GroupsAreTakenFromTheCallersTextNotACopy)
{
    CRegex re;
    ASSERT_TRUE(re.Compile("([a-z]+)", REG_EXTENDED));
    char text[] = "abc";
    ASSERT_TRUE(re.Match(text));
    // Group reads the caller's buffer when it is called, so the text must stay alive and unchanged
    // from Match to the last Group.
    text[1] = 'X';
    std::string out;
    ASSERT_TRUE(re.Group(1, out));
    EXPECT_EQ(out, "aXc");
}

TEST(CRegex, BadPatternLeavesNoTableAndRecompileReplacesIt)
{
    CRegex re;
    ASSERT_TRUE(re.Compile("(a)(b)", REG_EXTENDED));
    EXPECT_FALSE(re.Compile("(unclosed", REG_EXTENDED));
    EXPECT_NE(re.LastResult(), 0);
    EXPECT_EQ(re.Entries(), 0u);
    EXPECT_FALSE(re.Match("unclosed"));
    ASSERT_TRUE(re.Compile("x", REG_EXTENDED));
    EXPECT_EQ(re.Entries(), 1u);
    EXPECT_TRUE(re.Match("axb"));
}
