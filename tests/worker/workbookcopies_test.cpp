#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tempdir.h"
#include "workbookcopies.h"

// A copy is named after the workbook and the run's folder and base, so that
// runs of one name in two folders keep two copies; a name the file systems
// would refuse is made short enough, keeping what tells the run.
TEST(WorkbookCopies, NamedAfterTheWorkbookAndTheRunAndShortEnoughToBeWritten)
{
    struct Case {
        std::string workbook, run, expected;
    };
    const std::string longStem(240, 'w');
    std::string accented;
    for (int i = 0; i < 120; ++i)
        accented += "\xC3\xA4"; // ä, two bytes each
    const Case cases[] = {
        {"/lab/day1.xls", "/data/d1/run", "/lab/day1.copy-of-d1-run.ods"},
        {"/lab/day1.xls", "/data/d2/run", "/lab/day1.copy-of-d2-run.ods"},
        {"/lab/day1", "/run", "/lab/day1.copy-of-run.ods"},
        {"/lab/v1.2/book", "/data/d1/run.x", "/lab/v1.2/book.copy-of-d1-run.x.ods"},
        {"/lab/" + longStem + ".xls", "/data/d1/run", "/lab/" + longStem.substr(0, 255 - 19) + ".copy-of-d1-run.ods"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(copypath(c.workbook, splitrunpath(c.run), ".ods"), c.expected) << c.workbook << " " << c.run;

    const std::string cut = copypath("/lab/" + accented + ".xls", splitrunpath("/data/d1/run"), ".fods");
    const std::string name = cut.substr(5);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 20), ".copy-of-d1-run.fods");
    EXPECT_EQ((name.size() - 20) % 2, 0u) << "cut between characters, not within one";

    const std::string huge = copypath("/lab/book.xls", splitrunpath("/data/d1/" + std::string(300, 'r')), ".ods");
    EXPECT_LE(huge.substr(5).size(), 255u);
    EXPECT_EQ(huge.substr(huge.size() - 10), "rrrrrr.ods");

    TempDir dir;
    const auto here = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(copypath("k.xls", splitrunpath("run"), ".ods"), "k.copy-of-" + dir.name() + "-run.ods")
        << "a run in the current folder is named after it";
    std::filesystem::current_path(here);
}
