#include "convertthread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cexcel.h"
#include "codetables.h"
#include "datafiledecoder.h"
#include "eventlog.h"
#include "folderwatch.h"
#include "runfilenames.h"
#include "runfilereader.h"
#include "sheetwriters.h"
#include "startcell.h"
#include "workbooklock.h"

namespace {

// The worker's boxes keep their own caption beside the program's title, and
// "App Stoped" keeps its spelling: users and their scripts know them so.
constexpr char kCaption[] = "TallyApp";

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

    void Show(const std::string& caption, const std::string& text, MsgIcon icon)
    {
        logevent("box \"" + caption + "\": " + text);
        m_reports.ShowMessage(caption, text, icon);
    }
    void Error(const std::string& text) { Show(kCaption, text, MsgIcon::Error); }
    bool ReadDelay(const std::string& delayFile);
    void StopWithMessage();
    Next Pass();
    void EndBlock();
    bool Behind() const;
    void WriteFinished();
    bool FirstDelay();
    bool EndBlockIfDelayFileFollows(bool& boundary);
    bool SplitAtLateDelayFiles();
    bool TakeFirstDelayIfItCame();
    bool DelayFileThere(const std::string& path);
    void SumBlockFiles();
    bool ReadDataFile(const std::string& dataFile);
    Next WaitForSuccessor(bool delayFiles, bool& boundary);
    Next Checkpoint() const
    {
        return m_job.Abandoned() ? Next::Abandon : m_job.StopRequested() ? Next::Stop : Next::Pass;
    }

    WorkerJob& m_job;
    WorkerReports& m_reports;
    const WorkerServices& m_services;
    std::shared_ptr<sheet::SpreadsheetServer> m_server;
    CExcel m_xls;
    WorkbookLock m_workbookLock;
    CodeTables m_tables; // this conversion's own
    RunPath m_run;
    std::unique_ptr<FolderWatch> m_folder; // the run's folder, once it is known
    int32_t m_startRow = 1, m_startCol = 1, m_row = 1, m_cursor = 0;
    double m_delay = 0.0;
    uint32_t m_file = 1;
    uint32_t m_nextBoundary = 0;
    // The open block: its first data file, and the counts of each file read
    // into it, so that a boundary found late can still split it exactly.
    struct FileCounts {
        uint32_t file;
        uint32_t hist[2][64];
    };
    uint32_t m_blockFirst = 1;
    std::vector<FileCounts> m_blockFiles;
    // Finished blocks whose rows wait for the ones after them, while the
    // worker is behind the acquisition: fewer, larger office calls.
    static constexpr size_t kMostWaitingRows = 16;
    std::vector<FinishedBlock> m_finished;
    bool m_firstDelayMissing = false; // delay file 1 was not there at the start (matters while m_blockFirst is 1)
    bool m_waiting = false;           // in the wait for a data file
    std::string m_line;
    CRunFile m_runFile;
};

void Conversion::StopWithMessage()
{
    m_xls.Close();
    Show(kCaption, "App Stoped", MsgIcon::Information);
}

