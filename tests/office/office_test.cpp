// The connection and the sheet writers against a real headless LibreOffice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cfloat>
#include <filesystem>
#include <map>

#include "cexcel.h"
#include "codetables.h"
#include "officeprobe.h"
#include "officeserver.h"
#include "privateoffice.h"
#include "sharedoffice.h"
#include "sheetwriters.h"
#include "tempdir.h"

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SharedOfficeEnvironment);

class Office : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitializeOfficeBridge());
        ASSERT_TRUE(probe.connected()) << "the private office did not come up";
    }
    std::unique_ptr<CExcel> connection()
    {
        return std::make_unique<CExcel>(server, [this](const std::string&, const std::string& text, MsgIcon) {
            shown.push_back(text);
        }, "Gridmule");
    }
    std::string workbook(const std::string& name, const std::vector<std::string>& sheets)
    {
        const std::string path = dir.file(name);
        probe.CreateWorkbook(path, sheets);
        return path;
    }

    OfficeProbe probe{SharedOffice()->pipe()};
    OfficeServer server{SharedOffice()->Settings()};
    std::vector<std::string> shown;
    TempDir dir;
};

} // namespace

TEST_F(Office, WritesTheLayoutAndLeavesTheWorkbookOpenUnsaved)
{
    const std::string path = workbook("layout.xls", {"Data"});
    struct stat before{};
    ::stat(path.c_str(), &before);
    auto xls = connection();
    ASSERT_TRUE(xls->Connect(path, "Foglio1", "Foglio2")) << (shown.empty() ? "" : shown[0]);
    EXPECT_EQ(probe.SheetNames(path), (std::vector<std::string>{"Data", "Foglio2", "Foglio1"}));
    EXPECT_EQ(probe.ActiveSheet(path), "Foglio2");
    EXPECT_FALSE(probe.AutomaticCalculation(path));

    xls->ClearSheets();
    CodeTables tables;
    tables.codehist[0][6] = 10;
    tables.codehist[0][30] = 4;
    tables.codehist[1][48] = 2;
    updatexls(*xls, 2, 5, 0.3, tables);
    addcodestat(0.3, tables);
    writecodestat(*xls, 3, tables);
    addcodestat(25.0, tables);
    xls->Close();
    EXPECT_TRUE(shown.empty()) << shown[0];

    const std::vector<std::string> row1 = {"", "0.3", "6", "10", "", "30", "4", ""};
    for (int c = 1; c <= 8; ++c)
        EXPECT_EQ(probe.Cell(path, "Foglio1", 5, c), row1[static_cast<size_t>(c - 1)]) << "column " << c;
    EXPECT_EQ(probe.Cell(path, "Foglio2", 5, 3), "48");
    EXPECT_EQ(probe.Cell(path, "Foglio2", 5, 4), "2");
    EXPECT_EQ(probe.Cell(path, "Foglio2", 5, 5), "");
    EXPECT_EQ(probe.Cell(path, "Foglio1", 3 + 6, 20), "0.07142857142857142") << "(10 / 14) / 10";
    EXPECT_EQ(probe.Cell(path, "Foglio1", 3 + 30, 20), "0.02857142857142857") << "(4 / 14) / 10";
    EXPECT_EQ(probe.Cell(path, "Foglio1", 3, 20), "0");
    EXPECT_EQ(probe.Cell(path, "Foglio2", 3 + 48, 20), "0.1") << "written once: 25.0 adds nothing";
    EXPECT_EQ(probe.Cell(path, "Foglio1", 2, 20), "");
    EXPECT_EQ(probe.Cell(path, "Foglio1", 3 + 64, 20), "");

    // Closed: still open in the office, automatic calculation, nothing saved.
    EXPECT_TRUE(probe.IsOpen(path));
    EXPECT_TRUE(probe.AutomaticCalculation(path));
    struct stat after{};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    probe.CloseDocument(path);
}

