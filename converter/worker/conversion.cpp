// What a conversion checks before its first pass, and what it tells the user
// at its end: where the rows are, or what was lost and what to do.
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

// The workbook as a user's box names it: its file name.
std::string filename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

} // namespace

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
    for (const std::string& earlier : start.continues)
        m_parts.push_back(splitrunpath(earlier));
    m_parts.push_back(splitrunpath(start.inputFile));
    m_run = m_parts.front();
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
    size_t longest = start.inputFile.size();
    for (const std::string& earlier : start.continues)
        longest = std::max(longest, earlier.size());
    if (longest + sizeof ".4294967295.prn" > PATH_MAX) {
        Error("The run base path is " + std::to_string(longest) +
              " bytes long, and the system names no file of more than " + std::to_string(PATH_MAX - 1) +
              " bytes: choose a shorter File input, then press Start.");
        Show(kCaption, "App Stoped", MsgIcon::Information);
        return;
    }
    // A part that never ended would hold the conversion in its wait for good.
    if (const std::string why = PartsRefused(m_job.Live()); !why.empty()) {
        Error("Not started: " + why);
        Report([text = "Not started: " + why.substr(0, why.find(". "))](WorkerView& v) { v.OnSummary(text); });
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
                         Report([=](WorkerView& v) { v.OnKept(what, path, note); });
                     });
    try {
        if (start.askBeforeEmptying && !MayEmpty(start.xlsFile)) {
            m_xls.Close();
            return;
        }
        Convert(start.xlsFile);
    } catch (const sheet::SheetGone& e) {
        SheetGoneInTheOffice(start.xlsFile, e.what());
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
    // A mistyped run must not cost the user's cells: checked before the question.
    if (struct stat folder{}; ::stat(m_parts.back().folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        const std::string why = "the run folder \"" + m_parts.back().folder + "\" does not exist";
        Error("Not started: " + why + ", and Start would empty " + held + " of " + book +
              " for it. Check File input (or make the folder), then press Start.");
        Report([text = "Not started: " + why + "; " + held + " of " + book + " kept"](WorkerView& v) {
            v.OnSummary(text);
        });
        return false;
    }
    const std::string replaced = m_copies->Replaced();
    const std::string question = "Start empties the cells of a run in " + book + ", and " + held + " hold data." +
                                 (replaced.empty() ? "" : " The copy this run's earlier conversion left, " + replaced +
                                                              ", will be replaced.") +
                                 "\r\nEmpty them and start the conversion?\r\nNo, or Stop, keeps every "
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
    m_sheets->Empty();
    Report([book = xlsFile, sheets = m_xls.Cells1().Name() + " and " + m_xls.Cells2().Name()](WorkerView& v) {
        v.OnKept("Workbook", book, sheets + ", open in the office");
    });
    m_decoders = m_services.decoders != 0 ? m_services.decoders : std::thread::hardware_concurrency();
    std::string runs;
    for (const RunPath& part : m_parts)
        runs += (runs.empty() ? "" : ", then ") + part.BasePath();
    logevent("converting " + runs + " into " + xlsFile);
    BeginPart(0);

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

// The scan's part at hand: its files are read as if they followed the
// earlier parts' in one run.
void Conversion::BeginPart(size_t part)
{
    m_part = part;
    m_run = m_parts[part];
    m_arrivals.reset(); // it watches through the folder's watch
    if (part > 0)
        m_folder = std::make_unique<FolderWatch>(m_run.folder, true);
    m_steps.emplace(m_job.FilesPerStep());
    // While the office writes a batch of rows, the decoders go on: files
    // enough a core to fill that time (a handful leaves them idle for most of
    // it; more than this gains nothing: convert_bench). What they decoded
    // ahead is numbered by the part it came from.
    constexpr unsigned kFilesAheadPerCore = 32;
    m_ahead.reset();
    m_offered = 0;
    if (m_decoders > 1)
        m_ahead.emplace(m_decoders, kFilesAheadPerCore * m_decoders);
    m_arrivals = std::make_unique<RunArrivals>(m_run, *m_folder);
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
            return which + "holds no scan: there is no " + filename(part.DelayFile(1)) + "." + remedy;
        if (!readscanend(part.ScanRecord()))
            return which + "has not ended: its record " + filename(part.ScanRecord()) +
                   " does not say how the scan ended." + remedy;
    }
    return "";
}

// The copy made (copyWhen: for the log), then how many rows went where, and
// whether the office still holds them unsaved: short for the dialog's status
// line, with the workbook's whole path in the log.
void Conversion::TellWhereTheRowsAre(const std::string& how, const char* copyWhen)
{
    // Rows are claimed, and copied, only where both sheets are there: a sheet
    // deleted since the last write ends the conversion as a failed write would.
    m_sheets->ConfirmSheets();
    const bool copied = m_copies->Keep(copyWhen);
    const int32_t rows = m_sheets->FinishedRows();
    const std::optional<bool> modified = m_xls.Modified();
    const std::string where = how + ": " + std::to_string(rows) + " finished row" + (rows == 1 ? "" : "s") + " in " +
                              m_xls.Cells1().Name() + " and " + m_xls.Cells2().Name() + " of ";
    // The unfinished row the office holds is named, so that it is not taken for data.
    const int32_t unfinished = m_sheets->UnfinishedRow();
    const std::string state = (!modified ? "" : *modified ? ", unsaved in the office" : ", saved") +
                              (unfinished ? "; row " + std::to_string(unfinished) + " unfinished" : "");
    // A copy that could not be made is said with why: the user counts on it.
    const std::string nocopy = copied || m_copies->Failure().empty() ? "" : "; no copy: " + m_copies->Failure();
    logevent(where + m_xlsFile + state + (copied ? "; a copy in " + m_copies->Path() : nocopy));
    Report([book = m_xlsFile, note = std::to_string(rows) + " finished row" + (rows == 1 ? "" : "s") +
                                     (!modified ? "" : *modified ? ", unsaved" : ", saved") +
                                     (unfinished ? "; row " + std::to_string(unfinished) + " unfinished" : "")](
               WorkerView& v) { v.OnKept("Workbook", book, note); });
    Report([text = where + filename(m_xlsFile) + state + (copied ? "; a copy in " + filename(m_copies->Path()) : nocopy)](
               WorkerView& v) {
        v.OnSummary(text);
    });
}

// The office's document is out of reach: the rows the conversion holds are
// written without the office. What the user reads of them and of the last
// copy; nothing when the dialog has let the worker go.
std::optional<std::string> Conversion::KeepWhatIsHeld(const std::string& what)
{
    logevent(what);
    m_xls.Close();
    const std::string held = m_copies->KeepHeld();
    if (m_job.Abandoned())
        return std::nullopt;
    return held + m_copies->Said();
}

// The office went away, or stopped answering and was cut off: every further
// call would fail the same way. One message, and the conversion ends.
void Conversion::OfficeLost(const std::string& xlsFile, const std::string& why)
{
    const auto kept = KeepWhatIsHeld("the office is lost: " + why);
    if (!kept)
        return;
    Error("The connection to the office is lost: " + why + ". Nothing more is written into \"" + xlsFile +
          "\"; what was written into it was unsaved, and went with the office if the office has ended." + *kept +
          " Start the office again (or wait until it answers), then press Start.");
}

// The user closed the workbook in the office: its rows went with it unless it
// was saved. One message, and the conversion ends; the run's files are all
// still there, so Start makes the rows again.
void Conversion::ClosedInTheOffice(const std::string& xlsFile, const std::string& why)
{
    const auto kept = KeepWhatIsHeld("the workbook was closed in the office: " + why);
    if (!kept)
        return;
    const int32_t rows = m_sheets->RowsWritten();
    const std::string lost = rows == 0 ? std::string("No finished row had been written into it yet")
                                       : "The " + std::to_string(rows) + " finished row" + (rows == 1 ? "" : "s") +
                                             " written into it went with it, unless it was saved first";
    Error("The workbook \"" + xlsFile + "\" has been closed in the office. " + lost +
          "; nothing more is written." + *kept +
          " The run's files are all still there: press Start to convert them again into the workbook.");
}

// A sheet the run writes into was deleted or renamed in the office: one
// message, as for a closed workbook, and the conversion ends; what was
// finished is in the held copy, the run's files are all still there.
void Conversion::SheetGoneInTheOffice(const std::string& xlsFile, const std::string& why)
{
    const auto kept = KeepWhatIsHeld("a sheet was taken out of the workbook: " + why);
    if (!kept)
        return;
    Error(why + " \"" + xlsFile + "\" (deleted or renamed in the office): nothing more is written into the workbook, " +
          "and what was written into that sheet went with it, unless it was only renamed." + *kept +
          " The run's files are all still there: put the sheet back, or name another in the dialog, then press Start "
          "to convert them again.");
}

uint32_t convertthread(WorkerJob& job, WorkerReports& reports, const WorkerServices& services)
{
    Conversion(job, reports, services).Run();
    return 0;
}