void Conversion::Run()
{
    m_tables.ClearAll();
    WorkerJob::StartSettings start = m_job.TakeStartSettings();
    m_run = splitrunpath(start.inputFile);
    m_folder = std::make_unique<FolderWatch>(m_run.folder);
    const CellPos cell = parsestartcell(start.startCell);
    m_startRow = cell.row;
    m_startCol = cell.column;
    m_row = m_startRow;

    if (!m_services.initializeBridge()) {
        Error("Internal Error CoInitializeEx()");
        if (!m_job.Abandoned())
            Show(kCaption, "App Stoped", MsgIcon::Information);
        return;
    }
    if (start.sheetName.empty())
        start.sheetName = "Foglio1";
    if (start.sheetName2.empty())
        start.sheetName2 = "Foglio2";
    m_job.FillEmptySheetNames(start.sheetName, start.sheetName2);
    if (start.xlsFile.empty()) {
        Error("Undefine Excel File\r\nEnter the workbook in File xls (or with -o), then press Start.");
        return;
    }
    if (std::string holder; !m_workbookLock.Take(start.xlsFile, holder)) {
        Error("The workbook \"" + start.xlsFile + "\" is in use by another conversion (" + holder +
              "). Stop that conversion first, or choose another workbook.");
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
    m_xls.ClearSheets();
    clearrunarea(m_xls, m_startRow, m_startCol);
    m_nextBoundary = m_job.FilesPerStep();
    if (!m_job.Live() && !FirstDelay())
        return;

    for (Next next = Checkpoint(); next != Next::Abandon; next = Pass()) {
        if (next == Next::Stop) {
            WriteFinished();
            StopWithMessage();
            return;
        }
    }
}

void Conversion::EndBlock()
{
    char text[96];
    std::snprintf(text, sizeof text, "row %d finished: delay %g ns, boundary at data file %u", m_row, m_delay, m_file);
    logevent(text);
    addcodestat(m_delay, m_tables);
    m_finished.push_back({m_row, m_delay, m_tables});
    ++m_row;
    m_tables.ClearHist();
    m_blockFiles.clear();
    if (!Behind() || m_finished.size() >= kMostWaitingRows)
        WriteFinished();
}

// The files after the next one are there already: the worker will not wait
// before its next boundary.
bool Conversion::Behind() const
{
    return fileexists(runfilepath(m_run.folder, datafilename(m_run.base, m_file + 2)));
}

// The finished rows, with the statistics as of the last of them. Where the
// rows cannot go in one call a sheet, each block is written as it would have
// been alone, with its own statistics and its own messages.
void Conversion::WriteFinished()
{
    if (m_finished.empty())
        return;
    const bool together = m_finished.size() > 1 && updatexlsrows(m_cursor, m_xls, m_startCol, m_finished);
    bool statistics = false;
    for (const FinishedBlock& b : m_finished) {
        if (!together)
            updatexls(m_cursor, m_xls, m_startCol, b.row, b.delay, b.tables);
        m_reports.BlockWritten(b.row, b.delay, b.tables, true);
        statistics = statistics || instatistics(b.delay);
        if (!together) {
            if (instatistics(b.delay))
                writecodestat(m_xls, m_startRow, b.tables);
            m_reports.StatisticsWritten(b.tables);
        }
    }
    if (together) {
        if (statistics)
            writecodestat(m_xls, m_startRow, m_finished.back().tables);
        m_reports.StatisticsWritten(m_finished.back().tables);
    }
    m_finished.clear();
}

// False when the delay file cannot be read; the user has been told.
bool Conversion::ReadDelay(const std::string& delayFile)
{
    if (!readdelayfile(m_runFile, delayFile, m_line, m_delay)) {
        Error("Open file error");
        return false;
    }
    char text[64];
    std::snprintf(text, sizeof text, ": delay %g ns", m_delay);
    logevent(delayFile + text);
    return true;
}

void Conversion::SumBlockFiles()
{
    m_tables.ClearHist();
    for (const FileCounts& f : m_blockFiles)
        for (int ch = 0; ch < 2; ++ch)
            for (int bin = 0; bin < 64; ++bin)
                m_tables.codehist[ch][bin] += f.hist[ch][bin];
}

// Pulsewalk writes delay file j once data file j - 1 exists; a fast
// acquisition may have brought several more by then, and the worker may have
// counted them into the open block. A delay file found late splits the block
// as if it had been found in time: the files before j - 1 are the finished
// block, j - 1 is its unread boundary, the files from j on are the next
// block's. So a live run's rows are those of the same run converted after it.
bool Conversion::SplitAtLateDelayFiles()
{
    for (uint32_t j = m_blockFirst + 1; j <= m_file; ++j) {
        const std::string delayFile = runfilepath(m_run.folder, delayfilename(m_run.base, j));
        if (!DelayFileThere(delayFile))
            continue;
        logevent("delay file " + std::to_string(j) + " came late: the open block is split before data file " +
                 std::to_string(j - 1));
        const auto later = std::find_if(m_blockFiles.begin(), m_blockFiles.end(),
                                        [j](const FileCounts& f) { return f.file >= j - 1; });
        std::vector<FileCounts> next;
        for (auto it = later; it != m_blockFiles.end(); ++it)
            if (it->file >= j)
                next.push_back(*it);
        m_blockFiles.erase(later, m_blockFiles.end());
        SumBlockFiles();
        // Waits wrote this row with the later files' bins too.
        clearrow(m_xls, m_startCol, m_row);
        EndBlock();
        m_blockFirst = j;
        if (!ReadDelay(delayFile))
            return false;
        m_blockFiles = std::move(next);
        SumBlockFiles();
    }
    return true;
}

// A delay file that has come. While the worker waits it wakes as soon as a
// file appears, often before its writer has closed it: such a file has not
// come yet, rather than one that cannot be opened.
bool Conversion::DelayFileThere(const std::string& path)
{
    if (!fileexists(path))
        return false;
    if (!m_waiting)
        return true;
    CRunFile probe;
    return probe.OpenForReading(path);
}

// Started before the scan: the first block takes delay file 1 once it comes.
// False when it cannot be read.
bool Conversion::TakeFirstDelayIfItCame()
{
    if (!m_firstDelayMissing || m_blockFirst != 1)
        return true;
    const std::string first = runfilepath(m_run.folder, delayfilename(m_run.base, 1));
    if (!DelayFileThere(first))
        return true;
    m_firstDelayMissing = false;
    return ReadDelay(first);
}

// Delay file 1 belongs to the first block, as the later ones belong to theirs.
bool Conversion::FirstDelay()
{
    const std::string delayFile = runfilepath(m_run.folder, delayfilename(m_run.base, 1));
    m_firstDelayMissing = !fileexists(delayFile);
    if (!m_firstDelayMissing && !ReadDelay(delayFile)) {
        StopWithMessage();
        return false;
    }
    return true;
}

// Live off: the block ends at data file n when delay file n + 1 exists: the
// block is written and boundary set, and the next delay read. False when it
// cannot be read.
bool Conversion::EndBlockIfDelayFileFollows(bool& boundary)
{
    const std::string delayFile = runfilepath(m_run.folder, delayfilename(m_run.base, m_file + 1));
    if (!DelayFileThere(delayFile))
        return true;
    EndBlock();
    boundary = true;
    m_blockFirst = m_file + 1;
    return ReadDelay(delayFile);
}

// Waits for data file n + 1. A delay file that comes meanwhile ends its
// block at once, as it would have at the start of the pass: the last file of a
// run has no successor, and its step must not wait for one to be written.
Conversion::Next Conversion::WaitForSuccessor(bool delayFiles, bool& boundary)
{
    const std::string successor = runfilepath(m_run.folder, datafilename(m_run.base, m_file + 1));
    bool waited = false;
    int32_t shownRow = 0; // the row whose unfinished block this wait has written
    const auto since = std::chrono::steady_clock::now();
    while (!fileexists(successor)) {
        if (m_job.Abandoned())
            return Next::Abandon;
        if (m_job.StopRequested())
            break;
        m_waiting = true;
        const bool read = !delayFiles || (TakeFirstDelayIfItCame() && SplitAtLateDelayFiles() &&
                                          (boundary || EndBlockIfDelayFileFollows(boundary)));
        m_waiting = false;
        if (!read)
            return Next::Stop;
        WriteFinished();
        if (shownRow != m_row) {
            // Show the unfinished block.
            updatexls(m_cursor, m_xls, m_startCol, m_row, m_delay, m_tables);
            m_reports.BlockWritten(m_row, m_delay, m_tables, false);
            shownRow = m_row;
        }
        if (!waited) {
            // Let the office calculate while we wait.
            m_xls.SetManualCalculation(false);
            m_reports.WaitingFor(m_file + 1, successor);
            logevent("waiting for " + successor);
            waited = true;
        }
        m_folder->Sleep(std::chrono::milliseconds(100));
    }
    if (waited) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - since;
        char text[64];
        std::snprintf(text, sizeof text, " after %.2f s", took.count());
        logevent((fileexists(successor) ? "waited for " : "stopped waiting for ") + successor + text);
        m_xls.SetManualCalculation(true);
    }
    return Checkpoint();
}

