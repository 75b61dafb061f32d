#pragma once
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>

#include "folderwatch.h"
#include "runfilenames.h"
#include "scanend.h"

// What the step boundaries are told of a run as it comes: its delay files,
// and the scan's end in Pulsewalk's record. Delay files are named by the
// folder watch as they appear; the folder is listed at the start, when
// notifications were lost, and, until a notification has named a delay file,
// where its time of change says something came (a network share, where none
// comes) at most once every 100 ms; the next boundary's delay file is looked
// for directly. So the cost per data file does not grow with the files of the
// run. A delay file still held open by its writer has not come yet: it is
// looked at again until it is whole.
class RunArrivals {
public:
    RunArrivals(const RunPath& run, FolderWatch& watch);

    // Tells `came` of each delay file that came since the last call, in the
    // order of their numbers as far as one call finds them; `next` is the
    // delay file that would end the open block at the data file at hand.
    void Take(uint32_t next, const std::function<void(uint32_t)>& came);

    // How the scan ended and its last data file, once its record says so; the
    // record is read again only when it has changed. A record that was there
    // at the start while delay file 1 was not is an earlier scan's (its files
    // moved away): it is not followed until a record with another start line
    // takes its place.
    std::optional<ScanEnd> ScanEnded();

private:
    void Consider(const std::string& name);
    void Consider(uint32_t n);
    void List();
    bool FolderChanged();

    RunPath m_run;
    FolderWatch& m_watch;
    std::set<uint32_t> m_came, m_beingWritten, m_new;
    bool m_notified = false; // a notification has named a delay file of the run
    timespec m_listedChange{};         // the folder's time of change at the last listing
    timespec m_listedAt{};             // when that listing began, by the same clock
    std::chrono::steady_clock::time_point m_lookedAt{}; // the last look at the folder's time of change
    std::string m_record;                                // the scan record's path
    struct stat m_recordSeen{};                          // as it was when last read
    std::optional<std::string> m_earlierStart;           // the start line of an earlier scan's record, there at the start
};
