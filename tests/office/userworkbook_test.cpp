// The workbook in a user's hands while a run writes into it: sheets removed or
// protected, twin file names, lock files, a frozen office, a headless office
// taken over from a desktop session. Against a real headless LibreOffice.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>

#include "cexcel.h"
#include "codetables.h"
#include "officeprobe.h"
#include "officeprocess.h"
#include "officeserver.h"
#include "officetext.h"
#include "privateoffice.h"
#include "sharedoffice.h"
#include "sheetwriters.h"
#include "tempdir.h"

namespace {

using Texts = std::vector<std::string>;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SharedOfficeEnvironment);

// A connection of Gridmule's to an office, recording what the user is shown.
struct Connection {
    explicit Connection(const OfficeSettings& settings) : server(settings) {}
    OfficeServer server;
    Texts shown;
    CExcel xls{server, [this](const std::string&, const std::string& text, MsgIcon) { shown.push_back(text); },
               "Gridmule"};
};

class UserWorkbook : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(probe.connected()) << "the private office did not come up"; }
    std::string workbook(const std::string& name, const std::vector<std::string>& sheets)
    {
        const std::string path = dir.file(name);
        probe.CreateWorkbook(path, sheets);
        return path;
    }

    OfficeProbe probe{SharedOffice()->pipe()};
    Connection gridmule{SharedOffice()->Settings()};
    TempDir dir;
};

CodeTables BlockTables()
{
    CodeTables tables;
    tables.codehist[0][6] = 2;
    tables.codehist[1][47] = 3;
    return tables;
}

} // namespace

// A sheet removed in the office is gone, not a write to try again: the
// write says so at once (the conversion ends on it with one message), with
// no box, and nothing lands in the sheet beside it.
TEST_F(UserWorkbook, ASheetRemovedDuringTheRunFailsItsWritesAndNothingLandsElsewhere)
{
    const std::string path = workbook("removed.xls", {"Data", "Foglio1", "Foglio2"});
    CExcel& xls = gridmule.xls;
    ASSERT_TRUE(xls.Connect(path, "Foglio1", "Foglio2"));
    xls.ClearSheets();
    probe.RemoveSheet(path, "Foglio2");

    CodeTables tables = BlockTables();
    EXPECT_THROW(updatexls(xls, 1, 2, 0.5, tables), sheet::SheetGone);
    addcodestat(0.5, tables);
    EXPECT_THROW(writecodestat(xls, 1, tables), sheet::SheetGone);
    EXPECT_EQ(gridmule.shown, Texts{}) << "no box, and no retry";
    EXPECT_EQ(probe.Cell(path, "Foglio1", 2, 1), "0.5") << "the sheet still there is written";
    EXPECT_EQ(probe.Cell(path, "Foglio1", 2, 3), "2");
    for (const auto& [row, column] : {std::pair{2, 1}, {2, 2}, {2, 3}, {1 + 47, 20}, {1 + 6, 20}})
        EXPECT_EQ(probe.Cell(path, "Data", row, column), "") << "row " << row << " column " << column;
    xls.Close();
    probe.CloseDocument(path);
}

TEST_F(UserWorkbook, ASheetPutBeforeOursDuringTheRunMovesNoDataIntoIt)
{
    const std::string path = workbook("inserted.xls", {"Foglio1", "Foglio2"});
    CExcel& xls = gridmule.xls;
    ASSERT_TRUE(xls.Connect(path, "Foglio1", "Foglio2"));
    xls.ClearSheets();
    CodeTables tables = BlockTables();
    updatexls(xls, 1, 2, 0.5, tables);
    probe.InsertSheet(path, "Nuovo", 0);
    updatexls(xls, 1, 3, 0.6, tables);
    addcodestat(0.6, tables);
    writecodestat(xls, 1, tables);
    EXPECT_TRUE(gridmule.shown.empty()) << gridmule.shown[0];
    for (const char* sheet : {"Foglio1", "Foglio2"})
        EXPECT_EQ(probe.Cell(path, sheet, 3, 1), "0.6") << sheet;
    EXPECT_EQ(probe.Cell(path, "Foglio1", 3, 2), "6");
    EXPECT_EQ(probe.Cell(path, "Foglio2", 3, 2), "47");
    EXPECT_EQ(probe.Cell(path, "Foglio2", 1 + 47, 20), "0.1");
    for (const auto& [row, column] : {std::pair{3, 1}, {3, 2}, {1 + 6, 20}, {1 + 47, 20}})
        EXPECT_EQ(probe.Cell(path, "Nuovo", row, column), "") << "row " << row << " column " << column;
    xls.Close();
    probe.CloseDocument(path);
}