Conversion::Next Conversion::Pass()
{
    bool boundary = false;
    const std::string dataFile = runfilepath(m_run.folder, datafilename(m_run.base, m_file));
    // One decision per pass: where blocks end, by delay files or by counting.
    const bool delayFiles = !m_job.Live();
    if (delayFiles) {
        if (!TakeFirstDelayIfItCame() || !SplitAtLateDelayFiles() || !EndBlockIfDelayFileFollows(boundary))
            return Next::Stop;
    } else if (m_file == m_nextBoundary) {
        EndBlock();
        m_delay += 0.1;
        m_nextBoundary += m_job.FilesPerStep();
        m_blockFirst = m_file + 1;
        boundary = true;
    }

    const Next afterWait = WaitForSuccessor(delayFiles, boundary);
    if (afterWait != Next::Pass)
        return afterWait;
    // Pulsewalk writes the next delay file up to one of its polls after data
    // file n appears, which is often after this pass began: look once more.
    if (delayFiles && !boundary && !EndBlockIfDelayFileFollows(boundary))
        return Next::Stop;
    m_reports.PostFileReading(m_file);

    if (!boundary && !ReadDataFile(dataFile))
        return Next::Stop;
    ++m_file;
    return Checkpoint();
}

// False when the file could not be read to its end.
bool Conversion::ReadDataFile(const std::string& dataFile)
{
    if (!m_runFile.OpenForReading(dataFile)) {
        Error("Open file error");
        return false;
    }
    FileCounts counts{m_file, {}};
    std::memcpy(counts.hist, m_tables.codehist, sizeof counts.hist);
    const DataFileResult read = tallydatafile(m_runFile, m_job.StartLine(), m_tables);
    m_runFile.Close();
    for (int ch = 0; ch < 2; ++ch)
        for (int bin = 0; bin < 64; ++bin)
            counts.hist[ch][bin] = m_tables.codehist[ch][bin] - counts.hist[ch][bin];
    m_blockFiles.push_back(counts);
    if (read == DataFileResult::ReadError) {
        Error("Open file error");
        return false;
    }
    if (read == DataFileResult::InvalidLine)
        Error("Invalid line");
    return true;
}

} // namespace

uint32_t convertthread(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
{
    Conversion(job, reports, services).Run();
    return 0;
}
