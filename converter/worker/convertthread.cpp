#include "convertthread.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "cexcel.h"
#include "codetables.h"
#include "datafiledecoder.h"
#include "readahead.h"
#include "runarrivals.h"
#include "eventlog.h"
#include "folderwatch.h"
#include "runfilenames.h"
#include "runfilereader.h"
#include "runsheets.h"
#include "startcell.h"
#include "stepboundaries.h"
#include "workbookcopies.h"
#include "workbooklock.h"

namespace {

// The worker's boxes keep their own caption beside the program's title, and
// "App Stoped" keeps its spelling: users and their scripts know them so.
constexpr char kCaption[] = "TallyApp";

// Stop is at once whatever the office does: a call that has waited for it this
// long after Stop is cut, and a frozen office left behind.
constexpr auto kStuckAtStop = std::chrono::seconds(2);

// The workbook as a user's box names it: its file name.
std::string filename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What the run's sheets were given, carried to the view with copies of it.
class SheetsReported : public SheetsShown {
public:
    explicit SheetsReported(WorkerReports& reports) : m_reports(reports) {}
    void SheetsEmptied() override
    {
        m_reports.Report([](WorkerView& v) { v.SheetsEmptied(); });
    }
    void BlockWritten(int32_t row, double delay, const CodeTables& tables, bool finished) override
    {
        m_reports.Report([=](WorkerView& v) { v.BlockWritten(row, delay, tables, finished); });
    }
    void StatisticsWritten(const CodeTables& tables) override
    {
        m_reports.Report([=](WorkerView& v) { v.StatisticsWritten(tables); });
    }
    void BlockDropped(int32_t row) override
    {
        m_reports.Report([=](WorkerView& v) { v.BlockDropped(row); });
    }

private:
    WorkerReports& m_reports;
};

class Conversion {
public:
    Conversion(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
        : m_job(job), m_reports(reports), m_services(services), m_server(services.createServer()),
          m_xls(*m_server, [this](const std::string& c, const std::string& t, MsgIcon i) { Show(c, t, i); },
                reports.AppTitle(), [&job] { return job.Abandoned(); })
    {
    }

    void Run();

private:
    enum class Next { Pass, Stop, Abandon };

    void Report(std::function<void(WorkerView&)> report) { m_reports.Report(std::move(report)); }
    void Show(const std::string& caption, const std::string& text, MsgIcon icon)
    {
        logevent("box \"" + caption + "\": " + text);
        m_reports.ShowMessage(caption, text, icon);
    }
    void Error(const std::string& text) { Show(kCaption, text, MsgIcon::Error); }
    // A run file's fault: the finished rows go into the workbook before the
    // box waits for the user, who may close the window instead of answering.
    void FileFault(const std::string& text)
    {
        WriteFinished();
        Error(text);
    }
    bool ReadDelay(uint32_t n);
    void StopWithMessage();
    bool MayEmpty(const std::string& xlsFile);
    void WriteFinished() { m_sheets->WriteWaiting(); }
    void Convert(const std::string& xlsFile);
    void TellWhereTheRowsAre(const std::string& how, bool copied);
    void OfficeLost(const std::string& xlsFile, const std::string& why);
    void ClosedInTheOffice(const std::string& xlsFile, const std::string& why);
    Next Pass();
    bool EndBlocks(const StepBoundaries::Rule& rule);
    bool TakeBack(const StepBoundaries::Event& late, CodeTables& next);
    void EndBlock(uint32_t last);
    void DropOpenBlock();
    bool Behind() const;
    DataFileResult Tally(uint32_t n, CodeTables& into);
    void OfferAhead();
    bool WorthReadingAhead(uint32_t n) const;
    bool ReadDataFile(uint32_t n);
    Next WaitForSuccessor(const StepBoundaries::Rule& rule);
    Next WaitUntilStopped();
    Next Checkpoint() const
    {
        return m_job.Abandoned() ? Next::Abandon : m_job.StopRequested() ? Next::Stop : Next::Pass;
    }

    WorkerJob& m_job;
    WorkerReports& m_reports;
    SheetsReported m_shown{m_reports};
    const WorkerServices& m_services;
    std::shared_ptr<sheet::SpreadsheetServer> m_server;
    CExcel m_xls;
    WorkbookLock m_workbookLock;
    CodeTables m_tables; // this conversion's own
    RunPath m_run;
    std::string m_xlsFile;
    std::unique_ptr<FolderWatch> m_folder; // the run's folder, once it is known
    std::unique_ptr<RunArrivals> m_arrivals;
    ScanEnd m_scanEnd; // as the scan's record says, once it has ended
    std::optional<StepBoundaries> m_steps;
    CellPos m_start;
    std::optional<RunSheets> m_sheets; // once the workbook is open
    std::optional<WorkbookCopies> m_copies; // once the conversion has begun
    double m_delay = 0.0;
    std::string m_line;
    CRunFile m_runFile;
    std::optional<ReadAhead> m_ahead; // when more than one core decodes
    uint32_t m_offered = 0;           // the last data file offered to it
    // Last, so that it goes first: it may cut the server's call while it runs.
    std::jthread m_stopWatch;
};

void Conversion::StopWithMessage()
{
    m_xls.Close();
    Show(kCaption, "App Stoped", MsgIcon::Information);
}

void Conversion::Run()
{
    m_stopWatch = std::jthread([this](std::stop_token done) {
        std::mutex lock;
        std::condition_variable_any wake;
        std::unique_lock held(lock);
        for (;;) {
            wake.wait_for(held, done, std::chrono::milliseconds(100), [] { return false; });
            if (done.stop_requested())
                return;
            if (m_job.StopRequested() || m_job.Abandoned())
                m_server->CutStuckCall(kStuckAtStop);
        }
    });
    m_tables.ClearAll();
    WorkerJob::StartSettings start = m_job.TakeStartSettings();
    m_run = splitrunpath(start.inputFile);
    m_folder = std::make_unique<FolderWatch>(m_run.folder, true);
    m_start = parsestartcell(start.startCell);

    if (!m_services.initializeBridge()) {
        Error("Internal Error CoInitializeEx()");
        if (!m_job.Abandoned())
            Show(kCaption, "App Stoped", MsgIcon::Information);
        return;
    }
    if (start.sheetName.empty())
        start.sheetName = WorkerJob::kDefaultSheetName;
    if (start.sheetName2.empty())
        start.sheetName2 = WorkerJob::kDefaultSheetName2;
    m_job.FillEmptySheetNames(start.sheetName, start.sheetName2);
    if (start.xlsFile.empty()) {
        Error(WorkerJob::kNoWorkbook);
        return;
    }
    // No run file could be named there: the wait would never end.
    if (start.inputFile.size() + sizeof ".4294967295.prn" > PATH_MAX) {
        Error("The run base path is " + std::to_string(start.inputFile.size()) +
              " bytes long, and the system names no file of more than " + std::to_string(PATH_MAX - 1) +
              " bytes: choose a shorter File input, then press Start.");
        Show(kCaption, "App Stoped", MsgIcon::Information);
        return;
    }
    std::string said;
    if (const auto lock = m_workbookLock.Take(start.xlsFile, said); lock != WorkbookLock::Result::Taken) {
        Error("The workbook \"" + start.xlsFile + "\" " +
              (lock == WorkbookLock::Result::Held
                   ? "is in use by another conversion (" + said + "). Stop that conversion first, or choose another workbook."
                   : "cannot be kept from other conversions: " + said + "."));
        StopWithMessage();
        return;
    }
    if (!m_xls.Connect(start.xlsFile, start.sheetName, start.sheetName2)) {
        if (!m_job.Abandoned())
            StopWithMessage();
        return;
    }
    if (m_job.Abandoned())
        return;
    m_sheets.emplace(m_xls, m_start, m_shown);
    try {
        if (start.askBeforeEmptying && !MayEmpty(start.xlsFile)) {
            m_xls.Close();
            return;
        }
        Convert(start.xlsFile);
    } catch (const sheet::WorkbookClosed& e) {
        ClosedInTheOffice(start.xlsFile, e.what());
    } catch (const sheet::ServerLost& e) {
        OfficeLost(start.xlsFile, e.what());
    }
}

// The user's word before Start empties cells that hold data (an earlier run's,
// or the user's own); a sheet the office cannot look into counts as holding some.
bool Conversion::MayEmpty(const std::string& xlsFile)
{
    std::string held;
    try {
        held = m_sheets->CellsHoldingData();
    } catch (const sheet::ServerLost&) {
        throw;
    } catch (const sheet::ServerFailure& e) {
        held = "cells the office could not look into (" + std::string(e.what()) + ")";
    }
    if (held.empty())
        return true;
    const std::string book = filename(xlsFile);
    const std::string question = "Start empties the cells of a run in " + book + ", and " + held +
                                 " hold data.\r\nEmpty them and start the conversion?\r\nNo, or Stop, keeps every "
                                 "cell and starts nothing.";
    logevent("asked: " + question);
    // Stop while the question waits is a No, whatever is answered after it.
    const bool yes = m_reports.Ask(m_reports.AppTitle(), question) && !m_job.StopRequested();
    logevent(yes ? "answered: empty them" : "answered: keep them; nothing started");
    if (!yes)
        Report([text = "Not started: " + held + " of " + book + " kept"](WorkerView& v) { v.OnSummary(text); });
    return yes;
}

// From the empty sheets to the end: passes until Stop.
void Conversion::Convert(const std::string& xlsFile)
{
    m_xlsFile = xlsFile;
    m_copies.emplace(*m_sheets, xlsFile, m_run.base);
    m_sheets->Empty();
    m_steps.emplace(m_job.FilesPerStep());
    const unsigned decoders = m_services.decoders != 0 ? m_services.decoders : std::thread::hardware_concurrency();
    // While the office writes a batch of rows, the decoders go on: files
    // enough a core to fill that time (a handful leaves them idle for most of
    // it; more than this gains nothing: convert_bench).
    constexpr unsigned kFilesAheadPerCore = 32;
    if (decoders > 1)
        m_ahead.emplace(decoders, kFilesAheadPerCore * decoders);
    m_arrivals = std::make_unique<RunArrivals>(m_run, *m_folder);
    logevent("converting " + m_run.BasePath() + " into " + xlsFile);

    for (Next next = Checkpoint(); next != Next::Abandon; next = Pass()) {
        if (next == Next::Stop) {
            WriteFinished();
            TellWhereTheRowsAre("Stopped", m_copies->Keep("Stop"));
            StopWithMessage();
            return;
        }
    }
}

// How many rows went where, and whether the office still holds them unsaved:
// short for the dialog's status line, with the workbook's whole path in the log.
void Conversion::TellWhereTheRowsAre(const std::string& how, bool copied)
{
    const int32_t rows = m_sheets->FinishedRows();
    const std::optional<bool> modified = m_xls.Modified();
    const std::string where = how + ": " + std::to_string(rows) + " finished row" + (rows == 1 ? "" : "s") + " in " +
                              m_xls.Cells1().Name() + " and " + m_xls.Cells2().Name() + " of ";
    const std::string state = !modified ? "" : *modified ? ", unsaved in the office" : ", saved";
    const std::string copy = copied ? "; a copy in " : "";
    logevent(where + m_xlsFile + state + (copied ? copy + m_copies->Path() : ""));
    Report([text = where + filename(m_xlsFile) + state + (copied ? copy + filename(m_copies->Path()) : "")](
               WorkerView& v) {
        v.OnSummary(text);
    });
}

// The office went away, or stopped answering and was cut off: every further
// call would fail the same way. One message, and the conversion ends.
void Conversion::OfficeLost(const std::string& xlsFile, const std::string& why)
{
    logevent("the office is lost: " + why);
    m_xls.Close();
    const std::string held = m_copies ? m_copies->KeepHeld() : "";
    if (m_job.Abandoned())
        return;
    Error("The connection to the office is lost: " + why + ". Nothing more is written into \"" + xlsFile +
          "\"; what was written is there as long as the office runs, unsaved." + held +
          (m_copies ? m_copies->Said() : "") +
          " Start the office again (or wait until it answers), then press Start.");
}

// The user closed the workbook in the office: its rows went with it unless it
// was saved. One message, and the conversion ends; the run's files are all
// still there, so Start makes the rows again.
void Conversion::ClosedInTheOffice(const std::string& xlsFile, const std::string& why)
{
    logevent("the workbook was closed in the office: " + why);
    m_xls.Close();
    const std::string held = m_copies ? m_copies->KeepHeld() : "";
    if (m_job.Abandoned())
        return;
    const int32_t rows = m_sheets->RowsWritten();
    const std::string lost = rows == 0 ? std::string("No finished row had been written into it yet")
                                       : "The " + std::to_string(rows) + " finished row" + (rows == 1 ? "" : "s") +
                                             " written into it went with it, unless it was saved first";
    Error("The workbook \"" + xlsFile + "\" has been closed in the office. " + lost +
          "; nothing more is written." + held + (m_copies ? m_copies->Said() : "") +
          " The run's files are all still there: press Start to convert them again into the workbook.");
}

// The block that ends at data file `last` (not read) is finished: its row
// waits for the next ones while the worker is behind, the statistics take it.
void Conversion::EndBlock(uint32_t last)
{
    logeventf("row %d finished: delay %g ns, boundary at data file %u", m_sheets->OpenRow(), m_delay, last);
    addcodestat(m_delay, m_tables);
    m_sheets->Finish(m_delay, m_tables, Behind());
    m_tables.ClearHist();
}

// The files after the next one are there already: the worker will not wait
// before its next boundary.
bool Conversion::Behind() const
{
    return fileexists(m_run.DataFile(m_steps->File() + 2));
}

// False when the delay file cannot be read; the user has been told.
bool Conversion::ReadDelay(uint32_t n)
{
    const std::string delayFile = m_run.DelayFile(n);
    if (!readdelayfile(m_runFile, delayFile, m_line, m_delay)) {
        FileFault("Open file error");
        return false;
    }
    logeventf("%s: delay %g ns", delayFile.c_str(), m_delay);
    return true;
}

// Everything that happens before the data file at hand is read: the delay
// files that came, and the blocks that they or the live steps end. False when
// a file could not be read; the user has been told.
bool Conversion::EndBlocks(const StepBoundaries::Rule& rule)
{
    // "Live" counts files: what comes into the folder is of no interest then.
    if (!rule.live) {
        m_arrivals->Take(m_steps->File() + 1, [this](uint32_t n) { m_steps->DelayFileCame(n); });
        if (const auto end = m_arrivals->ScanEnded()) {
            m_scanEnd = *end;
            logevent("the scan's record: " + end->how + " after data file " + std::to_string(end->lastDataFile));
            m_steps->ScanEnded(end->lastDataFile);
        }
    }
    while (const auto e = m_steps->Next(rule)) {
        using Kind = StepBoundaries::Event::Kind;
        if (e->kind == Kind::FirstDelay) {
            if (!ReadDelay(e->delayFile))
                return false;
            continue;
        }
        if (e->kind == Kind::AfterScan) {
            DropOpenBlock();
            return true;
        }
        CodeTables next;
        if (e->Late() && !TakeBack(*e, next))
            return false;
        EndBlock(e->last);
        if (e->kind == Kind::LastBoundary)
            return true;
        if (e->delayFile == 0)
            m_delay = StepBoundaries::LiveDelayAfter(m_delay);
        else if (!ReadDelay(e->delayFile))
            return false;
        m_tables.codehist = next.codehist;
    }
    return true;
}

// The open block began after the scan's end: what it holds came after the
// scan, at a delay nobody confirmed. Its row, shown while waiting, goes.
void Conversion::DropOpenBlock()
{
    logeventf("row %d dropped: its data files came after the scan's end", m_sheets->OpenRow());
    m_tables.ClearHist();
    m_sheets->DropOpen();
}

// A delay file that came late: the data files from the boundary on were read
// into the open block. Read again, they leave it; those after the boundary
// are the next block's (into `next`). Their counts are not kept as they are
// read, so that memory does not grow with the files of a step; a late delay
// file is rare and late by few files.
bool Conversion::TakeBack(const StepBoundaries::Event& late, CodeTables& next)
{
    logevent("delay file " + std::to_string(late.delayFile) + " came late: the open block is split before data file " +
             std::to_string(late.last));
    for (uint32_t n = late.last; n < late.readEnd; ++n) {
        CodeTables file;
        if (Tally(n, file) == DataFileResult::ReadError) {
            FileFault("Open file error");
            return false;
        }
        for (int ch = 0; ch < 2; ++ch) {
            m_tables.codehist[ch].Remove(file.codehist[ch]);
            if (n > late.last)
                next.codehist[ch] += file.codehist[ch];
        }
    }
    // Waits wrote this row with the later files' bins too.
    m_sheets->ClearOpen();
    return true;
}

// Waits for data file n + 1. A delay file that comes meanwhile ends its
// block at once, as it would have at the start of the pass: the last file of a
// run has no successor, and its step must not wait for one to be written.
Conversion::Next Conversion::WaitForSuccessor(const StepBoundaries::Rule& rule)
{
    const std::string successor = m_run.DataFile(m_steps->File() + 1);
    bool waited = false;
    int32_t shownRow = 0; // the row whose unfinished block this wait has written
    const auto since = std::chrono::steady_clock::now();
    while (!fileexists(successor)) {
        if (m_job.Abandoned())
            return Next::Abandon;
        if (m_job.StopRequested())
            break;
        if (!EndBlocks(rule))
            return Next::Stop;
        if (m_steps->Complete())
            break;
        WriteFinished();
        if (shownRow != m_sheets->OpenRow()) {
            m_sheets->ShowOpen(m_delay, m_tables);
            shownRow = m_sheets->OpenRow();
        }
        // A live run's rows live in an unsaved document: a copy every few minutes.
        m_copies->KeepWhenDue();
        if (!waited) {
            // Let the office calculate while we wait.
            m_xls.SetManualCalculation(false);
            Report([n = m_steps->File() + 1, successor](WorkerView& v) { v.OnWaiting(n, successor); });
            logevent("waiting for " + successor);
            waited = true;
        }
        m_folder->Sleep(FolderWatch::kPollEvery);
    }
    if (waited) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - since;
        logeventf("%s %s after %.2f s", fileexists(successor) ? "waited for" : "stopped waiting for", successor.c_str(),
                  took.count());
        m_xls.SetManualCalculation(true);
    }
    if (m_steps->Complete())
        return WaitUntilStopped();
    return Checkpoint();
}

// The scan has finished and its last block is written: nothing more comes.
// As every conversion, this one ends at Stop.
Conversion::Next Conversion::WaitUntilStopped()
{
    WriteFinished();
    const std::string after = " after data file " + std::to_string(m_scanEnd.lastDataFile);
    const bool copied = m_copies->Keep("the scan's end");
    TellWhereTheRowsAre(m_scanEnd.how == "stopped" ? "Complete, the scan was stopped" + after
                        : m_scanEnd.how == "error" ? "Complete, the scan ended in an error" + after
                                                   : std::string("Complete, the scan has finished"),
                        copied);
    m_xls.SetManualCalculation(false);
    while (!m_job.Abandoned() && !m_job.StopRequested())
        m_folder->Sleep(FolderWatch::kPollEvery);
    return Checkpoint();
}

Conversion::Next Conversion::Pass()
{
    // One decision per pass: where blocks end, by delay files or by counting.
    const StepBoundaries::Rule rule{m_job.Live(), m_job.FilesPerStep()};
    if (!EndBlocks(rule))
        return Next::Stop;
    if (m_steps->Complete())
        return WaitUntilStopped();
    const Next afterWait = WaitForSuccessor(rule);
    if (afterWait != Next::Pass)
        return afterWait;
    // Pulsewalk writes the next delay file up to one of its polls after data
    // file n appears, which is often after this pass began: look once more.
    if (!EndBlocks(rule))
        return Next::Stop;
    if (m_steps->Complete())
        return WaitUntilStopped();
    Report([n = m_steps->File()](WorkerView& v) { v.OnFileReading(n); });

    if (!m_steps->AtBoundary() && !ReadDataFile(m_steps->File()))
        return Next::Stop;
    m_steps->FileHandled();
    return Checkpoint();
}

// The complete data files ahead, as far as the read-ahead takes them: a file
// is complete once its successor is there. A file that ends a block is not
// read, so it is not offered where a delay file that came says so.
void Conversion::OfferAhead()
{
    m_offered = std::max(m_offered, m_steps->File() - 1);
    const uint32_t startLine = m_job.StartLine();
    while (fileexists(m_run.DataFile(m_offered + 2))) {
        const uint32_t n = m_offered + 1;
        if (!m_job.Live() && m_steps->DelayFileKnown(n + 1)) {
            m_offered = n;
            continue;
        }
        if (!m_ahead->Offer(n, m_run.DataFile(n), startLine))
            return;
        m_offered = n;
    }
}

// A small file is read sooner than another thread could hand it over: the
// read-ahead takes over from files of a read block on (steps_bench and
// convert_bench measure both sides).
bool Conversion::WorthReadingAhead(uint32_t n) const
{
    constexpr off_t kWorthIt = 64 * 1024;
    struct stat st;
    return ::stat(m_run.DataFile(n).c_str(), &st) == 0 && st.st_size >= kWorthIt;
}

DataFileResult Conversion::Tally(uint32_t n, CodeTables& into)
{
    if (!m_runFile.OpenForReading(m_run.DataFile(n)))
        return DataFileResult::ReadError;
    const DataFileResult read = tallydatafile(m_runFile, m_job.StartLine(), into);
    m_runFile.Close();
    return read;
}

// False when the file could not be read to its end.
bool Conversion::ReadDataFile(uint32_t n)
{
    DataFileResult read;
    std::optional<ReadAhead::Decoded> ahead;
    if (m_ahead && (m_offered >= n || WorthReadingAhead(n))) {
        OfferAhead();
        ahead = m_ahead->Take(n);
    }
    // A start line changed since the file was offered counts other lines; a
    // file that could not be read then is tried again now.
    if (ahead && ahead->startLine == m_job.StartLine() && ahead->result != DataFileResult::ReadError) {
        read = ahead->result;
        for (int ch = 0; ch < 2; ++ch)
            m_tables.codehist[ch] += ahead->counts[ch];
    } else {
        read = Tally(n, m_tables);
    }
    if (read == DataFileResult::ReadError) {
        FileFault("Open file error");
        return false;
    }
    if (read == DataFileResult::InvalidLine)
        FileFault("Invalid line");
    return true;
}

} // namespace

uint32_t convertthread(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
{
    Conversion(job, reports, services).Run();
    return 0;
}
