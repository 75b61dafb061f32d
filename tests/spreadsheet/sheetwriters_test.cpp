/*
 * Drives updatexls(), addcodestat() and writecodestat() against the in-memory server and checks
 * the cells they leave, the calls they make and what they tell the user. Counts in codehist go out
 * as one row a block, while addcodestat() first folds them into codestat, which writecodestat()
 * then writes down column 20. Channel 0 goes to Foglio1 and channel 1 to Foglio2. Failures are
 * injected through server.before, whose exception type decides between writing cell by cell and
 * giving up the attempt.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cexcel.h"
#include "codetables.h"
#include "eventlog.h"
#include "fakeserver.h"
#include "sheetwriters.h"

using namespace sheet;

namespace {

class Writers : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
        ASSERT_TRUE(xls.Connect("run.xls", "Foglio1", "Foglio2"));
        // Connecting logs calls of its own; emptied here, the log can be compared whole with what
        // a writer did.
        server.log.clear();
    }
    const std::map<std::pair<int32_t, int32_t>, CellValue>& cells(const char* sheet)
    {
        return server.sheetnamed("run.xls", sheet).cells;
    }

    // Declared before xls, which takes the server by reference and whose message callback uses
    // both: they must be built first and destroyed last.
    FakeServer server;
    std::vector<std::string> shown;
    CExcel xls{server,
               [this](const std::string&, const std::string& text, MsgIcon) {
                   shown.push_back(text);
                   // Puts the message among the server's calls, so that a test can tell what came
                   // before it from what the next attempt did.
                   server.log.push_back("message");
               },
               "Gridmule"};
    CodeTables tables;
};

using Cells = std::map<std::pair<int32_t, int32_t>, CellValue>;

} // namespace

TEST_F(Writers, HistogramRowLayout)
{
    tables.codehist[0][6] = 10;
    tables.codehist[0][30] = 4;
    tables.codehist[1][48] = 2;
    updatexls(xls, 2, 5, 0.3, tables);
    // Each bin with counts takes three columns: bin, count and one left alone. From c0 = 2 the
    // first pair is in columns 3 and 4, the second in 6 and 7; empty bins take no place.
    EXPECT_EQ(cells("Foglio1"), (Cells{{{5, 2}, 0.3}, {{5, 3}, 6}, {{5, 4}, 10}, {{5, 6}, 30}, {{5, 7}, 4}}));
    EXPECT_EQ(cells("Foglio2"), (Cells{{{5, 2}, 0.3}, {{5, 3}, 48}, {{5, 4}, 2}}));

    // All 48 reachable bins: the last count lands in column c0 + 143.
    CodeTables full;
    // Bins 0 to 48 without 24 make 48 pairs; the last, k = 47, has its count in c0 + 2 + 3 * 47 =
    // c0 + 143, column 144 for c0 = 1.
    for (int bin = 0; bin <= 48; ++bin)
        full.codehist[1][bin] = bin == 24 ? 0 : 1;
    updatexls(xls, 1, 9, 1.0, full);
    EXPECT_EQ(cells("Foglio2").rbegin()->first, (std::pair<int32_t, int32_t>{9, 144}));
    EXPECT_EQ(cells("Foglio1").count({9, 1}), 1u) << "a channel without counts: only the delay";
    EXPECT_EQ(cells("Foglio1").count({9, 2}), 0u);
}

TEST_F(Writers, OneCallPerSheetForARowAndForTheStatistics)
{
    tables.codehist[0][6] = 10;
    tables.codehist[0][30] = 4;
    updatexls(xls, 2, 5, 0.3, tables);
    // Blocks are given as row,column:rows x columns. The gap in column 5 belongs to no block, so a
    // row never overwrites it.
    EXPECT_EQ(server.log, (std::vector<std::string>{"SetBlocks Foglio1 5,2:1x1 5,3:1x2 5,6:1x2", "SetBlocks Foglio2 5,2:1x1"}));
    server.log.clear();
    writecodestat(xls, 3, tables);
    EXPECT_EQ(server.log, (std::vector<std::string>{"SetBlocks Foglio1 3,20:64x1", "SetBlocks Foglio2 3,20:64x1"}));
}

TEST_F(Writers, HistogramRowRetriesBothSheetsUpToThreeAttempts)
{
    // Range calls refused: the cells decide, as they would without them.
    tables.codehist[0][1] = 1;
    tables.codehist[1][2] = 2;
    int failures = 1;
    server.before = [&](const std::string& e) {
        // The counter is only reached, and used up, at the last cell of Foglio2, so exactly one
        // attempt fails.
        if (e.rfind("SetBlocks", 0) == 0 || (e == "SetCell Foglio2 1 3" && failures-- > 0))
            throw ServerError("Sheet protected");
    };
    updatexls(xls, 1, 1, 0.0, tables);
    EXPECT_EQ(shown, std::vector<std::string>{"updatexls() Excel Error:\r\n\r\nSheet protected\r\n"});
    // Three cells a sheet, twice. The cell that was refused counts as a write, the refused block
    // calls do not.
    EXPECT_EQ(server.writes(), 6u + 6u) << "the second attempt rewrites both sheets";
    const auto message = std::find(server.log.begin(), server.log.end(), "message");
    ASSERT_NE(message, server.log.end());
    EXPECT_EQ(*(message + 1), "SetBlocks Foglio1 1,1:1x1 1,2:1x2") << "each attempt tries the range first";
    EXPECT_EQ(*(message + 2), "SetCell Foglio1 1 1");

    shown.clear();
    server.before = [](const std::string& e) {
        if (e.rfind("SetCell Foglio2", 0) == 0 || e.rfind("SetBlocks", 0) == 0)
            throw std::runtime_error("?");
    };
    updatexls(xls, 1, 1, 0.0, tables);
    // An exception that is not the server's is told without its text, and after the third attempt
    // the row is given up.
    EXPECT_EQ(shown, (std::vector<std::string>(3, "updatexls() Excel Error")));
}

// Only the server's refusal sends a block call's cells one by one: a fault of
// the program's own in it is told, not written over cell by cell.
TEST_F(Writers, AFailureThatIsNotTheServersIsToldNotWrittenCellByCell)
{
    tables.codehist[0][1] = 1;
    server.before = [](const std::string& e) {
        if (e.rfind("SetBlocks", 0) == 0)
            throw std::logic_error("a block needs one value per cell");
    };
    updatexls(xls, 1, 1, 0.0, tables);
    EXPECT_EQ(shown, (std::vector<std::string>(3, "updatexls() Excel Error")));
    EXPECT_EQ(server.writes(), 0u);
}

TEST_F(Writers, CodeStatisticsAddATenthOfEachShare)
{
    tables.codehist[0][6] = 3;
    tables.codehist[0][7] = 1;
    addcodestat(1.0, tables);
    addcodestat(24.999, tables);
    writecodestat(xls, 4, tables);
    // Bin 6 has 3 of 4 codes: a tenth of 0.75 is 0.075 a call, and both delays are under 25 ns.
    EXPECT_DOUBLE_EQ(tables.codestat[0][6], 2 * 0.075);
    EXPECT_DOUBLE_EQ(tables.codestat[0][7], 2 * 0.025);
    for (double v : tables.codestat[1])
        EXPECT_EQ(v, 0.0) << "a channel without codes adds nothing";
    // A bin's row is the first row plus the bin, so bin 6 is in row 10 and bin 63 in row 67; zeros
    // are written too, hence 64 cells.
    EXPECT_EQ(std::get<double>(cells("Foglio1").at({4 + 6, 20})), 0.15);
    EXPECT_EQ(std::get<double>(cells("Foglio2").at({4 + 63, 20})), 0.0);
    EXPECT_EQ(cells("Foglio1").size(), 64u);

    addcodestat(25.0, tables);
    addcodestat(300.0, tables);
    EXPECT_DOUBLE_EQ(tables.codestat[0][6], 0.15) << "25.0 ns and above add nothing";
}

TEST_F(Writers, CodeStatisticsAreWrittenAgainAfterEachFailure)
{
    tables.codehist[1][0] = 5;
    // Two failures leave the third and last attempt to succeed. Only the writing is repeated, not
    // the adding, so the share stays 0.1.
    int failures = 2;
    server.before = [&](const std::string& e) {
        if (e.rfind("SetBlocks", 0) == 0)
            throw StatusFailure("no ranges");
        if (e == "SetCell Foglio2 1 20" && failures-- > 0)
            throw StatusFailure("bridge");
    };
    addcodestat(0.0, tables);
    writecodestat(xls, 1, tables);
    EXPECT_EQ(shown, (std::vector<std::string>(2, "updatecodestat() Excel Error:\r\n\r\nbridge\r\n")));
    EXPECT_DOUBLE_EQ(tables.codestat[1][0], 0.1);
    EXPECT_EQ(std::get<double>(cells("Foglio2").at({1, 20})), 0.1);
}

// The log says which path the rows took, once per change: in one call, or
// cell by cell and why.
TEST_F(Writers, TheLogSaysWhichWritePathTheRowsTook)
{
    std::vector<std::string> events;
    installlog("Gridmule", [&events](const std::string& line) {
        // Keeps what follows the 10 characters of " Gridmule ", less the line's last character.
        events.push_back(line.substr(line.find(" Gridmule ") + 10, line.size() - line.find(" Gridmule ") - 11));
    });
    tables.codehist[0][6] = 2;
    updatexls(xls, 1, 2, 0.5, tables);
    updatexls(xls, 1, 3, 0.5, tables); // no second line for the same path
    server.before = [](const std::string& e) {
        if (e.rfind("SetBlocks", 0) == 0)
            throw ServerError("no ranges here");
    };
    updatexls(xls, 1, 4, 0.5, tables);
    // The callback holds a reference to the local events, so it is replaced before that vector
    // goes away.
    installlog("Gridmule", {});
    EXPECT_EQ(events, (std::vector<std::string>{"sheet Foglio1: blocks written in one call",
                                                "sheet Foglio2: blocks written in one call",
                                                "sheet Foglio1: cell by cell, the block call failed: no ranges here",
                                                "sheet Foglio2: cell by cell, the block call failed: no ranges here"}));
}
