#pragma once
#include <chrono>
#include <cstdio>
#include <string>

// The record of a scan beside its run files, "<base>.scan.tsv": comment lines
// (start, command line, resource, version), a header, then one line a step as
// it is done. Each line goes to the disk before the scan goes on, so that
// Ctrl-C, a crash or a power cut keep what was done.
class ScanRecord {
public:
    using Clock = std::chrono::system_clock;

    // Without a file (it could not be made) the scan runs unrecorded; why says why.
    ScanRecord(const std::string& runBase, const std::string& commandLine, const std::string& resource, std::string& why);
    ~ScanRecord();
    ScanRecord(const ScanRecord&) = delete;
    ScanRecord& operator=(const ScanRecord&) = delete;

    // seen: when the step's last data file was seen; none when the scan
    // stopped while it waited.
    void Step(int k, double delay, Clock::time_point set, const Clock::time_point* seen);

private:
    void Write(const std::string& line);
    int m_fd = -1;
};