// Every cell of rows 2-4, columns 1-9 holds the user's -7 before the blocks
// are written; afterwards the blocks' cells hold their values, all others -7.
TEST_F(Office, BlocksLandOnTheirCellsAndLeaveEveryOtherCellAsTheUserLeftIt)
{
    using Cells = std::map<std::pair<int, int>, std::string>;
    struct Case {
        const char* what;
        std::vector<sheet::CellBlock> blocks;
        Cells written;
    };
    const Case cases[] = {
        {"a histogram row: the gap columns keep their numbers",
         {{2, 2, 1, 1, {0.3}}, {2, 3, 1, 2, {6, 10}}, {2, 6, 1, 2, {30, 4}}},
         {{{2, 2}, "0.3"}, {{2, 3}, "6"}, {{2, 4}, "10"}, {{2, 6}, "30"}, {{2, 7}, "4"}}},
        {"the blocks of one row in any order",
         {{3, 7, 1, 2, {30, 4}}, {3, 1, 1, 1, {0.5}}, {3, 4, 1, 2, {6, 10}}},
         {{{3, 1}, "0.5"}, {{3, 4}, "6"}, {{3, 5}, "10"}, {{3, 7}, "30"}, {{3, 8}, "4"}}},
        {"blocks on several rows, one of two rows",
         {{2, 1, 1, 1, {1}}, {3, 4, 2, 2, {2, 3, 4, 5}}},
         {{{2, 1}, "1"}, {{3, 4}, "2"}, {{3, 5}, "3"}, {{4, 4}, "4"}, {{4, 5}, "5"}}},
        {"rows of one layout in one call, the gap between their pairs kept",
         {{2, 1, 1, 1, {1}}, {2, 2, 1, 2, {2, 3}}, {2, 5, 1, 2, {4, 5}}, {3, 1, 1, 1, {6}}, {3, 2, 1, 2, {7, 8}},
          {3, 5, 1, 2, {9, 10}}},
         {{{2, 1}, "1"}, {{2, 2}, "2"}, {{2, 3}, "3"}, {{2, 5}, "4"}, {{2, 6}, "5"},
          {{3, 1}, "6"}, {{3, 2}, "7"}, {{3, 3}, "8"}, {{3, 5}, "9"}, {{3, 6}, "10"}}},
        {"rows of two layouts, the longer one between two shorter ones",
         {{2, 1, 1, 1, {1}}, {2, 2, 1, 2, {2, 3}}, {3, 1, 1, 1, {4}}, {3, 2, 1, 2, {5, 6}}, {3, 5, 1, 2, {7, 8}},
          {4, 1, 1, 1, {9}}, {4, 2, 1, 2, {10, 11}}},
         {{{2, 1}, "1"}, {{2, 2}, "2"}, {{2, 3}, "3"}, {{3, 1}, "4"}, {{3, 2}, "5"}, {{3, 3}, "6"}, {{3, 5}, "7"},
          {{3, 6}, "8"}, {{4, 1}, "9"}, {{4, 2}, "10"}, {{4, 3}, "11"}}},
        {"DBL_MIN (the block call's \"not a number\") and a text go cell by cell",
         {{4, 2, 1, 3, {DBL_MIN, 8, std::string()}}},
         {{{4, 2}, "2.2250738585072014e-308"}, {{4, 3}, "8"}, {{4, 4}, ""}}},
    };
    const std::string path = workbook("blocks.xls", {"Foglio1", "Foglio2"});
    auto xls = connection();
    ASSERT_TRUE(xls->Connect(path, "Foglio1", "Foglio2"));
    for (const Case& c : cases) {
        for (int row = 2; row <= 4; ++row)
            for (int column = 1; column <= 9; ++column)
                probe.SetValue(path, "Foglio1", row, column, -7);
        xls->Cells1().SetBlocks(c.blocks);
        for (int row = 2; row <= 4; ++row) {
            for (int column = 1; column <= 9; ++column) {
                const auto at = c.written.find({row, column});
                EXPECT_EQ(probe.Cell(path, "Foglio1", row, column), at == c.written.end() ? "-7" : at->second)
                    << c.what << ": row " << row << " column " << column;
            }
        }
    }
    EXPECT_TRUE(shown.empty()) << shown[0];
    xls->Close();
    probe.CloseDocument(path);
}