TEST_F(UserWorkbook, OfTwoOpenWorkbooksWithOneFileNameTheJobsPathIsTaken)
{
    ::mkdir(dir.file("a").c_str(), 0700);
    ::mkdir(dir.file("b").c_str(), 0700);
    const std::string job = workbook("a/run.xls", {"Foglio1"});
    const std::string other = workbook("b/run.xls", {"Foglio1"});
    probe.OpenHidden(job);
    probe.OpenHidden(other); // opened last
    ASSERT_TRUE(gridmule.xls.Connect(job, "Foglio1", ""));
    gridmule.xls.Cells1().SetItem(1, 1, 42);
    gridmule.xls.Close();
    EXPECT_EQ(probe.Cell(job, "Foglio1", 1, 1), "42");
    EXPECT_EQ(probe.Cell(other, "Foglio1", 1, 1), "");
    probe.CloseDocument(job);
    probe.CloseDocument(other);
}

TEST_F(UserWorkbook, AClearOnAProtectedSheetIsReportedNotPassedOver)
{
    const std::string path = workbook("protected.xls", {"Foglio1", "Foglio2"});
    probe.OpenHidden(path);
    probe.SetValue(path, "Foglio1", 5, 5, 7);
    probe.ProtectSheet(path, "Foglio1");
    ASSERT_TRUE(gridmule.xls.Connect(path, "Foglio1", "Foglio2"));
    gridmule.xls.ClearSheets();
    const std::string refused = "Excel Error:\r\n\r\nThe sheet Foglio1 is protected: its cells cannot be cleared\r\n";
    EXPECT_EQ(gridmule.shown, (Texts{refused, refused, refused}));
    gridmule.xls.Close();
    probe.CloseDocument(path);
}

// Open read-only in the office, the workbook took the statistics but not the
// clear or the rows, and a missing sheet could not be named: refused before
// anything is written, with why.
TEST_F(UserWorkbook, AWorkbookOpenReadOnlyIsRefusedBeforeAnythingIsWritten)
{
    const std::string path = workbook("readonly.xls", {"Data"});
    probe.OpenHidden(path, true);
    ASSERT_TRUE(probe.ReadOnly(path));
    EXPECT_FALSE(gridmule.xls.Connect(path, "Foglio1", "Foglio2"));
    ASSERT_EQ(gridmule.shown.size(), 1u);
    EXPECT_EQ(gridmule.shown[0], "The workbook \"" + path +
                                     "\" is read-only: the office opened it read-only (it may be open read-only "
                                     "already, or held by another program). Nothing was written. Close it in the "
                                     "office, then press Start again.");
    EXPECT_EQ(probe.SheetNames(path), std::vector<std::string>{"Data"}) << "no sheet added";
    probe.CloseDocument(path);
}

TEST_F(UserWorkbook, ALockHeldByAnotherUserIsNamed)
{
    const std::string path = workbook("locked.xls", {"Foglio1"});
    std::ofstream(dir.file(".~lock.locked.xls#"))
        << "Maria Rossi,mrossi,labpc7,17.12.2026 09:15,file:///home/mrossi/.config/libreoffice/4;";
    EXPECT_FALSE(gridmule.xls.Connect(path, "Foglio1", ""));
    ASSERT_EQ(gridmule.shown.size(), 1u);
    EXPECT_EQ(gridmule.shown[0], "Excel Error:\r\n\r\n" + path +
                                     " is locked by Maria Rossi on labpc7 since 17.12.2026 09:15. Close it there, or "
                                     "wait until it is closed, then press Start again.\r\n");
    EXPECT_FALSE(probe.IsOpen(path));
}

