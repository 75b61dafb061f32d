/*
 * Exercises CExcel against FakeServer, an in-memory office whose workbooks, sheets and settings
 * the tests set up beforehand and inspect afterwards. The Connection fixture wires a CExcel to one
 * such server and collects the messages it shows, writing a marker into the server's log as well,
 * so that a message can be placed among the server calls. A typical test fills server.books
 * (already open) or server.files (can be opened), calls Connect, and then looks at the books, the
 * log and the message texts. Failures come from the server.before hook, which runs inside a call
 * before that call takes effect. Tests that loop over cases build a fresh server and CExcel in the
 * loop, hiding the fixture's own.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cexcel.h"
#include "fakeserver.h"
#include "tempdir.h"

using namespace sheet;

namespace {

// One message as the callback received it; the icon is checked on arrival and not kept.
struct Shown {
    std::string caption, text;
};

class Connection : public ::testing::Test {
protected:
    // The callback runs later than this constructor, whenever xls reports something, so it reaches
    // shown and server through this.
    Connection()
        : xls(server, [this](const std::string& caption, const std::string& text, MsgIcon icon) {
              EXPECT_EQ(icon, MsgIcon::Error);
              shown.push_back({caption, text});
              // The marker shares the log with the server calls, which lets a test find what
              // happened before and after a message.
              server.log.push_back("message");
          }, "Gridmule")
    {
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& s : shown)
            out.push_back(s.text);
        return out;
    }
    // The book is a zero-based index into server.books, in the order of opening; at() throws when
    // the expected workbook was never added.
    std::vector<std::string> sheetnames(size_t book) const
    {
        std::vector<std::string> out;
        for (const auto& s : server.books.at(book)->sheets)
            out.push_back(s->name);
        return out;
    }

    // Declaration order matters: xls works on server and its callback writes to shown, so both are
    // built before it and destroyed after it.
    FakeServer server;
    std::vector<Shown> shown;
    CExcel xls;
};

using Texts = std::vector<std::string>;

} // namespace

// Another folder's workbook of the same name holds someone else's results:
// only the job's own file is taken over, else the named file is opened.
TEST_F(Connection, OnlyTheOpenWorkbookAtTheJobsPathIsTakenOver)
{
    struct Case {
        std::string job;
        // Index in server.books of the workbook that must end up active. Two are open at the
        // start, so 2 stands for one that Open appends.
        size_t taken;
    };
    const Case cases[] = {
        {"/data/b/run.xls", 1},
        {"/data/a/../b/./run.xls", 1},
        {"/data/a/run.xls", 0},
        {"/data/c/run.xls", 2}, // no path matches: the named file is opened
    };
    for (const auto& c : cases) {
        FakeServer server;
        server.books = {fakebook("run.xls", {"Foglio1"}), fakebook("run.xls", {"Foglio1"})};
        // fakebook() sets the path to the bare name, so both need a path of their own here; the
        // names stay equal, and only the path can tell the books apart.
        server.books[0]->path = "/data/a/run.xls";
        server.books[1]->path = "/data/b/run.xls";
        server.files["/data/c/run.xls"] = {"Foglio1"};
        CExcel xls(server, [](const std::string&, const std::string&, MsgIcon) {}, "Gridmule");
        ASSERT_TRUE(xls.Connect(c.job, "Foglio1", ""));
        // Stops the test before the next line would index past the end, should the expected third
        // workbook not have been opened.
        ASSERT_GT(server.books.size(), c.taken) << c.job;
        EXPECT_EQ(server.activeBook, server.books[c.taken]) << c.job;
        EXPECT_EQ(server.books.size(), c.taken == 2 ? 3u : 2u) << c.job;
    }
}

// Another user, or another Gridmule, opens a document while ours opens: it
// may stand where ours would have been in the list; ours is the one written.
TEST_F(Connection, TheWorkbookThatTheOpenReturnedIsTheOneWritten)
{
    server.books = {fakebook("other.xls", {"Foglio1"})};
    server.files["/data/run.xls"] = {"Foglio1", "Foglio2"};
    // The hook runs before Open appends its own workbook, so the list becomes other.xls,
    // theirs.xls, run.xls. Code that took the old count plus one as the position of its workbook
    // would land on theirs.xls. That one has the same sheet names, so a wrong choice would write
    // there without an error.
    server.before = [this](const std::string& entry) {
        if (entry.rfind("Open ", 0) == 0) {
            server.books.push_back(fakebook("theirs.xls", {"Foglio1", "Foglio2"}));
            server.books.back()->path = "/home/them/theirs.xls";
        }
    };
    ASSERT_TRUE(xls.Connect("/data/run.xls", "Foglio1", "Foglio2"));
    ASSERT_EQ(server.books.size(), 3u);
    EXPECT_EQ(server.activeBook, server.books[2]);
    EXPECT_EQ(server.activeBook->path, "/data/run.xls");
    xls.Cells1().SetItem(1, 1, 1.5);
    EXPECT_EQ(server.sheetnamed("run.xls", "Foglio1").cells.size(), 1u);
    EXPECT_TRUE(server.sheetnamed("theirs.xls", "Foglio1").cells.empty()) << "their document untouched";
}

// A hard link or a symlink names the same workbook: the one open is taken
// over, never opened a second time beside it.
TEST_F(Connection, AnotherNameOfTheOpenWorkbooksFileTakesItOver)
{
    TempDir dir;
    // These are real files on disk, because two names can be recognised as one file only by asking
    // the file system.
    const std::string book = dir.write("run.xls", "workbook");
    std::filesystem::create_hard_link(book, dir.file("hard.xls"));
    std::filesystem::create_symlink(book, dir.file("link.xls"));
    for (const std::string& name : {dir.file("hard.xls"), dir.file("link.xls")}) {
        FakeServer server;
        server.books = {fakebook("run.xls", {"Foglio1"})};
        server.books[0]->path = book;
        // Makes the link's name openable too: a CExcel that missed the match would then succeed
        // with a second workbook, which the size check below catches.
        server.files[name] = {"Foglio1"};
        CExcel xls(server, [](const std::string&, const std::string&, MsgIcon) {}, "Gridmule");
        ASSERT_TRUE(xls.Connect(name, "Foglio1", ""));
        EXPECT_EQ(server.books.size(), 1u) << name << ": not opened again";
        EXPECT_EQ(server.activeBook, server.books[0]) << name;
    }
}

TEST_F(Connection, TakesOverTheOpenWorkbookOfTheJobsPath)
{
    // The wanted sheets exist in another letter case and in reverse order, so they must be found
    // without regard to case and position, and keep the names they have.
    server.books = {fakebook("other.xls", {"Foglio1"}), fakebook("run.xls", {"a", "FOGLIO2", "foglio1"})};
    server.books[1]->path = "/elsewhere/run.xls";
    ASSERT_TRUE(xls.Connect("/elsewhere/run.xls", "Foglio1", "Foglio2"));
    EXPECT_EQ(server.activeBook, server.books[1]);
    EXPECT_EQ(server.books[1]->active->name, "foglio1");
    EXPECT_EQ(sheetnames(1), (Texts{"a", "FOGLIO2", "foglio1"})) << "nothing added";
    EXPECT_EQ(xls.Cells1().Name(), "foglio1");
    EXPECT_EQ(xls.Cells2().Name(), "FOGLIO2");
    EXPECT_FALSE(server.visible);
    EXPECT_EQ(server.calculation, kCalculationManual);
    EXPECT_TRUE(shown.empty());
    // Scans the whole log, since a second Open of the same path might otherwise leave the checks
    // on names and cells satisfied.
    for (const auto& e : server.log)
        EXPECT_NE(e.rfind("Open", 0), 0u) << "not opened again";
}

TEST_F(Connection, OpensTheFileAndAddsMissingSheetsAfterTheOldLast)
{
    server.books = {fakebook("other.xls", {})};
    server.files["/data/run.xls"] = {"Sheet1", "Sheet2"};
    ASSERT_TRUE(xls.Connect("/data/run.xls", "Foglio1", "Foglio2"));
    EXPECT_EQ(server.activeBook, server.books[1]);
    EXPECT_TRUE(server.visible);
    // Each missing sheet goes directly after Sheet2, the last one in the file, so the sheet added
    // later stands in front of the one added earlier.
    EXPECT_EQ(sheetnames(1), (Texts{"Sheet1", "Sheet2", "Foglio2", "Foglio1"}));
    // The fake leaves the active sheet alone when it adds one, and a newly opened book starts on
    // its first, so this result needs an explicit Activate.
    EXPECT_EQ(server.books[1]->active->name, "Foglio2");
    xls.Cells1().SetItem(1, 1, 1.5);
    xls.Cells2().SetItem(2, 2, 7);
    EXPECT_EQ(server.sheetnamed("run.xls", "Foglio1").cells.at({1, 1}), CellValue(1.5));
    EXPECT_EQ(server.sheetnamed("run.xls", "Foglio2").cells.at({2, 2}), CellValue(7));
}

TEST_F(Connection, WithoutSecondSheetNameOnlyTheFirstIsSet)
{
    server.books = {fakebook("run.xls", {"Foglio1"})};
    ASSERT_TRUE(xls.Connect("run.xls", "Foglio1", ""));
    EXPECT_FALSE(xls.Cells2().Attached());
    // Drops the entries from Connect, so that the comparison below sees the calls of ClearSheets
    // alone.
    server.log.clear();
    xls.ClearSheets();
    EXPECT_EQ(server.log, Texts{"ClearCells Foglio1 1 1 299 9"});
}

TEST_F(Connection, ServerMissingOrNotStarting)
{
    server.installed = false;
    EXPECT_FALSE(xls.Connect("/data/run.xls", "Foglio1", "Foglio2"));
    server.installed = true;
    // With no running server GetActiveObject returns an empty handle, which sends Connect on to
    // StartServer; that throws the startFailure text, and the second message must carry it.
    server.running = false;
    server.startFailure = "soffice did not accept on pipe tallyfold within 30 s";
    EXPECT_FALSE(xls.Connect("/data/run.xls", "Foglio1", "Foglio2"));
    const std::string advice = "Install LibreOffice Calc, or name the office program to start in TALLYFOLD_OFFICE_PROGRAM.";
    EXPECT_EQ(texts(), (Texts{"Server not found\r\nLooked for /opt/office/soffice.\r\n" + advice,
                              "Server not found:\r\nsoffice did not accept on pipe tallyfold within 30 s\r\n" + advice}));
    EXPECT_EQ(shown[0].caption, "Gridmule");
}

TEST_F(Connection, FailureKindsAndTheirTexts)
{
    // The failure to inject, the exact message expected for it, and whether automatic calculation
    // must be restored before the message appears or may follow it.
    struct Case {
        std::function<void()> fail;
        std::string text;
        bool closedBeforeMessage;
    };
    // Failures that bring a description show it and close first, while std::bad_alloc gives the
    // bare text and closes afterwards. The 3000 characters of the last case come out cut to 2047.
    const Case cases[] = {
        {[] { throw ServerError("Unsupported URL"); }, "Excel Error:\r\n\r\nUnsupported URL\r\n", true},
        {[] { throw StatusFailure("Binary URP bridge disposed during call"); },
         "Excel Error:\r\n\r\nBinary URP bridge disposed during call\r\n", true},
        {[] { throw std::bad_alloc(); }, "Excel Error", false},
        {[] { throw ServerError(std::string(3000, 'x')); }, "Excel Error:\r\n\r\n" + std::string(2047, 'x') + "\r\n", true},
    };
    for (const auto& c : cases) {
        FakeServer server;
        server.books = {fakebook("run.xls", {"Foglio1"})};
        server.books[0]->path = "/data/run.xls";
        // Sheets takes a workbook handle, so by the time this fires Connect has already found its
        // workbook and has a connection to close.
        server.before = [&](const std::string& e) {
            if (e == "Sheets")
                c.fail();
        };
        std::vector<std::string> got;
        CExcel xls(server, [&](const std::string&, const std::string& text, MsgIcon) {
            got.push_back(text);
            server.log.push_back("message");
        }, "Gridmule");
        EXPECT_FALSE(xls.Connect("/data/run.xls", "Foglio1", "Foglio2"));
        // Exactly one message is also what makes the order check below meaningful: without a
        // marker in the log, msg would be the end and any call would seem to precede it.
        EXPECT_EQ(got, Texts{c.text});
        // Closing sets automatic calculation: find it relative to the message.
        const auto msg = std::find(server.log.begin(), server.log.end(), "message");
        const auto calc = std::find(server.log.begin(), server.log.end(), "SetCalculation -4105");
        ASSERT_NE(calc, server.log.end());
        EXPECT_EQ(calc < msg, c.closedBeforeMessage) << c.text;
        EXPECT_EQ(server.calculation, kCalculationAutomatic) << c.text;
    }
}

TEST_F(Connection, MissingFileIsNotCreatedAndReportsTheServersDescription)
{
    server.books = {fakebook("other.xls", {})};
    EXPECT_FALSE(xls.Connect("/data/none.xls", "Foglio1", "Foglio2"));
    EXPECT_EQ(texts(), Texts{"The workbook /data/none.xls does not exist, and Gridmule never creates one: create it in "
                             "the office, or correct File xls.\r\n\r\nExcel Error:\r\n\r\nUnsupported URL "
                             "<file:///data/none.xls>: \"type detection failed\"\r\n"});
    EXPECT_EQ(server.books.size(), 1u);
}

// A read-only workbook takes some writes and refuses others: refused before
// the first, whether it was open already or is opened now.
TEST_F(Connection, ReadOnlyWorkbookIsRefusedBeforeAnythingIsWritten)
{
    // First round: the workbook is already open and read-only. Second round: it is opened from
    // server.files and turns out read-only afterwards.
    for (const bool open : {true, false}) {
        FakeServer server;
        std::vector<std::string> got;
        CExcel xls(server, [&](const std::string&, const std::string& text, MsgIcon) { got.push_back(text); }, "Gridmule");
        if (open) {
            server.books = {fakebook("run.xls", {"Data"})};
            // This path must not exist on the machine running the test, because the expected
            // message includes the system's reason, "No such file or directory".
            server.books[0]->path = "/nonexistent/run.xls";
            server.books[0]->readOnly = true;
        } else {
            server.files["/nonexistent/run.xls"] = {"Data"};
            // The workbook does not exist until Open has run, so the flag is set at the last
            // moment: the hook runs before ReadOnly reads it, and back() is the book just opened.
            server.before = [&](const std::string& e) {
                if (e == "ReadOnly")
                    server.books.back()->readOnly = true;
            };
        }
        EXPECT_FALSE(xls.Connect("/nonexistent/run.xls", "Foglio1", "Foglio2")) << open;
        ASSERT_EQ(got.size(), 1u) << open;
        EXPECT_EQ(got[0], "The workbook \"/nonexistent/run.xls\" is read-only: the file is not writable for you (No such "
                          "file or directory). Nothing was written. Make the file writable, or choose a workbook of "
                          "your own, then press Start again.");
        ASSERT_EQ(server.books.back()->sheets.size(), 1u) << "no sheet added";
        EXPECT_EQ(server.books.back()->sheets[0]->name, "Data");
        // Of the entries that begin with "Set", just the calculation mode and the visibility may
        // appear; a SetName, SetCell or SetBlocks fails the test.
        for (const auto& e : server.log)
            EXPECT_TRUE(e.rfind("Set", 0) != 0 || e.rfind("SetCalculation", 0) == 0 || e == "SetVisible") << e;
    }
}

TEST_F(Connection, PathWithoutFileNameFailsOnlyWhenWorkbooksAreOpen)
{
    server.books = {fakebook("a.xls", {})};
    EXPECT_FALSE(xls.Connect("  ", "Foglio1", ""));
    EXPECT_EQ(texts(), Texts{"Excel Error"});
}

TEST_F(Connection, ClearSheetsInOneCallPerSheet)
{
    server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
    ASSERT_TRUE(xls.Connect("run.xls", "Foglio1", "Foglio2"));
    // The two cells sit on either side of the lower edge: the area starts at row 1 and has 299
    // rows, so row 299 is its last and row 300 is outside.
    server.sheetnamed("run.xls", "Foglio2").cells[{299, 9}] = 5;
    server.sheetnamed("run.xls", "Foglio2").cells[{300, 9}] = 6;
    server.log.clear();
    xls.ClearSheets();
    EXPECT_EQ(server.log, (Texts{"ClearCells Foglio1 1 1 299 9", "ClearCells Foglio2 1 1 299 9"}));
    EXPECT_EQ(server.sheetnamed("run.xls", "Foglio2").cells.at({299, 9}), CellValue(std::string()));
    EXPECT_EQ(server.sheetnamed("run.xls", "Foglio2").cells.at({300, 9}), CellValue(6)) << "outside the area";
    EXPECT_TRUE(shown.empty());
}

TEST_F(Connection, ClearSheetsFallsBackToCellsAndRetriesFromTheStartAtMostThreeTimes)
{
    server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
    ASSERT_TRUE(xls.Connect("run.xls", "Foglio1", "Foglio2"));
    // The range call fails, so the cells decide, as they would without it.
    server.log.clear();
    // Lets the chosen cell fail once. The && evaluates the decrement only when the entry matches,
    // so the first match throws, and the same cell passes on the second attempt.
    int failures = 1;
    server.before = [&](const std::string& e) {
        if (e.rfind("ClearCells", 0) == 0)
            throw ServerError("no ranges");
        if (e == "SetCell Foglio2 5 3" && failures-- > 0)
            throw StatusFailure("gone");
    };
    xls.ClearSheets();
    EXPECT_EQ(texts(), Texts{"Excel Error:\r\n\r\ngone\r\n"});
    // Rows 1 to 4, two cells of row 5 and the one that failed, then everything again.
    const size_t firstAttempt = (4 * 9 + 2) * 2 + 2;
    // The sheets are cleared cell by cell in turn, so the first attempt makes (36 + 2) * 2 + 2 =
    // 78 writes, the last being the failing one. The full second attempt adds 2 * 299 * 9 = 5382,
    // which gives 5460. In the log, entry 0 is the range call, 1 to 78 are the cells and 79 is the
    // message.
    EXPECT_EQ(server.writes(), firstAttempt + 2u * 299 * 9);
    EXPECT_EQ(server.log[0], "ClearCells Foglio1 1 1 299 9");
    EXPECT_EQ(server.log[1], "SetCell Foglio1 1 1");
    EXPECT_EQ(server.log[1 + firstAttempt], "message");
    EXPECT_EQ(server.log[1 + firstAttempt + 1], "ClearCells Foglio1 1 1 299 9") << "each attempt tries the range first";
    EXPECT_EQ(server.log[1 + firstAttempt + 2], "SetCell Foglio1 1 1") << "restarts at row 1, column 1";
    EXPECT_EQ(std::get<std::string>(server.sheetnamed("run.xls", "Foglio2").cells.at({299, 9})), "");

    shown.clear();
    server.log.clear();
    server.before = [](const std::string& e) {
        if (e.rfind("SetCell", 0) == 0 || e.rfind("ClearCells", 0) == 0)
            throw ServerError("refused");
    };
    xls.ClearSheets();
    // Each attempt has its range call refused without a message, then its first cell refused with
    // one: three messages and three writes, since writes() counts refused cells too.
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(server.writes(), 3u);
}

TEST_F(Connection, CalculationSwitch)
{
    server.books = {fakebook("run.xls", {"Foglio1", "Foglio2", "x"})};
    ASSERT_TRUE(xls.Connect("run.xls", "Foglio1", "Foglio2"));
    xls.SetManualCalculation(false);
    EXPECT_EQ(server.calculation, kCalculationAutomatic);
    // One call for each sheet of the workbook, including "x", which is not one of the job's two.
    EXPECT_EQ(server.enabled, 3);
    // Throwing from the hook leaves the fake before it stores the mode, so the automatic mode set
    // above must still be there.
    server.before = [](const std::string& e) {
        if (e.rfind("SetCalculation", 0) == 0)
            throw ServerError("busy");
    };
    xls.SetManualCalculation(true);
    EXPECT_EQ(server.calculation, kCalculationAutomatic) << "unchanged when the put failed";
    EXPECT_EQ(texts(), Texts{"Excel Error:\r\n\r\nbusy\r\n"});
}

TEST_F(Connection, CloseLeavesTheWorkbookAndReachesNothingTwice)
{
    server.books = {fakebook("run.xls", {"Foglio1", "Foglio2"})};
    ASSERT_TRUE(xls.Connect("run.xls", "Foglio1", "Foglio2"));
    xls.Close();
    EXPECT_EQ(server.calculation, kCalculationAutomatic);
    // The name can still be read after Close, although the sheet is no longer reachable.
    EXPECT_EQ(xls.Cells1().Name(), "Foglio1");
    server.log.clear();
    xls.Close();
    // Writing through a closed connection must be dropped quietly: no server call and no message.
    xls.Cells1().SetItem(1, 1, 1.0);
    EXPECT_TRUE(server.log.empty());
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(server.books.size(), 1u);

    CExcel failed(server, [&](const std::string&, const std::string& text, MsgIcon) { shown.push_back({"", text}); }, "Gridmule");
    // The same server now counts as not installed, so this Connect fails before it has anything
    // that Close could undo.
    server.installed = false;
    EXPECT_FALSE(failed.Connect("run.xls", "Foglio1", ""));
    // The failed Connect has logged its calls and shown its message; both are cleared so that what
    // remains is due to Close.
    server.log.clear();
    shown.clear();
    failed.Close();
    EXPECT_TRUE(server.log.empty());
    EXPECT_TRUE(shown.empty());
}

TEST(SplitPath, Components)
{
    struct Case {
        const char* path;
        std::vector<std::string> parts;
    };
    // A leading slash gives an empty first part and a double slash inside the path an empty middle
    // one, but a trailing slash adds nothing. A path that starts with two slashes keeps "/" as its
    // first part, and an empty path has no parts at all.
    const Case cases[] = {
        {"/data/run/out.xls", {"", "data", "run", "out.xls"}},
        {"out.xls", {"out.xls"}},
        {"  a / b.xls ", {"a", " b.xls"}}, // the last component is not trimmed
        {"a//b", {"a", "", "b"}},
        {"//srv/share/x", {"/", "srv", "share", "x"}},
        {"dir/", {"dir"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CExcel::SplitPath(c.path), c.parts) << c.path;
}
