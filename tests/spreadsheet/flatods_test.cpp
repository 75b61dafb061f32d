// The rows kept without the office are written as the office reads numbers,
// whatever locale the user runs Gridmule in (the dialog takes it from LANG).
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "flatods.h"
#include "tempdir.h"

namespace {

std::string readall(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HeldCopyInTheUsersLocale : public ::testing::TestWithParam<const char*> {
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

TEST_P(HeldCopyInTheUsersLocale, NumbersKeepTheirPointAndNamesTheirCharacters)
{
    TempDir dir;
    const std::string path = dir.file("day1.copy-of-run.fods");
    FlatSheet sheet{"Ch <1> & \"2\"", {{{2, 1}, 0.1}, {{2, 2}, 12}, {{2, 3}, 1.0 / 3.0}, {{5, 20}, 2.5e-9}}};
    std::string why;
    ASSERT_TRUE(writeflatods(path, {sheet}, why)) << why;
    const std::string text = readall(path);
    EXPECT_NE(text.find("table:name=\"Ch &lt;1&gt; &amp; &quot;2&quot;\""), std::string::npos) << text;
    for (const char* value : {"office:value=\"0.1\"", "office:value=\"12\"", "office:value=\"0.3333333333333333\"",
                              "office:value=\"2.5e-09\""})
        EXPECT_NE(text.find(value), std::string::npos) << value << " in " << text;
    EXPECT_EQ(text.find("0,1"), std::string::npos) << "no decimal comma: " << text;
    EXPECT_FALSE(std::filesystem::exists(dir.file(".~day1.copy-of-run.fods.part")));
}

INSTANTIATE_TEST_SUITE_P(ItalianAndGerman, HeldCopyInTheUsersLocale, ::testing::Values("it_IT.UTF-8", "de_DE.UTF-8"),
                         [](const auto& info) { return std::string(info.param).substr(0, 5); });

// A folder that cannot take the file: nothing stands under its name, and why is said.
TEST(HeldCopy, AFolderThatCannotTakeItSaysWhy)
{
    TempDir dir;
    const std::string path = dir.file("gone/day1.copy-of-run.fods");
    std::string why;
    EXPECT_FALSE(writeflatods(path, {FlatSheet{"Foglio1", {{{1, 1}, 1.0}}}}, why));
    EXPECT_EQ(why, "No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A link planted under the copy's name (another user's, in a shared folder)
// is replaced by the copy, never written through.
TEST(HeldCopy, ALinkPlantedUnderItsNameIsNotFollowed)
{
    TempDir dir;
    const std::string precious = dir.write("precious.txt", "the user's notes");
    const std::string path = dir.file("day1.copy-of-d1-run.fods");
    ASSERT_EQ(std::filesystem::is_symlink(path), false);
    std::filesystem::create_symlink(precious, path);
    std::string why;
    ASSERT_TRUE(writeflatods(path, {FlatSheet{"Foglio1", {{{1, 1}, 1.0}}}}, why)) << why;
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_NE(readall(path).find("office:value=\"1\""), std::string::npos);
    EXPECT_EQ(readall(precious), "the user's notes");
}