TEST_F(UserWorkbook, AnotherOfficesLockIsNamedWhileItRunsAndIgnoredOnceItIsGone)
{
    const std::string path = workbook("shared.xls", {"Foglio1"});
    PrivateOffice other; // the user's other office, on this host
    other.Start();
    {
        OfficeProbe otherProbe(other.pipe());
        ASSERT_TRUE(otherProbe.connected());
        otherProbe.OpenHidden(path);
    }
    ASSERT_TRUE(std::filesystem::exists(dir.file(".~lock.shared.xls#")));
    EXPECT_FALSE(gridmule.xls.Connect(path, "Foglio1", ""));
    ASSERT_EQ(gridmule.shown.size(), 1u);
    EXPECT_EQ(gridmule.shown[0].rfind("Excel Error:\r\n\r\n" + path + " is locked by ", 0), 0u) << gridmule.shown[0];
    EXPECT_NE(gridmule.shown[0].find(" since "), std::string::npos) << "who and since when, from the lock";

    other.Stop(); // it crashes: its lock stays, its owner is gone
    ASSERT_TRUE(std::filesystem::exists(dir.file(".~lock.shared.xls#")));
    Connection again(SharedOffice()->Settings());
    ASSERT_TRUE(again.xls.Connect(path, "Foglio1", "")) << again.shown.at(0);
    EXPECT_FALSE(probe.ReadOnly(path));
    again.xls.Cells1().SetItem(1, 1, 8);
    EXPECT_EQ(probe.Cell(path, "Foglio1", 1, 1), "8");
    again.xls.Close();
    probe.CloseDocument(path);
}

TEST_F(UserWorkbook, OfficeMessagesComeWithoutSourceLocations)
{
    const std::string path = workbook("message.xls", {"Foglio1"});
    ASSERT_TRUE(gridmule.xls.Connect(path, "Foglio1", ""));
    try {
        gridmule.xls.Cells1().SetItem(0, 0, 1.0); // no such cell: the office says only where it failed
        ADD_FAILURE() << "the office took cell 0, 0";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "com.sun.star.lang.IndexOutOfBoundsException");
    }
    gridmule.xls.Close();
    probe.CloseDocument(path);
}

TEST(OfficeText, SourceLocationsAreCutOff)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Sheet is gone at ./sc/source/ui/unoobj/cellsuno.cxx:4643", "Sheet is gone"},
        {"at ./sc/source/ui/unoobj/cellsuno.cxx:4643", ""},
        {"type detection failed", "type detection failed"},
        {"meet at noon", "meet at noon"},
        {"ratio at 3:4", "ratio at 3:4"},
        {"gone at ./a/b.cxx:12 at ./c/d.cxx:7", "gone at ./a/b.cxx:12"},
    };
    for (const auto& [message, text] : cases)
        EXPECT_EQ(office::UserText(rtl::OUString::createFromAscii(message)), text) << message;
}

TEST(OfficeInUse, AStaleLockLeftByACrashDoesNotStopTheRun)
{
    PrivateOffice own;
    own.Start();
    TempDir dir;
    const std::string path = dir.file("crashed.xls");
    {
        OfficeProbe probe(own.pipe());
        ASSERT_TRUE(probe.connected());
        probe.CreateWorkbook(path, {"Foglio1"});
        probe.OpenHidden(path);
    }
    own.Stop(); // the office crashes with the workbook open
    ASSERT_TRUE(std::filesystem::exists(dir.file(".~lock.crashed.xls#"))) << "a crash leaves the lock";
    own.Start();
    OfficeProbe probe(own.pipe());
    ASSERT_TRUE(probe.connected());
    Connection gridmule(own.Settings());
    ASSERT_TRUE(gridmule.xls.Connect(path, "Foglio1", "")) << gridmule.shown.at(0);
    EXPECT_FALSE(probe.ReadOnly(path));
    gridmule.xls.Cells1().SetItem(1, 1, 5);
    EXPECT_EQ(probe.Cell(path, "Foglio1", 1, 1), "5");
    gridmule.xls.Close();
}

