#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct RunPath;

// The record of a scan beside its run files, "<base>.scan.tsv": comment lines
// (start, command line, resource, version), a header, one line a step as it
// is done, and at last how the scan ended: "# ended", then "finished",
// "stopped" or "error", the time and the last data file seen (0: none). Each
// line goes to the disk before the scan goes on, so that Ctrl-C, a crash or a
// power cut keep what was done.
class ScanRecord {
public:
    using Clock = std::chrono::system_clock;

    // Without a file (it could not be made, or one is there) the scan runs
    // unrecorded; why says why. A write that fails later is told once to `failed`, with why; the
    // scan goes on without its record.
    ScanRecord(const RunPath& run, const std::string& commandLine, const std::string& resource, std::string& why,
               std::function<void(const std::string&)> failed);
    ~ScanRecord();
    ScanRecord(const ScanRecord&) = delete;
    ScanRecord& operator=(const ScanRecord&) = delete;

    // seen: when the step's last data file was seen; none when the scan
    // stopped while it waited.
    void Step(int k, double delay, Clock::time_point set, const Clock::time_point* seen);
    void End(const char* how, uint32_t lastDataFile);
    // A comment line "# <what>\t<text>" where the scan has got to.
    void Note(const std::string& what, const std::string& text);
    // The record removed: its scan never began.
    void Discard();
    // A write failed: the record lacks what came after; why, or "" when whole.
    const std::string& Failure() const { return m_failure; }

private:
    void Write(const std::string& line);
    int m_fd = -1;
    std::string m_path, m_failure;
    std::function<void(const std::string&)> m_failed;
};
