// The rows kept for Excel: numbers with a point in any locale, sheet names the
// format takes, whole or not at all, and never written through a planted link.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "process.h"
#include "tempdir.h"
#include "xlsxcopy.h"

namespace {

// A member of the .xlsx (a zip), as Python's zipfile reads it.
std::string member(const std::string& xlsx, const std::string& name)
{
    const auto r = proc::run({"/usr/bin/python3", "-c", "import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
                              xlsx, name});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r.out;
}

} // namespace

TEST(XlsxCopy, NumbersKeepTheirPointInTheUsersLocale)
{
    ASSERT_NE(std::setlocale(LC_ALL, "it_IT.UTF-8"), nullptr) << "LOCPATH must name the test locales' folder";
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    TempDir dir;
    const std::string path = dir.file("day1.copy-of-run.xlsx");
    std::string why;
    const bool written =
        writexlsx(path, {FlatSheet{"Foglio1", {{{2, 1}, 0.1}, {{2, 2}, 12}, {{5, 20}, 2.5e-9}}}, FlatSheet{"Foglio2", {}}}, why);
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(written) << why;
    const std::string sheet = member(path, "xl/worksheets/sheet1.xml");
    for (const char* cell : {"<c r=\"A2\"><v>0.1</v></c>", "<c r=\"B2\"><v>12</v></c>", "<c r=\"T5\"><v>2.5E-09</v></c>"})
        EXPECT_NE(sheet.find(cell), std::string::npos) << cell << " in " << sheet;
    EXPECT_EQ(sheet.find("0,1"), std::string::npos) << sheet;
    EXPECT_FALSE(dir.holdsPrivateFolder());
}

// Names the format refuses are made ones it takes, each sheet keeping its own.
TEST(XlsxCopy, SheetNamesTheFormatTakes)
{
    TempDir dir;
    const std::string path = dir.file("copy.xlsx");
    const std::string longName = "Canale 1 del convertitore \xc3\xa8 lungo"; // 33 characters, one of two bytes
    std::string why;
    ASSERT_TRUE(writexlsx(path, {FlatSheet{"Ch [1]: a/b?", {}}, FlatSheet{longName, {}}, FlatSheet{"Ch _1__ a_b_", {}}}, why))
        << why;
    const std::string book = member(path, "xl/workbook.xml");
    for (const char* name : {"name=\"Ch _1__ a_b_\"", "name=\"Canale 1 del convertitore \xc3\xa8 lun\"", "name=\"Sheet3\""})
        EXPECT_NE(book.find(name), std::string::npos) << name << " in " << book;
}

TEST(XlsxCopy, AFolderThatCannotTakeItSaysWhyAndAPlantedLinkIsReplaced)
{
    TempDir dir;
    std::string why;
    EXPECT_FALSE(writexlsx(dir.file("gone/copy.xlsx"), {FlatSheet{"Foglio1", {{{1, 1}, 1.0}}}}, why));
    EXPECT_EQ(why, "No such file or directory");

    const std::string precious = dir.write("precious.txt", "the user's notes");
    const std::string path = dir.file("copy.xlsx");
    std::filesystem::create_symlink(precious, path);
    ASSERT_TRUE(writexlsx(path, {FlatSheet{"Foglio1", {{{1, 1}, 1.0}}}}, why)) << why;
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_NE(member(path, "xl/worksheets/sheet1.xml").find("<v>1</v>"), std::string::npos);
    EXPECT_EQ(proc::slurp(precious), "the user's notes");
}