// What Start would empty is looked for in the office's own cells: rows of
// values within the run's cells and column A-I's rows count, others not.
TEST_F(Office, CellsHoldingDataAreFoundWhereStartEmpties)
{
    const std::string path = workbook("held.xls", {"Foglio1", "Foglio2"});
    auto xls = connection();
    ASSERT_TRUE(xls->Connect(path, "Foglio1", "Foglio2"));
    EXPECT_EQ(cellsholdingdata(*xls, 2, 2), "");
    probe.SetValue(path, "Foglio1", 3, 2, -7);
    probe.SetValue(path, "Foglio1", 40, 9, 0); // a zero is data too
    probe.SetValue(path, "Foglio2", 2 + 63, 20, 0.5);
    probe.SetValue(path, "Foglio2", 305, 1, 1);   // below what Start empties
    probe.SetValue(path, "Foglio1", 2, 1 + 195, 1); // right of the widest row
    EXPECT_EQ(cellsholdingdata(*xls, 2, 2), "Foglio1 rows 3-40 and Foglio2's statistics (column T)")
        << "the statistics' 64 rows are told apart from the rows";
    xls->ClearSheets();
    clearrunarea(*xls, 2, 2);
    EXPECT_EQ(cellsholdingdata(*xls, 2, 2), "");
    EXPECT_EQ(probe.Cell(path, "Foglio2", 305, 1), "1");
    EXPECT_TRUE(shown.empty()) << shown[0];
    xls->Close();
    probe.CloseDocument(path);
}

TEST_F(Office, TakesOverTheOpenWorkbookAtItsPathAndFindsSheetsIgnoringCase)
{
    const std::string path = workbook("Taken.xls", {"foglio2", "X", "FOGLIO1"});
    probe.OpenHidden(path);
    const int open = probe.Documents();
    auto xls = connection();
    ASSERT_TRUE(xls->Connect(dir.path() + "/./Taken.xls", "Foglio1", "Foglio2"));
    EXPECT_EQ(probe.Documents(), open) << "not opened again";
    EXPECT_EQ(probe.SheetNames(path), (std::vector<std::string>{"foglio2", "X", "FOGLIO1"}));
    EXPECT_EQ(probe.ActiveSheet(path), "FOGLIO1");
    EXPECT_EQ(xls->Cells1().Name(), "FOGLIO1");
    EXPECT_EQ(xls->Cells2().Name(), "foglio2");
    xls->Cells2().SetItem(1, 1, 42);
    xls->Close();
    EXPECT_EQ(probe.Cell(path, "foglio2", 1, 1), "42");
    probe.CloseDocument(path);
}

TEST_F(Office, MissingFileIsReportedAndNotCreated)
{
    auto xls = connection();
    const std::string path = dir.file("none.xls");
    EXPECT_FALSE(xls->Connect(path, "Foglio1", "Foglio2"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("The workbook " + path + " does not exist, and Gridmule never creates one", 0), 0u)
        << "what helps first: " << shown[0];
    EXPECT_NE(shown[0].find("\r\n\r\nExcel Error:\r\n\r\n"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("type detection failed"), std::string::npos) << shown[0];
    EXPECT_FALSE(std::filesystem::exists(path));
    shown.clear();
    xls->Close();
    xls->Close();
    EXPECT_TRUE(shown.empty());
}

// A workbook the user closed takes nothing more: the writers do not retry
// it box after box, the conversion is told at once.
TEST_F(Office, WorkbookClosedByTheUserMidRunEndsTheWritesAtOnce)
{
    const std::string path = workbook("closed.xls", {"Foglio1", "Foglio2"});
    auto xls = connection();
    ASSERT_TRUE(xls->Connect(path, "Foglio1", "Foglio2"));
    probe.CloseDocument(path);
    CodeTables tables;
    EXPECT_THROW(updatexls(*xls, 1, 1, 0.0, tables), sheet::WorkbookClosed);
    EXPECT_THROW(writecodestat(*xls, 1, tables), sheet::WorkbookClosed);
    EXPECT_TRUE(shown.empty()) << shown.front();
    xls->Close();
}

TEST(OfficeFaults, StartsTheServerAndSurvivesItsDeath)
{
    PrivateOffice own;
    OfficeSettings settings = own.Settings();
    OfficeServer server(settings);
    TempDir dir;
    std::vector<std::string> shown;
    CExcel xls(server, [&](const std::string&, const std::string& text, MsgIcon) { shown.push_back(text); }, "Gridmule");
    // Nothing listens on this pipe yet: the connection starts the office itself.
    EXPECT_FALSE(xls.Connect(dir.file("absent.xls"), "Foglio1", ""));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("type detection failed"), std::string::npos) << shown[0];

    OfficeProbe probe(own.pipe(), 5);
    ASSERT_TRUE(probe.connected());
    const std::string path = dir.file("run.xls");
    probe.CreateWorkbook(path, {"Foglio1"});
    shown.clear();
    ASSERT_TRUE(xls.Connect(path, "Foglio1", ""));
    own.Signal(SIGKILL);
    CodeTables tables;
    // Gone: no attempt more, no box; the conversion says it once.
    EXPECT_THROW(updatexls(xls, 1, 1, 0.0, tables), sheet::ServerLost);
    xls.Close();
    EXPECT_TRUE(shown.empty()) << shown[0];
}

// A workbook under a folder named in Latin-1: the office names files in UTF-8
// only, and the box says so instead of the office's "Unsupported URL".
TEST(OfficeFaults, AWorkbookPathThatIsNotUtf8IsRefusedWithWhy)
{
    PrivateOffice own;
    own.Start();
    {
        OfficeProbe probe(own.pipe());
        ASSERT_TRUE(probe.connected());
    }
    OfficeServer server(own.Settings());
    TempDir dir;
    std::vector<std::string> shown;
    CExcel xls(server, [&](const std::string&, const std::string& text, MsgIcon) { shown.push_back(text); }, "Gridmule");
    const std::string path = dir.write("caf\xE9.xls", "not opened");
    EXPECT_FALSE(xls.Connect(path, "Foglio1", ""));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("caf\\xE9.xls is not UTF-8 (its name has bytes of another encoding)"), std::string::npos)
        << shown[0];
}

