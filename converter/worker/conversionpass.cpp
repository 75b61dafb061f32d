// A conversion's pass over the run's files: its steps say where blocks end
// and what they hold; their rows go to the office here, and here the worker
// waits for the next file.
#include "conversion.h"

#include <chrono>

void Conversion::RowFinished(double delay, const CodeTables& tables, bool moreComing)
{
    logeventf("row %d finished: delay %g ns", m_sheets->OpenRow(), delay);
    m_sheets->Finish(delay, tables, moreComing);
}

void Conversion::OpenRowCleared() { m_sheets->ClearOpen(); }

// The open block began after the scan's end: its row, shown while waiting, goes.
void Conversion::OpenRowDropped()
{
    logeventf("row %d dropped: its data files came after the scan's end", m_sheets->OpenRow());
    m_sheets->DropOpen();
}

void Conversion::FileFault(const std::string& text)
{
    WriteFinished();
    Error(text);
}

// Waits for data file n + 1. A delay file that comes meanwhile ends its
// block at once, as it would have at the start of the pass: the last file of a
// run has no successor, and its step must not wait for one to be written.
Conversion::Next Conversion::WaitForSuccessor(const StepBoundaries::Rule& rule)
{
    const std::string successor = m_steps->Run().DataFile(m_steps->File() + 1);
    bool waited = false;
    int32_t shownRow = 0; // the row whose unfinished block this wait has written
    const auto since = std::chrono::steady_clock::now();
    while (!m_steps->FileComplete()) {
        if (m_job.Abandoned())
            return Next::Abandon;
        if (m_job.StopRequested())
            break;
        if (!m_steps->EndBlocks(rule))
            return Next::Stop;
        if (m_steps->PartComplete())
            break;
        WriteFinished();
        if (shownRow != m_sheets->OpenRow()) {
            m_sheets->ShowOpen(m_steps->Delay(), m_steps->Tables());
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
        m_steps->Folder().Sleep(FolderWatch::kPollEvery);
    }
    if (waited) {
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - since;
        logeventf("%s %s after %.2f s", fileexists(successor) ? "waited for" : "stopped waiting for", successor.c_str(),
                  took.count());
        m_xls.SetManualCalculation(true);
    }
    if (m_steps->PartComplete())
        return PartComplete();
    return Checkpoint();
}

// The part at hand has ended and its last block is written (or dropped):
// the next part's files follow, or nothing more comes.
Conversion::Next Conversion::PartComplete()
{
    if (!m_steps->NextPart())
        return WaitUntilStopped();
    return Checkpoint();
}

// The scan has finished and its last block is written: nothing more comes.
// As every conversion, this one ends at Stop.
Conversion::Next Conversion::WaitUntilStopped()
{
    WriteFinished();
    const ScanEnd& end = m_steps->End();
    const bool parts = m_steps->Parts() > 1;
    const std::string after =
        " after data file " + std::to_string(end.lastDataFile) + (parts ? " of " + m_steps->Run().base : "");
    const std::string how = end.how == "stopped" ? "Complete, the scan was stopped" + after
                            : end.how == "error" ? "Complete, the scan ended in an error" + after
                                                 : std::string("Complete, the scan has finished");
    TellWhereTheRowsAre(how + (parts ? " (" + std::to_string(m_steps->Parts()) + " parts)" : ""), "the scan's end");
    m_xls.SetManualCalculation(false);
    while (!m_job.Abandoned() && !m_job.StopRequested())
        m_steps->Folder().Sleep(FolderWatch::kPollEvery);
    return Checkpoint();
}

Conversion::Next Conversion::Pass()
{
    // One decision per pass: where blocks end, by delay files or by counting.
    const StepBoundaries::Rule rule{m_job.Live(), m_job.FilesPerStep()};
    if (!m_steps->EndBlocks(rule))
        return Next::Stop;
    if (m_steps->PartComplete())
        return PartComplete();
    const Next afterWait = WaitForSuccessor(rule);
    if (afterWait != Next::Pass)
        return afterWait;
    // Pulsewalk writes the next delay file up to one of its polls after data
    // file n appears, which is often after this pass began: look once more.
    if (!m_steps->EndBlocks(rule))
        return Next::Stop;
    if (m_steps->PartComplete())
        return PartComplete();
    Report([n = m_steps->File()](WorkerView& v) { v.OnFileReading(n); });
    if (!m_steps->ReadFile())
        return Next::Stop;
    m_steps->FileHandled();
    return Checkpoint();
}