TEST(OfficeInUse, AnOfficeFrozenBeforeTheAttachFailsWithinTheTimeOut)
{
    PrivateOffice own;
    own.Start();
    {
        OfficeProbe probe(own.pipe());
        ASSERT_TRUE(probe.connected());
    }
    OfficeSettings settings = own.Settings();
    settings.callTimeout = std::chrono::seconds(2);
    Connection gridmule(settings);
    own.Signal(SIGSTOP);
    const auto start = std::chrono::steady_clock::now();
    TempDir dir;
    EXPECT_FALSE(gridmule.xls.Connect(dir.file("any.xls"), "Foglio1", ""));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    own.Signal(SIGCONT);
    EXPECT_EQ(gridmule.shown,
              Texts{"Excel Error:\r\n\r\nThe office did not answer within 2 s; the connection was closed\r\n"});
}

TEST(OfficeInUse, AHeadlessOfficeTakenOverFromADesktopSessionShowsNoWindow)
{
    PrivateOffice own;
    own.Start();
    OfficeProbe probe(own.pipe());
    ASSERT_TRUE(probe.connected());
    TempDir dir;
    const std::string path = dir.file("desktop.xls");
    probe.CreateWorkbook(path, {"Foglio1"});
    OfficeSettings settings = own.Settings();
    settings.headless = false; // Gridmule itself runs on a display
    Connection gridmule(settings);
    ASSERT_TRUE(gridmule.xls.Connect(path, "Foglio1", "")) << gridmule.shown.at(0);
    gridmule.xls.Cells1().SetItem(1, 1, 3);
    gridmule.xls.Close();
    EXPECT_TRUE(gridmule.shown.empty());
    EXPECT_EQ(probe.Cell(path, "Foglio1", 1, 1), "3") << "the office is still alive";
    EXPECT_EQ(own.Signal(0) > 0, true);
}

namespace {

// A socket at the pipe's place, made and listened on by a process of its own
// that counts the bytes it is sent. owner: the uid the socket file gets;
// listener: the uid the process listens as.
struct ForeignListener {
    ForeignListener(const std::string& path, uid_t owner, uid_t listener)
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid = ::fork();
        if (pid == 0) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
            ::unlink(path.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chown(path.c_str(), owner, owner) != 0 ||
                ::setgid(listener) != 0 || ::setuid(listener) != 0 || ::listen(fd, 4) != 0)
                ::_exit(255);
            (void)!::write(ready[1], "x", 1);
            int bytes = 0;
            for (;;) { // until killed: every connection's bytes
                const int c = ::accept(fd, nullptr, nullptr);
                char buf[256];
                for (ssize_t n; c >= 0 && (n = ::read(c, buf, sizeof buf)) > 0;)
                    bytes += static_cast<int>(n);
                if (c >= 0)
                    ::close(c);
                const std::string count = std::to_string(bytes);
                (void)!::write(ready[1], count.data(), count.size());
            }
        }
        char x;
        EXPECT_EQ(::read(ready[0], &x, 1), 1);
        ::close(ready[1]);
        m_report = ready[0];
        m_path = path;
    }
    ~ForeignListener()
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(m_report);
        ::unlink(m_path.c_str());
    }
    // What the listener has been sent so far, after each connection it saw.
    std::string Received()
    {
        ::fcntl(m_report, F_SETFL, O_NONBLOCK);
        char buf[64] = {};
        const ssize_t n = ::read(m_report, buf, sizeof buf - 1);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("no connection");
    }
    pid_t pid = -1;

private:
    int m_report = -1;
    std::string m_path;
};

} // namespace

