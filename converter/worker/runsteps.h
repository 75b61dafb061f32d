#pragma once
// A run's files stepped through without the office: which data files each
// block takes and what it counts, where each step ends, and where the scan
// ends, its parts one after the other. Files in, rows out: each block that
// finishes, is shown with files it no longer holds, or takes no row is told
// to the sink, which puts it where it goes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codetables.h"
#include "convertthread.h"
#include "folderwatch.h"
#include "readahead.h"
#include "runarrivals.h"
#include "runfilenames.h"
#include "runfilereader.h"
#include "scanend.h"
#include "stepboundaries.h"

class StepSink {
public:
    // A block finished: its delay, its counts and the statistics with it;
    // moreComing: further blocks finish before the worker waits.
    virtual void RowFinished(double delay, const CodeTables& tables, bool moreComing) = 0;
    // The open block was shown with files it no longer holds (a delay file that came late).
    virtual void OpenRowCleared() = 0;
    // The open block began after the scan's end: it takes no row.
    virtual void OpenRowDropped() = 0;
    // A run file's fault, in the user's words ("Open file error", "Invalid line").
    virtual void FileFault(const std::string& text) = 0;

protected:
    ~StepSink() = default;
};

class RunSteps {
public:
    // The scan's parts, first first (one for a scan never broken); the first
    // part's folder watched since before the conversion began. The job gives
    // the start line and files a step at each use.
    RunSteps(std::vector<RunPath> parts, std::unique_ptr<FolderWatch> firstFolder, WorkerJob& job, unsigned decoders,
             StepSink& sink);

    // What happens before the data file at hand is read: the delay files
    // that came, the scan's end, and the blocks they end. False when a file
    // could not be read (the sink was told).
    bool EndBlocks(const StepBoundaries::Rule& rule);
    // The part at hand's last block has ended, or was dropped: no data file of it is read any more.
    bool PartComplete() const { return m_steps.Complete(); }
    // On to the scan's next part; false where the part at hand is the last.
    bool NextPart();
    // The data file at hand into the open block, unless it ends the block.
    // False when it could not be read to its end (the sink was told).
    bool ReadFile();
    void FileHandled() { m_steps.FileHandled(); }

    uint32_t File() const { return m_steps.File(); }
    // The data file at hand is complete: its successor is there.
    bool FileComplete() const { return m_run.DataFileComplete(m_steps.File()); }
    const RunPath& Run() const { return m_run; }
    size_t Parts() const { return m_parts.size(); }
    double Delay() const { return m_delay; }
    const CodeTables& Tables() const { return m_tables; }
    // How the part at hand's scan ended, once its record says so.
    const ScanEnd& End() const { return m_end; }
    FolderWatch& Folder() { return *m_folder; }

private:
    void BeginPart(size_t part);
    bool Behind() const;
    bool ReadDelay(uint32_t n);
    void EndBlock(uint32_t last);
    bool TakeBack(const StepBoundaries::Event& late, CodeTables& next);
    DataFileResult Tally(uint32_t n, CodeTables& into);
    void OfferAhead();
    bool WorthReadingAhead(uint32_t n) const;

    const std::vector<RunPath> m_parts;
    WorkerJob& m_job;
    StepSink& m_sink;
    const unsigned m_decoders;
    size_t m_part = 0;
    RunPath m_run; // the part at hand
    std::unique_ptr<FolderWatch> m_folder;
    std::unique_ptr<RunArrivals> m_arrivals; // watches through m_folder
    StepBoundaries m_steps{1};
    ScanEnd m_end;
    CodeTables m_tables; // this conversion's own
    double m_delay = 0.0;
    std::string m_line;
    CRunFile m_runFile;
    std::optional<ReadAhead> m_ahead; // when more than one core decodes
    uint32_t m_offered = 0;           // the last data file offered to it
};
