// The one owner of a run's cells, alone against an office in memory: which
// rows wait to go together and when they go, what it claims of them, and
// what it keeps for when the office is gone.
#include <gtest/gtest.h>

#include <optional>

#include "cexcel.h"
#include "fakeserver.h"
#include "runsheets.h"

namespace {

struct Shown : SheetsShown {
    std::vector<std::string> events;
    void SheetsEmptied() override { events.push_back("emptied"); }
    void BlockWritten(int32_t row, double, const CodeTables&, bool finished) override
    {
        events.push_back((finished ? "row " : "unfinished row ") + std::to_string(row));
    }
    void StatisticsWritten(const CodeTables&) override { events.push_back("statistics"); }
    void BlockDropped(int32_t row) override { events.push_back("dropped " + std::to_string(row)); }
};

class Sheets : public ::testing::Test {
protected:
    Sheets()
    {
        server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
        EXPECT_TRUE(xls.Connect("run.xls", "Foglio1", "Foglio2"));
        owner.emplace(xls, CellPos{1, 1}, shown); // it names the sheets as the office does
        sheets.Empty();
        shown.events.clear();
    }
    // A block of `count` codes in bin 5 of channel 0, the statistics with it.
    static CodeTables block(uint32_t count)
    {
        CodeTables t;
        t.codehist[0][5] = count;
        t.codestat[0][5] = 0.1 * count;
        return t;
    }
    size_t writes() { return server.writes(); }
    // The delay cell of a row, as the office holds it.
    sheet::CellValue delay(int32_t row)
    {
        const auto& cells = server.sheetnamed("run.xls", "Foglio1").cells;
        const auto it = cells.find({row, 1});
        return it == cells.end() ? sheet::CellValue(std::string()) : it->second; // empty, or emptied
    }

    FakeServer server;
    CExcel xls{server, [](const std::string&, const std::string& text, MsgIcon) { ADD_FAILURE() << text; }, "Gridmule"};
    Shown shown;
    std::optional<RunSheets> owner;
    RunSheets& sheets = *owner;
};

} // namespace

// While more are coming, finished rows wait, at most 16, and go in one call
// a sheet; the count of finished rows holds them from the moment they finish.
TEST_F(Sheets, FinishedRowsWaitToGoTogether)
{
    const size_t before = writes();
    for (int k = 0; k < 15; ++k)
        sheets.Finish(0.1 * k, block(3), true);
    EXPECT_EQ(writes(), before) << "nothing goes while more are coming";
    EXPECT_EQ(sheets.FinishedRows(), 15);
    EXPECT_EQ(sheets.RowsWritten(), 0);
    EXPECT_EQ(delay(1), sheet::CellValue(std::string()));
    sheets.Finish(1.5, block(3), true);
    EXPECT_EQ(sheets.RowsWritten(), 16) << "the sixteenth goes with them";
    EXPECT_EQ(delay(16), sheet::CellValue(1.5));
    sheets.Finish(1.6, block(3), true);
    sheets.WriteWaiting();
    EXPECT_EQ(sheets.RowsWritten(), 17);
    EXPECT_EQ(sheets.OpenRow(), 18);
}

// The unfinished row shown while waiting is no data: named, and left out of
// what is kept without the office, where the waiting rows are kept.
TEST_F(Sheets, TheHeldCellsHoldEveryFinishedRowAndNotTheUnfinishedOne)
{
    sheets.Finish(0.0, block(2), false);
    sheets.Finish(1.0, block(4), true); // waits
    sheets.ShowOpen(2.0, block(1));
    EXPECT_EQ(sheets.UnfinishedRow(), 3);
    EXPECT_EQ(delay(3), sheet::CellValue(2.0)) << "the office shows it";
    const std::vector<FlatSheet> held = sheets.HeldCells();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].name, "Foglio1");
    EXPECT_EQ(held[0].cells.at({1, 1}), 0.0);
    EXPECT_EQ(held[0].cells.at({2, 1}), 1.0) << "the waiting row too";
    EXPECT_EQ(held[0].cells.at({2, 3}), 4.0);
    EXPECT_EQ(held[0].cells.count({3, 1}), 0u) << "not the unfinished row";
    EXPECT_DOUBLE_EQ(held[0].cells.at({6, 20}), 0.4) << "the statistics as the last finished row left them";

    sheets.Finish(2.0, block(5), false);
    EXPECT_EQ(sheets.UnfinishedRow(), 0) << "finished now";
    EXPECT_EQ(sheets.HeldCells()[0].cells.at({3, 3}), 5.0);
}

// A block begun after the scan's end takes no row: the rows before it go
// first, its shown row is emptied, the statistics stay as they were.
TEST_F(Sheets, ADroppedBlockTakesNoRow)
{
    sheets.Finish(0.0, block(2), true);
    sheets.ShowOpen(1.0, block(9));
    shown.events.clear();
    sheets.DropOpen();
    EXPECT_EQ(shown.events, (std::vector<std::string>{"row 1", "statistics", "dropped 2"}));
    EXPECT_EQ(sheets.FinishedRows(), 1);
    EXPECT_EQ(sheets.UnfinishedRow(), 0);
    EXPECT_NE(delay(2), sheet::CellValue(1.0)) << "its row is emptied in the office";
    EXPECT_EQ(sheets.HeldCells()[0].cells.count({2, 1}), 0u);
}