// Another local user makes the user's pipe first: Gridmule must not speak the
// office protocol to it (it would read what we write and call back into what
// we hand it), whether the socket or only the process behind it is foreign.
TEST_F(UserWorkbook, AnOfficePipeOfAnotherUserIsRefusedBeforeAByteIsWritten)
{
    constexpr uid_t kNobody = 65534;
    if (::getuid() != 0)
        GTEST_SKIP() << "making a socket of another user takes root";
    const std::string path = workbook("pipe.xls", {"Foglio1"});
    struct Case {
        uid_t owner, listener;
        std::string text;
    };
    const std::string pipe = "tallyfold_foreign_" + std::to_string(::getpid());
    const std::string socket = office::PipePath(pipe);
    const std::string advice = ", not to you: Gridmule does not talk to it. Choose another pipe with TALLYFOLD_OFFICE_PIPE.";
    const Case cases[] = {
        {kNobody, kNobody, "The office pipe " + socket + " belongs to nobody (uid 65534)" + advice},
        {0, kNobody, "The process behind the office pipe " + socket + " (pid "},
    };
    for (const auto& c : cases) {
        ForeignListener foreign(socket, c.owner, c.listener);
        OfficeSettings settings = SharedOffice()->Settings();
        settings.pipe = pipe;
        Connection run(settings);
        EXPECT_FALSE(run.xls.Connect(path, "Foglio1", ""));
        ASSERT_EQ(run.shown.size(), 1u);
        EXPECT_EQ(run.shown[0].rfind("Excel Error:\r\n\r\n" + c.text, 0), 0u) << run.shown[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::string received = foreign.Received();
        EXPECT_TRUE(received == "no connection" || received == "0") << "bytes sent to the foreign pipe: " << received;
    }
}

// Calc moves what pointed into a removed sheet to a neighbour, which for the
// first sheet takes its place: the writes that follow a removal fail wherever
// the sheet stood, and nothing lands in a sheet that took its place.
TEST_F(UserWorkbook, ASheetRemovedAfterItsFirstRowsFailsItsWritesWhereverItStood)
{
    const std::vector<std::vector<std::string>> layouts = {
        {"Foglio1", "Foglio2", "Data"}, {"Data", "Foglio1", "Foglio2"}, {"Foglio2", "Data", "Foglio1"}};
    int n = 0;
    for (const auto& sheets : layouts) {
        SCOPED_TRACE(sheets[0] + "," + sheets[1] + "," + sheets[2]);
        const std::string path = workbook("removed" + std::to_string(n++) + ".xls", sheets);
        Connection gridmule(SharedOffice()->Settings());
        CExcel& xls = gridmule.xls;
        ASSERT_TRUE(xls.Connect(path, "Foglio1", "Foglio2"));
        xls.ClearSheets();
        CodeTables tables = BlockTables();
        updatexls(xls, 1, 2, 0.5, tables);
        addcodestat(0.5, tables);
        writecodestat(xls, 1, tables);
        probe.RemoveSheet(path, "Foglio1");
        tables.codehist[0][9] = 4;
        tables.codehist[1][30] = 5;
        EXPECT_THROW(updatexls(xls, 1, 3, 0.6, tables), sheet::SheetGone);
        addcodestat(0.6, tables);
        EXPECT_THROW(writecodestat(xls, 1, tables), sheet::SheetGone);
        EXPECT_EQ(gridmule.shown, Texts{}) << "no box, and no retry";
        // The other sheet keeps its rows; the rows after the failure wait for the first sheet.
        EXPECT_EQ(probe.Cell(path, "Foglio2", 2, 1), "0.5");
        EXPECT_EQ(probe.Cell(path, "Foglio2", 2, 2), "47");
        for (const auto& [row, column] : {std::pair{3, 1}, {3, 2}, {3, 3}, {3, 5}, {1 + 9, 20}})
            EXPECT_EQ(probe.Cell(path, "Data", row, column), "") << "row " << row << " column " << column;
        for (const auto& [row, column] : {std::pair{3, 1}, {3, 2}, {3, 3}, {3, 5}})
            EXPECT_EQ(probe.Cell(path, "Foglio2", row, column), "") << "row " << row << " column " << column;
        xls.Close();
        probe.CloseDocument(path);
    }
}
