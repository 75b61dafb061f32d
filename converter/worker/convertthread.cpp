#include "convertthread.h"

#include <chrono>
#include <thread>

#include "abandonableserver.h"
#include "cexcel.h"
#include "codetables.h"
#include "datafiledecoder.h"
#include "runfilenames.h"
#include "runfilereader.h"
#include "sheetwriters.h"
#include "startcell.h"

namespace {

// The worker's boxes keep their own caption beside the program's title, and
// "App Stoped" keeps its spelling: users and their scripts know them so.
constexpr char kCaption[] = "TallyApp";

class Conversion {
public:
    Conversion(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
        : m_job(job), m_reports(reports), m_services(services), m_inner(services.createServer()),
          m_server(*m_inner, [&job] { return job.Abandoned(); }),
          m_xls(m_server, [&reports](const std::string& c, const std::string& t, MsgIcon i) { reports.ShowMessage(c, t, i); },
                reports.AppTitle())
    {
    }

    void Run();

private:
    enum class Next { Pass, Stop, Abandon };

    void Error(const char* text) { m_reports.ShowMessage(kCaption, text, MsgIcon::Error); }
    void StopWithMessage();
    Next Pass();
    void EndBlock();
    bool FirstDelay();
    bool LookForDelayBoundary(bool& boundary);
    Next WaitForSuccessor();
    Next Checkpoint() const
    {
        return m_job.Abandoned() ? Next::Abandon : m_job.StopRequested() ? Next::Stop : Next::Pass;
    }

    WorkerJob& m_job;
    WorkerReports& m_reports;
    const WorkerServices& m_services;
    std::unique_ptr<sheet::SpreadsheetServer> m_inner;
    AbandonableServer m_server;
    CExcel m_xls;
    CodeTables m_tables; // this conversion's own
    RunPath m_run;
    int32_t m_startRow = 1, m_startCol = 1, m_row = 1, m_cursor = 0;
    double m_delay = 0.0;
    uint32_t m_file = 1;
    uint32_t m_nextBoundary = 0;
    std::string m_line;
    CRunFile m_runFile;
};

void Conversion::StopWithMessage()
{
    m_xls.Close();
    m_reports.ShowMessage(kCaption, "App Stoped", MsgIcon::Information);
}

void Conversion::Run()
{
    m_tables.ClearAll();
    WorkerJob::StartSettings start = m_job.TakeStartSettings();
    m_run = splitrunpath(start.inputFile);
    const CellPos cell = parsestartcell(start.startCell);
    m_startRow = cell.row;
    m_startCol = cell.column;
    m_row = m_startRow;

    if (!m_services.initializeBridge()) {
        Error("Internal Error CoInitializeEx()");
        if (!m_job.Abandoned())
            m_reports.ShowMessage(kCaption, "App Stoped", MsgIcon::Information);
        return;
    }
    if (start.sheetName.empty())
        start.sheetName = "Foglio1";
    if (start.sheetName2.empty())
        start.sheetName2 = "Foglio2";
    m_job.FillEmptySheetNames(start.sheetName, start.sheetName2);
    if (start.xlsFile.empty()) {
        Error("Undefine Excel File");
        return;
    }
    if (!m_xls.Connect(start.xlsFile, start.sheetName, start.sheetName2)) {
        if (!m_job.Abandoned())
            StopWithMessage();
        return;
    }
    if (m_job.Abandoned())
        return;
    m_xls.ClearSheets();
    m_nextBoundary = m_job.FilesPerStep();
    if (!m_job.Live() && !FirstDelay())
        return;

    for (Next next = Checkpoint(); next != Next::Abandon; next = Pass()) {
        if (next == Next::Stop) {
            StopWithMessage();
            return;
        }
    }
}

void Conversion::EndBlock()
{
    updatexls(m_cursor, m_xls, m_startCol, m_row, m_delay, m_tables);
    m_reports.BlockWritten(m_row, m_delay, m_tables, true);
    updatecodestat(m_xls, m_startRow, m_delay, m_tables);
    m_reports.StatisticsWritten(m_tables);
    ++m_row;
    m_tables.ClearHist();
}

// Delay file 1 belongs to the first block, as the later ones belong to theirs.
bool Conversion::FirstDelay()
{
    const std::string delayFile = runfilepath(m_run.folder, delayfilename(m_run.base, 1));
    if (fileexists(delayFile) && !readdelayfile(m_runFile, delayFile, m_line, m_delay)) {
        Error("Open file error");
        StopWithMessage();
        return false;
    }
    return true;
}

// Live off: the block ends at data file n when delay file n + 1 exists; then
// boundary is set and the next delay read. False when it cannot be read.
bool Conversion::LookForDelayBoundary(bool& boundary)
{
    const std::string delayFile = runfilepath(m_run.folder, delayfilename(m_run.base, m_file + 1));
    if (!fileexists(delayFile))
        return true;
    EndBlock();
    boundary = true;
    if (!readdelayfile(m_runFile, delayFile, m_line, m_delay)) {
        Error("Open file error");
        return false;
    }
    return true;
}

Conversion::Next Conversion::WaitForSuccessor()
{
    const std::string successor = runfilepath(m_run.folder, datafilename(m_run.base, m_file + 1));
    bool waited = false;
    while (!fileexists(successor)) {
        if (m_job.Abandoned())
            return Next::Abandon;
        if (m_job.StopRequested())
            break;
        if (!waited) {
            // Show the unfinished block, and let the office calculate while we wait.
            updatexls(m_cursor, m_xls, m_startCol, m_row, m_delay, m_tables);
            m_reports.BlockWritten(m_row, m_delay, m_tables, false);
            m_xls.SetManualCalculation(false);
            m_reports.WaitingFor(m_file + 1);
            waited = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (waited)
        m_xls.SetManualCalculation(true);
    return Checkpoint();
}

Conversion::Next Conversion::Pass()
{
    bool boundary = false;
    const std::string dataFile = runfilepath(m_run.folder, datafilename(m_run.base, m_file));
    const bool delayFiles = !m_job.Live();
    if (delayFiles && !LookForDelayBoundary(boundary))
        return Next::Stop;
    if (m_job.Live() && m_file == m_nextBoundary) {
        EndBlock();
        m_delay += 0.1;
        m_nextBoundary += m_job.FilesPerStep();
        boundary = true;
    }

    const Next afterWait = WaitForSuccessor();
    if (afterWait != Next::Pass)
        return afterWait;
    // Pulsewalk writes the next delay file up to one of its polls after data
    // file n appears, which is often after this pass began: look once more.
    if (delayFiles && !boundary && !LookForDelayBoundary(boundary))
        return Next::Stop;
    m_reports.PostFileReading(m_file);

    if (!boundary) {
        if (!m_runFile.OpenForReading(dataFile)) {
            Error("Open file error");
            return Next::Stop;
        }
        const DataFileResult read = tallydatafile(m_runFile, m_job.StartLine(), m_tables);
        m_runFile.Close();
        if (read == DataFileResult::ReadError) {
            Error("Open file error");
            return Next::Stop;
        }
        if (read == DataFileResult::InvalidLine)
            Error("Invalid line");
    }
    ++m_file;
    return Checkpoint();
}

} // namespace

uint32_t convertthread(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
{
    Conversion(job, reports, services).Run();
    return 0;
}
