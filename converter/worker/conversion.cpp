// What a conversion checks before its first pass, and what happened at its
// end: where the rows are, or which part of the workbook was lost (the
// presenter tells the user).
#include "conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace {

// Stop is at once whatever the office does: a call that has waited for it this
// long after Stop is cut, and a frozen office left behind.
constexpr auto kStuckAtStop = std::chrono::seconds(2);

} // namespace

void Conversion::StopWithMessage()
{
    m_xls.Close();
    m_presenter.AppStopped();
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
    WorkerJob::StartSettings start = m_job.TakeStartSettings();
    for (const std::string& earlier : start.continues)
        m_parts.push_back(splitrunpath(earlier));
    m_parts.push_back(splitrunpath(start.inputFile));
    m_folder = std::make_unique<FolderWatch>(m_parts.front().folder, true);
    m_start = parsestartcell(start.startCell);

    if (!m_services.initializeBridge()) {
        Error("Internal Error CoInitializeEx()");
        if (!m_job.Abandoned())
            m_presenter.AppStopped();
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
    size_t longest = start.inputFile.size();
    for (const std::string& earlier : start.continues)
        longest = std::max(longest, earlier.size());
    if (longest + sizeof ".4294967295.prn" > PATH_MAX) {
        Error("The run base path is " + std::to_string(longest) +
              " bytes long, and the system names no file of more than " + std::to_string(PATH_MAX - 1) +
              " bytes: choose a shorter File input, then press Start.");
        m_presenter.AppStopped();
        return;
    }
    // A part that never ended would hold the conversion in its wait for good.
    if (const std::string why = PartsRefused(m_job.Live()); !why.empty()) {
        m_presenter.NotStarted("Not started: " + why, "Not started: " + why.substr(0, why.find(". ")));
        return;
    }
    std::string said;
    if (const auto lock = m_workbookLock.Take(start.xlsFile, said); lock != WorkbookLock::Result::Taken) {
        Error("The workbook \"" + start.xlsFile + "\" " +
              (lock == WorkbookLock::Result::Held
                   ? "is in use by another conversion (" + said + "). " + m_workbookLock.Remedy()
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
    m_copies.emplace(*m_sheets, start.xlsFile, m_parts.back(),
                     [this](const std::string& what, const std::string& path, const std::string& note) {
                         m_presenter.Kept(what, path, note);
                     });
    try {
        if (start.askBeforeEmptying && !MayEmpty(start.xlsFile)) {
            m_xls.Close();
            return;
        }
        Convert(start.xlsFile);
    } catch (const sheet::SheetGone& e) {
        PartOfTheWorkbookLost(Loss::SheetGone, e.what());
    } catch (const sheet::WorkbookClosed& e) {
        PartOfTheWorkbookLost(Loss::WorkbookClosed, e.what());
    } catch (const sheet::ServerLost& e) {
        PartOfTheWorkbookLost(Loss::Office, e.what());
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
    const std::string book = filenameof(xlsFile);
    // A mistyped run must not cost the user's cells: checked before the question.
    if (struct stat folder{}; ::stat(m_parts.back().folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        const std::string why = "the run folder \"" + m_parts.back().folder + "\" does not exist";
        m_presenter.NotStarted("Not started: " + why + ", and Start would empty " + held + " of " + book +
                                   " for it. Check File input (or make the folder), then press Start.",
                               "Not started: " + why + "; " + held + " of " + book + " kept");
        return false;
    }
    const std::string replaced = m_copies->Replaced();
    const std::string question = "Start empties the cells of a run in " + book + ", and " + held + " hold data." +
                                 (replaced.empty() ? "" : " The copy this run's earlier conversion left, " + replaced +
                                                              ", will be replaced.") +
                                 "\r\nEmpty them and start the conversion?\r\nNo, or Stop, keeps every "
                                 "cell and starts nothing.";
    // Stop while the question waits is a No, whatever is answered after it.
    const bool yes = m_presenter.Ask(question, [this] { return m_job.StopRequested(); });
    if (!yes)
        m_presenter.Summary("Not started: " + held + " of " + book + " kept");
    return yes;
}

// From the empty sheets to the end: passes until Stop.
void Conversion::Convert(const std::string& xlsFile)
{
    m_xlsFile = xlsFile;
    m_sheets->Empty();
    m_presenter.Kept("Workbook", xlsFile, m_xls.Cells1().Name() + " and " + m_xls.Cells2().Name() + ", open in the office");
    const unsigned decoders = m_services.decoders != 0 ? m_services.decoders : std::thread::hardware_concurrency();
    std::string runs;
    for (const RunPath& part : m_parts)
        runs += (runs.empty() ? "" : ", then ") + part.BasePath();
    logevent("converting " + runs + " into " + xlsFile);
    m_steps.emplace(m_parts, std::move(m_folder), m_job, decoders, static_cast<StepSink&>(*this));

    for (Next next = Checkpoint(); next != Next::Abandon; next = Pass()) {
        if (next == Next::Stop) {
            WriteFinished();
            TellWhereTheRowsAre("Stopped", "Stop");
            StopWithMessage();
            return;
        }
    }
    // The window closed: the worker ends at once, but not before the finished
    // rows that waited to go together are in the workbook, and the workbook
    // in a copy, as at Stop (a frozen office's call is cut as at Stop; a lost
    // one leaves the rows in the held copy).
    logevent("the dialog let the worker go: " + std::to_string(m_sheets->FinishedRows()) + " finished rows");
    m_keepingFinished = true;
    WriteFinished();
    m_copies->KeepIfNewRows("the window's close");
}

// Why the scan's earlier parts cannot be converted before File input's run,
// with what to do; "" when they can. Each must be a scan that has ended: the
// conversion goes on to the next part only then.
std::string Conversion::PartsRefused(bool live) const
{
    if (m_parts.size() == 1)
        return "";
    const std::string remedy = " Check the runs it continues (--continue, or Continues in the dialog), then press Start.";
    if (live)
        return "\"Live\" counts files and reads no scan record, so a run that continues another cannot be told where "
               "each part ends. Untick Live, then press Start.";
    for (size_t i = 0; i < m_parts.size(); ++i) {
        const RunPath& part = m_parts[i];
        for (size_t j = 0; j < i; ++j)
            if (m_parts[j].BasePath() == part.BasePath())
                return "the run \"" + part.BasePath() + "\" is named twice among the parts of the scan." + remedy;
        if (i + 1 == m_parts.size())
            break;
        const std::string which = "the run \"" + part.BasePath() + "\", which " +
                                  (i + 2 == m_parts.size() ? "File input" : "\"" + m_parts[i + 1].BasePath() + "\"") +
                                  " continues, ";
        if (!fileexists(part.DelayFile(1)))
            return which + "holds no scan: there is no " + filenameof(part.DelayFile(1)) + "." + remedy;
        if (!readscanend(part.ScanRecord()))
            return which + "has not ended: its record " + filenameof(part.ScanRecord()) +
                   " does not say how the scan ended." + remedy;
    }
    return "";
}

// Where the rows are now, and which files hold them; the office is asked
// whether it holds them unsaved only where it is still there to answer.
RunOutcome Conversion::Outcome(bool askTheOffice)
{
    RunOutcome o;
    o.workbook = m_xlsFile;
    o.sheets[0] = m_xls.Cells1().Name();
    o.sheets[1] = m_xls.Cells2().Name();
    o.finished = m_sheets->FinishedRows();
    o.written = m_sheets->RowsWritten();
    o.unfinishedRow = m_sheets->UnfinishedRow();
    if (askTheOffice)
        o.modified = m_xls.Modified();
    o.copy = {m_copies->Path(), false, m_copies->Failure(), m_copies->MadeAt()};
    return o;
}

// The copy made (copyWhen: for the log), then how many rows went where.
void Conversion::TellWhereTheRowsAre(const std::string& how, const char* copyWhen)
{
    // Rows are claimed, and copied, only where both sheets are there: a sheet
    // deleted since the last write ends the conversion as a failed write would.
    m_sheets->ConfirmSheets();
    const bool copied = m_copies->Keep(copyWhen);
    RunOutcome o = Outcome(true);
    o.copy.madeNow = copied;
    m_presenter.WhereTheRowsAre(how, o);
}

// Every way part of the workbook goes away ends here: the rows the
// conversion holds are written without the office, then one message (none
// when the dialog has let the worker go), and the conversion ends; the run's
// files are all still there, so Start makes the rows again.
void Conversion::PartOfTheWorkbookLost(Loss loss, const std::string& why)
{
    logevent(std::string(loss == Loss::Office             ? "the office is lost: "
                         : loss == Loss::WorkbookClosed ? "the workbook was closed in the office: "
                                                        : "a sheet was taken out of the workbook: ") +
             why);
    m_xls.Close();
    RunOutcome o = Outcome(false);
    o.held = m_copies->KeepHeld();
    m_presenter.Lost(loss, why, o, m_job.Abandoned());
}

uint32_t convertthread(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
{
    Conversion(job, reports, services).Run();
    return 0;
}