TEST(OfficeFaults, FrozenOfficeCallsEndAtTheTimeOut)
{
    PrivateOffice own;
    own.Start();
    OfficeProbe probe(own.pipe());
    ASSERT_TRUE(probe.connected());
    TempDir dir;
    const std::string path = dir.file("frozen.xls");
    probe.CreateWorkbook(path, {"Foglio1"});
    OfficeSettings settings = own.Settings();
    settings.callTimeout = std::chrono::seconds(2);
    OfficeServer server(settings);
    std::vector<std::string> shown;
    CExcel xls(server, [&](const std::string&, const std::string& text, MsgIcon) { shown.push_back(text); }, "Gridmule");
    ASSERT_TRUE(xls.Connect(path, "Foglio1", ""));
    own.Signal(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    CodeTables tables;
    try {
        updatexls(xls, 1, 1, 0.0, tables);
        ADD_FAILURE() << "a frozen office's call must fail";
    } catch (const sheet::ServerLost& e) {
        EXPECT_STREQ(e.what(), "The office did not answer within 2 s; the connection was closed");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    own.Signal(SIGCONT);
    xls.Close();
    EXPECT_TRUE(shown.empty()) << shown[0];
}

// An office program named where there is none: the box says where it was
// looked for, so that a typo in the setting shows.
TEST(OfficeSettings, TheOfficeProgramLookedForIsNamed)
{
    const char* before = std::getenv("TALLYFOLD_OFFICE_PROGRAM");
    const std::string kept = before ? before : "";
    ::setenv("TALLYFOLD_OFFICE_PROGRAM", "/nowhere/sofice", 1);
    const OfficeSettings settings = OfficeSettings::FromEnvironment();
    OfficeServer server(settings);
    std::vector<std::string> shown;
    CExcel xls(server, [&](const std::string&, const std::string& text, MsgIcon) { shown.push_back(text); }, "Gridmule");
    EXPECT_FALSE(xls.Connect("/data/run.xls", "Foglio1", ""));
    if (before)
        ::setenv("TALLYFOLD_OFFICE_PROGRAM", kept.c_str(), 1);
    else
        ::unsetenv("TALLYFOLD_OFFICE_PROGRAM");
    EXPECT_EQ(shown, std::vector<std::string>{"Server not found\r\nLooked for /nowhere/sofice (TALLYFOLD_OFFICE_PROGRAM).\r\n"
                                              "Install LibreOffice Calc, or name the office program to start in "
                                              "TALLYFOLD_OFFICE_PROGRAM."});
}
