#include "runsteps.h"

#include <sys/stat.h>

#include <algorithm>

#include "eventlog.h"

RunSteps::RunSteps(std::vector<RunPath> parts, std::unique_ptr<FolderWatch> firstFolder, WorkerJob& job,
                   unsigned decoders, StepSink& sink)
    : m_parts(std::move(parts)), m_job(job), m_sink(sink), m_decoders(decoders), m_folder(std::move(firstFolder))
{
    m_tables.ClearAll();
    BeginPart(0);
}

// The scan's part at hand: its files are read as if they followed the
// earlier parts' in one run.
void RunSteps::BeginPart(size_t part)
{
    m_part = part;
    m_run = m_parts[part];
    m_arrivals.reset(); // it watches through the folder's watch
    if (part > 0)
        m_folder = std::make_unique<FolderWatch>(m_run.folder, true);
    m_steps = StepBoundaries(m_job.FilesPerStep());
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

bool RunSteps::NextPart()
{
    if (m_part + 1 == m_parts.size())
        return false;
    logevent("part " + std::to_string(m_part + 1) + " of the scan, " + m_run.BasePath() + ", " + m_end.how +
             " after data file " + std::to_string(m_end.lastDataFile) + "; on with " + m_parts[m_part + 1].BasePath());
    BeginPart(m_part + 1);
    return true;
}

// The block that ends at data file `last` (not read) is finished: its row
// may wait for the next ones while the worker is behind, the statistics take it.
void RunSteps::EndBlock(uint32_t last)
{
    logeventf("block finished: delay %g ns, boundary at data file %u", m_delay, last);
    addcodestat(m_delay, m_tables);
    m_sink.RowFinished(m_delay, m_tables, Behind());
    m_tables.ClearHist();
}

// The files after the next one are there already: the worker will not wait
// before its next boundary.
bool RunSteps::Behind() const
{
    return m_run.DataFileComplete(m_steps.File() + 1);
}

// False when the delay file cannot be read; the sink has been told.
bool RunSteps::ReadDelay(uint32_t n)
{
    const std::string delayFile = m_run.DelayFile(n);
    if (!readdelayfile(m_runFile, delayFile, m_line, m_delay)) {
        m_sink.FileFault("Open file error");
        return false;
    }
    logeventf("%s: delay %g ns", delayFile.c_str(), m_delay);
    return true;
}

bool RunSteps::EndBlocks(const StepBoundaries::Rule& rule)
{
    // "Live" counts files: what comes into the folder is of no interest then.
    if (!rule.live) {
        m_arrivals->Take(m_steps.File() + 1, [this](uint32_t n) { m_steps.DelayFileCame(n); });
        if (const auto end = m_arrivals->ScanEnded()) {
            m_end = *end;
            logevent("the scan's record: " + end->how + " after data file " + std::to_string(end->lastDataFile));
            m_steps.ScanEnded(end->lastDataFile);
        }
    }
    while (const auto e = m_steps.Next(rule)) {
        using Kind = StepBoundaries::Event::Kind;
        if (e->kind == Kind::FirstDelay) {
            if (!ReadDelay(e->delayFile))
                return false;
            continue;
        }
        if (e->kind == Kind::AfterScan) {
            // What the open block holds came after the scan, at a delay nobody confirmed.
            logevent("the open block is dropped: its data files came after the scan's end");
            m_tables.ClearHist();
            m_sink.OpenRowDropped();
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

// A delay file that came late: the data files from the boundary on were read
// into the open block. Read again, they leave it; those after the boundary
// are the next block's (into `next`). Their counts are not kept as they are
// read, so that memory does not grow with the files of a step; a late delay
// file is rare and late by few files.
bool RunSteps::TakeBack(const StepBoundaries::Event& late, CodeTables& next)
{
    logevent("delay file " + std::to_string(late.delayFile) + " came late: the open block is split before data file " +
             std::to_string(late.last));
    for (uint32_t n = late.last; n < late.readEnd; ++n) {
        CodeTables file;
        if (Tally(n, file) == DataFileResult::ReadError) {
            m_sink.FileFault("Open file error");
            return false;
        }
        for (int ch = 0; ch < 2; ++ch) {
            m_tables.codehist[ch].Remove(file.codehist[ch]);
            if (n > late.last)
                next.codehist[ch] += file.codehist[ch];
        }
    }
    // Waits showed this row with the later files' bins too.
    m_sink.OpenRowCleared();
    return true;
}

// The complete data files ahead, as far as the read-ahead takes them: a file
// is complete once its successor is there. A file that ends a block is not
// read, so it is not offered where a delay file that came says so.
void RunSteps::OfferAhead()
{
    m_offered = std::max(m_offered, m_steps.File() - 1);
    const uint32_t startLine = m_job.StartLine();
    while (m_run.DataFileComplete(m_offered + 1)) {
        const uint32_t n = m_offered + 1;
        if (!m_job.Live() && m_steps.DelayFileKnown(n + 1)) {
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
bool RunSteps::WorthReadingAhead(uint32_t n) const
{
    constexpr off_t kWorthIt = 64 * 1024;
    struct stat st;
    return ::stat(m_run.DataFile(n).c_str(), &st) == 0 && st.st_size >= kWorthIt;
}

DataFileResult RunSteps::Tally(uint32_t n, CodeTables& into)
{
    if (!m_runFile.OpenForReading(m_run.DataFile(n)))
        return DataFileResult::ReadError;
    const DataFileResult read = tallydatafile(m_runFile, m_job.StartLine(), into);
    m_runFile.Close();
    return read;
}

bool RunSteps::ReadFile()
{
    if (m_steps.AtBoundary())
        return true;
    const uint32_t n = m_steps.File();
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
        m_sink.FileFault("Open file error");
        return false;
    }
    if (read == DataFileResult::InvalidLine)
        m_sink.FileFault("Invalid line");
    return true;
}
