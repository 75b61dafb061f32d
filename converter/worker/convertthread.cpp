// A conversion's pass over the run's files: ask where the step ends, read,
// hand the rows over, wait for the next file.
#include "conversion.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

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
    return m_run.DataFileComplete(m_steps->File() + 1);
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
    while (!m_run.DataFileComplete(m_steps->File())) {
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
        return PartComplete();
    return Checkpoint();
}

// The part at hand has ended and its last block is written (or dropped):
// the next part's files follow, or nothing more comes.
Conversion::Next Conversion::PartComplete()
{
    if (m_part + 1 == m_parts.size())
        return WaitUntilStopped();
    logevent("part " + std::to_string(m_part + 1) + " of the scan, " + m_run.BasePath() + ", " + m_scanEnd.how +
             " after data file " + std::to_string(m_scanEnd.lastDataFile) + "; row " +
             std::to_string(m_sheets->OpenRow()) + " on is " + m_parts[m_part + 1].BasePath() + "'s");
    BeginPart(m_part + 1);
    return Checkpoint();
}

// The scan has finished and its last block is written: nothing more comes.
// As every conversion, this one ends at Stop.
Conversion::Next Conversion::WaitUntilStopped()
{
    WriteFinished();
    const std::string after = " after data file " + std::to_string(m_scanEnd.lastDataFile) +
                              (m_parts.size() > 1 ? " of " + m_run.base : "");
    const std::string how = m_scanEnd.how == "stopped" ? "Complete, the scan was stopped" + after
                            : m_scanEnd.how == "error" ? "Complete, the scan ended in an error" + after
                                                       : std::string("Complete, the scan has finished");
    TellWhereTheRowsAre(how + (m_parts.size() > 1 ? " (" + std::to_string(m_parts.size()) + " parts)" : ""),
                        "the scan's end");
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
        return PartComplete();
    const Next afterWait = WaitForSuccessor(rule);
    if (afterWait != Next::Pass)
        return afterWait;
    // Pulsewalk writes the next delay file up to one of its polls after data
    // file n appears, which is often after this pass began: look once more.
    if (!EndBlocks(rule))
        return Next::Stop;
    if (m_steps->Complete())
        return PartComplete();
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
    while (m_run.DataFileComplete(m_offered + 1)) {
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
