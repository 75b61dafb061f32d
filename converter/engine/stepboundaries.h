#pragma once
#include <cstdint>
#include <optional>
#include <set>

// Where a run's steps end: which data files a block takes, which data file
// ends it (that one is not read) and where the next block's delay comes from.
// It is told the delay files that have come, in any order and as often as
// they are seen, and answers for the data file at hand what happens, in order.
// It does no I/O: the worker reads and writes what it is told.
//
// With "Live" off a block ends at data file n when delay file n + 1 exists.
// Pulsewalk writes that delay file only after data file n appeared, so a fast
// acquisition may bring data files n + 1, n + 2 ... before it: the worker then
// has read them into the open block. A delay file that comes late splits the
// block as if it had come in time, so a live run's rows are those of the same
// run converted afterwards.
//
// The scan's last step has no delay file after it: once the scan has ended
// (its record says after which data file), that data file ends the last block
// as the others end theirs, and nothing follows. A scan stopped or failed in a
// step's wait ends after the step before it: a block begun after the scan's
// last data file takes what came after the scan, and no row.
class StepBoundaries {
public:
    // How blocks end, asked afresh at every question.
    struct Rule {
        bool live;             // every filesPerStep data files, with delays 0.0, 0.1, ...
        uint32_t filesPerStep; // used when live
    };

    struct Event {
        enum class Kind {
            FirstDelay,   // delay file 1 came after the start: it labels the first block
            Boundary,     // a block ends
            LastBoundary, // the scan's last block ends; no block follows
            AfterScan,    // the open block began after the scan's end: it is dropped, nothing follows
        };
        Kind kind;
        uint32_t delayFile; // the delay file to read; 0 at a live or the last boundary
        uint32_t last;      // the finished block's last data file, which it does not read
        // Data files last .. readEnd - 1 were read into the open block already
        // (none when readEnd == last): `last` leaves it, the others are the
        // next block's (none after the last boundary).
        uint32_t readEnd;
        bool Late() const { return readEnd > last; }
    };

    // A live block has no delay file: its delay is the one before it and 0.1 ns
    // (the first's 0.0), added up row by row.
    static double LiveDelayAfter(double delay) { return delay + 0.1; }

    // filesPerStep as it was at the start: where the first live block ends.
    explicit StepBoundaries(uint32_t filesPerStep) : m_nextLive(filesPerStep) {}

    void DelayFileCame(uint32_t n);
    // Delay file n has come and lies past the open block's first data file.
    bool DelayFileKnown(uint32_t n) const { return m_delayFiles.count(n) != 0; }
    // The scan has ended (finished, stopped or failed) after data file
    // lastDataFile, the last of its last whole step (0: none).
    void ScanEnded(uint32_t lastDataFile)
    {
        m_scanLast = lastDataFile;
        m_scanEnded = true;
    }
    // The scan's last block has ended: no data file is read any more.
    bool Complete() const { return m_complete; }

    // The next thing that happens before data file File() is handled, or none.
    std::optional<Event> Next(Rule rule);

    // The data file at hand.
    uint32_t File() const { return m_file; }
    // The data file at hand ends its block: it is not read.
    bool AtBoundary() const { return m_atBoundary; }
    // On to the next data file.
    void FileHandled()
    {
        ++m_file;
        m_atBoundary = false;
    }

private:
    Event EndBlock(uint32_t last, uint32_t delayFile, Event::Kind kind = Event::Kind::Boundary);

    uint32_t m_file = 1;
    uint32_t m_blockFirst = 1;   // the open block's first data file
    uint32_t m_nextLive;         // the data file that ends the open block when live
    bool m_atBoundary = false;
    bool m_firstDelayOpen = true; // delay file 1 not taken, and the first block still open
    bool m_firstDelayCame = false;
    uint32_t m_scanLast = 0; // the scan's last data file, once it has ended
    bool m_scanEnded = false;
    bool m_complete = false;
    std::set<uint32_t> m_delayFiles; // come, and past the open block's first data file
};
