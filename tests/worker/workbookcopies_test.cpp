#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "cexcel.h"
#include "fakeserver.h"
#include "runsheets.h"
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

namespace {

// The copies of a run's workbook in a folder of the test's own, against an
// office in memory, on a clock the test moves.
struct Copies {
    explicit Copies(const std::string& folder)
    {
        server.makesCopies = true;
        server.books = {fakebook("day1.xls", {"Foglio1", "Foglio2"})};
        server.books[0]->path = folder + "/day1.xls";
        EXPECT_TRUE(xls.Connect(folder + "/day1.xls", "Foglio1", "Foglio2"));
        sheets.emplace(xls, CellPos{1, 1}, shown);
        copies.emplace(*sheets, folder + "/day1.xls", splitrunpath(folder + "/d1/run"),
                       [this](const std::string& what, const std::string& path, const std::string&) {
                           told.push_back(what + " " + path.substr(path.rfind('/') + 1));
                       },
                       [this] { return now; });
    }
    // A finished row, written.
    void row()
    {
        sheets->Finish(1.0, CodeTables{}, false);
    }
    size_t copiesMade() const
    {
        size_t made = 0;
        for (const auto& e : server.log)
            made += e == "StoreCopy";
        return made;
    }

    struct : SheetsShown {
        void SheetsEmptied() override {}
        void BlockWritten(int32_t, double, const CodeTables&, bool) override {}
        void StatisticsWritten(const CodeTables&) override {}
        void BlockDropped(int32_t) override {}
    } shown;
    FakeServer server;
    CExcel xls{server, [](const std::string&, const std::string& text, MsgIcon) { ADD_FAILURE() << text; }, "Gridmule"};
    std::optional<RunSheets> sheets;
    std::chrono::steady_clock::time_point now{};
    std::optional<WorkbookCopies> copies;
    std::vector<std::string> told;
};

} // namespace

// A live run's workbook is copied every five minutes while rows come: not
// before, not without new rows, and each copy told for the list of results.
TEST(WorkbookCopies, ALiveRunIsCopiedEveryFiveMinutesWhileRowsCome)
{
    TempDir dir;
    Copies c(dir.path());
    using std::chrono::seconds;
    struct Step {
        seconds after; // since the start
        int rows;      // rows finished first
        size_t made;   // copies made by then
    };
    const Step steps[] = {
        {seconds(0), 0, 0},   {seconds(299), 2, 0}, {seconds(300), 0, 1}, // due, with new rows
        {seconds(700), 0, 1},                                            // due, but no new row
        {seconds(701), 1, 2},                                            // a new row: copied at once
        {seconds(1000), 1, 2},                                           // not due yet
        {seconds(1001), 0, 3},
    };
    for (const Step& s : steps) {
        c.now = std::chrono::steady_clock::time_point{} + s.after;
        for (int r = 0; r < s.rows; ++r)
            c.row();
        c.copies->KeepWhenDue();
        EXPECT_EQ(c.copiesMade(), s.made) << "at " << s.after.count() << " s";
    }
    EXPECT_EQ(c.told.back(), "Copy day1.copy-of-d1-run.ods");
    EXPECT_TRUE(std::filesystem::exists(dir.file("day1.copy-of-d1-run.ods")));
    EXPECT_EQ(c.copies->Failure(), "");
    EXPECT_FALSE(c.copies->MadeAt().empty());
}

// Once the office or the workbook is gone the rows held are written in both
// formats, each told; a folder that takes neither says why for each.
TEST(WorkbookCopies, TheRowsHeldAreKeptInBothFormatsOrSayWhyNot)
{
    TempDir dir;
    Copies none(dir.path());
    EXPECT_TRUE(none.copies->KeepHeld().empty()) << "no finished row: nothing to keep";

    Copies c(dir.path());
    c.row();
    c.row();
    const auto held = c.copies->KeepHeld();
    ASSERT_EQ(held.size(), 2u);
    for (const auto& h : held) {
        EXPECT_EQ(h.why, "") << h.path;
        EXPECT_TRUE(std::filesystem::exists(h.path)) << h.path;
    }
    EXPECT_EQ(c.told, (std::vector<std::string>{"Kept rows day1.copy-of-d1-run.fods", "Kept rows day1.copy-of-d1-run.xlsx"}));

    Copies gone(dir.file("no such folder"));
    gone.row();
    const auto refused = gone.copies->KeepHeld();
    ASSERT_EQ(refused.size(), 2u);
    for (const auto& h : refused)
        EXPECT_EQ(h.why, "No such file or directory") << h.path;
    EXPECT_TRUE(gone.told.empty());
    EXPECT_FALSE(gone.copies->Keep("Stop"));
    EXPECT_EQ(gone.copies->Failure(), "No such file or directory");
}
